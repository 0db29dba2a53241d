import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toastStore } from '$lib/core/stores/toastStore';
import { OfflineStorageUpgradeBlockedError } from '$lib/core/cloud/offline/offlineQueue';
import { flushOfflineQueue } from './offlineFlush';

const shown = () => get(toastStore).toasts.map((t) => [t.type, t.message, t.duration]);

function queue(outcome: { success: number; failed: number; conflicts: number } | Error) {
	return async () =>
		({
			offlineQueue: {
				processQueue: async () => {
					if (outcome instanceof Error) throw outcome;
					return outcome;
				}
			}
		}) as never;
}

describe('sending the offline changes', () => {
	afterEach(() => {
		toastStore.dismissAll();
		vi.restoreAllMocks();
	});

	it.each<[string, { success: number; failed: number; conflicts: number }, unknown[][]]>([
		['nothing to send', { success: 0, failed: 0, conflicts: 0 }, []],
		[
			'one sent',
			{ success: 1, failed: 0, conflicts: 0 },
			[['success', 'Synced 1 offline changes', 3000]]
		],
		[
			'conflicts, which say more than the failures they are among',
			{ success: 2, failed: 3, conflicts: 3 },
			[
				['success', 'Synced 2 offline changes', 3000],
				['error', '\u26a0\ufe0f 3 changes had conflicts - please refresh to see latest data', 10000]
			]
		],
		[
			'failures',
			{ success: 0, failed: 2, conflicts: 0 },
			[['error', 'Failed to sync 2 changes', 5000]]
		]
	])('%s', async (_, counts, toasts) => {
		await flushOfflineQueue({ load: queue(counts), hasSession: () => true });
		expect(shown()).toEqual(toasts);
	});

	it('tells a signed-in user why storage is blocked, and a signed-out one nothing', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		await flushOfflineQueue({
			load: queue(new OfflineStorageUpgradeBlockedError()),
			hasSession: () => false
		});
		expect(shown()).toEqual([]);
		await flushOfflineQueue({
			load: queue(new OfflineStorageUpgradeBlockedError()),
			hasSession: () => true
		});
		await flushOfflineQueue({ load: queue(new Error('disk')), hasSession: () => true });
		expect(shown()).toEqual([
			['error', 'Close older Tevra tabs and reopen Import File to update offline storage.', 5000],
			['error', 'Failed to sync offline changes', 5000]
		]);
		expect(console.error).toHaveBeenCalledWith(
			'[PWA] Failed to process offline queue:',
			expect.any(Error)
		);
	});
});
