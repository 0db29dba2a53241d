import { describe, expect, it } from 'vitest';
import { compareNameMatches, foldText, mayMatchNames, nameMatch, nameMatches } from './nameMatch';

describe('name tiers', () => {
	it.each([
		['report.md', 'report', 0, 0],
		['Report.MD', 'report.md', 0, 0],
		['.env', 'env', 2, 1],
		['README.md', 'read', 1, 0],
		['my-report.md', 'rep', 2, 3],
		['myReport.md', 'rep', 2, 2],
		['car.md', 'ar', 3, 1],
		['MYREPORT.md', 'rep', 3, 2],
		['a_b notes.md', 'notes', 2, 4],
		['meeting notes.md', 'meeting notes', 0, 0],
		['meeting notes 2.md', 'meeting   notes', 1, 0],
		['notes of meeting.md', 'meeting  notes', 3.5, 9],
		['meeting.md', 'meeting notes', 4, null],
		// "İ" lower-cases to two units: positions still point into the name as written
		['İİ-plan.md', 'plan', 2, 3]
	] as const)('%s against %j: tier %s at %s', (name, query, tier, index) => {
		expect(nameMatch(name, query)).toEqual({ tier, index });
	});

	it.each([
		['README.md', 'r', true],
		['my-report.md', 'r', true],
		['car.md', 'r', false],
		['car.md', 'ar', true],
		['notes of meeting.md', 'meeting notes', true],
		['notes.md', '   ', false],
		['Ärger-Plan.md', 'ÄRG', true],
		['über-Plan.md', 'p', true],
		['über.md', 'b', false]
	])('%s matches %j: %s', (name, needle, expected) => {
		expect(nameMatches(name, needle)).toBe(expected);
	});

	it('orders by tier, then position with none last, then the tie-break', () => {
		const names = ['car.md', 'zebra-car.md', 'cart.md', 'scar-car.md', 'x.md'];
		const sorted = [...names].sort((a, b) =>
			compareNameMatches(nameMatch(a, 'car'), nameMatch(b, 'car'), a.localeCompare(b))
		);
		expect(sorted).toEqual(['car.md', 'cart.md', 'scar-car.md', 'zebra-car.md', 'x.md']);
	});

	it('leaves out, before matching, only names that match in no way', () => {
		const names = [
			'meeting notes.md',
			'notes of meeting.md',
			'İİ-plan.md',
			'über-Plan.md',
			'car.md'
		];
		const queries = ['meeting notes', 'notes', 'PLAN', 'p', 'ar', 'r', 'meeting x', 'İ', ' '];
		const kept: string[] = [];
		for (const query of queries)
			for (const name of names) {
				const may = mayMatchNames(query)(foldText(name));
				if (may) kept.push(`${name}|${query}`);
				else {
					expect(nameMatch(name, query).tier).toBe(4);
					expect(nameMatches(name, query)).toBe(false);
				}
			}
		expect(kept).toEqual([
			'meeting notes.md|meeting notes',
			'notes of meeting.md|meeting notes',
			'meeting notes.md|notes',
			'notes of meeting.md|notes',
			'İİ-plan.md|PLAN',
			'über-Plan.md|PLAN',
			'İİ-plan.md|p',
			'über-Plan.md|p',
			'car.md|ar',
			'über-Plan.md|r',
			'car.md|r',
			'İİ-plan.md|İ'
		]);
	});
});
