import { Lexer } from 'marked';
import { describe, expect, test } from 'vitest';
import { markdownLexer } from './lexerRules';

/** Everything a lex gives (tokens, nested), as comparable data. */
function lexed(lexer: Lexer, text: string): unknown {
	return JSON.parse(JSON.stringify(lexer.lex(text)));
}

describe("the table rule gives the library's own tokens", () => {
	// Each row shape as a header, a body row, and both, under a delimiter row of as many cells.
	test.each([
		['escaped pipes', 'a \\| b | c'],
		['runs of backslashes before pipes', 'a\\\\| b\\\\\\| c | \\\\\\\\|d'],
		['a backslash at the start', '\\| a | b'],
		['leading and trailing pipes', '| a | b |'],
		['blank cells', '|  | b |  |'],
		['no blank before or after pipes', 'a|b|c'],
		['unicode blanks at the ends', '\u00a0| a |\u2003b\u00a0|\u00a0'],
		['one cell', '| a |'],
		['pipes only', '|||'],
		['code spans and links with pipes', '`a|b` | [c|d](e) | f\\|g']
	])('%s', (_name, row) => {
		for (const text of [
			`${row}\n|---|---|\n| 1 | 2 |`,
			`| a | b |\n|---|---|\n${row}\n${row} x`,
			`| a | b | c |\n|:-|:-:|-:|\n${row}`,
			`${row}\n|-|\n${row}\n\n${row}`
		])
			expect(lexed(markdownLexer(), text)).toEqual(lexed(new Lexer({ gfm: true }), text));
	});
});
