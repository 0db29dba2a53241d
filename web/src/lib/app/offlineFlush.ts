/**
 * Sending the changes kept while offline, when the network is back (and when the service worker
 * asks), with the summary a person wants to see: how many went out, and what went wrong.
 */
import { hasSession } from '$lib/core/cloud/session/auth';
import { toastStore } from '$lib/core/stores/toastStore';

type QueueModule = Pick<typeof import('$lib/core/cloud/offline/offlineQueue'), 'offlineQueue'>;

export interface FlushDeps {
	load(): Promise<QueueModule>;
	hasSession(): boolean;
}

const pageDeps: FlushDeps = {
	load: () => import('$lib/core/cloud/offline/offlineQueue'),
	hasSession
};

export async function flushOfflineQueue(deps: FlushDeps = pageDeps): Promise<void> {
	try {
		const { offlineQueue } = await deps.load();
		const { success, failed, conflicts } = await offlineQueue.processQueue();
		if (success > 0) toastStore.success(`Synced ${success} offline changes`, 3000);
		if (conflicts > 0) {
			toastStore.error(
				`\u26a0\ufe0f ${conflicts} changes had conflicts - please refresh to see latest data`,
				10_000
			);
		}
		if (failed > 0 && conflicts === 0) toastStore.error(`Failed to sync ${failed} changes`, 5000);
	} catch (error) {
		console.error('[PWA] Failed to process offline queue:', error);
		// Nobody signed in has nothing to be told about.
		if (!deps.hasSession()) return;
		const blocked = error instanceof Error && error.name === 'OfflineStorageUpgradeBlockedError';
		toastStore.error(blocked ? error.message : 'Failed to sync offline changes', 5000);
	}
}
