import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toastStore } from '$lib/core/stores/toastStore';
import ToastHost from './ToastHost.svelte';

afterEach(() => toastStore.dismissAll());

describe('ToastHost', () => {
	it('shows the toasts in a polite status region, without the hidden tag', () => {
		toastStore.success('Saved');
		toastStore.info('Update ready', 5000, 'pwa-update');
		render(ToastHost, { hiddenTag: 'pwa-update' });
		const region = screen.getByRole('status');
		expect(region.getAttribute('aria-live')).toBe('polite');
		expect(region.textContent).toContain('Saved');
		expect(region.textContent).not.toContain('Update ready');
	});

	it('offers no Dismiss on a sticky toast with an action, and no progress bar without a duration', () => {
		const callback = vi.fn();
		toastStore.show('Conflict', 'warning', 0, { label: 'Resolve', callback });
		render(ToastHost);
		expect(screen.queryByRole('button', { name: 'Dismiss' })).toBeNull();
		expect(screen.queryByTestId('toast-progress')).toBeNull();
	});

	it('shows the progress bar only with an action and a duration; the action dismisses', async () => {
		vi.useFakeTimers();
		const callback = vi.fn();
		toastStore.showWithUndo('Moved to Trash', callback);
		toastStore.info('Plain');
		render(ToastHost);
		expect(screen.getAllByTestId('toast-progress')).toHaveLength(1);
		expect(screen.getAllByRole('button', { name: 'Dismiss' })).toHaveLength(2);
		await fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
		expect(callback).toHaveBeenCalledOnce();
		vi.advanceTimersByTime(300);
		expect(get(toastStore).toasts.map((t) => t.message)).toEqual(['Plain']);
		vi.useRealTimers();
	});
});
