import { derived, get, writable } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { lastOf } from './lastOf';

describe('lastOf', () => {
	it('recomputes only when a picked input changes', () => {
		const files = [1, 2, 3];
		const source = writable({ files, progress: 0 });
		let runs = 0;
		const doubled = derived(
			source,
			lastOf(
				(s) => [s.files] as const,
				([list]) => {
					runs++;
					return list.map((n) => n * 2);
				}
			)
		);
		const first = get(doubled);
		source.set({ files, progress: 1 });
		expect(get(doubled)).toBe(first);
		source.set({ files: [4], progress: 1 });
		expect(get(doubled)).toEqual([8]);
		expect(runs).toBe(2);
	});
});
