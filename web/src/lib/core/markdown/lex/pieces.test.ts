import { Lexer, type MarkedOptions, type Token } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles } from '../../../../../tests/meaning/corpus';
import {
	blockTokensInPieces,
	lexInPieces,
	PieceMemo,
	pieceEnds,
	type PieceOptions
} from './pieces';
import { mayCutBefore } from './blockCuts';
import { durableToken } from '../shared/placeholders';
import { locateSpans } from './relex';
import { markedInstance } from '../render/renderer';

const plain: MarkedOptions = { gfm: true };

// A repeated definition's label is numbered by a counter that runs on across lexes.
const comparable = (data: unknown): string =>
	JSON.stringify(data).replace(/\u2063duplicate\d+/g, '\u2063duplicate');

/** Top-level tokens and definitions of a lex, as comparable data. */
function lexed(options: MarkedOptions, lex: (lexer: Lexer) => unknown): string[] {
	const lexer = new Lexer({ ...options });
	lex(lexer);
	return [comparable(lexer.tokens.links), ...lexer.tokens.map(comparable)];
}

function expectWholeLex(
	text: string,
	size: number,
	options: MarkedOptions = plain,
	memo?: PieceOptions['memo']
): void {
	const whole = lexed(options, (lexer) => lexer.lex(text));
	const pieces = lexed(options, (lexer) => lexInPieces(lexer, text, { size, minimum: 0, memo }));
	// The first difference, rather than two megabytes of tokens.
	const at = whole.findIndex((token, i) => pieces[i] !== token);
	expect(pieces[at] ?? '', `token ${at}`).toBe(whole[at] ?? '');
	expect(pieces.length).toBe(whole.length);
}

// Each text is lexed in pieces as small as they can be (every place a piece may end is used),
// and must give exactly the tokens of a whole lex.
const cases: Array<[string, string]> = [
	[
		'a fence holding blank lines and text in the first column',
		'```\na\n\nb\n\n# c\n```\n\nafter\n'
	],
	['a fence left open', 'text\n\n```js\na\n\nb\n\nc'],
	['a longer closing fence and a tilde fence', '````\n```\n\nx\n````\n\n~~~\ny\n\nz\n~~~\n\nend'],
	['a comment over blank lines', '<!--\na\n\nb\n-->\n\nafter\n\n<!-- open\n\nstill'],
	['raw HTML kept whole', '<script>\na\n\nb\n</script>\n\n<pre>\nc\n\nd\n</pre>\n\ne'],
	['an HTML block a blank line ends', '<div>\na\n\nb</div>\n\n<details>\n\ntext\n\n</details>'],
	['a loose list with items in the first column', '- a\n\n- b\n\nc\n\n* d\n\n+ e\n\nf'],
	['ordered lists and their delimiters', '1. a\n\n2. b\n\n3) c\n\n10. d\n\ntext'],
	['an item continued after a blank line', '- a\n\n  b\n\n      code\n\nc\n\n-\n\nd'],
	['a thematic break after a list', '- a\n\n- - -\n\n---\n\nb\n\n***'],
	['tables', '| a | b |\n|---|---|\n| 1 | 2 |\n\n| c |\n|---|\n\ntext | x\n--- | ---\n\nend'],
	[
		'definitions, a repeated label and one under a paragraph',
		'[a]: /1\n\n[a]: /2\n\n[a] [b] [c]\n\n[b]: /3 "t"\n\npara\n[c]: /x\n\n> [d]: /q\n\n[d]'
	],
	[
		'numbered labels, defined out of order, and definitions inside items',
		'[2]: /b\n\n[1]: /a\n\n- [3]: /c\n\n  [1]: /d\n\n- x\n  [4]: /e\n\n[1] [2] [3] [4]'
	],
	['setext headings', 'Title\n===\n\npara\n---\n\nx\n\n===\n\ny\n-'],
	['a label read over blank lines', '[foo\n\nbar\n\n# baz]: /url\n\n[foo]\n\n[a \\] b\n\nc]: /u'],
	['indented code over blank lines', '    a\n\n    b\n\nc\n\n\tt\n\n  \n\nd'],
	['quotes and lazy text', '> a\nb\n\n> c\n\n>\n\n> - d\n\ne'],
	['blank lines of blanks and tabs', 'a\n \t\nb\n\t\n\n\nc\n   \n- d\n \n- e'],
	['line breaks of other systems', 'a\r\n\r\nb\r\r```\rc\r\r```\r\rd']
];

describe('lexing in pieces gives the tokens of a whole lex', () => {
	test.each(cases)('%s', (_name, text) => {
		expectWholeLex(text, 1);
		expectWholeLex(text, 1, markedInstance.defaults);
	});

	test('every CommonMark example, one after another', () => {
		const text = commonmarkExamples()
			.map((d) => d.text)
			.join('\n\n');
		for (const size of [1, 200, 4096]) {
			expectWholeLex(text, size);
			expectWholeLex(text, size, markedInstance.defaults);
		}
	});

	test('the markdown files of the page\u2019s packages, one after another', () => {
		const text = nodeModulesFiles()
			.filter((_d, i) => i % 5 === 0)
			.map((d) => d.text)
			.join('\n\n');
		expectWholeLex(text, 1);
		expectWholeLex(text, 8192, markedInstance.defaults);
	});

	test('a piece never ends inside a definition label that runs over blank lines', () => {
		// Pieces this long end only around blocks that may be cut out, here inside the label.
		for (const text of [
			'[foo\n\n<x>\n\nbar]: /url\n\n[foo]\n',
			'[foo\n\n$$\n\n~~~\n\nbar]: /url\n\n[foo]\n'
		])
			expectWholeLex(text, 4096, markedInstance.defaults);
	});

	test.each([
		['an open label', '[foo\n\n<x>\n\nbar]: /u\n', false],
		['a closed label', '[foo]\n\n<x>\n\nbar\n', true],
		['an escaped bracket', '\\[foo\n\n<x>\n\nbar\n', true],
		['an escaped backslash before a bracket', '\\\\[foo\n\n<x>\n\nbar]: /u\n', false],
		['an escaped closing bracket', '[a\\]\n\n<x>\n\nb]: /u\n', false],
		['a bracket closed on a later line', '[a\n]\n\n<x>\n\nb\n', true]
	])('a block that may be cut out ends a piece unless a label is open: %s', (_name, text, ends) => {
		expect(pieceEnds(text, 4096).includes(text.indexOf('<x>'))).toBe(ends);
	});

	test.each([
		['a run of blank lines, one of blanks', 'a\n\n \nb\n\n\n\nc\n \n\n  \nd\n'],
		['blank lines of "\\r\\n" and blanks', 'a\n  \r\n\r\nb\n\r\n \r\nc\r\n'],
		['lines no piece may start with', 'a\n\n- b\n\n    c\n\n\td\n\n1. e\n\n \tf\n\ng\n\n'],
		['a blank line that ends the text', 'a\n\nb\n\n']
	])('with pieces of one character, a piece ends at every place it may: %s', (_name, text) => {
		const starts = [...text.matchAll(/\n/g)].map((m) => m.index + 1);
		const places = starts.filter((at) => at < text.length && mayCutBefore(text, at));
		expect(pieceEnds(text, 1)).toEqual(places);
		expect(places.length).toBeGreaterThan(0);
	});

	test.each([
		['a definition', '[a]: /u', true],
		['raw HTML', '<x>', true],
		['a backtick fence', '```\nc\n```', true],
		['a tilde fence', '~~~\nc\n~~~', true],
		['display math', '$$\nx\n$$', true],
		['bracketed display math', '\\[\nx\n\\]', true],
		['the durable token', durableToken(7), true],
		['a word like the token', 'TVDURABLY', false],
		['a paragraph', 'text', false],
		['a link', '[a](/u)', false]
	])('a piece ends before and after a block that may be cut out: %s', (_name, block, ends) => {
		const text = `para\n\n${block}\n\nafter\n`;
		const at = text.indexOf(block);
		expect(pieceEnds(text, 4096)).toEqual(ends ? [at, at + block.length + 2] : []);
	});

	test('blocks that opening a note cuts out end pieces of their own', () => {
		const blocks = [
			'[a]: /url\n\n',
			'<!-- a comment -->\n\n',
			'```mermaid\ngraph\n```\n\n',
			'[^1]: A footnote.\n\n',
			'<div>\nx\n</div>\n\n',
			'$$\nx^2\n$$\n\n'
		];
		let text = '';
		for (let i = 0; i < 300; i++)
			text += `Paragraph ${i} of a note, long enough to fill a line.\n\n${i % 5 === 2 ? blocks[i % 6] : ''}`;
		const cut = text.replace(
			/^(?:\[.*|<!--.*|```mermaid\n.*\n```|<div>\n.*\n<\/div>|\$\$\n.*\n\$\$)$/gm,
			durableToken(0)
		);
		const pieces = (t: string): string[] => {
			const ends = pieceEnds(t, 2048);
			return [0, ...ends].map((start, k) => t.slice(start, ends[k] ?? t.length));
		};
		const before = new Set(pieces(text));
		const changed = pieces(cut).filter((piece) => !before.has(piece));
		expect(changed.length).toBe(60);
		expect(changed.every((piece) => piece === durableToken(0) + '\n\n')).toBe(true);
	});

	test('pieces copied from earlier lexes, of the same text and of texts cut from it', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		const text = cases.map(([, t]) => t.replace(/\r\n?/g, '\n')).join('\n\n');
		// Blocks cut out and put back as one line each, as opening a note does.
		const cut = text.replace(/^\[[a-d]\]: .*$|^<!--[\s\S]*?-->$/gm, 'TOKEN');
		// Twice in one text, the second time every label is a repeated one.
		const twice = text + '\n\n' + text;
		for (const each of [text, text, cut, text, cut, twice, twice, text]) {
			expectWholeLex(each, 1, markedInstance.defaults, memo);
			expectWholeLex(each, 64, markedInstance.defaults, memo);
		}
	});

	test('one text kept for lexers of other options, in a memo too small to keep it all', () => {
		// Tables and struck text are none without the extended grammar: each key gets its own
		// tokens. (The fence left open among the cases swallows what follows it.)
		const text = [
			'| a |\n|---|\n| ~~b~~ |',
			...cases.map(([, t]) => t.replace(/\r\n?/g, '\n'))
		].join('\n\n');
		const variants: Array<[string, MarkedOptions]> = [
			['extended', markedInstance.defaults],
			['plain', { gfm: false }],
			['extended again', markedInstance.defaults]
		];
		for (const capacity of [4 * 1024 * 1024, 300]) {
			const pieces = new PieceMemo(capacity);
			for (const round of [1, 2])
				for (const [key, options] of variants)
					expectWholeLex(text, round * 32, options, { pieces, key: key.split(' ')[0]! });
		}
	});

	test('pieces of one length that differ in a few characters are each found as themselves', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		// Paragraphs alike but for their second and third characters, in two orders.
		const paragraphs = Array.from(
			{ length: 100 },
			(_, i) => `p${String(i).padStart(2, '0')}${'x'.repeat(97)}\n\n`
		);
		const blocks = (text: string): Token[] => {
			const lexer = new Lexer({ ...markedInstance.defaults });
			return blockTokensInPieces(lexer, text, { size: 1, minimum: 0, memo });
		};
		const first = new Map(blocks(paragraphs.join('')).map((token) => [token.raw, token]));
		const reversed = [...paragraphs].reverse();
		const again = blocks(reversed.join('')).filter((token) => token.type !== 'space');
		expect(again.map((token) => token.raw.trim())).toEqual(reversed.map((p) => p.trim()));
		// Each piece of the second lex is the first lex's own, taken from the memo.
		expect(again.every((token) => first.get(token.raw) === token)).toBe(true);
	});

	test('a lex whose tokens are only read shares a repeated inline text\u2019s tokens', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		// A text with inline syntax, met twice before the fence left open swallows the rest (one
		// without any is lexed at once, never looked up).
		const text = ['*again*', '*again*', ...cases.map(([, t]) => t.replace(/\r\n?/g, '\n'))].join(
			'\n\n'
		);
		const twice = text + '\n\n' + text;
		const whole = lexed(markedInstance.defaults, (lexer) => lexer.lex(twice));
		const firstInline = (tokens: readonly unknown[]): unknown[] =>
			tokens.flatMap((token) => {
				const inline = (token as { tokens?: unknown[] }).tokens;
				return inline && inline.length > 0 ? [inline[0]] : [];
			});
		for (const readOnly of [false, true]) {
			const lexer = new Lexer({ ...markedInstance.defaults });
			lexInPieces(lexer, twice, { size: 64, minimum: 0, memo, readOnly });
			expect([comparable(lexer.tokens.links), ...lexer.tokens.map(comparable)]).toEqual(whole);
			const inline = firstInline(lexer.tokens);
			expect(new Set(inline).size < inline.length).toBe(readOnly);
		}
	});

	test('a lex whose tokens are only read fills in the memo\u2019s own tokens; later lexes see blocks', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		const text = cases.map(([, t]) => t.replace(/\r\n?/g, '\n')).join('\n\n');
		// Task items, whose arrays hold their checkbox before the inline pass.
		const tasks = Array.from({ length: 40 }, (_, i) => `- [${i % 2 ? 'x' : ' '}] task *${i}*`);
		const twice = text + '\n\n' + tasks.join('\n') + '\n\n' + text;
		const whole = (t: string) => lexed(markedInstance.defaults, (lexer) => lexer.lex(t));
		const blocks = (t: string) =>
			lexed(markedInstance.defaults, (lexer) => lexer.blockTokens(t, lexer.tokens));
		const fromPieces = (t: string, readOnly: boolean, inline = true) =>
			lexed(markedInstance.defaults, (lexer) =>
				inline
					? lexInPieces(lexer, t, { size: 64, minimum: 0, memo, readOnly })
					: blockTokensInPieces(lexer, t, { size: 64, minimum: 0, memo })
			);
		for (const each of [twice, text]) {
			// The first takes the memo's tokens, a piece met twice is copied the second time.
			expect(fromPieces(each, true)).toEqual(whole(each));
			expect(fromPieces(each, true)).toEqual(whole(each));
			expect(fromPieces(each, false)).toEqual(whole(each));
		}
		memo.pieces.release();
		expect(fromPieces(twice, false, false)).toEqual(blocks(twice));
		expect(fromPieces(twice, false)).toEqual(whole(twice));
	});
});

/**
 * Where the pieces say their tokens start (none when a piece is not made up of its tokens'
 * sources), checked against a search of the whole text for each token's source.
 */
function startsFromPieces(
	text: string,
	size: number,
	options: MarkedOptions,
	memo?: PieceOptions['memo']
): number[] {
	const lexer = new Lexer({ ...options });
	const starts: number[] = [];
	blockTokensInPieces(lexer, text, { size, minimum: 0, memo, starts });
	if (starts.length > 0)
		expect(starts).toEqual(locateSpans(text, lexer.tokens)!.map((span) => span.start));
	return starts;
}

describe('the starts of the tokens, known from the pieces', () => {
	const texts = cases.map(([name, text]) => [name, text.replace(/\r\n?/g, '\n')] as const);

	test.each(texts)('%s', (_name, text) => {
		for (const size of [1, 64, 4096])
			expect(startsFromPieces(text, size, markedInstance.defaults).length).toBeGreaterThan(0);
	});

	test('every CommonMark example, one after another', () => {
		const text = commonmarkExamples()
			.map((d) => d.text.replace(/\r\n?/g, '\n'))
			.join('\n\n');
		startsFromPieces(text, 1, markedInstance.defaults);
		startsFromPieces(text, 4096, markedInstance.defaults);
	});

	test('pieces taken from the memo, of the same text and of texts cut from it', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		const text = texts.map(([, t]) => t).join('\n\n');
		const cut = text.replace(/^\[[a-d]\]: .*$|^<!--[\s\S]*?-->$/gm, 'TOKEN');
		for (const each of [text, cut, text, cut + '\n\n' + text])
			expect(startsFromPieces(each, 1, markedInstance.defaults, memo).length).toBeGreaterThan(0);
	});

	test('a text with "\\r" line breaks is lexed a piece at a time as the lexer reads it', () => {
		const memo = { pieces: new PieceMemo(), key: '' };
		const crlf = texts
			.map(([, t]) => t)
			.join('\n\n')
			.replace(/\n/g, '\r\n');
		const cr = texts.map(([, t]) => t).join('\r\r');
		const mixed = texts.map(([, t], i) => (i % 2 ? t.replace(/\n/g, '\r\n') : t)).join('\n\n');
		// A line that starts with "\r" is blank; a marker before "\r" starts an item.
		const edges = 'a\n\n\r\nb\n\n-\r\n\n-\r\nc\n\n1.\r\n\nd\r\n\r\n```\r\n\r\nx\r\n```\n\ne';
		for (const text of [crlf, cr, mixed, edges, crlf, mixed])
			for (const size of [1, 64]) {
				const whole = lexed(markedInstance.defaults, (lexer) =>
					lexer.blockTokens(text.replace(/\r\n?/g, '\n'), lexer.tokens)
				);
				const lexer = new Lexer({ ...markedInstance.defaults });
				const starts: number[] = [];
				blockTokensInPieces(lexer, text, { size, minimum: 0, memo, starts, normaliseBreaks: true });
				expect([comparable(lexer.tokens.links), ...lexer.tokens.map(comparable)]).toEqual(whole);
				// Each start is where the token's source starts in the text as given; a text of
				// lone "\r" line breaks leaves them to be searched for.
				if (text === cr) {
					expect(starts).toEqual([]);
					continue;
				}
				expect(starts.length).toBe(lexer.tokens.length);
				lexer.tokens.forEach((token, i) => {
					const end = starts[i + 1] ?? text.length;
					expect(text.slice(starts[i], end).replace(/\r\n?/g, '\n')).toBe(token.raw);
				});
			}
	});

	test('pieces end after blank lines of "\\r\\n" as after those of "\\n"', () => {
		const text = texts.map(([, t]) => t).join('\n\n');
		const crlf = text.replace(/\n/g, '\r\n');
		expect(pieceEnds(crlf, 1).length).toBe(pieceEnds(text, 1).length);
		expect(pieceEnds(crlf, 1).every((end) => crlf[end - 1] === '\n')).toBe(true);
	});

	test('none where the tokens leave text out, or the text is lexed whole', () => {
		// The library's own rules make no token of a repeated definition.
		expect(startsFromPieces('[a]: /1\n\n[a]: /2\n\n[a]\n', 1, plain)).toEqual([]);
		const lexer = new Lexer({ ...plain });
		const starts = [1];
		blockTokensInPieces(lexer, 'a\n\nb\n', { starts });
		expect(starts).toEqual([]);
	});
});
