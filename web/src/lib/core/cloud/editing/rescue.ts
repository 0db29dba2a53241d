/**
 * Text of a note deleted elsewhere, saved as a new note in the same folder so that it is not
 * lost. Answers the new note, or the reason it could not be saved in words for the user.
 */
import { createNote } from '../api/endpoints';
import type { ApiResult } from '../api/apiClient';
import type { CloudNote } from '../notes/cloudNote';

export const RESCUE_MESSAGES = {
	banner:
		'This note is no longer available: it was deleted, or you no longer have access to it. Your changes below are not saved.',
	offline: 'You are offline, so your text could not be saved as a new note.',
	noAccess:
		"You no longer have access to this note's folder, so your text could not be saved there.",
	failed: 'Your text could not be saved as a new note.',
	saved: 'Saved as a new note',
	savedWhileLeaving: 'That note is no longer available - your changes were saved as a new note',
	notSavedTitle: 'Your text is not saved',
	notSavedTail: ' Copy it before you leave: it is not kept anywhere else.'
} as const;

export type RescueAnswer = { ok: true; note: CloudNote } | { ok: false; message: string };

export interface RescueInput {
	folderId: string;
	title: string;
	description: string;
	content: string;
}

export async function saveAsNewNote(
	input: RescueInput,
	deps: {
		online: () => boolean;
		create: (
			folderId: string,
			body: { title: string; description: string; content: string }
		) => Promise<ApiResult<CloudNote>>;
	} = {
		online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
		create: (folderId, body) => createNote(folderId, body, { skipOfflineQueue: true })
	}
): Promise<RescueAnswer> {
	if (!deps.online()) return { ok: false, message: RESCUE_MESSAGES.offline };
	let result: ApiResult<CloudNote>;
	try {
		result = await deps.create(input.folderId, {
			title: input.title.trim() || 'Untitled Note',
			description: input.description.trim(),
			// The service refuses an empty note; a zero-width space keeps a blank text savable.
			content: input.content === '' ? '\u200B' : input.content
		});
	} catch {
		return { ok: false, message: RESCUE_MESSAGES.failed };
	}
	if (result.data && !result.queued) return { ok: true, note: result.data };
	if (result.status === 403 || result.status === 404)
		return { ok: false, message: RESCUE_MESSAGES.noAccess };
	if (result.queued || result.status === 0) return { ok: false, message: RESCUE_MESSAGES.offline };
	return { ok: false, message: RESCUE_MESSAGES.failed };
}

/** Title, description and text, for the clipboard. */
export function rescueText(input: Omit<RescueInput, 'folderId'>): string {
	return [input.title, input.description, input.content].filter((part) => part !== '').join('\n\n');
}
