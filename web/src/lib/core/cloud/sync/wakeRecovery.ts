/**
 * What runs after the page comes back from a long time hidden and the offline copy has caught
 * up (the recent-notes lists refresh themselves). The offline sync runs the callbacks; the
 * stores register here so that they need not know it.
 */
export type WakeCallback = () => void | Promise<void>;

const callbacks = new Set<WakeCallback>();

/** Registers `callback`, replacing `previous`; a null callback only removes `previous`. */
export function onWakeRecovery(
	callback: WakeCallback | null,
	previous?: WakeCallback | null
): void {
	if (previous) callbacks.delete(previous);
	if (callback) callbacks.add(callback);
}

/** Runs every callback; one that fails is logged and the others still run. */
export async function runWakeCallbacks(): Promise<void> {
	for (const callback of [...callbacks]) {
		try {
			await callback();
		} catch (error) {
			console.error('[OfflineSync] Wake recovery callback failed:', error);
		}
	}
}

export function clearWakeCallbacks(): void {
	callbacks.clear();
}
