/** The local files store's state and the context its operations share. */
import { get, writable, type Writable } from 'svelte/store';
import { fileSystemBackend } from '$lib/core/files/backend';
import type { FolderFavorite, LocalFile, LocalFolder } from '$lib/core/files/db';
import { FileMemory } from './memory';
import type { StoreOps } from './ops';
import type { LocalFileSearchResult } from './search/ranking';

export interface ScanProgressState {
	folderName: string;
	filesFound: number;
	dirsVisited: number;
	phase: 'scanning' | 'indexing';
}

export type SyncStatus = 'synced' | 'syncing' | 'unsaved' | 'missing';

export interface OpenFileState {
	currentFileId: string | null;
	currentOpenRevision: number;
	currentContent: string;
	currentContentOrigin: 'loaded' | 'recovered' | null;
	currentRecoverySource: 'accepted' | 'snapshot' | null;
	currentMissingGitTracked: boolean;
	recoveredContentEdited: boolean;
	lastKnownModified: number;
	hasUnsavedChanges: boolean;
	editorBufferPending: boolean;
	syncStatus: SyncStatus;
	externalChangeMarkers: unknown[];
	externalChangeBeforeContent: string | null;
	lastExternalAdoption: { fileId: string; seq: number } | null;
}

export interface LocalFilesState extends OpenFileState {
	folderFavorites: FolderFavorite[];
	folders: LocalFolder[];
	files: LocalFile[];
	expandedFolders: Set<string>;
	missingRootFolderIds: Set<string>;
	justAddedFolderId: string | null;
	highlightedTreeKey: string | null;
	loading: boolean;
	scanProgress: ScanProgressState | null;
	initialized: boolean;
	initError: string | null;
	initSlow: boolean;
	filesLoaded: boolean;
	searchResults: LocalFileSearchResult[];
	searchResultsQuery: string;
	isSearching: boolean;
	excludedPathsByFolder: Record<string, string[]>;
}

export function initialState(): LocalFilesState {
	return {
		folderFavorites: [],
		folders: [],
		files: [],
		expandedFolders: new Set(),
		missingRootFolderIds: new Set(),
		justAddedFolderId: null,
		highlightedTreeKey: null,
		loading: false,
		scanProgress: null,
		initialized: false,
		initError: null,
		initSlow: false,
		filesLoaded: false,
		searchResults: [],
		searchResultsQuery: '',
		isSearching: false,
		excludedPathsByFolder: {},
		...noOpenFile(),
		currentOpenRevision: 0,
		lastExternalAdoption: null
	};
}

/** The open file's fields when no file is open. */
export function noOpenFile() {
	return {
		currentFileId: null,
		currentContent: '',
		currentContentOrigin: null,
		currentRecoverySource: null,
		currentMissingGitTracked: false,
		recoveredContentEdited: false,
		lastKnownModified: 0,
		hasUnsavedChanges: false,
		editorBufferPending: false,
		syncStatus: 'synced',
		externalChangeMarkers: [],
		externalChangeBeforeContent: null
	} satisfies Partial<OpenFileState>;
}

export interface NoticeAction {
	label: string;
	callback: () => void;
}

/** How the store tells the user: the page's toasts. */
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

/** What every operation of the store works with. */
export class StoreContext {
	readonly state: Writable<LocalFilesState> = writable(initialState());
	notices: Notices;
	backend: StoreBackend = fileSystemBackend;
	memory = new FileMemory();
	/** Filled in when the store is assembled. */
	ops!: StoreOps;

	constructor(notices: Notices) {
		this.notices = notices;
	}

	get current(): LocalFilesState {
		return get(this.state);
	}

	/** Replaces the state object with one carrying the changes. */
	patch(changes: Partial<LocalFilesState>): void {
		this.state.update((s) => ({ ...s, ...changes }));
	}

	reset(): void {
		this.state.set(initialState());
		this.memory = new FileMemory();
	}

	file(fileId: string | null): LocalFile | null {
		if (fileId === null) return null;
		return this.current.files.find((f) => f.id === fileId) ?? null;
	}

	/** Replaces one record of the state (by id) with a changed copy. */
	patchFile(fileId: string, change: Partial<LocalFile>): void {
		this.state.update((s) => ({
			...s,
			files: s.files.map((f) => (f.id === fileId ? { ...f, ...change } : f))
		}));
	}
}
