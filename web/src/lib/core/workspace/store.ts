/**
 * `localFilesStore`: the page's model of the local workspace, one subscribable value plus the
 * operations that change it. The operations come in groups that share one context; the groups
 * call each other through the context's `ops`, filled in below when the store is assembled.
 */
import { derived } from 'svelte/store';
import { lastOf } from '$lib/core/stores/lastOf';
import { sidebarPrefs } from './prefs';
import {
	compareRecency,
	localFilesDb,
	registerFoldObserver,
	type LocalFile
} from '$lib/core/files/db';
import { isExcludedPath, showGitignoredFiles } from '$lib/core/files/scanConfig';
import { refreshOperations } from './refresh';
import { acceptedOperations } from './accepted';
import { editorBufferOperations } from './editorBuffer';
import { favoriteOperations } from './favorites';
import { fileOperations } from './fileOperations';
import { foldObserver } from './folds';
import { initOperations } from './init';
import { toastNotices } from './notices';
import { openFileOperations } from './openFile';
import { openFolderOperations } from './openFolder';
import { standaloneOperations } from './standalone';
import { StoreContext, type LocalFilesState, type Notices, type StoreBackend } from './state';
import { treeOperations } from './tree';
import { linkRepairOperations } from './linkRepair';
import { searchOperations } from './search/storeSearch';

/** A group's operations without its `internal` ones, which only the assembly wires. */
function api<T extends { internal?: unknown }>(group: T): Omit<T, 'internal'> {
	const rest: Partial<T> = { ...group };
	delete rest.internal;
	return rest as Omit<T, 'internal'>;
}

/** Builds a store over its own context (the page has one; tests build their own). */
export function createLocalFilesStore(notices: Notices = toastNotices) {
	const context = new StoreContext(notices);
	const editor = editorBufferOperations(context);
	const accepted = acceptedOperations(context);
	const open = openFileOperations(context);
	const refresh = refreshOperations(context);
	const repair = linkRepairOperations(context);
	const operations = fileOperations(context);
	const favorites = favoriteOperations(context);
	open.internal.setHistoryCheck(accepted.internal.historyIsGit);
	open.internal.setNormalizer(editor.normalizeContentForComparison);

	context.ops = {
		readCurrentBuffer: editor.readCurrentBuffer,
		saveCurrentFile: editor.saveCurrentFile,
		flushSave: editor.flushSave,
		scheduleAutosave: editor.internal.scheduleAutosave,
		cancelAutosave: editor.internal.cancelAutosave,
		guardedWrite: editor.internal.guardedWrite,
		openFile: open.openFile,
		reloadCurrentFile: open.reloadCurrentFile,
		checkExternalChanges: open.checkExternalChanges,
		reportRefusedExternalChange: open.reportRefusedExternalChange,
		holdForOutsideChange: open.holdForOutsideChange,
		markOpenMissing: open.internal.markOpenMissing,
		adoptCameBack: open.internal.adoptCameBack,
		closeOpenFile: open.internal.closeOpenFile,
		acceptAfterRead: accepted.internal.acceptAfterRead,
		adoptDiskText: accepted.internal.adoptDiskText,
		observeBeforeVersion: accepted.internal.observeBeforeVersion,
		storeSnapshot: accepted.internal.storeSnapshot,
		indexText: accepted.internal.indexText,
		markEditedInApp: accepted.internal.markEditedInApp,
		refreshFolder: refresh.refreshFolder,
		startWatch: refresh.internal.startWatch,
		stopWatch: refresh.internal.stopWatch,
		runLinkRepair: repair.runLinkRepair
	};

	/** What a loaded workspace runs in the background. */
	async function afterLoad(): Promise<void> {
		const { files, currentFileId } = context.current;
		const reopened = files
			.filter(
				(f) => f.lastOpenedAt !== undefined && f.status !== 'missing' && f.id !== currentFileId
			)
			.map((f) => f.id);
		void accepted.internal.launchAdoption(reopened);
		try {
			await localFilesDb.purgeOrphanFolderRecords();
		} catch (error) {
			console.error('[LocalFilesStore] Orphan-record purge failed:', error);
		}
		favorites.internal.followOtherWindows();
		await refresh.internal.startWatching();
	}

	const lifecycle = initOperations(context, afterLoad);
	const store = {
		subscribe: context.state.subscribe,
		...lifecycle,
		...openFolderOperations(context, lifecycle.waitForInit),
		...treeOperations(context),
		...api(editor),
		...api(accepted),
		...api(open),
		...api(refresh),
		...operations,
		...api(favorites),
		...standaloneOperations(context),
		...searchOperations(context),
		getCurrentFile(): LocalFile | null {
			return context.file(context.current.currentFileId);
		},
		getFolderForFile(file: LocalFile) {
			return context.current.folders.find((f) => f.id === file.folderId) ?? null;
		},
		getTrackedFolderRootPath(folderId: string): Promise<string | null> {
			return context.backend.getFolderPath(folderId);
		},
		isFileExcluded(file: LocalFile): boolean {
			if (file.folderId === null) return false;
			return isExcludedPath(
				file.relativePath,
				context.current.excludedPathsByFolder[file.folderId] ?? []
			);
		},
		/** Where the store's notices go (the page's toasts). */
		setNotices(next: Notices): void {
			context.notices = next;
		},
		/** The disk behind the store (tests put a stand-in here). */
		setBackend(backend: StoreBackend): void {
			context.backend = backend;
		},
		/** Back to the initial state (tests, and closing every folder). */
		resetState(): void {
			context.reset();
		},
		/** The store's context, for tests of its inner workings. */
		context
	};
	registerFoldObserver(foldObserver(context));
	return store;
}

export const localFilesStore = createLocalFilesStore();
export type LocalFilesStore = ReturnType<typeof createLocalFilesStore>;
export type { LocalFilesState };

export const localFoldersList = derived(localFilesStore, ($s) => $s.folders);
export const localFilesList = derived(localFilesStore, ($s) => $s.files);
export const localExpandedFolders = derived(localFilesStore, ($s) => $s.expandedFolders);
export const localJustAddedFolderId = derived(localFilesStore, ($s) => $s.justAddedFolderId);
export const localHighlightedTreeKey = derived(localFilesStore, ($s) => $s.highlightedTreeKey);
export const localFileSearchResults = derived(localFilesStore, ($s) => $s.searchResults);
export const localFileSearchResultsQuery = derived(localFilesStore, ($s) => $s.searchResultsQuery);
export const localFileIsSearching = derived(localFilesStore, ($s) => $s.isSearching);
export const missingRootFolderIds = derived(localFilesStore, ($s) => $s.missingRootFolderIds);
export const currentLocalFile = derived(localFilesStore, ($s) =>
	$s.currentFileId === null ? null : ($s.files.find((f) => f.id === $s.currentFileId) ?? null)
);
export const localFileSyncStatus = derived(localFilesStore, ($s) => $s.syncStatus);
export const localFileExcludedPathsByFolder = derived(
	localFilesStore,
	($s) => $s.excludedPathsByFolder
);
export const localFileExternalChangeBeforeContent = derived(
	localFilesStore,
	($s) => $s.externalChangeBeforeContent
);
export const localFileExternalAdoption = derived(localFilesStore, ($s) => $s.lastExternalAdoption);

/**
 * The files the tree shows: not excluded; present and not hidden by gitignore unless shown.
 * The same list is handed on while its inputs are the same ones, so the store's other changes
 * (progress, expansion, highlights) do not make every reader rebuild from 10,000 files.
 */
export const localFilesListFiltered = derived(
	[localFilesStore, showGitignoredFiles],
	lastOf(
		([$s, $shown]) => [$s.files, $s.excludedPathsByFolder, $s.currentFileId, $shown] as const,
		([files, excluded, currentFileId, shown]) =>
			files.filter((f) => {
				if (f.folderId !== null && isExcludedPath(f.relativePath, excluded[f.folderId] ?? []))
					return false;
				if (f.id === currentFileId || f.folderId === null) return true;
				return f.status !== 'missing' && (shown || !f.hiddenByGitignore);
			})
	)
);
export const showGitignoredFlipping = localFilesStore.showGitignoredFlipping;
export { showGitignoredFiles };

const newestFirst = (pick: (f: LocalFile) => number | undefined) => (a: LocalFile, b: LocalFile) =>
	(pick(b) ?? 0) - (pick(a) ?? 0);

/**
 * Standalone files, and files opened here that are present: by last open, sync, change. Worked
 * out again only when the files change, not at each change of the store (a search's state).
 */
export const recentStandaloneFiles = derived(
	localFilesStore,
	lastOf(
		($s) => [$s.files] as const,
		([files]) =>
			files
				.filter(
					(f) => f.folderId === null || (f.lastOpenedAt !== undefined && f.status !== 'missing')
				)
				.sort(newestFirst((f) => f.lastOpenedAt ?? f.lastSynced ?? f.lastModified))
	)
);

/** The files of the tree and the standalone files, most recent first. */
export const localRecencyFiles = derived(
	[localFilesListFiltered],
	lastOf(
		([$files]) => [$files] as const,
		([files]) => [...files].sort(compareRecency)
	)
);

/** The pinned tracked folder's record, or null when none is pinned (or it is gone). */
export const localPinnedFolder = derived(
	[localFilesStore, sidebarPrefs.pinnedFolderId],
	([$s, $pinned]) => ($pinned === null ? null : ($s.folders.find((f) => f.id === $pinned) ?? null))
);

/** The recency files of the pinned folder, or all of them when none is pinned. */
export const localVisibleRecencyFiles = derived(
	[localRecencyFiles, localPinnedFolder],
	([$files, $pinned]) => ($pinned ? $files.filter((f) => f.folderId === $pinned.id) : $files)
);

/** Recency files edited in the page, newest edit first. */
export const localEditedInAppFiles = derived(localRecencyFiles, ($files) =>
	$files.filter((f) => f.editedInAppAt !== undefined).sort(newestFirst((f) => f.editedInAppAt))
);

/** Folder favourites whose folder is there. */
export const localFavoriteFolders = derived(localFilesStore, ($s) =>
	$s.folderFavorites.filter((f) => f.missingSince === undefined)
);

/** Favourite files and folders by rank; unranked ones last. */
export const localFavorites = derived(
	[localRecencyFiles, localFavoriteFolders],
	([$files, $folders]) =>
		[
			...$files
				.filter((f) => f.favoritedAt !== undefined)
				.map((f) => ({ kind: 'file' as const, item: f })),
			...$folders.map((f) => ({ kind: 'folder' as const, item: f }))
		].sort((a, b) => (a.item.favoriteRank ?? Infinity) - (b.item.favoriteRank ?? Infinity))
);
