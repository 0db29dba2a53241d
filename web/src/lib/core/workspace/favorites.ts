/** Favourite files and folders, kept in one order shared with other windows. */
import { isDesktopApp } from '$lib/platform/bridge';
import { localFilesDb as db, type FavoriteOrderChange, type LocalFile } from '$lib/core/files/db';
import { isExcludedPath, isInIgnoredDir } from '$lib/core/files/scanConfig';
import { EDIT_NOTICE_KEY } from './accepted';
import { withFavoriteLock } from './init';
import type { Records } from './records';
import type { Shared } from './state';

const UPDATE_FAILED = 'Could not update Favorites';
const REFRESH_FAILED = 'Favorites were saved, but the list could not refresh';

/** Changes the favourite fields of the records and the favourite folders; nothing else. */
export type FavoritesContext = Pick<Shared, 'backend' | 'notices'> & { records: Records };

export function favoriteOperations(ctx: FavoritesContext) {
	function notifyOtherWindows(notice: Record<string, unknown>): void {
		try {
			globalThis.localStorage?.setItem(
				EDIT_NOTICE_KEY,
				JSON.stringify({ ...notice, nonce: crypto.randomUUID() })
			);
		} catch {
			// Other windows catch up on their next load.
		}
	}

	/** Takes the favourite fields of the records into the state. */
	async function refreshFavorites(files: LocalFile[]): Promise<boolean> {
		try {
			ctx.records.takeFavorites(files);
			ctx.records.setFolderFavorites(await db.getFolderFavorites());
			return true;
		} catch (error) {
			console.warn('[LocalFilesStore] favorite list refresh failed:', error);
			ctx.notices.show(REFRESH_FAILED, 'error');
			return false;
		}
	}

	async function change(order: FavoriteOrderChange, failure: string) {
		if (!isDesktopApp()) return null;
		try {
			return await withFavoriteLock(() => db.updateFavoriteOrder(order));
		} catch (error) {
			console.error('[LocalFilesStore] favorite update failed:', error);
			ctx.notices.show(failure, 'error');
			return null;
		}
	}

	async function toggleFavorite(fileId: string): Promise<boolean> {
		const result = await change({ kind: 'toggle', fileId }, UPDATE_FAILED);
		if (!result) return false;
		if (result.applied) notifyOtherWindows({ id: fileId });
		await refreshFavorites(result.files);
		return result.applied;
	}

	async function setFolderFavorite(
		folderId: string,
		relativePath: string,
		wanted: boolean
	): Promise<boolean> {
		const excluded = ctx.records.excludedOf(folderId);
		if (wanted) {
			if (isInIgnoredDir(relativePath, true) || isExcludedPath(relativePath, excluded))
				return false;
			const exists = await ctx.backend.directoryExists(folderId, relativePath).catch(() => false);
			if (!exists) return false;
		}
		const result = await change(
			{ kind: 'set-folder', folderId, relativePath, wanted },
			UPDATE_FAILED
		);
		if (!result) return false;
		if (result.applied) notifyOtherWindows({ favoriteOrder: true });
		await withFavoriteLock(() =>
			db.changeFolderFavorites((fav) =>
				fav.folderId === folderId && isExcludedPath(fav.relativePath, excluded) ? null : fav
			)
		).catch(() => false);
		await refreshFavorites(result.files);
		return result.applied;
	}

	async function reorderFavorite(fileId: string, beforeId: string | null, visibleIds: string[]) {
		const result = await change(
			{ kind: 'reorder', fileId, beforeId, visibleIds },
			'Could not reorder Favorites'
		);
		if (!result?.applied) return null;
		notifyOtherWindows({ favoriteOrder: true });
		if (!(await refreshFavorites(result.files))) return null;
		const entries = [
			...ctx.records.current.files.flatMap((f) =>
				f.favoritedAt ? [{ id: f.id, rank: f.favoriteRank }] : []
			),
			...ctx.records.current.folderFavorites.map((f) => ({ id: f.id, rank: f.favoriteRank }))
		];
		return entries.sort((a, b) => (a.rank ?? Infinity) - (b.rank ?? Infinity)).map((e) => e.id);
	}

	/** Another window changed a file's favourite or edit time, or the favourite order. */
	function followOtherWindows(): () => void {
		if (typeof globalThis.addEventListener !== 'function') return () => {};
		const listener = (event: StorageEvent) => {
			if (event.key !== EDIT_NOTICE_KEY || !event.newValue) return;
			let notice: { id?: unknown; favoriteOrder?: unknown };
			try {
				notice = JSON.parse(event.newValue) as typeof notice;
			} catch {
				return;
			}
			const reread =
				notice.favoriteOrder === true || typeof notice.id !== 'string'
					? db.getAllFiles()
					: db.getFile(notice.id).then((file) => (file ? [file] : []));
			void reread.then(refreshFavorites).catch(() => {});
		};
		globalThis.addEventListener('storage', listener as EventListener);
		return () => globalThis.removeEventListener('storage', listener as EventListener);
	}

	return { toggleFavorite, setFolderFavorite, reorderFavorite, internal: { followOtherWindows } };
}
