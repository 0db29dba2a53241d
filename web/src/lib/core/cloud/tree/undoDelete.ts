/**
 * The undo of a deleted folder. A restore refused because the folder above is still deleted is
 * offered again for what is left of the window, so the user can undo the parent first and then
 * this one; with too little time left only the error remains.
 */
import type { FolderResult } from '../stores/folders';
import { folder_ancestor_deleted } from '../api/endpoints';

export const RESTORE_WINDOW_MS = 13_000;
export const MIN_RESTORE_OFFER_MS = 1_500;

export interface UndoDeps {
	now(): number;
	restoreFolder(folderId: string, spaceId: string): Promise<FolderResult>;
	showWithUndo(message: string, undo: () => void, duration?: number): void;
	error(message: string): void;
}

export function showFolderUndoToast(
	deps: UndoDeps,
	message: string,
	folder: { id: string; name: string; spaceId: string },
	deletedAt: number
): void {
	let restoring = false;
	const undo = async () => {
		if (restoring) return;
		restoring = true;
		try {
			const result = await deps.restoreFolder(folder.id, folder.spaceId);
			if (result.success) return;
			const left = deletedAt + RESTORE_WINDOW_MS - deps.now();
			if (result.error?.error_type === folder_ancestor_deleted && left >= MIN_RESTORE_OFFER_MS) {
				deps.showWithUndo(
					`"${folder.name}" was not restored. Undo the delete of the folder above it first, then undo this one.`,
					() => void undo(),
					left
				);
				return;
			}
			deps.error(result.error?.message || 'Failed to restore folder');
		} catch (error) {
			const text = error instanceof Error && error.message ? error.message : 'Unknown error';
			deps.error(`Failed to restore folder: ${text}`);
		} finally {
			restoring = false;
		}
	};
	deps.showWithUndo(message, () => void undo());
}
