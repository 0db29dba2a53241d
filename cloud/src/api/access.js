// Who may reach what: a note, folder or space is found only through the spaces its user is a
// member of, so another user's id answers "not found" rather than telling that it exists.
import { fail } from '../http/answer.js';
import { ifMatches, publicNote } from '../data/notes.js';
import { atLeast } from '../data/folderAccess.js';
import { publicFolder } from '../data/folders.js';

const NOTE_NOT_FOUND = () => fail(404, 'not_found', 'Note not found');
const FOLDER_NOT_FOUND = () => fail(404, 'not_found', 'Folder not found');
const READ_ONLY = () => fail(403, 'forbidden', 'You have read-only access here');

export function spaceFor(svc, userId, spaceId, { write = false } = {}) {
	const role = svc.spaces.role(spaceId, userId);
	if (!role) return { answer: fail(404, 'not_found', 'Space not found') };
	if (write && !svc.spaces.canWrite(spaceId, userId)) return { answer: READ_ONLY() };
	return { space: { ...svc.spaces.byId(spaceId), role } };
}

/**
 * A folder the user may see; with `write`, one they may change. A folder hidden from the user
 * answers "not found", like one that does not exist.
 */
export function folderFor(svc, userId, folderId, { write = false } = {}) {
	const folder = svc.folders.byId(folderId);
	if (!folder) return { answer: FOLDER_NOT_FOUND() };
	const found = spaceFor(svc, userId, folder.space_id);
	if (found.answer) return { answer: FOLDER_NOT_FOUND() };
	const permission = svc.folderAccess.permission(userId, folder);
	if (!permission) return { answer: FOLDER_NOT_FOUND() };
	if (write && !atLeast(permission, 'write')) return { answer: READ_ONLY() };
	return { folder, space: found.space, permission };
}

/**
 * A folder new notes may go into: one the user may change, or, in the "Shared local files"
 * tree, any such folder of a space the user may write to.
 */
export function noteTargetFor(svc, userId, folderId) {
	const found = folderFor(svc, userId, folderId);
	if (found.answer || atLeast(found.permission, 'write')) return found;
	if (
		svc.folderAccess.inSharedLocalFilesTree(found.folder) &&
		svc.spaces.canWrite(found.folder.space_id, userId)
	)
		return found;
	return { answer: READ_ONLY() };
}

export function noteFor(svc, userId, noteId, { write = false } = {}) {
	const note = svc.notes.byId(noteId);
	if (!note) return { answer: NOTE_NOT_FOUND() };
	const found = folderFor(svc, userId, note.folder_id);
	if (found.answer) return found.answer.status === 404 ? { answer: NOTE_NOT_FOUND() } : found;
	// A shared local file's note belongs to the member whose file it mirrors.
	const own =
		note.created_by === userId &&
		svc.folderAccess.inSharedLocalFilesTree(found.folder) &&
		svc.spaces.canWrite(note.space_id, userId);
	if (write && !atLeast(found.permission, 'write') && !own) return { answer: READ_ONLY() };
	return { note, space: found.space, folder: found.folder, permission: found.permission };
}

/** A test of folder ids: whether the user may see that folder of the space. */
export function visibleIn(svc, userId, spaceId) {
	const ids = svc.folderAccess.readableIds(userId, spaceId);
	return (folderId) => ids === null || ids.has(folderId);
}

/** A folder as its user sees it: with what they may do there. */
export function folderView(svc, userId, folder, permission) {
	return {
		...publicFolder(folder),
		user_permission: permission ?? svc.folderAccess.permission(userId, folder),
		in_shared_local_files_tree: svc.folderAccess.inSharedLocalFilesTree(folder)
	};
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
