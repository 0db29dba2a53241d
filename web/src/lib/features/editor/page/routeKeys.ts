/** The file page's keys and the route's file id. */

export const SAVE_FAILED_TEXT = 'Failed to save file';

/** A record id: letters, digits, "-" and "_" (no path can hide in it). */
export function isValidFileId(id: string): boolean {
	return /^[A-Za-z0-9_-]{1,128}$/.test(id);
}

function primaryModifier(event: KeyboardEvent): boolean {
	return event.ctrlKey || event.metaKey;
}

/** Ctrl or Cmd with Shift and S. */
export function isSaveAsKey(event: KeyboardEvent): boolean {
	return (
		primaryModifier(event) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 's'
	);
}

/** Ctrl or Cmd with F or K, without Shift or Alt. */
export function isFindKey(event: KeyboardEvent): boolean {
	const key = event.key.toLowerCase();
	return primaryModifier(event) && !event.shiftKey && !event.altKey && (key === 'f' || key === 'k');
}
