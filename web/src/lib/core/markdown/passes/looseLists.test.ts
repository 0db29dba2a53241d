/** Lists the restore of blank lines would make tight, kept loose. */
import { describe, expect, test } from 'vitest';
import { keepListsLoose } from './looseLists';
import { withGaps, type GapChange } from './sameStructure';

/** The changes that give the blank lines before each line that starts with `second` `gap`. */
function gapsBefore(text: string, seconds: Array<[string, number]>): GapChange[] {
	return seconds.map(([second, gap]) => {
		const to = text.indexOf('\n' + second) + 1;
		let at = to - 1;
		while (at > 0 && text[at - 1] === '\n') at--;
		return { at: at + 1, to, gap };
	});
}

describe('blank lines taken away keep each list as loose as the writer made it', () => {
	test.each([
		[
			'a blank line goes back before the nested list',
			'- a\n\n- b\n  - c\n',
			[['- b', 0]],
			[3],
			'- a\n- b\n\n  - c\n'
		],
		[
			'the writer’s blank lines stay where no place keeps the list loose',
			'- a\n\n- b\n  - c\n\n  x\n',
			[
				['- b', 0],
				['  x', 0]
			],
			[3],
			'- a\n\n- b\n  - c\n  x\n'
		],
		['a list loose without them', '- a\n\n- b\n\n- c\n', [['- b', 0]], [4], '- a\n- b\n\n- c\n'],
		[
			'each list on its own: one with a nested list, one the author’s',
			'# h\n\n- a\n\n- b\n  - c\n\nx\n\n- d\n\n- e\n',
			[
				['- b', 0],
				['- e', 0]
			],
			[5],
			'# h\n\n- a\n- b\n\n  - c\n\nx\n\n- d\n- e\n'
		],
		['a numbered list', '1. a\n\n2. b\n   1. c\n', [['2. b', 0]], [3], '1. a\n2. b\n\n   1. c\n']
	] as Array<[string, string, Array<[string, number]>, number[], string]>)(
		'%s',
		(_name, text, gaps, unknown, restored) => {
			const changes = gapsBefore(text, gaps);
			const kept = keepListsLoose(text, text.split('\n'), changes, unknown);
			expect(withGaps(text, kept)).toBe(restored);
		}
	);

	test('where every item’s gap is the author’s, the changes are handed back as they are', () => {
		const text = '- a\n\n- b\n  - c\n';
		const changes = gapsBefore(text, [['- b', 0]]);
		expect(keepListsLoose(text, text.split('\n'), changes, [])).toBe(changes);
	});

	test('changes that take no blank line away before an item are handed back as they are', () => {
		const text = '- a\n\nb\n\n# c\n';
		const changes = gapsBefore(text, [
			['b', 0],
			['# c', 0]
		]);
		expect(keepListsLoose(text, text.split('\n'), changes, [2])).toBe(changes);
	});
});
