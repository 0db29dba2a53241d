/** Which drags the tree accepts, and the refusal of a folder dropped into its own subtree. */
import { descendantIds } from '../stores/folders';
import { folderDepth, MAX_FOLDER_DEPTH, type TreeFolder } from './permissions';

export type TreeDrag =
	| { kind: 'note'; id: string; folderId: string }
	| { kind: 'folder'; id: string }
	| { kind: 'files' }
	| null;

export const NOTE_DRAG_TYPE = 'text/plain';
export const FOLDER_DRAG_TYPE = 'application/folder';

/** The effect a drag over a folder row takes, or null when the row refuses it. */
export function dropEffectOverFolder(drag: TreeDrag, target: TreeFolder): 'move' | 'copy' | null {
	if (!drag) return null;
	if (drag.kind === 'files') return 'copy';
	if (drag.kind === 'note') return drag.folderId === target.id ? null : 'move';
	if (drag.id === target.id || target.is_default) return null;
	if (folderDepth(target) >= MAX_FOLDER_DEPTH) return null;
	return 'move';
}

export const INTO_OWN_SUBFOLDER = 'Cannot move folder into its own subfolder';

/**
 * Why a folder may not move under a target, or null when it may. A folder's descendants are
 * looked up in its own section's list, so a cycle is refused before anything is sent.
 */
export function folderMoveRefusal(
	folderId: string,
	targetId: string,
	sectionFolders: readonly TreeFolder[]
): string | null {
	if (descendantIds(folderId, sectionFolders).has(targetId)) return INTO_OWN_SUBFOLDER;
	return null;
}
