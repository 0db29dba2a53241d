import { expect, it } from 'vitest';
import { fieldChips, withoutChip } from './chips';
import type { FieldStats } from './frontmatterIndex';

const stats = new Map<string, FieldStats>([
	['status', { docCount: 2, valueCounts: new Map(), distinctCount: 1, occurrences: 2 }]
]);

it('names each field filter, marks keys no document has, and removes one leaving the rest', () => {
	const query = '@yaml status:draft notes due:<today';
	expect(fieldChips(query, stats).map((c) => [c.text, c.unknown, c.title, c.label])).toEqual([
		['status: draft', false, 'Remove filter status: draft', 'Remove filter status: draft'],
		[
			'due: < today',
			true,
			'No document has the due field',
			'Remove filter due: < today; no document has the due field'
		]
	]);
	expect(withoutChip('status:draft notes', 0)).toBe('notes');
	expect(withoutChip('@yaml status:draft notes due:<today', 1)).toBe('@yaml status:draft notes');
	expect(withoutChip('a status:draft b', 0)).toBe('a b');
	expect(fieldChips('notes "status:draft"', stats)).toEqual([]);
});
