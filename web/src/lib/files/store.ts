/**
 * `localFilesStore`: the page's model of the local workspace, one subscribable value plus the
 * operations that change it. The operations come in groups that share one context, so further
 * groups join the assembly below without reshaping the store.
 */
import { derived } from 'svelte/store';
import type { LocalFile } from './db';
import { fileSystemBackend } from './backend';
import { isExcludedPath, showGitignoredFiles } from './scanConfig';
import { initOperations } from './store/init';
import { toastNotices } from './store/notices';
import { openFolderOperations } from './store/openFolder';
import { StoreContext, type LocalFilesState, type Notices } from './store/state';
import { treeOperations } from './store/tree';

const context = new StoreContext(toastNotices);
const lifecycle = initOperations(context);

export const localFilesStore = {
	subscribe: context.state.subscribe,
	...lifecycle,
	...openFolderOperations(context, lifecycle.waitForInit),
	...treeOperations(context),
	getCurrentFile(): LocalFile | null {
		const { currentFileId, files } = context.current;
		return files.find((f) => f.id === currentFileId) ?? null;
	},
	getFolderForFile(file: LocalFile) {
		return context.current.folders.find((f) => f.id === file.folderId) ?? null;
	},
	getTrackedFolderRootPath(folderId: string): Promise<string | null> {
		return fileSystemBackend.getFolderPath(folderId);
	},
	isFileExcluded(file: LocalFile): boolean {
		if (file.folderId === null) return false;
		return isExcludedPath(
			file.relativePath,
			context.current.excludedPathsByFolder[file.folderId] ?? []
		);
	},
	/** Where the store's notices go (the page's toasts). */
	setNotices(notices: Notices): void {
		context.notices = notices;
	},
	/** Back to the initial state (tests, and closing every folder). */
	resetState(): void {
		context.reset();
	}
};

export type { LocalFilesState };

export const localFoldersList = derived(localFilesStore, ($s) => $s.folders);
export const localFilesList = derived(localFilesStore, ($s) => $s.files);
export const localExpandedFolders = derived(localFilesStore, ($s) => $s.expandedFolders);
export const localJustAddedFolderId = derived(localFilesStore, ($s) => $s.justAddedFolderId);
export const missingRootFolderIds = derived(localFilesStore, ($s) => $s.missingRootFolderIds);

/** The files the tree shows: not excluded; present and not hidden by gitignore unless shown. */
export const localFilesListFiltered = derived(
	[localFilesStore, showGitignoredFiles],
	([$s, $shown]) =>
		$s.files.filter((f) => {
			if (
				f.folderId !== null &&
				isExcludedPath(f.relativePath, $s.excludedPathsByFolder[f.folderId] ?? [])
			)
				return false;
			if (f.id === $s.currentFileId || f.folderId === null) return true;
			return f.status !== 'missing' && ($shown || !f.hiddenByGitignore);
		})
);
