import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';
import { describe, expect, it } from 'vitest';
import { isBlankLine, keyPrefix, lineKey, lineKeyPrefix } from './lineKey';

// A line whose read prefix differs from its written key's would be passed by as unrecorded
// while a record has its key: its wrapping would silently be lost.
describe("a key's first characters read from the line", () => {
	const agrees = (line: string): boolean => lineKeyPrefix(line) === keyPrefix(lineKey(line));

	it.each([
		'',
		' ',
		'\t \u00a0',
		'word',
		'exactly8',
		'nine char',
		'  leading and trailing  ',
		'a  b  c  d  e',
		'a\tb\u3000c\u2028d\ufeffe',
		'a * b',
		'a *',
		'* a',
		'*_\\',
		'  ***  ',
		'**bold** and _it_',
		'\\*not emphasis\\*',
		'seven7 *   x',
		'1234567 \t\t x',
		'1234567 *',
		'x\u00a0\u00a0y',
		'\ud83d\ude00 emoji first',
		'tab\tat\tevery\tword'
	])('%j', (line) => {
		expect(agrees(line)).toBe(true);
	});

	it('agrees on mixes of words, blanks and delimiters', () => {
		const pieces = ['a', 'bc', ' ', '  ', '\t', '\u00a0', '\u3000', '*', '_', '\\', '**', 'x_y'];
		let seed = 7;
		const next = (n: number): number => {
			seed = (seed * 1103515245 + 12345) & 0x7fffffff;
			return seed % n;
		};
		const failed: string[] = [];
		for (let round = 0; round < 20_000; round++) {
			let line = '';
			for (let k = next(10); k >= 0; k--) line += pieces[next(pieces.length)];
			if (!agrees(line)) failed.push(line);
		}
		expect(failed).toEqual([]);
	});

	it("agrees on every line of the fixture notes, item markers and quotes' marks left on", () => {
		const failed = fixtureNotes()
			.flatMap(([, text]) => text.split('\n'))
			.filter((line) => !agrees(line));
		expect(failed).toEqual([]);
	});
});

// A blank line read as one that is not would be shaped and paired, one that is not read as blank
// would part two blocks' lines: both as `trim` has them, whatever the first character.
describe('a blank line', () => {
	it.each([
		'',
		' ',
		'\t\t',
		'\u00a0',
		'\ufeff',
		'\u2028',
		'\u3000 ',
		'a',
		' a',
		'\u00a0x',
		'~',
		'\u007f',
		'\u0000'
	])('%j', (line) => {
		expect(isBlankLine(line)).toBe(line.trim() === '');
	});
});
