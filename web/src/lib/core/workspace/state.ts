/**
 * What the workspace's groups of operations share: one store per concern, where notices go, the
 * disk, and the working memory of files. Each group says in its context type which concerns it
 * writes (handed whole, or through their named operations) and which it only reads.
 *
 *   concern     state                                               written by
 *   `note`      the open note                                       editorBuffer.ts, openFile.ts
 *   `records`   folders, files, favourites, exclusions, lost roots  records.ts's operations
 *   `status`    loaded, failed, slow, busy                          status.ts's operations
 *   `treeView`  open nodes, the highlighted node, the new folder    tree.ts
 *   `search`    the sidebar search's results and query              search/storeSearch.ts
 *   `scan`      the progress of a folder being added                openFolder.ts
 *   `emptyDirs` each folder's known empty directories               emptyDirStore's operations
 */
import { fileSystemBackend } from '$lib/core/files/backend';
import { createEmptyDirsStore } from '$lib/core/files/emptyDirStore';
import { Concern } from './concern';
import { FileMemory } from './memory';
import { initialOpenNote, type OpenNoteState } from './note';
import { WorkspaceRecords } from './records';
import { initialScanProgress, type ScanProgressState } from './openFolder';
import { initialSearchResults, type SearchResultsState } from './search/storeSearch';
import { WorkspaceStatus } from './status';
import { initialTreeView, type TreeViewState } from './tree';

export interface NoticeAction {
	label: string;
	callback: () => void;
}

/** How the workspace tells the user: the page's toasts. */
export interface Notices {
	show(
		message: string,
		kind?: 'info' | 'success' | 'warning' | 'error',
		duration?: number,
		action?: NoticeAction,
		tag?: string
	): string;
	dismiss(id: string): void;
}

export type StoreBackend = typeof fileSystemBackend;

/**
 * What every group may use besides the concerns. `backend` and `memory` are read at each use:
 * tests put another disk in, and closing every folder starts a new memory.
 */
export interface Shared {
	notices: Notices;
	readonly backend: StoreBackend;
	readonly memory: FileMemory;
}

export class StoreContext implements Shared {
	readonly note = new Concern<OpenNoteState>(initialOpenNote);
	readonly records = new WorkspaceRecords();
	readonly status = new WorkspaceStatus();
	readonly treeView = new Concern<TreeViewState>(initialTreeView);
	readonly search = new Concern<SearchResultsState>(initialSearchResults);
	readonly scan = new Concern<ScanProgressState | null>(initialScanProgress);
	/** Emptied folder by folder as folders go (`reset` leaves it to them). */
	readonly emptyDirs = createEmptyDirsStore();
	notices: Notices;
	backend: StoreBackend = fileSystemBackend;
	memory = new FileMemory();

	constructor(notices: Notices) {
		this.notices = notices;
	}

	/** Back to an empty workspace, every concern at once (closing every folder, and tests). */
	reset(): void {
		this.note.reset();
		this.search.reset();
		this.scan.reset();
		this.treeView.reset();
		this.records.reset();
		this.status.reset();
		this.memory = new FileMemory();
	}
}
