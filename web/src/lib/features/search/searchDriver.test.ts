import { get } from 'svelte/store';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { findHandoff } from './findHandoff';
import { createSearchDriver, SEARCH_DEBOUNCE_MS } from './searchDriver';

let searches: string[];
let addresses: (string | null)[];
let clears: number;
let answer: () => Promise<unknown>;

beforeEach(() => {
	vi.useFakeTimers();
	searches = [];
	addresses = [];
	clears = 0;
	answer = () => Promise.resolve([]);
});
afterEach(() => vi.useRealTimers());

const driver = () =>
	createSearchDriver({
		search: (q) => {
			searches.push(q);
			return answer();
		},
		clearSearch: () => clears++,
		writeAddress: (q) => addresses.push(q)
	});

it('runs one search 350 ms after the last change and keeps the results shown while typing on', async () => {
	const d = driver();
	for (const q of ['bu', 'bud', 'budget']) {
		d.setQuery(q);
		await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS - 1);
	}
	expect(searches).toEqual([]);
	// The address, which the open note highlights, waits for the query to settle too.
	expect(addresses).toEqual([]);
	expect(get(d)).toMatchObject({ query: 'budget', pending: true, showResults: false });
	await vi.advanceTimersByTimeAsync(1);
	expect(searches).toEqual(['budget']);
	expect(get(d)).toMatchObject({ pending: false, showResults: true });
	expect(addresses).toEqual(['budget']);
	expect(get(findHandoff)).toEqual({ text: 'budget', jump: true });

	d.setQuery('budget 2');
	expect(get(d)).toMatchObject({ pending: true, showResults: true });
	// Enter runs the query at once, and the address takes it then.
	d.runNow();
	expect(addresses).toEqual(['budget', 'budget 2']);
	expect(searches).toEqual(['budget', 'budget 2']);
	await vi.runAllTimersAsync();
	expect(searches).toHaveLength(2);
});

it('clears at once: a query cleared within the wait runs nothing and leaves no "q"', async () => {
	const d = driver();
	d.setQuery('plan');
	await vi.advanceTimersByTimeAsync(200);
	d.setQuery('  ');
	await vi.advanceTimersByTimeAsync(SEARCH_DEBOUNCE_MS * 2);
	expect(searches).toEqual([]);
	expect(addresses).toEqual([null]);
	expect(clears).toBe(1);
	expect(get(d)).toEqual({ query: '', pending: false, showResults: false });
	expect(get(findHandoff).text).toBe('');
});

it('drops the answer of a search overtaken by a clear, and logs a failed search', async () => {
	const d = driver();
	let finish: () => void = () => {};
	answer = () => new Promise<void>((resolve) => (finish = resolve));
	d.setQuery('plan');
	d.runNow();
	d.clear();
	finish();
	await vi.runAllTimersAsync();
	expect(get(d).showResults).toBe(false);

	const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
	answer = () => Promise.reject(new Error('boom'));
	d.setQuery('plan');
	await vi.runAllTimersAsync();
	expect(errors).toHaveBeenCalledWith('[EditRoute] local search failed:', expect.any(Error));
	expect(get(d)).toMatchObject({ pending: false, showResults: true });
	errors.mockRestore();
});

it('follows the address: "q" gone clears the query, a page opened with "q" searches at once', async () => {
	const d = driver();
	d.adopt('status:draft notes');
	expect(searches).toEqual(['status:draft notes']);
	expect(get(findHandoff).text).toBe('notes');
	await vi.runAllTimersAsync();
	d.addressChanged('status:draft notes');
	expect(get(d).query).toBe('status:draft notes');
	d.addressChanged(null);
	expect(get(d)).toEqual({ query: '', pending: false, showResults: false });
	expect(clears).toBe(1);
});

it('reruns a shown query without marking it pending, and not while a change waits', async () => {
	const d = driver();
	d.rerun();
	d.setQuery('@shared');
	d.rerun();
	expect(searches).toEqual([]);
	await vi.runAllTimersAsync();
	d.rerun();
	expect(get(d).pending).toBe(false);
	await vi.runAllTimersAsync();
	expect(searches).toEqual(['@shared', '@shared']);
});

it('shows the results in the turn the search hands them over, not a later one', () => {
	const calls: string[] = [];
	let hand: (() => void) | undefined;
	const d = createSearchDriver({
		search: (q, shown) => {
			calls.push(q);
			hand = shown;
			return new Promise(() => {});
		},
		clearSearch: () => {},
		writeAddress: () => {}
	});
	d.setQuery('plan');
	d.runNow();
	expect(get(d)).toMatchObject({ pending: true, showResults: false });
	hand?.();
	expect(get(d)).toMatchObject({ pending: false, showResults: true });
	// A search overtaken by a clear shows nothing when it hands over late.
	d.setQuery('plan b');
	d.runNow();
	const late = hand;
	d.clear();
	late?.();
	expect(get(d)).toEqual({ query: '', pending: false, showResults: false });
	expect(calls).toEqual(['plan', 'plan b']);
});
