/**
 * The user's operations on files and folders of the workspace: creating, importing, renaming,
 * moving, trashing, Save As, revealing and copying paths, single files outside tracked folders,
 * untracking a folder and closing all folders. Each tells its outcome as a notice. Renames and
 * moves run one at a time, and a renamed file's saves wait until its rename ended.
 */
import { get } from 'svelte/store';
import { writeText } from '$lib/platform/bridge';
import { sidebarPrefs } from './prefs';
import { invalidateGitRouting } from '$lib/core/versions/routing';
import { localFilesDb as db, type LocalFile } from '$lib/core/files/db';
import type { ImageSource } from '$lib/core/files/backend/images';
import type { EmptyDirsStore } from '$lib/core/files/emptyDirStore';
import { keepExcludedPathsForReAdd } from '$lib/core/files/excludedPaths';
import {
	isExcludedPath,
	isReadOnlyKind,
	showGitignoredFiles,
	validateSegment,
	withMarkdownExtension
} from '$lib/core/files/scanConfig';
import { isAtOrBelow, touchedDuringScan } from '$lib/core/files/emptyDirOps';
import type { AcceptedOperations } from './accepted';
import type { Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import { withFavoriteLock } from './init';
import type { LinkRepairOperations } from './linkRepair';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { RefreshOperations } from './refresh';
import type { Shared } from './state';
import type { TreeOperations } from './tree';

const READ_ONLY_LOG =
	'refused for a read-only record (YAML/JSON/HTML) — read-only by design (#470, #1882)';
export const MISSING_TEXT = 'File no longer exists on disk';

/** "a, b, c, +2 more": the first three paths of an import message. */
export function listForNotice(paths: string[]): string {
	const shown = paths.slice(0, 3).join(', ');
	return paths.length > 3 ? `${shown}, +${paths.length - 3} more` : shown;
}

function parentOf(relativePath: string): string {
	const slash = relativePath.lastIndexOf('/');
	return slash === -1 ? '' : relativePath.slice(0, slash);
}

/**
 * Changes the records and the empty directories; reads the open note and asks its owners, the
 * tree and the watches to follow. Closing every folder empties every concern (`reset`).
 */
export type FileOperationsContext = Shared & {
	records: Records;
	note: Reads<OpenNoteState>;
	emptyDirs: EmptyDirsStore;
	reset(): void;
};

export interface FileOperationsPeers {
	editor: Pick<EditorBufferOperations, 'readCurrentBuffer' | 'flushSave'> & {
		internal: Pick<
			EditorBufferOperations['internal'],
			'cancelAutosave' | 'scheduleAutosave' | 'markSavedElsewhere'
		>;
	};
	accepted: Pick<AcceptedOperations['internal'], 'markEditedInApp' | 'indexText' | 'storeSnapshot'>;
	open: Pick<OpenFileOperations, 'openFile' | 'reloadCurrentFile'> & {
		internal: Pick<
			OpenFileOperations['internal'],
			'markOpenMissing' | 'closeOpenFile' | 'noteDiskTime'
		>;
	};
	refresh: { internal: Pick<RefreshOperations['internal'], 'startWatch' | 'stopWatch'> };
	repair: Pick<LinkRepairOperations, 'runLinkRepair'>;
	tree: { internal: Pick<TreeOperations['internal'], 'renameExpandedKeys' | 'forgetExpandedKeys'> };
}

export function fileOperations(
	ctx: FileOperationsContext,
	{ editor, accepted, open, refresh, repair, tree }: FileOperationsPeers
) {
	const memory = () => ctx.memory;
	const folderName = (folderId: string) => ctx.records.folder(folderId)?.name ?? '';
	const excludedOf = (folderId: string) => ctx.records.excludedOf(folderId);

	function isIndexable(file: LocalFile): boolean {
		if (file.name.toLowerCase().endsWith('.html')) return false;
		return file.folderId === null || !isExcludedPath(file.relativePath, excludedOf(file.folderId));
	}

	async function syncSearch(files: LocalFile[]): Promise<void> {
		const register = files.filter(isIndexable).map((f) => f.id);
		const remove = files.filter((f) => !isIndexable(f)).map((f) => f.id);
		try {
			if (register.length) await ctx.backend.registerLocalSearch(register);
			if (remove.length) await ctx.backend.removeLocalSearch(remove);
		} catch (error) {
			console.warn('[LocalFilesStore] search registry update failed:', error);
		}
	}

	const putFiles = (files: LocalFile[]) => ctx.records.putFiles(files);

	// ---------------------------------------------------------------- empty directories

	/** A directory that now holds a file is no longer empty, nor are its ancestors. */
	function fileArrived(folderId: string, relativePath: string): void {
		const parts = relativePath.split('/').slice(0, -1);
		for (let i = parts.length; i > 0; i--)
			ctx.emptyDirs.apply(folderId, { kind: 'remove', path: parts.slice(0, i).join('/') });
	}

	/**
	 * A directory a file or folder left is recorded as empty when it is empty on disk, unless an
	 * op touched it while the disk was asked.
	 */
	async function fileLeft(folderId: string, relativePath: string): Promise<void> {
		const dir = parentOf(relativePath);
		if (dir === '') return;
		ctx.emptyDirs.apply(folderId, { kind: 'remove', path: dir });
		if (isExcludedPath(dir, excludedOf(folderId))) return;
		const log = ctx.emptyDirs.openScanLog(folderId);
		const gitignoredShown = get(showGitignoredFiles);
		try {
			const empty = await ctx.backend.directoryIsEmpty(folderId, dir);
			if (
				empty &&
				!touchedDuringScan(dir, log) &&
				!isExcludedPath(dir, excludedOf(folderId)) &&
				get(showGitignoredFiles) === gitignoredShown
			)
				ctx.emptyDirs.apply(folderId, { kind: 'add', path: dir });
		} catch {
			// A directory that cannot be listed is left to the next rescan.
		} finally {
			ctx.emptyDirs.closeScanLog(folderId, log);
		}
	}

	function renameEmptyDirs(
		folderId: string,
		from: string,
		to: string,
		toFolderId = folderId
	): void {
		if (toFolderId === folderId) {
			ctx.emptyDirs.apply(folderId, { kind: 'rename', path: from, to });
			return;
		}
		const moved = ctx.emptyDirs
			.get(folderId)
			.filter((d) => isAtOrBelow(d, from))
			.map((d) => to + d.slice(from.length));
		ctx.emptyDirs.apply(folderId, { kind: 'under', path: from });
		for (const path of moved) ctx.emptyDirs.apply(toFolderId, { kind: 'add', path });
	}

	// ---------------------------------------------------------------- favourites

	async function moveFolderFavorites(
		folderId: string,
		from: string,
		to: string | null,
		toFolderId = folderId
	) {
		await withFavoriteLock(() =>
			db.changeFolderFavorites((fav) => {
				if (fav.folderId !== folderId) return fav;
				if (fav.relativePath !== from && !fav.relativePath.startsWith(`${from}/`)) return fav;
				if (to === null) return null;
				return {
					...fav,
					folderId: toFolderId,
					relativePath: to + fav.relativePath.slice(from.length)
				};
			})
		).catch((error) => console.warn('[LocalFilesStore] folder favourite update failed:', error));
		ctx.records.setFolderFavorites(
			await db.getFolderFavorites().catch(() => ctx.records.current.folderFavorites)
		);
	}

	// ---------------------------------------------------------------- the open file

	/** Reads the buffer when the open file is among `ids`; false stops the operation. */
	function settleOpen(ids: (id: string) => boolean): boolean {
		const openId = ctx.note.current.currentFileId;
		if (!openId || !ids(openId)) return true;
		if (!editor.readCurrentBuffer()) return false;
		editor.internal.cancelAutosave();
		return true;
	}

	/** After an operation on the open file: its unsaved text is saved again. */
	function resaveOpen(ids: (id: string) => boolean): void {
		const s = ctx.note.current;
		if (
			s.currentFileId &&
			ids(s.currentFileId) &&
			s.hasUnsavedChanges &&
			s.syncStatus !== 'missing'
		)
			editor.internal.scheduleAutosave();
	}

	function renameQueue<T>(task: () => Promise<T>): Promise<T> {
		return memory().renameQueue.run(task);
	}

	// ---------------------------------------------------------------- creating and importing

	/**
	 * Creates an empty note in a folder and opens it, unless the caller opens it itself
	 * (`open: false`: the workspace opens it in a tab of its own).
	 */
	async function createFileInFolder(
		folderId: string,
		name: string,
		options: { open?: boolean } = {}
	): Promise<LocalFile | null> {
		if (!ctx.records.hasFolder(folderId)) {
			ctx.notices.show('Folder not found', 'error');
			return null;
		}
		const relativePath = withMarkdownExtension(name.trim());
		const taken = ctx.records.current.files.some(
			(f) => f.folderId === folderId && f.relativePath.toLowerCase() === relativePath.toLowerCase()
		);
		const shownName = relativePath.split('/').pop() ?? relativePath;
		if (taken) {
			ctx.notices.show(`File "${shownName}" already exists`, 'error');
			return null;
		}
		let file: LocalFile | null;
		try {
			file = await ctx.backend.createFileInFolder(folderId, relativePath, '');
		} catch (error) {
			ctx.notices.show('That destination is outside the tracked folder', 'error');
			console.error('[LocalFilesStore] createFileInFolder failed:', error);
			return null;
		}
		if (!file) {
			ctx.notices.show('Failed to create file', 'error');
			return null;
		}
		putFiles([file]);
		fileArrived(folderId, file.relativePath);
		await accepted.markEditedInApp(file.id);
		await accepted.indexText(file.id, '', file.lastModified);
		if (options.open !== false) await open.openFile(file.id);
		return file;
	}

	async function importDroppedFiles(
		folderId: string,
		targetDirectory: string,
		files: { relativePath: string; content: string }[]
	): Promise<number> {
		if (!ctx.records.hasFolder(folderId)) {
			ctx.notices.show('Folder not found', 'error');
			return 0;
		}
		try {
			const items = await ctx.backend.importDroppedFiles(folderId, targetDirectory, files);
			const created = items.flatMap((i) => (i.ok ? [i.file] : []));
			putFiles(created);
			for (const file of created) fileArrived(folderId, file.relativePath);
			await syncSearch(created);
			const skipped = items
				.filter((i) => !i.ok && i.reason === 'exists')
				.map((i) => i.relativePath);
			const failed = items.filter((i) => !i.ok && i.reason !== 'exists');
			if (skipped.length)
				ctx.notices.show(`Skipped (already exists): ${listForNotice(skipped)}`, 'info');
			if (failed.length) {
				const allUnsupported = failed.every((i) => !i.ok && i.reason === 'unsupported');
				ctx.notices.show(
					allUnsupported && created.length === 0
						? 'Importing files is only available in the desktop app'
						: `Failed to import: ${listForNotice(failed.map((i) => i.relativePath))}`,
					'error'
				);
			}
			return created.length;
		} catch (error) {
			console.error('[LocalFilesStore] importDroppedFiles failed:', error);
			ctx.notices.show('Failed to import files', 'error');
			return 0;
		}
	}

	async function createSubfolder(
		folderId: string,
		parentPath: string,
		name: string
	): Promise<string | null> {
		const refused = validateSegment(name.trim());
		if (refused) {
			ctx.notices.show(refused, 'error');
			return null;
		}
		const relativePath = parentPath ? `${parentPath}/${name.trim()}` : name.trim();
		const outcome = await ctx.backend.createSubfolder(folderId, relativePath).catch(() => null);
		if (outcome?.ok) {
			ctx.emptyDirs.apply(folderId, { kind: 'add', path: outcome.path });
			return outcome.path;
		}
		const reason = outcome?.reason;
		ctx.notices.show(
			reason === 'exists'
				? `A folder named "${name.trim()}" already exists`
				: reason === 'escapes-root'
					? 'That destination is outside the tracked folder'
					: reason === 'unsupported'
						? 'Creating a folder is only available in the desktop app'
						: ctx.records.hasFolder(folderId)
							? 'Failed to create folder'
							: 'Folder not found',
			'error'
		);
		return null;
	}

	// ---------------------------------------------------------------- renaming and moving files

	async function renameFile(fileId: string, newName: string): Promise<boolean> {
		const file = ctx.records.file(fileId);
		if (!file) {
			ctx.notices.show(MISSING_TEXT, 'error');
			return false;
		}
		if (isReadOnlyKind(file.name)) {
			console.warn(`[LocalFilesStore] renameFile ${READ_ONLY_LOG}`);
			return false;
		}
		if (!settleOpen((id) => id === fileId)) return false;
		return renameQueue(async () => {
			const before = ctx.records.current.files;
			memory().renaming.add(fileId);
			let outcome;
			try {
				outcome = await ctx.backend.renameFile(fileId, newName);
			} catch (error) {
				console.error('[LocalFilesStore] renameFile failed:', error);
				ctx.notices.show('Failed to rename file', 'error');
				return false;
			} finally {
				memory().renaming.delete(fileId);
			}
			const shownName = withMarkdownExtension(newName.trim());
			if (!outcome.ok) {
				const texts: Partial<Record<string, string>> = {
					exists: `File "${shownName}" already exists`,
					'already-tracked': 'Another note already tracks a file with that name',
					'invalid-name': 'Invalid file name',
					missing: MISSING_TEXT,
					'record-desync':
						file.folderId !== null
							? "File was renamed on disk but the app's record failed to update — after the next rescan it appears under its new name and the old entry is marked missing"
							: "File was renamed on disk but the app's record failed to update — use Locate… to re-link it",
					unsupported: 'Rename is only available for files opened directly'
				};
				ctx.notices.show(texts[outcome.reason] ?? 'Failed to rename file', 'error');
				if (outcome.reason === 'missing' && ctx.note.current.currentFileId === fileId)
					await open.internal.markOpenMissing();
				resaveOpen((id) => id === fileId);
				return false;
			}
			const next = outcome.file;
			putFiles([next]);
			await syncSearch([next]);
			if (next.folderId !== null && parentOf(next.relativePath) !== parentOf(file.relativePath))
				await fileLeft(next.folderId, file.relativePath);
			const assets = outcome.assets;
			if (assets?.outcome === 'renamed') {
				await accepted.storeSnapshot(next, assets.previousContent, 'assets-rename');
				await accepted.indexText(fileId, assets.content, assets.lastModified);
				if (ctx.note.current.currentFileId === fileId) {
					if (ctx.note.current.hasUnsavedChanges) {
						memory().pendingAssetRewrite = {
							fileId,
							request: {
								dir: assets.dir,
								oldAssetsDir: assets.oldAssetsDir,
								newAssetsDir: assets.newAssetsDir
							}
						};
						open.internal.noteDiskTime(fileId, assets.lastModified);
					} else {
						await open.reloadCurrentFile({ announce: false });
					}
				}
			} else if (assets?.outcome === 'collision') {
				ctx.notices.show(
					`Note renamed, but the images folder kept its old name "${assets.oldAssetsName}" — "${assets.newAssetsName}" already exists.`,
					'warning'
				);
			} else if (assets?.outcome === 'failed') {
				ctx.notices.show(
					`Note renamed, but the images folder kept its old name "${assets.oldAssetsName}". Images still work.`,
					'warning'
				);
			} else if (assets?.outcome === 'broken') {
				await accepted.storeSnapshot(next, assets.previousContent, 'assets-rename');
				ctx.notices.show(
					`Note renamed, but writing its image references failed — the images folder is now "${assets.newAssetsName}" and the note's image links may be wrong.`,
					'error'
				);
			}
			open.internal.noteDiskTime(fileId, outcome.lastModified);
			resaveOpen((id) => id === fileId);
			await repair.runLinkRepair([{ oldFile: file, newFile: next }], before, 'rename');
			return true;
		});
	}

	async function moveFile(
		fileId: string,
		targetFolderId: string,
		targetDirectory: string
	): Promise<boolean> {
		const file = ctx.records.file(fileId);
		if (!file) {
			ctx.notices.show(MISSING_TEXT, 'error');
			return false;
		}
		if (!settleOpen((id) => id === fileId)) return false;
		return renameQueue(async () => {
			const before = ctx.records.current.files;
			memory().renaming.add(fileId);
			let outcome;
			try {
				outcome = await ctx.backend.moveFile(fileId, targetFolderId, targetDirectory);
			} catch (error) {
				console.error('[LocalFilesStore] moveFile failed:', error);
				ctx.notices.show('Failed to move file', 'error');
				return false;
			} finally {
				memory().renaming.delete(fileId);
			}
			if (!outcome.ok) {
				const texts: Partial<Record<string, string>> = {
					exists: `A file named "${file.name}" already exists there`,
					'already-tracked': `Another note in that folder already tracks the name "${file.name}"`,
					missing: MISSING_TEXT,
					'record-desync':
						"File was moved on disk but the app's record failed to update — it will reconcile on the next automatic rescan",
					unsupported: 'Moving a file is only available in the desktop app'
				};
				ctx.notices.show(texts[outcome.reason] ?? 'Failed to move file', 'error');
				if (outcome.reason === 'missing' && ctx.note.current.currentFileId === fileId)
					await open.internal.markOpenMissing();
				resaveOpen((id) => id === fileId);
				return false;
			}
			const next = outcome.file;
			putFiles([next]);
			await syncSearch([next]);
			if (next.folderId) fileArrived(next.folderId, next.relativePath);
			if (file.folderId) await fileLeft(file.folderId, file.relativePath);
			if (outcome.assetsCollision)
				ctx.notices.show(
					`Moved "${file.name}" — its images stayed at the old location (a folder already exists at the destination)`,
					'warning'
				);
			open.internal.noteDiskTime(fileId, outcome.lastModified);
			resaveOpen((id) => id === fileId);
			if (next.relativePath !== file.relativePath || next.folderId !== file.folderId)
				await repair.runLinkRepair([{ oldFile: file, newFile: next }], before, 'move');
			return true;
		});
	}

	// ---------------------------------------------------------------- trash

	function flushBeforeUntracking(fileId: string): Promise<'ok' | 'deferred' | 'failed'> {
		const s = ctx.note.current;
		if (s.currentFileId !== fileId || !s.hasUnsavedChanges || s.syncStatus === 'missing')
			return Promise.resolve('ok');
		if (memory().renaming.has(fileId)) return Promise.resolve('deferred');
		return editor.flushSave().then((saved) => (saved ? 'ok' : 'failed'));
	}

	async function removeFileFromList(fileId: string): Promise<void> {
		const file = ctx.records.file(fileId);
		if (ctx.note.current.currentFileId === fileId) open.internal.closeOpenFile();
		await db.removeFile(fileId);
		ctx.records.dropFiles(new Set([fileId]));
		await ctx.backend.removeLocalSearch([fileId]).catch(() => {});
		if (file?.folderId) await fileLeft(file.folderId, file.relativePath);
	}

	async function trashFileToOS(fileId: string, afterTrash?: () => void): Promise<boolean> {
		const file = ctx.records.file(fileId);
		if (!file) return false;
		const s = ctx.note.current;
		if (s.currentFileId === fileId && s.syncStatus === 'missing') {
			ctx.notices.show(MISSING_TEXT, 'error');
			return false;
		}
		if (memory().renaming.has(fileId)) {
			ctx.notices.show('Still renaming this file — try Move to Trash again in a moment', 'error');
			return false;
		}
		if (!settleOpen((id) => id === fileId)) return false;
		const outcome = await ctx.backend
			.trashFile(fileId)
			.catch(() => ({ ok: false as const, reason: 'error' as const }));
		if (!outcome.ok) {
			ctx.notices.show(
				outcome.reason === 'unsupported'
					? 'Move to Trash is only available in the desktop app'
					: 'Failed to move file to Trash',
				'error'
			);
			resaveOpen((id) => id === fileId);
			return false;
		}
		try {
			await removeFileFromList(fileId);
		} catch (error) {
			console.error('[LocalFilesStore] trash: record cleanup failed:', error);
			ctx.notices.show(
				'File moved to the Trash, but the app could not update its list — reload to refresh',
				'error'
			);
		}
		afterTrash?.();
		return true;
	}

	const trashTrackedFile = (fileId: string) => trashFileToOS(fileId);
	const trashStandaloneFile = (fileId: string) => trashFileToOS(fileId);

	// ---------------------------------------------------------------- folders

	function folderNoticeReasons(
		name: string,
		what: 'rename' | 'move'
	): Partial<Record<string, string>> {
		return what === 'rename'
			? {
					exists: `A folder named "${name}" already exists`,
					missing: 'That folder no longer exists on disk',
					'escapes-root': 'That destination is outside the tracked folder',
					unsupported: 'Renaming a folder is only available in the desktop app'
				}
			: {
					exists: `A folder named "${name}" already exists there`,
					missing: 'That folder no longer exists on disk',
					descendant: 'Cannot move a folder into its own subfolder',
					root: 'Root folders cannot be moved',
					'escapes-root': 'That destination is outside the tracked folder',
					unsupported: 'Moving a folder is only available in the desktop app'
				};
	}

	async function afterFolderMove(
		folderId: string,
		from: string,
		to: string,
		toFolderId: string,
		files: LocalFile[],
		before: LocalFile[],
		operation: 'rename' | 'move'
	): Promise<void> {
		putFiles(files);
		await syncSearch(files);
		renameEmptyDirs(folderId, from, to, toFolderId);
		tree.internal.renameExpandedKeys(folderId, from, to, toFolderId);
		await moveFolderFavorites(folderId, from, to, toFolderId);
		if (operation === 'move') await fileLeft(folderId, from);
		const moves = files.flatMap((newFile) => {
			const oldFile = before.find((f) => f.id === newFile.id);
			return oldFile ? [{ oldFile, newFile }] : [];
		});
		if (moves.length) await repair.runLinkRepair(moves, before, operation);
	}

	function inFolder(folderId: string, relativePath: string) {
		return (id: string) => {
			const file = ctx.records.file(id);
			return file?.folderId === folderId && file.relativePath.startsWith(`${relativePath}/`);
		};
	}

	type FolderRelocation = Awaited<ReturnType<typeof ctx.backend.moveFolder>>;

	/**
	 * Renames or moves a folder under the rename queue: the open note inside is read first,
	 * saves of the notes inside wait while the folder moves, and run again after it.
	 */
	async function relocateFolder(
		what: 'rename' | 'move',
		folderId: string,
		relativePath: string,
		targetFolderId: string,
		noticeName: string,
		relocate: () => Promise<FolderRelocation>
	): Promise<boolean> {
		const verb = what === 'rename' ? 'renamed' : 'moved';
		if (relativePath === '') {
			ctx.notices.show(`Root folders cannot be ${verb}`, 'error');
			return false;
		}
		const inside = inFolder(folderId, relativePath);
		if (!settleOpen(inside)) return false;
		return renameQueue(async () => {
			const before = ctx.records.current.files;
			const ids = before.filter((f) => inside(f.id)).map((f) => f.id);
			ids.forEach((id) => memory().renaming.add(id));
			let outcome: FolderRelocation;
			try {
				outcome = await relocate();
			} catch (error) {
				console.error(`[LocalFilesStore] ${what}Folder failed:`, error);
				if (what === 'move') {
					ctx.notices.show('Failed to move folder', 'error');
					resaveOpen(inside);
					return false;
				}
				outcome = { ok: false, reason: 'error' };
			} finally {
				ids.forEach((id) => memory().renaming.delete(id));
			}
			if (!outcome.ok && outcome.reason !== 'record-desync') {
				ctx.notices.show(
					folderNoticeReasons(noticeName, what)[outcome.reason] ??
						`Failed to ${what} folder: ${folderName(folderId)}`,
					'error'
				);
				resaveOpen(inside);
				return false;
			}
			const newPath = outcome.newPath as string;
			if (newPath !== relativePath || targetFolderId !== folderId)
				await afterFolderMove(
					folderId,
					relativePath,
					newPath,
					targetFolderId,
					outcome.files ?? [],
					before,
					what
				);
			if (!outcome.ok)
				ctx.notices.show(
					`Folder ${verb} on disk, but some file records failed to update — they'll reconcile on the next automatic rescan`,
					'warning'
				);
			resaveOpen((id) => ids.includes(id));
			return outcome.ok;
		});
	}

	function renameFolder(folderId: string, relativePath: string, newName: string): Promise<boolean> {
		return relocateFolder('rename', folderId, relativePath, folderId, newName.trim(), () =>
			ctx.backend.renameFolder(folderId, relativePath, newName)
		);
	}

	function moveFolder(
		folderId: string,
		relativePath: string,
		targetFolderId: string,
		targetDirectory: string
	): Promise<boolean> {
		const name = relativePath.split('/').pop() ?? relativePath;
		return relocateFolder('move', folderId, relativePath, targetFolderId, name, () =>
			ctx.backend.moveFolder(folderId, relativePath, targetFolderId, targetDirectory)
		);
	}

	async function trashFolder(folderId: string, relativePath: string): Promise<boolean> {
		const name = folderName(folderId);
		if (relativePath === '') {
			ctx.notices.show('Root folders cannot be deleted — use Remove folder instead', 'error');
			return false;
		}
		const inside = inFolder(folderId, relativePath);
		const s = ctx.note.current;
		const shown =
			s.currentFileId && inside(s.currentFileId) ? ctx.records.file(s.currentFileId) : null;
		if (shown) {
			if (s.syncStatus === 'missing' && s.hasUnsavedChanges) {
				ctx.notices.show(MISSING_TEXT, 'error');
				return false;
			}
			if (memory().renaming.has(shown.id)) {
				ctx.notices.show(
					`Still renaming "${shown.name}" — try deleting the folder again in a moment`,
					'error'
				);
				return false;
			}
		}
		if (!settleOpen(inside)) return false;
		const outcome = await ctx.backend
			.trashFolder(folderId, relativePath)
			.catch(() => ({ ok: false as const, reason: 'error' as const }));
		if (!outcome.ok) {
			ctx.notices.show(
				outcome.reason === 'unsupported'
					? 'Delete folder is only available in the desktop app'
					: `Failed to delete folder: ${name}`,
				'error'
			);
			resaveOpen(inside);
			return false;
		}
		let failed = 0;
		for (const file of ctx.records.current.files.filter((f) => inside(f.id))) {
			try {
				await removeFileFromList(file.id);
			} catch (error) {
				failed += 1;
				console.error('[LocalFilesStore] trashFolder: record cleanup failed:', error);
			}
		}
		await moveFolderFavorites(folderId, relativePath, null);
		const prefix = `${folderId}:${relativePath}`;
		tree.internal.forgetExpandedKeys((k) => k === prefix || k.startsWith(`${prefix}/`));
		ctx.emptyDirs.apply(folderId, { kind: 'touch', path: relativePath });
		ctx.emptyDirs.apply(folderId, { kind: 'under', path: relativePath });
		await fileLeft(folderId, relativePath);
		ctx.notices.show(
			failed
				? `Deleted folder: ${name}, but the app could not update its list for ${failed} file(s) — reload to refresh`
				: `Deleted folder: ${name}`,
			failed ? 'warning' : 'success'
		);
		return true;
	}

	// ---------------------------------------------------------------- Save As, reveal, copy

	async function saveCurrentFileAs(): Promise<boolean> {
		if (!editor.readCurrentBuffer()) return false;
		const s = ctx.note.current;
		const file = ctx.records.file(s.currentFileId);
		if (!file || s.syncStatus === 'missing') return false;
		if (isReadOnlyKind(file.name)) {
			console.warn(`[LocalFilesStore] saveCurrentFileAs ${READ_ONLY_LOG}`);
			return false;
		}
		editor.internal.cancelAutosave();
		const text = s.currentContent;
		const outcome = await ctx.backend
			.saveFileAs(file.name || 'untitled.md', text)
			.catch(() => ({ ok: false as const, reason: 'error' as const }));
		if (!outcome.ok) {
			if (outcome.reason !== 'cancelled')
				ctx.notices.show(
					outcome.reason === 'unsupported'
						? 'Save As is only available in the desktop app'
						: 'Failed to save file',
					'error'
				);
			if (ctx.note.current.hasUnsavedChanges) editor.internal.scheduleAutosave();
			return false;
		}
		putFiles([outcome.file]);
		if (memory().lastUserEdit.get(file.id) === text)
			await accepted.markEditedInApp(outcome.file.id);
		editor.internal.markSavedElsewhere();
		return open.openFile(outcome.file.id, {
			saved: { content: outcome.content, lastModified: outcome.lastModified, stable: true },
			skipFlush: true
		});
	}

	/** Saves an image beside a note, in its asset folder; answers the link to write. */
	async function saveLocalImage(notePath: string, source: ImageSource): Promise<string | null> {
		const saved = await ctx.backend.saveLocalImage(notePath, source).catch(() => null);
		return saved?.ok ? saved.relativeSrc : null;
	}

	async function revealStandaloneFile(fileId: string): Promise<boolean> {
		const shown = await ctx.backend.revealFile(fileId).catch(() => false);
		if (!shown) ctx.notices.show('Could not show the file in File Manager', 'error');
		return shown;
	}

	async function copyPath(path: string | null, none: string, failed: string): Promise<boolean> {
		if (!path) {
			ctx.notices.show(none, 'error');
			return false;
		}
		try {
			await writeText(path);
			return true;
		} catch {
			ctx.notices.show(failed, 'error');
			return false;
		}
	}

	async function copyFilePath(fileId: string): Promise<boolean> {
		const path = await ctx.backend.getFilePath(fileId).catch(() => null);
		return copyPath(path, 'This file has no path to copy', 'Could not copy the file path');
	}

	async function copyFolderPath(folderId: string, relativePath = ''): Promise<boolean> {
		const path = await ctx.backend.getFolderPath(folderId, relativePath).catch(() => null);
		return copyPath(path, 'This folder has no path to copy', 'Could not copy the folder path');
	}

	// ---------------------------------------------------------------- untracking and closing

	async function removeFolder(folderId: string): Promise<boolean> {
		const folder = ctx.records.folder(folderId);
		if (!folder) {
			console.info('[LocalFilesStore] removeFolder: no-op, the folder is no longer tracked');
			ctx.notices.show('Could not remove folder — it is no longer tracked', 'error');
			return false;
		}
		const shown = ctx.records.file(ctx.note.current.currentFileId);
		if (shown?.folderId === folderId) {
			const flushed = await flushBeforeUntracking(shown.id);
			if (flushed !== 'ok')
				console.warn(
					'[LocalFilesStore] removeFolder: the open file could not be saved first:',
					flushed
				);
		}
		const root = await ctx.backend.getFolderPath(folderId).catch(() => null);
		try {
			keepExcludedPathsForReAdd(folder, root, excludedOf(folderId));
		} catch (error) {
			console.error('[LocalFilesStore] Failed to save excluded paths:', error);
			ctx.notices.show(`Failed to remove folder: ${folder.name}`, 'error');
			return false;
		}
		await refresh.internal.stopWatch(folderId);
		try {
			await ctx.backend.removeFolder(folderId);
		} catch (error) {
			console.error('[LocalFilesStore] removeFolder failed:', error);
			ctx.notices.show(`Failed to remove folder: ${folder.name}`, 'error');
			refresh.internal.startWatch(folderId);
			return false;
		}
		await moveFolderFavorites(folderId, '', null).catch(() => {});
		if (root) invalidateGitRouting(root);
		const ids = ctx.records.current.files.filter((f) => f.folderId === folderId).map((f) => f.id);
		await ctx.backend.removeLocalSearch(ids).catch(() => {});
		if (shown?.folderId === folderId) open.internal.closeOpenFile();
		ctx.records.untrackFolder(folderId);
		tree.internal.forgetExpandedKeys((k) => k.startsWith(`${folderId}:`));
		ctx.emptyDirs.clear(folderId);
		sidebarPrefs.unpin(folderId);
		return true;
	}

	async function closeAllFolders(): Promise<void> {
		for (const folder of ctx.records.current.folders) await refresh.internal.stopWatch(folder.id);
		if (ctx.note.current.currentFileId) open.internal.closeOpenFile();
		await ctx.backend.closeAllFolders();
		await ctx.backend.clearLocalSearch().catch(() => {});
		invalidateGitRouting();
		ctx.emptyDirs.clearAll();
		sidebarPrefs.unpin();
		try {
			globalThis.localStorage?.removeItem('localFiles_expandedFolders');
		} catch {
			// Nothing to keep.
		}
		ctx.reset();
	}

	return {
		createFileInFolder,
		importDroppedFiles,
		createSubfolder,
		renameFile,
		moveFile,
		trashFileToOS,
		trashTrackedFile,
		trashStandaloneFile,
		flushBeforeUntracking,
		removeFileFromList,
		renameFolder,
		moveFolder,
		trashFolder,
		removeFolder,
		closeAllFolders,
		saveCurrentFileAs,
		saveLocalImage,
		revealStandaloneFile,
		copyFilePath,
		copyFolderPath
	};
}
