/**
 * What the page around a cloud editor may ask of it: the chrome's title, description, versions
 * and image insertion all go through the editor's one save controller, so that they save under
 * the same ETag as the body and never race its save.
 */
import type { CloudSaveController } from '$lib/core/cloud/editing/cloudSaveController';

export const SAVE_WAIT_CHECKS = 50;
export const SAVE_WAIT_STEP_MS = 100;

export interface CloudEditorHandle {
	controller: CloudSaveController;
	/**
	 * Saves a dirty note now, once a running save is over; answers whether nothing is left
	 * unsaved afterwards.
	 */
	saveNow(): Promise<boolean>;
	/** Puts text into the editor as the user's own change, and saves it. */
	replaceText(text: string): Promise<boolean>;
	/** Puts the caret at the start of the document (Enter in the title). */
	focusStart(): void;
}

/** Waits, at most 50 checks 100 ms apart, for a running save to end. */
export async function waitForRunningSave(
	saving: () => boolean,
	sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms))
): Promise<boolean> {
	for (let check = 0; check < SAVE_WAIT_CHECKS && saving(); check++) await sleep(SAVE_WAIT_STEP_MS);
	return !saving();
}
