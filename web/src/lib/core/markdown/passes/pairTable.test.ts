import { describe, expect, it } from 'vitest';
import { PairTable } from './pairTable';

describe('a pair table', () => {
	// Against a Map keyed by the joined pair: pairs that repeat, firsts that stand in many pairs
	// (as a rule line does), numbers up to the line numbers' range, and tables that grow past
	// the room they were made with. Every lookup finds the last value added.
	it.each([
		['few numbers, many repeats', 50, 20, 4],
		['one first in many pairs', 3, 5000, 4],
		['numbers of a long run of notes', 300_000, 300_000, 2000]
	])('finds what a Map finds: %s', (_name, firsts, seconds, expected) => {
		let seed = 7;
		const random = (n: number): number => (seed = (seed * 48271) % 2147483647) % n;
		const table = new PairTable(expected);
		const map = new Map<string, number>();
		const found: Array<number | undefined> = [];
		const wanted: Array<number | undefined> = [];
		for (let step = 0; step < 20_000; step++) {
			const first = random(firsts);
			const second = random(seconds);
			const key = first + ',' + second;
			const at = table.find(first, second);
			found.push(at < 0 ? undefined : table.valueAt(at));
			wanted.push(map.get(key));
			if (random(3) > 0) {
				table.add(first, second, step);
				map.set(key, step);
			}
		}
		for (const [key, value] of map) {
			const [first, second] = key.split(',').map(Number);
			found.push(table.get(first!, second!));
			wanted.push(value);
		}
		expect(found).toEqual(wanted);
		expect(table.get(firsts, 0)).toBeUndefined();
	});
});
