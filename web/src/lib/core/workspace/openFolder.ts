/** Adding a tracked folder from the folder chooser, with its scan progress. */
import { fileSystemBackend } from '$lib/core/files/backend';
import type { FolderConflict, PickedFolder } from '$lib/core/files/backend/types';
import { localEmptyDirs } from '$lib/core/files/emptyDirs';
import { readExcludedPaths } from '$lib/core/files/excludedPaths';
import { resolveFileAlias, type LocalFile } from '$lib/core/files/db';
import { getShowGitignored, isExcludedPath } from '$lib/core/files/scanConfig';
import type { StoreContext } from './state';
import { appendToFolderOrder } from './tree';
import { beginFolderAddSteps, folderAddStep } from '$lib/core/files/folderAddSteps';

export const OPEN_FOLDER_STALL_MS = 30000;
export const OPEN_FOLDER_FAILED = 'Failed to open folder';

export type OpenFolderOutcome =
	| { kind: 'picked'; folder: PickedFolder['folder']; files: PickedFolder['files'] }
	| { kind: 'refused'; refusal: FolderConflict }
	| { kind: 'cancelled' }
	| { kind: 'failed' };

export function conflictText(conflict: FolderConflict): string {
	if (conflict.kind === 'inside-watched')
		return `This folder is already watched as part of ${conflict.folderName}.`;
	if (conflict.count === 1)
		return `This folder contains ${conflict.folderName}, which is already watched. Remove it first.`;
	return `This folder contains ${conflict.count} watched folders, including ${conflict.folderName}. Remove them first.`;
}

export function openFolderOperations(ctx: StoreContext, waitForInit: () => Promise<boolean>) {
	let generation = 0;

	async function openFolder(
		onOutcome?: (outcome: OpenFolderOutcome) => void
	): Promise<string | null> {
		beginFolderAddSteps();
		folderAddStep('waiting for the workspace to load');
		if (!(await waitForInit())) return null;
		folderAddStep('reading the open note');
		if (!ctx.ops.readCurrentBuffer()) return null;
		folderAddStep('asking for the folder');
		const openBefore = ctx.current.currentFileId;
		const mine = ++generation;
		const current = () => mine === generation;
		ctx.patch({ loading: true, scanProgress: null });
		let stall: ReturnType<typeof setTimeout> | undefined;
		const arm = () => {
			clearTimeout(stall);
			stall = setTimeout(() => {
				if (!current()) return;
				console.warn('[LocalFilesStore] OpenFolder timed out after 30s without scan progress');
				ctx.patch({ loading: false });
			}, OPEN_FOLDER_STALL_MS);
		};
		arm();
		let refusal: FolderConflict | null = null;
		try {
			const picked = await fileSystemBackend.pickFolder({
				onFolderName: (folderName) => {
					if (!current()) return;
					ctx.patch({
						scanProgress: { folderName, filesFound: 0, dirsVisited: 0, phase: 'scanning' }
					});
					arm();
				},
				onScanProgress: ({ filesFound, dirsVisited }) => {
					const progress = ctx.current.scanProgress;
					if (!current() || !progress) return;
					ctx.patch({ scanProgress: { ...progress, filesFound, dirsVisited } });
					arm();
				},
				onConflict: (conflict) => {
					refusal = conflict;
				}
			});
			if (!current()) return null;
			if (refusal) {
				ctx.patch({ loading: false, scanProgress: null });
				ctx.notices.show(conflictText(refusal), 'warning');
				onOutcome?.({ kind: 'refused', refusal });
				return null;
			}
			if (!picked) {
				ctx.patch({ loading: false, scanProgress: null });
				onOutcome?.({ kind: 'cancelled' });
				return null;
			}
			await adopt(picked);
			onOutcome?.({ kind: 'picked', folder: picked.folder, files: picked.files });
			if (!current()) return null;
			// The note open before may have been folded into a record of this folder meanwhile.
			const open = ctx.current.currentFileId;
			if (openBefore !== null && open !== openBefore && open === resolveFileAlias(openBefore))
				return open;
			const first = firstFileToOpen(picked.folder.id);
			if (!first || !current()) return null;
			return (await ctx.ops.openFile(first.id)) ? first.id : null;
		} catch (error) {
			console.error('[LocalFilesStore] Failed to open folder:', error);
			if (current()) ctx.patch({ loading: false, scanProgress: null });
			ctx.notices.show(OPEN_FOLDER_FAILED, 'error');
			onOutcome?.({ kind: 'failed' });
			return null;
		} finally {
			clearTimeout(stall);
		}
	}

	/** Puts the folder and its records into the model, indexes and watches it. */
	async function adopt({ folder, files, dirs }: PickedFolder): Promise<void> {
		const state = ctx.current;
		const known = state.folders.some((f) => f.id === folder.id);
		const excluded = readExcludedPaths(folder);
		if (dirs) localEmptyDirs.set(folder.id, dirs);
		const others = state.files.filter((f) => f.folderId !== folder.id);
		const added = new Set(files.map((f) => f.id));
		ctx.patch({
			folders: known
				? state.folders.map((f) => (f.id === folder.id ? folder : f))
				: [folder, ...state.folders],
			files: [...others.filter((f) => !added.has(f.id)), ...files],
			excludedPathsByFolder: { ...state.excludedPathsByFolder, [folder.id]: excluded },
			justAddedFolderId: folder.id,
			scanProgress: state.scanProgress ? { ...state.scanProgress, phase: 'indexing' } : null
		});
		if (!known) appendToFolderOrder(folder.id);
		// A re-linked folder's records are from before it was lost: compare them with the disk.
		else void ctx.ops.refreshFolder(folder.id, { silent: true });
		const indexable = files
			.filter((f) => f.status !== 'missing' && !isExcludedPath(f.relativePath, excluded))
			.map((f) => f.id);
		try {
			if (indexable.length) await fileSystemBackend.registerLocalSearch(indexable, [], true);
		} catch (error) {
			console.error('[LocalFilesStore] indexing the added folder failed:', error);
		}
		ctx.ops.startWatch(folder.id);
		ctx.patch({ loading: false, scanProgress: null });
	}

	/**
	 * The note to show in a folder just added: its top-level readme, else the newest note that is
	 * not an HTML page (among present notes the tree shows).
	 */
	function firstFileToOpen(folderId: string): LocalFile | null {
		const excluded = ctx.current.excludedPathsByFolder[folderId] ?? [];
		const shown = getShowGitignored();
		const candidates = ctx.current.files.filter(
			(f) =>
				f.folderId === folderId &&
				f.status !== 'missing' &&
				!isExcludedPath(f.relativePath, excluded) &&
				(shown || !f.hiddenByGitignore)
		);
		const readme = candidates.find(
			(f) => !f.relativePath.includes('/') && f.name.toLowerCase() === 'readme.md'
		);
		if (readme) return readme;
		let newest: LocalFile | null = null;
		for (const f of candidates) {
			if (/\.html?$/i.test(f.name)) continue;
			if (!newest || f.lastModified > newest.lastModified) newest = f;
		}
		return newest;
	}

	return { openFolder };
}
