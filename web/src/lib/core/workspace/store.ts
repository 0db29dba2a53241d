/**
 * The page's model of the local workspace: one store per concern, and the operations that change
 * them. Each store, and the module that owns it:
 *
 *   `openNote`          the open note: id, text, saves, outside changes     note.ts
 *   `workspaceRecords`  folders, files, favourites, exclusions, lost roots  records.ts
 *   `workspaceStatus`   loaded, failed, slow, busy                          status.ts
 *   `treeView`          open nodes, the highlighted node, the new folder    tree.ts
 *   `workspaceSearch`   the sidebar search's results and query              search/storeSearch.ts
 *   `scanProgress`      the progress of a folder being added                openFolder.ts
 *   `localEmptyDirs`    each folder's known empty directories               files/emptyDirStore.ts
 *
 * A change of one concern reaches only that store's subscribers: a scan's progress or a search's
 * results wake no reader of the records. The tree's and the search's operations are their stores'
 * own; the others sit on `localFilesStore`, which holds no state: nearly all of them change more
 * than one concern (a rename changes the records, the open note, the tree's open nodes and the
 * favourites), each through the group that owns it.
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
import type { EmptyDirsSource } from '$lib/core/files/emptyDirStore';
import { isExcludedPath, showGitignoredFiles } from '$lib/core/files/scanConfig';
import { refreshOperations } from './refresh';
import { acceptedOperations } from './accepted';
import type { Reads } from './concern';
import { editorBufferOperations } from './editorBuffer';
import { favoriteOperations } from './favorites';
import { fileOperations } from './fileOperations';
import { foldObserver } from './folds';
import { initOperations } from './init';
import type { OpenNoteState } from './note';
import { toastNotices } from './notices';
import { openFileOperations } from './openFile';
import { openFolderOperations, type ScanProgressState } from './openFolder';
import type { RecordsState } from './records';
import { standaloneOperations } from './standalone';
import { StoreContext, type Notices, type StoreBackend } from './state';
import type { StatusState } from './status';
import { treeOperations } from './tree';
import { linkRepairOperations } from './linkRepair';
import { searchOperations } from './search/storeSearch';

/** A group's operations without its `internal` ones, which only the other groups call. */
function api<T extends { internal?: unknown }>(group: T): Omit<T, 'internal'> {
	const rest: Partial<T> = { ...group };
	delete rest.internal;
	return rest as Omit<T, 'internal'>;
}

/** Builds a workspace over its own context (the page has one; tests build their own). */
export function createLocalFilesStore(notices: Notices = toastNotices) {
	const context = new StoreContext(notices);
	const accepted = acceptedOperations(context);
	// Opening a note saves the open one, and a save that meets an outside change hands it back to
	// the open note's group: the one cycle between groups, so `open` is reached late here.
	const editor = editorBufferOperations(context, accepted.internal, () => open);
	const open = openFileOperations(context, editor, accepted.internal);
	const refresh = refreshOperations(context, { editor, accepted: accepted.internal, open });
	const repair = linkRepairOperations(context, editor, open);
	const tree = treeOperations(context);
	const search = searchOperations(context);
	const favorites = favoriteOperations(context);
	const operations = fileOperations(context, {
		editor,
		accepted: accepted.internal,
		open,
		refresh,
		repair,
		tree
	});

	/** What a loaded workspace runs in the background. */
	async function afterLoad(): Promise<void> {
		const { files } = context.records.current;
		const { currentFileId } = context.note.current;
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

	const lifecycle = initOperations(context, tree, afterLoad);
	const store = {
		openNote: context.note as Reads<OpenNoteState>,
		workspaceRecords: context.records as Reads<RecordsState>,
		workspaceStatus: context.status as Reads<StatusState>,
		treeView: { subscribe: context.treeView.subscribe, ...api(tree) },
		workspaceSearch: { subscribe: context.search.subscribe, ...api(search) },
		scanProgress: context.scan as Reads<ScanProgressState | null>,
		localEmptyDirs: context.emptyDirs as EmptyDirsSource,
		...lifecycle,
		...openFolderOperations(context, {
			waitForInit: lifecycle.waitForInit,
			editor,
			open,
			refresh,
			tree
		}),
		...api(editor),
		...api(accepted),
		...api(open),
		...api(refresh),
		...operations,
		...api(favorites),
		...standaloneOperations(context, { open, editor, accepted: accepted.internal }),
		getCurrentFile(): LocalFile | null {
			return context.records.file(context.note.current.currentFileId);
		},
		getFolderForFile(file: LocalFile) {
			return file.folderId === null ? null : context.records.folder(file.folderId);
		},
		getTrackedFolderRootPath(folderId: string): Promise<string | null> {
			return context.backend.getFolderPath(folderId);
		},
		isFileExcluded(file: LocalFile): boolean {
			if (file.folderId === null) return false;
			return isExcludedPath(file.relativePath, context.records.excludedOf(file.folderId));
		},
		/** Where the workspace's notices go (the page's toasts). */
		setNotices(next: Notices): void {
			context.notices = next;
		},
		/** The disk behind the workspace (tests put a stand-in here). */
		setBackend(backend: StoreBackend): void {
			context.backend = backend;
		},
		/** Back to the initial state (tests, and closing every folder). */
		resetState(): void {
			context.reset();
		},
		/** The workspace's context, for tests of its inner workings. */
		context
	};
	registerFoldObserver(foldObserver(context, { editor, open, search }));
	return store;
}

export const localFilesStore = createLocalFilesStore();
export type LocalFilesStore = ReturnType<typeof createLocalFilesStore>;
export type { OpenNoteState, RecordsState, ScanProgressState, StatusState };
export const {
	openNote,
	workspaceRecords,
	workspaceStatus,
	treeView,
	workspaceSearch,
	scanProgress,
	localEmptyDirs
} = localFilesStore;

/** The open note's id alone: its text changing at each keystroke does not reach its readers. */
const openFileId = derived(openNote, ($n) => $n.currentFileId);

export const localFoldersList = derived(workspaceRecords, ($r) => $r.folders);
export const localFilesList = derived(workspaceRecords, ($r) => $r.files);
export const localExpandedFolders = derived(treeView, ($t) => $t.expandedFolders);
export const localJustAddedFolderId = derived(treeView, ($t) => $t.justAddedFolderId);
export const localHighlightedTreeKey = derived(treeView, ($t) => $t.highlightedTreeKey);
export const localFileSearchResults = derived(workspaceSearch, ($s) => $s.searchResults);
export const localFileSearchResultsQuery = derived(workspaceSearch, ($s) => $s.searchResultsQuery);
export const localFileIsSearching = derived(workspaceSearch, ($s) => $s.isSearching);
export const missingRootFolderIds = derived(workspaceRecords, ($r) => $r.missingRootFolderIds);
export const currentLocalFile = derived([openFileId, workspaceRecords], ([$id, $r]) =>
	$id === null ? null : ($r.files.find((f) => f.id === $id) ?? null)
);
export const localFileSyncStatus = derived(openNote, ($n) => $n.syncStatus);
export const localFileExcludedPathsByFolder = derived(
	workspaceRecords,
	($r) => $r.excludedPathsByFolder
);
export const localFileExternalChangeBeforeContent = derived(
	openNote,
	($n) => $n.externalChangeBeforeContent
);
export const localFileExternalAdoption = derived(openNote, ($n) => $n.lastExternalAdoption);

/**
 * The files the tree shows: not excluded; present and not hidden by gitignore unless shown.
 * The same list is handed on while its inputs are the same ones, so other changes of the records
 * (favourites, missing roots) do not make every reader rebuild from 10,000 files.
 */
export const localFilesListFiltered = derived(
	[workspaceRecords, openFileId, showGitignoredFiles],
	lastOf(
		([$r, $id, $shown]) => [$r.files, $r.excludedPathsByFolder, $id, $shown] as const,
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
 * out again only when the files change, not at each change of the records (a favourite folder).
 */
export const recentStandaloneFiles = derived(
	workspaceRecords,
	lastOf(
		($r) => [$r.files] as const,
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
	[workspaceRecords, sidebarPrefs.pinnedFolderId],
	([$r, $pinned]) => ($pinned === null ? null : ($r.folders.find((f) => f.id === $pinned) ?? null))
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
export const localFavoriteFolders = derived(workspaceRecords, ($r) =>
	$r.folderFavorites.filter((f) => f.missingSince === undefined)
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
