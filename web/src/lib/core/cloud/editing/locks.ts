/**
 * Why a cloud note cannot be edited here, as the message a click into it shows. A mirror of a
 * shared local file says so first, then a read-only folder, then a shown version.
 */

export const LOCK_MESSAGES = {
	mirror: 'This note mirrors a local file — edit it on the computer that shares it',
	folder: "You don't have permission to edit this note",
	version: 'You cannot edit saved versions'
} as const;

export const LOCK_MESSAGE_MS = 1500;

export function lockMessage(note: {
	is_mirror?: boolean;
	folder_permission?: unknown;
	versionShown?: boolean;
}): string | null {
	if (note.is_mirror === true) return LOCK_MESSAGES.mirror;
	if (note.folder_permission === 'read') return LOCK_MESSAGES.folder;
	if (note.versionShown) return LOCK_MESSAGES.version;
	return null;
}

/** The footer's share of the size limit: percent with two decimals. */
export function limitShare(length: number, limit: number): string {
	return `${((length / limit) * 100).toFixed(2)}%`;
}
