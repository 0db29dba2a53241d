import { type MarkedOptions } from 'marked';
import { describe, expect, test } from 'vitest';
import { markdownLexer } from './lexerRules';
import { lexed, stockLexer } from '../../../../../tests/support/stockLexer';

function expectStockTokens(text: string, options: MarkedOptions = { gfm: true }): void {
	expect([text, lexed(markdownLexer(options), text)]).toEqual([
		text,
		lexed(stockLexer(options), text)
	]);
}

// Each rule is tried only after at most three spaces and one of its characters: every block
// beginning, and near misses of them, behind each indent around that limit, in each place a
// block may stand.
const beginnings = [
	'```\na\n```',
	'~~~\na',
	'# a',
	'#a',
	'---',
	'* * *',
	'___',
	'> a',
	'- a',
	'+ a',
	'* a',
	'1. a',
	'12) a',
	'-',
	'<div>\na',
	'<!-- a -->',
	'[a]: /b',
	'[a]:\n/b "c"',
	'a\n=',
	'a\nb\n---',
	'\u00a0a',
	'=',
	'|'
];
const indents = ['', ' ', '   ', '    ', '\t', ' \t', '  \n'];
const places: Array<[string, (block: string) => string]> = [
	['alone', (block) => block],
	['after a paragraph', (block) => 'para\n' + block],
	['after a blank line', (block) => 'para\n\n' + block + '\n\nafter'],
	['in a quote', (block) => '> p\n' + block.replace(/^/gm, '> ')],
	['in a list item', (block) => '- p\n' + block.replace(/^/gm, '  ')]
];

describe("the block loop tries only the rules a text's beginning allows, with the library's tokens", () => {
	test.each(places)('each block beginning behind each indent, %s', (_place, put) => {
		for (const beginning of beginnings)
			for (const indent of indents)
				expectStockTokens(put(indent + beginning.replace(/\n/g, '\n' + indent)));
	});

	// A table's delimiter row is its second line; a paragraph may be one line or several.
	test.each([
		['delimiter rows behind each indent', ['|-|', ':-', '-', '-|-', '| :-: |'], indents],
		['near misses of a delimiter row', ['=|', '+|', 'x|-', '.', ''], ['', '   ', '    ']]
	])('%s', (_name, rows, rowIndents) => {
		for (const row of rows)
			for (const indent of rowIndents)
				for (const header of ['a | b', '| a |', 'a', ' '])
					for (const put of places.map(([, put]) => put))
						expectStockTokens(put(`${header}\n${indent}${row}\n| 1 | 2 |`));
	});

	test.each([
		['indented code and definitions after a paragraph', 'a\n    b\n[c]: /d\n\n[c]\n'],
		['blank lines of spaces and tabs', '  \na\n\t\n \t \n\nb\n   '],
		['a lazy paragraph line in a quote', '> a\nb\n> c\n\n> d\n- e\nf'],
		['the pedantic dialect', '#a\n\n- b\n\n    c\n\n<div>x</div>\n\n[d]: /e\n\nf\n==']
	])('%s', (name, text) => {
		expectStockTokens(text);
		if (name.includes('pedantic')) expectStockTokens(text, { pedantic: true, gfm: false });
	});
});
