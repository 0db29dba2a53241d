import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { toastStore } from './toastStore';

const toasts = () => get(toastStore).toasts;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
	toastStore.dismissAll();
	vi.useRealTimers();
});

describe('toastStore', () => {
	it('fades a toast out after its duration and removes it 300 ms later', () => {
		toastStore.success('Saved', 1000);
		vi.advanceTimersByTime(999);
		expect(toasts()[0]).toMatchObject({ message: 'Saved', type: 'success', leaving: false });
		vi.advanceTimersByTime(1);
		expect(toasts()[0]?.leaving).toBe(true);
		vi.advanceTimersByTime(300);
		expect(toasts()).toEqual([]);
	});

	it('keeps a toast of duration 0 until it is dismissed, at once when asked', () => {
		const id = toastStore.warning('Sticky', 0);
		vi.advanceTimersByTime(60_000);
		expect(toasts()).toHaveLength(1);
		toastStore.dismiss(id, true);
		expect(toasts()).toEqual([]);
	});

	it('updates a live tagged toast in place: same id, same place, timer restarted', () => {
		toastStore.info('first');
		const id = toastStore.info('Saving…', 1000, 'save');
		toastStore.info('last');
		vi.advanceTimersByTime(800);
		expect(toastStore.error('Save failed', 1000, 'save')).toBe(id);
		expect(toasts().map((t) => [t.message, t.type])).toEqual([
			['first', 'info'],
			['Save failed', 'error'],
			['last', 'info']
		]);
		vi.advanceTimersByTime(800);
		expect(toasts()[1]?.leaving).toBe(false);
	});

	it('replaces a tagged toast that is fading out with a new one at the end', () => {
		const first = toastStore.info('one', 5000, 'sync');
		toastStore.info('other');
		toastStore.dismiss(first);
		const second = toastStore.info('two', 5000, 'sync');
		expect(second).not.toBe(first);
		expect(toasts().map((t) => t.message)).toEqual(['other', 'two']);
		// The replaced toast's removal timer does not take its successor along.
		vi.advanceTimersByTime(300);
		expect(toasts().map((t) => t.message)).toEqual(['other', 'two']);
	});

	it('offers Undo for ten seconds', () => {
		const undo = vi.fn();
		toastStore.showWithUndo('Moved to Trash', undo);
		expect(toasts()[0]).toMatchObject({ type: 'info', duration: 10000, action: { label: 'Undo' } });
	});
});
