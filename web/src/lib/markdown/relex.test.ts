import { Lexer } from 'marked';
import { describe, expect, test } from 'vitest';
import { blockStructure, blockStructureAlong } from './canonical';
import { lexAlong, type LexedText } from './relex';
import { instanceBlockTokens } from './renderer';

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
