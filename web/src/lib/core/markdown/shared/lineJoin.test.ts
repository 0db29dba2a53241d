import { describe, expect, test } from 'vitest';
import { joinAlong, joinEdited } from './lineJoin';

const source = 'one\n\ntwo\nthree\n\nfour';
const sourceLines = source.split('\n');

describe('joining lines gives what join gives', () => {
	test.each([
		['nothing changed', sourceLines],
		['one line changed', ['one', '', 'TWO', 'three', '', 'four']],
		['the first and last changed', ['ONE', '', 'two', 'three', '', 'FOUR']],
		['a line become two', ['one', '', 'two\ntwo', 'three', '', 'four']],
		// Refused: the lines are not one for one, and are joined one by one.
		['a line fewer', ['one', 'two', 'three', '', 'four']]
	])('joinEdited: %s', (_name, lines) => {
		expect(joinEdited(lines, source, sourceLines)).toBe(lines.join('\n'));
	});

	test.each([
		['runs with a line put in', [0, 1, 2, -1, 3, 4, 5]],
		['lines left out and repeated', [0, 2, 2, 3, 5]],
		['runs out of order', [4, 5, 0, 1]]
	])('joinAlong: %s', (_name, origin) => {
		const lines = origin.map((o) => (o < 0 ? 'new' : sourceLines[o]!));
		expect(joinAlong(lines, origin, source, sourceLines)).toBe(lines.join('\n'));
	});
});
