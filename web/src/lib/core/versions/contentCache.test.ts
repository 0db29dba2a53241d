import { describe, expect, it } from 'vitest';
import { VersionContentCache } from './contentCache';

const MiB = 1024 * 1024;
/** A text of `bytes` cache bytes (2 per UTF-16 unit). */
const text = (bytes: number, fill = 'x') => fill.repeat(bytes / 2);

describe('VersionContentCache', () => {
	it.each<[number, number, string]>([
		[1, 10, 'VersionContentCache entryCapacity must be a safe integer >= 2, got 1'],
		[2.5, 10, 'VersionContentCache entryCapacity must be a safe integer >= 2, got 2.5'],
		[Number.NaN, 10, 'VersionContentCache entryCapacity must be a safe integer >= 2, got NaN'],
		[3, 0, 'VersionContentCache byteBudget must be a finite number >= 1, got 0'],
		[3, Infinity, 'VersionContentCache byteBudget must be a finite number >= 1, got Infinity']
	])('refuses capacity %s and budget %s', (entries, bytes, message) => {
		expect(() => new VersionContentCache(entries, bytes)).toThrow(message);
	});

	it('keeps two large entries over the budget, and a third evicts the least recently used', () => {
		const cache = new VersionContentCache(2, 4 * MiB);
		cache.set(1, text(3 * MiB, 'a'));
		cache.set(2, text(3 * MiB, 'b'));
		expect(cache.size).toBe(2);
		expect(cache.totalBytes).toBe(6 * MiB);
		cache.get(1);
		cache.set(3, text(16));
		expect([cache.has(1), cache.has(2), cache.has(3)]).toEqual([true, false, true]);
		expect(cache.totalBytes).toBe(3 * MiB + 16);
	});

	it('holds the budget once more than two entries remain', () => {
		const cache = new VersionContentCache(3, 100);
		cache.set('a', text(40));
		cache.set('b', text(40));
		cache.set('c', text(40));
		expect([cache.has('a'), cache.size, cache.totalBytes]).toEqual([false, 2, 80]);
	});

	it('replaces an entry under the same key and tells 7 from "7"', () => {
		const cache = new VersionContentCache();
		cache.set(7, 'number');
		cache.set('7', 'text');
		cache.set(7, 'again');
		expect([cache.get(7), cache.get('7'), cache.totalBytes]).toEqual(['again', 'text', 18]);
		cache.clear();
		expect([cache.size, cache.totalBytes, cache.get(7)]).toEqual([0, 0, undefined]);
	});
});
