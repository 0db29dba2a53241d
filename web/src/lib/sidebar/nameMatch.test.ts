import { describe, expect, it } from 'vitest';
import { compareNameMatches, nameMatch, nameMatches } from './nameMatch';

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
});
