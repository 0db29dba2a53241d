/**
 * Adding a tracked folder from the folder chooser, with its scan progress, which this group owns.
 */
import { fileSystemBackend } from '$lib/core/files/backend';
import type { FolderConflict, PickedFolder } from '$lib/core/files/backend/types';
import type { EmptyDirsStore } from '$lib/core/files/emptyDirStore';
import { readExcludedPaths } from '$lib/core/files/excludedPaths';
import { resolveFileAlias, type LocalFile } from '$lib/core/files/db';
import { FolderNotAddedError } from '$lib/core/files/folderAdd';
import {
	fileKind,
	getShowGitignored,
	isExcludedPath,
	isMarkdownPath
} from '$lib/core/files/scanConfig';
import type { Concern, Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Notices } from './state';
import type { RefreshOperations } from './refresh';
import type { Status } from './status';
import { appendToFolderOrder, type TreeOperations } from './tree';
import { beginFolderAddSteps, folderAddStep } from '$lib/core/files/folderAddSteps';

export interface ScanProgressState {
	folderName: string;
	filesFound: number;
	dirsVisited: number;
	phase: 'scanning' | 'indexing';
}

export function initialScanProgress(): ScanProgressState | null {
	return null;
}

/**
 * Owns the scan's progress; adds to the records and the empty directories, marks the workspace
 * busy, reads the open note.
 */
export interface OpenFolderContext {
	notices: Notices;
	scan: Concern<ScanProgressState | null>;
	records: Records;
	status: Status;
	note: Reads<OpenNoteState>;
	emptyDirs: EmptyDirsStore;
}

/** The groups a folder add goes on to: the open note, the refresh and watch, the tree. */
export interface OpenFolderPeers {
	waitForInit: () => Promise<boolean>;
	editor: Pick<EditorBufferOperations, 'readCurrentBuffer'>;
	open: Pick<OpenFileOperations, 'openFile'>;
	refresh: Pick<RefreshOperations, 'refreshFolder'> & {
		internal: Pick<RefreshOperations['internal'], 'startWatch'>;
	};
	tree: { internal: Pick<TreeOperations['internal'], 'markJustAdded'> };
}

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

export function openFolderOperations(
	ctx: OpenFolderContext,
	{ waitForInit, editor, open, refresh, tree }: OpenFolderPeers
) {
	let generation = 0;

	async function openFolder(
		onOutcome?: (outcome: OpenFolderOutcome) => void
	): Promise<string | null> {
		beginFolderAddSteps();
		folderAddStep('waiting for the workspace to load');
		if (!(await waitForInit())) return null;
		folderAddStep('reading the open note');
		if (!editor.readCurrentBuffer()) return null;
		folderAddStep('asking for the folder');
		const openBefore = ctx.note.current.currentFileId;
		const mine = ++generation;
		const current = () => mine === generation;
		ctx.status.setLoading(true);
		ctx.scan.set(null);
		let stall: ReturnType<typeof setTimeout> | undefined;
		const arm = () => {
			clearTimeout(stall);
			stall = setTimeout(() => {
				if (!current()) return;
				console.warn('[LocalFilesStore] OpenFolder timed out after 30s without scan progress');
				ctx.status.setLoading(false);
			}, OPEN_FOLDER_STALL_MS);
		};
		arm();
		let refusal: FolderConflict | null = null;
		try {
			const picked = await fileSystemBackend.pickFolder({
				onFolderName: (folderName) => {
					if (!current()) return;
					ctx.scan.set({ folderName, filesFound: 0, dirsVisited: 0, phase: 'scanning' });
					arm();
				},
				onScanProgress: ({ filesFound, dirsVisited }) => {
					const progress = ctx.scan.current;
					if (!current() || !progress) return;
					ctx.scan.set({ ...progress, filesFound, dirsVisited });
					arm();
				},
				onConflict: (conflict) => {
					refusal = conflict;
				}
			});
			if (!current()) return null;
			if (refusal) {
				ctx.status.setLoading(false);
				ctx.scan.set(null);
				ctx.notices.show(conflictText(refusal), 'warning');
				onOutcome?.({ kind: 'refused', refusal });
				return null;
			}
			if (!picked) {
				ctx.status.setLoading(false);
				ctx.scan.set(null);
				onOutcome?.({ kind: 'cancelled' });
				return null;
			}
			await adopt(picked);
			onOutcome?.({ kind: 'picked', folder: picked.folder, files: picked.files });
			if (!current()) return null;
			// The note open before may have been folded into a record of this folder meanwhile.
			const shown = ctx.note.current.currentFileId;
			if (openBefore !== null && shown !== openBefore && shown === resolveFileAlias(openBefore))
				return shown;
			const first = firstFileToOpen(picked.folder.id);
			if (!first || !current()) return null;
			return (await open.openFile(first.id)) ? first.id : null;
		} catch (error) {
			console.error('[LocalFilesStore] Failed to open folder:', error);
			if (current()) {
				ctx.status.setLoading(false);
				ctx.scan.set(null);
			}
			// A refusal the user can act on says why; anything else stays generic.
			const text = error instanceof FolderNotAddedError ? error.message : OPEN_FOLDER_FAILED;
			ctx.notices.show(text, 'error');
			onOutcome?.({ kind: 'failed' });
			return null;
		} finally {
			clearTimeout(stall);
		}
	}

	/** Puts the folder and its records into the model, indexes and watches it. */
	async function adopt({ folder, files, dirs }: PickedFolder): Promise<void> {
		const known = ctx.records.hasFolder(folder.id);
		const excluded = readExcludedPaths(folder);
		if (dirs) ctx.emptyDirs.set(folder.id, dirs);
		const progress = ctx.scan.current;
		ctx.records.adoptFolder(folder, files, excluded);
		tree.internal.markJustAdded(folder.id);
		ctx.scan.set(progress ? { ...progress, phase: 'indexing' } : null);
		if (!known) appendToFolderOrder(folder.id);
		// A re-linked folder's records are from before it was lost: compare them with the disk.
		else void refresh.refreshFolder(folder.id, { silent: true });
		const indexable = files
			.filter((f) => f.status !== 'missing' && !isExcludedPath(f.relativePath, excluded))
			.map((f) => f.id);
		try {
			if (indexable.length) await fileSystemBackend.registerLocalSearch(indexable, [], true);
		} catch (error) {
			console.error('[LocalFilesStore] indexing the added folder failed:', error);
		}
		refresh.internal.startWatch(folder.id);
		ctx.status.setLoading(false);
		ctx.scan.set(null);
	}

	/**
	 * The note to show in a folder just added: its top-level readme, else its newest markdown note;
	 * a data file (YAML, JSON) only when the folder holds no note at all, never an HTML page
	 * (among present files the tree shows). A folder of notes with a few data files beside them
	 * is a folder of notes: opening a data file because it was written last greets the user with
	 * a read-only view.
	 */
	function firstFileToOpen(folderId: string): LocalFile | null {
		const excluded = ctx.records.excludedOf(folderId);
		const shown = getShowGitignored();
		const candidates = ctx.records.current.files.filter(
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
		const newestOf = (files: LocalFile[]) =>
			files.reduce<LocalFile | null>(
				(newest, f) => (!newest || f.lastModified > newest.lastModified ? f : newest),
				null
			);
		const pages = candidates.filter((f) => fileKind(f.name) !== 'html');
		return newestOf(pages.filter((f) => isMarkdownPath(f.name))) ?? newestOf(pages);
	}

	return { openFolder };
}
