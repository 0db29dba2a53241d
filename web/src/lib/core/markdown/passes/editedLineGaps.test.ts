/** The gaps around an edited line, told by the line on the other side of each pair. */
import { describe, expect, test } from 'vitest';
import { EditedLineGaps } from './editedLineGaps';

describe('an edited line takes the gap of the one pair its neighbour stood in', () => {
	// The note's pairs: [first, second, gap, occurrences].
	const pairs: Array<[string, string, number, number]> = [
		['old', 'item', 0, 1],
		['head', 'old', 1, 1],
		['twice', 'b', 1, 1],
		['twice', 'c', 0, 1],
		['copied', 'd', 0, 2],
		['x', 'y', 0, 1],
		['y', 'z', 1, 1]
	];
	const gaps = new EditedLineGaps(pairs);
	test.each([
		['the line after', 'new', 'item', ['new', 'item', 'head'], 0],
		['the line before', 'head', 'new', ['new', 'item', 'head'], 1],
		['a neighbour that kept its partner', 'new', 'item', ['new', 'item', 'old'], null],
		['a neighbour standing twice', 'new', 'item', ['new', 'item', 'item'], null],
		['a line of two pairs', 'twice', 'new', ['twice', 'new'], null],
		['a pair that stood twice', 'new', 'd', ['new', 'd'], null],
		['two sides that disagree', 'x', 'z', ['x', 'z'], null],
		['no neighbour recorded', 'new', 'other', ['new', 'other'], null]
	] as Array<[string, string, string, string[], number | null]>)(
		'%s',
		(_name, first, second, output, gap) => {
			const count = (line: string): number => output.filter((l) => l === line).length;
			expect(gaps.gapBetween(first, second, count)).toBe(gap);
		}
	);
});
