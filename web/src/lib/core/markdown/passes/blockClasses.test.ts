/**
 * The blocks of a save's output, however they were lexed (along the loaded text, along the save
 * before, or whole), must be those a whole lex of the output gives, with the classes of their
 * texts among the loaded blocks.
 */
import { describe, expect, test } from 'vitest';
import { type ClassedBlocks, loadedBlocks, OutputBlocks } from './blockClasses';
import { locateSpans } from '../lex/relex';
import { instanceBlockTokens, lexPassCount } from '../render/renderer';

const section = (n: number): string =>
	`Section ${n}\n---------\n\n* one _${n}_\n* two __bold__\n\n~~~js\nlet x = ${n};\n~~~\n\n` +
	`Same words.\n\n    indented ${n}\n\n> quoted [ref] &copy; ${n}\n\n`;
const sections = (from: number, to: number): string =>
	Array.from({ length: to - from }, (_, n) => section(from + n)).join('');
const note = sections(0, 10) + '[ref]: /r\n\n' + sections(10, 300) + 'The end.\n';
// The canonical form writes some blocks another way all through the note.
const first = note.replace(/^\* /gm, '- ').replace(/~~~/g, '```');

const whole = (text: string): ClassedBlocks =>
	loadedBlocks(note)!.classed(locateSpans(text, instanceBlockTokens(text))!);
const plain = (blocks: ClassedBlocks) => ({
	texts: blocks.texts,
	starts: [...blocks.starts],
	ends: [...blocks.ends],
	classes: [...blocks.classes]
});

describe('the blocks of a note’s outputs', () => {
	test('the loaded blocks share a class exactly where their texts are equal', () => {
		const loaded = loadedBlocks(note)!;
		const textOf = new Map<number, string>();
		loaded.texts.forEach((text, j) => {
			const c = loaded.classes[j]!;
			expect(textOf.get(c) ?? text).toBe(text);
			textOf.set(c, text);
			expect(loaded.firsts[c]! <= j).toBe(true);
		});
		expect(new Set(textOf.values()).size).toBe(loaded.counts.length);
		const same = loaded.texts.indexOf('Same words.');
		expect(loaded.counts[loaded.classes[same]!]).toBe(300);
	});

	test('a first output is lexed along the loaded text', () => {
		const blocks = new OutputBlocks(loadedBlocks(note)!).of(first)!;
		expect(plain(blocks)).toEqual(plain(whole(first)));
		// A block the load never had has no class.
		expect(blocks.classes[blocks.texts.findIndex((text) => text.startsWith('- one'))]).toBe(-1);
	});

	// [what the user did, the output of the save after it, whether only a window is lexed]
	test.each([
		['typed a word', first.replace('indented 100', 'indented 100 more'), true],
		['dropped a block', first.replace('Same words.\n\n    indented 120', '    indented 120'), true],
		['split a block', first.replace('Same words.\n\n    indented 150', 'Same\n\n- words'), true],
		['typed at the start', 'New\n\n' + first, true],
		['typed at the end', first + '\nMore\n', true],
		['saved again', first, true],
		// What follows the change is read another way: the output is lexed whole.
		['opened a fence', first.replace('```js\nlet x = 200;\n```', '```js\nlet x = 200;'), false],
		['defined a label', first.replace('Same words.\n\n    indented 150', '[same]: /s'), false]
	])('a later save’s output is lexed along the one before: %s', (_what, later, window) => {
		const outputs = new OutputBlocks(loadedBlocks(note)!);
		outputs.of(first);
		const before = lexPassCount();
		const blocks = outputs.of(later)!;
		if (window) expect(lexPassCount() - before).toBeLessThanOrEqual(1);
		expect(plain(blocks)).toEqual(plain(whole(later)));
	});

	test('an output unlike the one before is lexed along the loaded text again', () => {
		const outputs = new OutputBlocks(loadedBlocks(note)!);
		outputs.of(first);
		const other = note.replace(/^1\) /gm, '1. ');
		expect(plain(outputs.of(other)!)).toEqual(plain(whole(other)));
		expect(outputs.of('short\n')!.texts).toEqual(['short']);
	});
});
