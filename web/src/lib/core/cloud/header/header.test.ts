import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { cloudSaveFlagsOf, cloudSaveIndicator, holdSaving, MIN_SAVING_MS } from './saveIndicator';
import { fitTitleFont } from './titleFont';

const none = { offline: false, saving: false, stopped: false, unsaved: false };

describe('cloud save indicator', () => {
	it.each([
		[{}, 'Saved', 'All changes saved'],
		[{ unsaved: true }, 'Unsaved', 'Unsaved changes - will retry'],
		[
			{ stopped: true, unsaved: true },
			'Not saving',
			'Not saving - too many conflicts. Reopen the note or reload to try again.'
		],
		[{ saving: true, stopped: true, unsaved: true }, 'Saving', 'Saving...'],
		[{ offline: true, saving: true, unsaved: true }, 'Offline', 'Offline - changes saved locally']
	])('%j shows %s', (flags, label, tip) => {
		expect(cloudSaveIndicator({ ...none, ...flags })).toMatchObject({ label, tip });
		// a state named by its label comes back to the same label
		expect(cloudSaveIndicator(cloudSaveFlagsOf(label)).label).toBe(label);
	});
});

describe('holding "Saving"', () => {
	it.each([
		// [how long the save ran, how long "Saving" shows]
		[50, MIN_SAVING_MS],
		[MIN_SAVING_MS - 1, MIN_SAVING_MS],
		[1500, 1500]
	])('a save of %i ms shows for %i ms', async (runs, shows) => {
		vi.useFakeTimers();
		const saving = writable(false);
		const held = holdSaving(saving);
		const seen: boolean[] = [];
		const stop = held.subscribe((v) => seen.push(v));
		saving.set(true);
		await vi.advanceTimersByTimeAsync(runs);
		saving.set(false);
		if (shows > runs) {
			await vi.advanceTimersByTimeAsync(shows - runs - 1);
			expect(get(held)).toBe(true);
			await vi.advanceTimersByTimeAsync(1);
		}
		expect(get(held)).toBe(false);
		expect(seen).toEqual([false, true, false]);
		stop();
		vi.useRealTimers();
	});

	it('a second save inside the hold keeps it up without a flicker', async () => {
		vi.useFakeTimers();
		const saving = writable(false);
		const held = holdSaving(saving);
		const seen: boolean[] = [];
		const stop = held.subscribe((v) => seen.push(v));
		saving.set(true);
		saving.set(false);
		await vi.advanceTimersByTimeAsync(400);
		saving.set(true);
		await vi.advanceTimersByTimeAsync(600);
		saving.set(false);
		expect(get(held)).toBe(false);
		expect(seen.filter((v) => !v)).toHaveLength(2);
		stop();
		vi.useRealTimers();
	});
});

describe('title font', () => {
	it.each([
		[300, 600, 36, 36],
		[600, 600, 36, 34], // the slack alone makes it shrink a little
		[1200, 600, 36, 17],
		[10_000, 600, 36, 12],
		[0, 600, 24, 24]
	])('a title %i px wide in a field of %i px at %i px', (text, field, base, size) => {
		expect(fitTitleFont(text, field, base)).toBe(size);
	});
});
