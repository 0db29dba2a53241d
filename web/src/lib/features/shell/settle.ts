/**
 * Settling a note's saves before it is closed or left: the save is flushed up to three times;
 * anything but a clean buffer blocks the action and says why.
 */

export type SettleOutcome = 'clean' | 'refused' | 'rejected' | 'busy';

export interface SettleTarget {
	/** Flushes the save now; false when the editor refused to give up its text. */
	flush(): Promise<boolean>;
	hasUnsavedChanges(): boolean;
}

export const settleAttempts = 3;

export async function settleSaves(target: SettleTarget): Promise<SettleOutcome> {
	for (let attempt = 0; attempt < settleAttempts; attempt++) {
		let flushed: boolean;
		try {
			flushed = await target.flush();
		} catch {
			return 'rejected';
		}
		if (!flushed) return 'refused';
		if (!target.hasUnsavedChanges()) return 'clean';
	}
	return 'busy';
}

/**
 * The toast that explains a blocked action, or null when nothing is shown (a refusal has its
 * own toast already).
 */
export function settleMessage(
	outcome: SettleOutcome,
	action: string,
	fileMissing: boolean
): string | null {
	if (outcome === 'clean') return null;
	if (fileMissing) return 'File no longer exists on disk';
	if (outcome === 'busy')
		return 'Still saving your changes — try to ' + action + ' again in a moment';
	if (outcome === 'rejected') return 'Failed to save file';
	return null;
}
