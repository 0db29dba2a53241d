/** Small rules about spaces, folders and notes that the cloud stores and pages share. */
import type { Folder, RecentNote, Space } from '../api/endpoints';
import { isOwnClientId } from '../session/clientId';
import type { LiveEvent } from '../sync/syncService';

export type SpaceKind = 'personal' | 'team' | 'unknown';

export function spaceKind(space: Pick<Space, 'type'> | null | undefined): SpaceKind {
	if (space?.type === 'personal') return 'personal';
	if (space?.type === 'shared') return 'team';
	return 'unknown';
}

export function spaceKindById(
	spaceId: string | null | undefined,
	spaces: readonly Space[]
): SpaceKind {
	if (!spaceId) return 'unknown';
	return spaceKind(spaces.find((space) => space.id === spaceId));
}

export type FoldersBySpace = Record<string, readonly Folder[]>;

export function folderSpaceId(
	folderId: string | null | undefined,
	foldersBySpace: FoldersBySpace
): string | undefined {
	if (!folderId) return undefined;
	for (const folders of Object.values(foldersBySpace)) {
		const folder = folders.find((candidate) => candidate.id === folderId);
		if (folder) return folder.space_id;
	}
	return undefined;
}

export function resolveNoteSpaceId(
	noteId: string,
	folderId: string | null | undefined,
	foldersBySpace: FoldersBySpace,
	recent: { team: readonly RecentNote[]; personal: readonly RecentNote[] }
): string | undefined {
	return (
		folderSpaceId(folderId, foldersBySpace) ??
		recent.team.find((note) => note.id === noteId)?.space_id ??
		recent.personal.find((note) => note.id === noteId)?.space_id
	);
}

/** The default space first, the others by name. */
export function sortSpaces<T extends Space>(spaces: readonly T[]): T[] {
	return [...spaces].sort((a, b) => {
		if (!!a.is_default !== !!b.is_default) return a.is_default ? -1 : 1;
		return a.name.localeCompare(b.name);
	});
}

export function sortByUpdatedDesc<T extends { updated_at: string }>(notes: readonly T[]): T[] {
	return [...notes].sort((a, b) => Date.parse(b.updated_at) - Date.parse(a.updated_at));
}

/** A live change of the open note that another page made, while nothing holds such news back. */
export function isRemoteUpdateOfOpenNote(
	event: LiveEvent,
	openNoteId: string | null | undefined,
	suppressed: boolean
): boolean {
	return !!openNoteId && event.id === openNoteId && !isOwnClientId(event.client_id) && !suppressed;
}
