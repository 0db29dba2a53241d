import { Lexer } from 'marked';
import { describe, expect, test } from 'vitest';
import { blockStructure, blockStructureAlong } from '../save/canonical';
import { changesBetween, lexAlong, type LexedText, sharedRun } from './relex';
import {
	instanceBlockTokens,
	lexMarkdown,
	lexStructure,
	structureAlong,
	withLexedPieces
} from '../render/renderer';
import { withEdits } from '../shared/replaceMatches';

const plain = (text: string) => {
	const lexer = new Lexer({ gfm: true });
	return lexer.blockTokens(text, lexer.tokens);
};

const note = [
	'# Title',
	'',
	'A paragraph\nwrapped once.',
	'',
	'- one\n- two',
	'',
	'> a quote\n> more',
	'',
	'```js\nlet a = 1;\n\nlet b = 2;\n```',
	'',
	'Middle paragraph here.',
	'',
	'    indented code',
	'',
	'| a | b |\n|---|---|\n| 1 | 2 |',
	'',
	'Setext candidate',
	'',
	'* three\n* four',
	'',
	'Last words.',
	''
].join('\n');

const at = (text: string, find: string, replace: string): string => {
	const i = text.indexOf(find);
	if (i < 0) throw new Error(find);
	return text.slice(0, i) + replace + text.slice(i + find.length);
};

// Each edit must lex along the unedited note exactly as the whole edited text lexes.
const edits: Array<[string, string]> = [
	['a word typed in a paragraph', at(note, 'Middle', 'Middlex')],
	['an unclosed fence typed in', at(note, 'Middle paragraph here.', '```')],
	['an unclosed comment typed in', at(note, 'Middle paragraph here.', '<!-- open')],
	['a blank line that ends a list', at(note, '- one\n- two', '- one\n\n- two')],
	['a blank line removed between blocks', at(note, 'here.\n\n    indented', 'here.\n    indented')],
	[
		'an underline that makes a heading',
		at(note, 'Setext candidate\n\n', 'Setext candidate\n---\n\n')
	],
	['a list item that joins the next list', at(note, 'Setext candidate', '* two')],
	['a definition repeating a label', at(note, 'Middle', '[x]: /a\n\n[x]: /b\n\nMiddle')],
	['an edit in the first block', at(note, '# Title', '# Titles')],
	['an edit in the last block', at(note, 'Last words.', 'Last word.')],
	['text typed inside a fence', at(note, 'let b', '\n```\nlet b')],
	['lazy text after a quote', at(note, '> more\n\n', '> more\nlazy\n\n')]
];

function shape(lexed: LexedText | null) {
	return lexed?.spans.map((s) => [s.type, s.raw, s.start, s.end]);
}

describe('lexing along an earlier text', () => {
	const before = lexAlong(note, null, plain)!;
	const beforeInstance = lexAlong(note, null, instanceBlockTokens)!;

	test.each(edits)('%s', (_name, edited) => {
		expect(shape(lexAlong(edited, before, plain))).toEqual(shape(lexAlong(edited, null, plain)));
		expect(shape(lexAlong(edited, beforeInstance, instanceBlockTokens))).toEqual(
			shape(lexAlong(edited, null, instanceBlockTokens))
		);
	});

	test('blocks away from the edit are taken over, not lexed again', () => {
		const along = lexAlong(edits[0]![1], before, plain)!;
		expect(along.spans[0]).toBe(before.spans[0]);
		expect(along.spans.at(-1)!.token).toBe(before.spans.at(-1)!.token);
	});

	test('successive long texts give the whole text structure', () => {
		const long = Array.from({ length: 400 }, () => note).join('\n');
		expect(blockStructureAlong(long)).toBe(blockStructure(long));
		for (const [, edited] of edits) {
			const text = long + '\n' + edited + '\n' + long;
			expect(blockStructureAlong(text)).toBe(blockStructure(text));
		}
	});
});

// A long note of numbered sections, each with the blocks the steps of opening a note cut out.
const section = (n: number): string =>
	[
		`# Section ${n}`,
		'',
		`Some text of section ${n} with a [link][docs] and *emphasis*.`,
		'',
		'<!-- a comment on its own line -->',
		'',
		'- an item',
		'  <!-- a comment inside the item -->',
		'- another item',
		'',
		'<div align="center">kept html</div>',
		'',
		'```mermaid\ngraph TD\n\nA --> B\n```',
		'',
		'> a quote\n> more',
		'',
		'    indented code',
		'',
		`[docs]: https://example.org/${n}`,
		'',
		'Last paragraph\nwrapped.',
		''
	].join('\n');
const longNote = Array.from({ length: 160 }, (_, n) => section(n)).join('\n');

// Replaces every occurrence of `find` from the `nth` one on, `count` of them.
const everyFrom = (text: string, find: string, replace: string, nth = 0, count = 1e9): string => {
	let seen = 0;
	return text.split(find).reduce((out, part, i) => {
		if (i === 0) return part;
		const n = seen++;
		return out + (n >= nth && n < nth + count ? replace : find) + part;
	});
};

const token = (id: number) => `TVDURABLE\u2063${id}\u2063`;

// Each edited note lexed along the note's lex must give the blocks of its own lex, or nothing.
const longEdits: Array<[string, string]> = [
	[
		'comments cut to token lines',
		everyFrom(longNote, '<!-- a comment on its own line -->', token(1))
	],
	[
		'comments inside items cut, keeping their indent',
		everyFrom(longNote, '  <!-- a comment inside the item -->', '  ' + token(2))
	],
	['definitions cut', everyFrom(longNote, '[docs]: https://example.org/', token(3) + ' ')],
	['fences cut', everyFrom(longNote, '```mermaid\ngraph TD\n\nA --> B\n```', token(4), 40, 20)],
	[
		'a token line that joins the paragraph after it',
		everyFrom(longNote, '\nLast paragraph', '\n' + token(5) + '\nLast paragraph', 3, 5)
	],
	['an unclosed fence typed in', everyFrom(longNote, '    indented code', '```', 100, 1)],
	['an item that joins the list before it', everyFrom(longNote, '> a quote', '- a quote', 7, 3)],
	[
		'a blank line removed between blocks',
		everyFrom(longNote, 'kept html</div>\n\n', 'kept html</div>\n', 9, 4)
	],
	['lines indented further', everyFrom(longNote, '- another item', '      - another item', 0, 30)],
	['line breaks of "\\r\\n" in places', everyFrom(longNote, 'wrapped.\n', 'wrapped.\r\n', 50, 10)],
	['the first and the last block changed', 'Intro\n\n' + longNote.slice(0, -1) + ' end\n'],
	['nothing changed', longNote]
];

// Blocks without the labels of repeated definitions, which count the definitions of all lexes.
const blocksOf = (
	spans: readonly { type: string; raw: string; start: number; end: number; token: unknown }[]
) =>
	spans.map((s) => [
		s.type,
		s.raw,
		s.start,
		s.end,
		JSON.stringify(s.token, (k, v: unknown) => (k === 'tag' ? undefined : v))
	]);

describe('a structure made along another text', () => {
	test.each(longEdits)('%s', (_name, edited) =>
		withLexedPieces(() => {
			const base = lexStructure(longNote)!;
			const along = structureAlong(base, edited);
			const whole = lexStructure(edited)!;
			if (!along) return;
			expect(blocksOf(along.spans)).toEqual(blocksOf(whole.spans));
			const inline = (s: typeof whole, i: number) =>
				JSON.stringify(s.inlineToken(i), (k, v: unknown) => (k === 'tag' ? undefined : v));
			for (let i = 0; i < whole.spans.length; i += 5)
				expect(inline(along, i)).toBe(inline(whole, i));
			expect(along.finishInline().length).toBe(whole.spans.length);
		})
	);

	test('the inline tokens of blocks a read-only lex filled in are made again alike', () => {
		// Without the labels of repeated definitions, which count the definitions of all lexes.
		const data = (token: unknown) =>
			JSON.stringify(token, (k, v: unknown) => (k === 'tag' ? undefined : v));
		const whole = lexStructure(longNote)!;
		const expected = whole.spans.map((_, i) => data(whole.inlineToken(i)));
		withLexedPieces(() => {
			lexStructure(longNote);
			lexMarkdown(longNote, true);
			const after = lexStructure(longNote)!;
			expect(after.spans.map((_, i) => data(after.inlineToken(i)))).toEqual(expected);
			expect(after.finishInline().map(data)).toEqual(expected);
		});
	});

	test('a label left open before a cut block is not closed by its removal', () =>
		withLexedPieces(() => {
			// The "]" of the cut block ends the label that "[open" starts; once it is cut, the lexer
			// reads one definition from "[open" over the blank lines to "x]:". The paragraph between
			// is where the window around the cut starts.
			const open = everyFrom(
				longNote,
				'<div align="center">kept html</div>',
				'[open\n\nmiddle\n\n<div>]</div>\n\nx]: /u',
				20,
				1
			);
			const cut = everyFrom(open, '<div>]</div>', token(6));
			const along = structureAlong(lexStructure(open)!, cut);
			if (along) expect(blocksOf(along.spans)).toEqual(blocksOf(lexStructure(cut)!.spans));
			// Open after the window, before the block it must find again.
			const after = everyFrom(longNote, '<!-- a comment on its own line -->', '[open', 50, 1);
			const afterCut = everyFrom(after, '<div align="center">kept html</div>', token(7), 49, 1);
			const closing = everyFrom(afterCut, '[docs]: https://example.org/50', 'x]: /u');
			const base = everyFrom(after, '[docs]: https://example.org/50', 'x]: /u');
			const along2 = structureAlong(lexStructure(base)!, closing);
			if (along2) expect(blocksOf(along2.spans)).toEqual(blocksOf(lexStructure(closing)!.spans));
		}));

	test('the usual cuts are made along, not lexed whole', () => {
		const base = lexStructure(longNote)!;
		for (const [name, edited] of longEdits.slice(0, 5))
			expect(structureAlong(base, edited), name).not.toBeNull();
	});

	test.each([
		['a short text', longNote.slice(0, 1000), longNote.slice(0, 1000) + 'x'],
		['a text unlike the other', longNote, 'Other words.\n\n'.repeat(4000)],
		[
			'a table beside a link, whose cells depend on the definitions met before it',
			longNote,
			everyFrom(longNote, '> a quote\n', '| [a] | b |\n|---|---|\n| 1 | 2 |\n', 5, 1)
		]
	])('refused: %s', (_name, before, after) => {
		expect(structureAlong(lexStructure(before)!, after)).toBeNull();
	});
});

describe('the spans of one type', () => {
	// Made only for the blocks of that type where the lex knows where its tokens start: they
	// must be the spans a step reading all of them would see, with the type before each.
	const typed = (spans: readonly { type: string }[], type: string) =>
		spans.flatMap((span, i) =>
			span.type === type ? [{ span, previousType: spans[i - 1]?.type }] : []
		);
	test.each([
		['a long note', longNote],
		['a long note of "\r\n" line breaks', longNote.replace(/\n/g, '\r\n')],
		[
			'a long note with one "\r" in its middle',
			everyFrom(longNote, '> a quote\n', '> a quote\r\n', 80, 1)
		],
		['a short text', '<div>\nx\n</div>\n\npara\n<div>y</div>\n']
	])('%s', (_name, text) => {
		for (const type of ['html', 'paragraph', 'code']) {
			const fresh = lexStructure(text)!.spansOfType(type);
			const lex = lexStructure(text)!;
			expect(fresh).toEqual(typed(lex.spans, type));
			expect(lex.spansOfType(type)).toEqual(fresh);
		}
	});
});

describe('a text whose last line is one blank', () => {
	// The lexer writes that line into the block before it as a line break: the block is still
	// found, with the text's own source, short or lexed in pieces. So is a list whose last line
	// ends in one blank, which the list leaves.
	test.each([
		['an HTML block', '<div>\nx\n</div>\n\n '],
		['a heading', '# a\n\t'],
		['a list of inline HTML', '- <a> '],
		['a list in a quote', '> - a\t'],
		['a long note', longNote + '\n<div>\nx\n</div>\n\n ']
	])('after %s', (_name, text) => {
		const spans = lexStructure(text)!.spans;
		expect(spans.map((s) => s.raw).join('')).toBe(text);
		expect(spans.at(-1)!.end).toBe(text.length);
	});
});

describe('the changes between two texts', () => {
	test.each([
		['equal texts', 'abc\ndef\n', 'abc\ndef\n'],
		['a line replaced', 'a\nb\nc\n', 'a\nx\nc\n'],
		['lines inserted at the start', 'a\nb\n', 'x\ny\na\nb\n'],
		['the end cut', longNote, longNote.slice(0, 5000)],
		[
			'token lines for blocks',
			longNote,
			everyFrom(longNote, '<!-- a comment on its own line -->', token(9))
		],
		['many small changes', longNote, longNote.replace(/Section/g, 'Part')]
	])('%s', (_name, old, text) => {
		const changes = changesBetween(old, text);
		expect(changes).not.toBeNull();
		expect(withEdits(old, changes!)).toBe(text);
	});
});

describe('the run two texts share', () => {
	// A long text, and copies of it with one character changed at places around the chunk
	// sizes the comparison narrows down through.
	const text = Array.from({ length: 900 }, (_, n) => `line ${n} of the text\n`).join('');
	const changedAt = (at: number): string => text.slice(0, at) + '\u0000' + text.slice(at + 1);
	const places = [0, 1, 15, 16, 17, 1023, 1024, 2047, 2048, 2049, 4095, 5000, text.length - 1];

	test.each(places)('ends where the texts first differ (at %i)', (at) => {
		expect(sharedRun(text, 0, changedAt(at), 0)).toBe(at);
		// From other offsets of each text, and up to the shorter one's end.
		expect(sharedRun(text, 7, changedAt(at), 7)).toBe(at < 7 ? text.length - 7 : at - 7);
		expect(sharedRun('x' + text, 1, changedAt(at), 0)).toBe(at);
	});

	test('runs to the end of the shorter text', () => {
		expect(sharedRun(text, 0, text, 0)).toBe(text.length);
		expect(sharedRun(text, 0, text.slice(0, 3000), 0)).toBe(3000);
		expect(sharedRun(text, 100, text, 100)).toBe(text.length - 100);
		expect(sharedRun(text, text.length, text, 0)).toBe(0);
	});
});
