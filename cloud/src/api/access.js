// Who may reach what: a note, folder or space is found only through the spaces its user is a
// member of, so another user's id answers "not found" rather than telling that it exists.
import { fail } from '../http/answer.js';
import { ifMatches, publicNote } from '../data/notes.js';

const NOTE_NOT_FOUND = () => fail(404, 'not_found', 'Note not found');
const FOLDER_NOT_FOUND = () => fail(404, 'not_found', 'Folder not found');
const READ_ONLY = () => fail(403, 'forbidden', 'You have read-only access here');

export function spaceFor(svc, userId, spaceId, { write = false } = {}) {
	const role = svc.spaces.role(spaceId, userId);
	if (!role) return { answer: fail(404, 'not_found', 'Space not found') };
	if (write && !svc.spaces.canWrite(spaceId, userId)) return { answer: READ_ONLY() };
	return { space: { ...svc.spaces.byId(spaceId), role } };
}

export function folderFor(svc, userId, folderId, { write = false } = {}) {
	const folder = svc.folders.byId(folderId);
	if (!folder) return { answer: FOLDER_NOT_FOUND() };
	const found = spaceFor(svc, userId, folder.space_id, { write });
	if (found.answer) return found.answer.status === 404 ? { answer: FOLDER_NOT_FOUND() } : found;
	return { folder, space: found.space };
}

export function noteFor(svc, userId, noteId, { write = false } = {}) {
	const note = svc.notes.byId(noteId);
	if (!note) return { answer: NOTE_NOT_FOUND() };
	const found = spaceFor(svc, userId, note.space_id, { write });
	if (found.answer) return found.answer.status === 404 ? { answer: NOTE_NOT_FOUND() } : found;
	return { note, space: found.space, folder: svc.folders.byId(note.folder_id) };
}

/** A change to a note must name the tag it was based on; an older tag loses. */
export function checkIfMatch(ctx, note) {
	const header = ctx.headers['if-match'];
	if (!header) return fail(428, 'precondition_required', 'If-Match header is required');
	if (!ifMatches(header, note)) {
		return fail(409, 'version_conflict', 'The note was changed since it was loaded');
	}
	return null;
}

export function noteView(svc, row, space) {
	return publicNote(row, {
		folder: svc.folders.byId(row.folder_id),
		space,
		role: space.role,
		shared: svc.shares.isShared(row.id)
	});
}
