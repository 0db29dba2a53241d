/** The places a long text may be cut, against the library's lexer reading the text whole. */
import { Lexer } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles } from '../../../../../tests/meaning/corpus';
import {
	followsBlankLine,
	labelOpenBefore,
	lastBlockRunsOn,
	mayCutBefore,
	opensFreshBlock,
	runsOnPastCut
} from './blockCuts';
import { markdownLexer } from './lexerRules';

/** The block tokens of `text`, lexed whole or cut at `at` (one lexer reads both sides). */
function blocks(text: string, at?: number): string {
	const lexer = new Lexer({ gfm: true });
	if (at === undefined) lexer.blockTokens(text, lexer.tokens);
	else {
		lexer.blockTokens(text.slice(0, at), lexer.tokens);
		lexer.blockTokens(text.slice(at), lexer.tokens);
	}
	return JSON.stringify(lexer.tokens.map(({ type, raw }) => [type, raw]));
}

// Blocks a cut may follow; each ends at the blank line after it.
const blocksBefore = [
	'text',
	'- item',
	'1. item',
	'> quote',
	'    code',
	'# heading',
	'```\nx\n```',
	'[a]: /u',
	'| a |\n|---|\n| 1 |',
	'<div>\nx'
];

// Lines after a blank line that start a block of their own, whatever stands before it.
const accepted: Array<[string, string]> = [
	['a paragraph', 'text'],
	['a heading', '# heading'],
	['a blockquote marker', '> quote\nlazy'],
	['a line that would be lazy without the blank line', 'lazy'],
	['a fence', '```js\ncode\n```'],
	['a fence holding a blank line', '~~~\n\nx\n~~~'],
	['a raw HTML start', '<div>\nx\n</div>'],
	['a comment', '<!-- note -->'],
	['a definition', '[b]: /v "title"'],
	['a thematic break of dashes', '---'],
	['a thematic break of stars', '***'],
	['a dash without a blank after it', '-foo'],
	['a number without a delimiter', '1.5 apples'],
	['a number too long for an item', '1234567890. ten digits'],
	['an escaped marker', '\\- not an item'],
	['a table', '| b |\n|---|\n| 2 |']
];

// Lines a cut must not precede, with a block before them that the line would continue (none
// where the line is refused to keep the rule simple, or is blank itself).
const refused: Array<[string, string, string | null]> = [
	['a dash item', '- next', '- item'],
	['a star item', '* next', '* item'],
	['a plus item', '+ next', '+ item'],
	['an ordered item', '2. next', '1. item'],
	['an ordered item with a parenthesis', '2) next', '1) item'],
	['an empty item', '-', '- item'],
	['an item, even where it would start a list', '- next', null],
	['an indented continuation', '  continued', '- item'],
	['indented code', '    more', '    code'],
	['a tab', '\tmore', '    code'],
	['a line break', '\nb', null]
];

describe('a fresh block after a blank line', () => {
	test.each(accepted)('accepted: %s', (_name, line) => {
		for (const before of blocksBefore) {
			const text = before + '\n\n' + line + '\n\nafter\n';
			const at = before.length + 2;
			expect(mayCutBefore(text, at), before).toBe(true);
			expect(blocks(text, at), before).toBe(blocks(text));
		}
	});

	test.each(refused)('refused: %s', (_name, line, before) => {
		const text = (before ?? 'text') + '\n\n' + line + '\n';
		const at = text.length - line.length - 1;
		expect(opensFreshBlock(text, at)).toBe(false);
		expect(mayCutBefore(text, at)).toBe(false);
		if (before !== null) expect(blocks(text, at)).not.toBe(blocks(text));
	});
});

describe('a blank line before a cut', () => {
	test.each([
		['an empty line', 'a\n\nb', true],
		['a line of spaces', 'a\n   \nb', true],
		['"\\r\\n" line breaks', 'a\r\n\r\nb', true],
		['the text starting blank', '\nb', true],
		['a line holding a tab', 'a\n\t\nb', false],
		['a line of a no-break space', 'a\n\u00a0\nb', false],
		['no blank line', 'a\nb', false],
		['a line start missing', 'a\n\nxb', false]
	])('%s', (_name, text, blank) => {
		expect(followsBlankLine(text, text.lastIndexOf('b'))).toBe(blank);
	});

	test('a line holding a tab continues the paragraph above it', () => {
		const text = 'a\n\t\nb\n';
		expect(blocks(text, 4)).not.toBe(blocks(text));
	});
});

// Texts cut at their end: a label left open there would run on to a "]:" after the cut, where
// one starts a block (elsewhere an open label is refused all the same: a cut is never needed).
test.each([
	['an open label', '[foo\n\nbar', true, true],
	['a closed label', '[foo]\n\nbar', false, false],
	['no bracket', 'foo\n\nbar', false, false],
	['an escaped opening bracket', '\\[foo\n\nbar', false, false],
	['an escaped bracket inside an open label', '[foo \\[ \\]\n\nbar', true, true],
	['an escaped backslash before a bracket', 'a \\\\[foo\n\nbar', true, false],
	['a link, then an open label', '[a](b) [c\n\nd', true, false]
])('a label over a cut: %s', (_name, text, open, runsOn) => {
	expect(labelOpenBefore(text, 0, text.length)).toBe(open);
	const joined = text + '\n\nx]: /u\n';
	expect(blocks(joined, text.length + 2) === blocks(joined)).toBe(!runsOn);
});

// Only the stretch from `from` is read for a label, though a backslash before it still escapes.
test.each([
	['a bracket before the stretch', '[a ', 'b\n\nc', false],
	['a bracket escaped from before the stretch', 'a \\', '[b\n\nc', false],
	['an open label before escaped brackets', 'a ', '[b \\[ \\[\n\nc', true],
	['an open label first in the stretch', 'a ', '[b\n\nc', true],
	['a closed label before escaped brackets', 'a ', '[b] \\[\n\nc', false]
])('a label in a stretch: %s', (_name, before, stretch, open) => {
	const text = before + stretch + ' [d';
	expect(labelOpenBefore(text, before.length, before.length + stretch.length)).toBe(open);
});

describe('a last block that may run on past a cut', () => {
	// Each block is followed by a blank line and `after`; those that run on take it in.
	const after = 'after\n\n```\n\n-->\n\n</script>\n\n?>\n\n>\n';
	test.each([
		['a fence left open', '```\ncode', true],
		['a longer fence closed by a shorter one', '````\ncode\n```', true],
		['a tilde fence left open', '~~~\ncode', true],
		['a closed fence', '```\ncode\n```', false],
		['a closed fence with a longer closer', '```\ncode\n`````', false],
		['indented code', '    code', false],
		['a div, which a blank line ends', '<div>\nx', false],
		['a script left open', '<script>\nx', true],
		['a comment left open', '<!-- a\n\nb', true],
		['a closed comment', '<!-- a\n\nb -->', false],
		['a declaration left open', '<!DOCTYPE html', true],
		['an instruction left open', '<?php\nx', true]
	])('%s', (_name, block, runsOn) => {
		const lexer = new Lexer({ gfm: true });
		const tokens = lexer.blockTokens(block + '\n\n', []);
		expect(runsOnPastCut(tokens.at(-1))).toBe(runsOn);
		const text = block + '\n\n' + after;
		const cut = blocks(text, block.length + 2);
		if (runsOn) expect(cut).not.toBe(blocks(text));
		else expect(cut).toBe(blocks(text));
	});

	test('a closed script is taken to run on: raw HTML opened so is never cut after', () => {
		const lexer = new Lexer({ gfm: true });
		expect(runsOnPastCut(lexer.blockTokens('<script>\nx\n</script>\n\n', []).at(-1))).toBe(true);
	});
});

describe('whether a last block runs on, read from the lines', () => {
	/** What a lex of `text` alone tells of its last block. */
	function lexed(text: string): boolean {
		return runsOnPastCut(markdownLexer().blockTokens(text, []).at(-1));
	}

	// Pieces as the structure check cuts them, and what the lines tell (null: only a lex can).
	test.each([
		['a paragraph', 'text\nmore\n\n', false],
		['a heading, a quote and a list', '# h\n> q\nlazy\n- a\n  b\n\n', false],
		['a closed fence', '```js\ncode\n\nmore\n```\n\n', false],
		['a fence closed by a longer run with spaces', '   ~~~\nx\n  ~~~~`  \n\n', false],
		['a fence closed at the very end', '```\nx\n```', false],
		[
			'closed fences and comments in a row',
			'```\na\n```\n<!-- b\n\n-->\n \t\n~~~\nc\n~~~\n\n',
			false
		],
		['a closed fence before prose', '```\nx\n```\ntext\n<div>\n\n', false],
		['a fence left open', '```\ncode\n\n', true],
		['an opening line alone', '~~~', true],
		['a fence not closed by a shorter run', '````\nx\n```\n\n', true],
		['a fence not closed by an indented run', '```\nx\n    ```\n\n', true],
		['a fence not closed by the other kind', '~~~\nx\n```\n\n', true],
		['a fence not closed by a run with text after it', '```\nx\n``` y\n\n', true],
		['a fence not closed by a run after a tab', '```\nx\n\t```\n\n', true],
		['a backtick line that opens no fence, then one that does', '```a`b\n```\nx\n\n', null],
		['a closed comment, ending its line', '<!-- a --> b\n\n', false],
		['comments that close at once', '<!-->\n<!--->\n\n', false],
		['a comment closed by dashes', '<!---->\n\n', false],
		['a comment left open', '<!-- a\n\nb\n\n', true],
		['a comment left open after a fence', '```\n```\n  <!--\n\n', true],
		['a script', '<script>\nx\n</script>\n\n', null],
		['a declaration after prose', 'text\n\n<!DOCTYPE html>\n\n', null],
		['a fence that interrupts a paragraph', 'text\n```\ncode\n\n', null],
		['a fence in a list item', '- a\n\n  ```\n  b\n\n', null],
		['raw HTML that a blank line ends', '<div>\n<img src="a">\n\n', false],
		['a comment in indented code', '    <!--\n\n', false],
		['a comment after a tab', '\t<!--\n\n', false],
		['blank lines holding tabs', ' \t\n\t\n', false],
		['a line of a no-break space', '\u00a0\n<?x\n\n', null]
	])('%s', (_name, text, expected) => {
		expect(lastBlockRunsOn(text)).toBe(expected);
		if (expected !== null) expect(lexed(text)).toBe(expected);
	});

	/** Each document whole, and its pieces between places it may be cut, one and two at a time. */
	function agreesOnPieces(texts: readonly string[]): number {
		let decided = 0;
		for (const text of texts) {
			const cuts = [0];
			for (let at = text.indexOf('\n') + 1; at > 0; at = text.indexOf('\n', at) + 1)
				if (mayCutBefore(text, at)) cuts.push(at);
			cuts.push(text.length);
			const pieces = [text];
			for (let i = 0; i + 1 < cuts.length; i++) {
				pieces.push(text.slice(cuts[i], cuts[i + 1]));
				if (i + 2 < cuts.length) pieces.push(text.slice(cuts[i], cuts[i + 2]));
			}
			for (const piece of pieces) {
				const read = lastBlockRunsOn(piece);
				if (read === null) continue;
				decided++;
				if (read !== lexed(piece)) expect({ piece, read }).toEqual({ piece, read: !read });
			}
		}
		return decided;
	}

	test('the lines and the lex agree on the CommonMark examples and the packages\u2019 texts', () => {
		const examples = commonmarkExamples().map((d) => d.text.replace(/\r\n?/g, '\n'));
		expect(agreesOnPieces(examples)).toBeGreaterThan(examples.length);
		const files = nodeModulesFiles().map((d) => d.text.replace(/\r\n?/g, '\n'));
		expect(agreesOnPieces(files)).toBeGreaterThan(files.length);
	});
});
