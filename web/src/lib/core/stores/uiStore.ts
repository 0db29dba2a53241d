/**
 * The layout state of the shell: the sidebar (open, width), the navigation bar, the wide
 * layout and the open state of the page-wide dialogs. Layout choices persist in local storage;
 * dialog state does not.
 */
import { writable } from 'svelte/store';
import { readStorage, writeStorage } from './storage';

export const SIDEBAR_OPEN_KEY = 'sidebar-open';
export const SIDEBAR_WIDTH_KEY = 'sidebar-width';
export const NAVBAR_HIDDEN_KEY = 'navbar-hidden';
export const WIDE_LAYOUT_KEY = 'wide-layout';
export const SIDEBAR_VIEW_MODE_KEY = 'sidebar-view-mode';
export const DEFAULT_SIDEBAR_WIDTH = 288;

export interface CreateFolderModalData {
	mode: string;
	spaceId: string | null;
	parentId: string | null;
}

export interface CreateFolderOptions {
	mode?: string;
	spaceId?: string | null;
	parentId?: string | null;
}

export interface UiState {
	sidebarOpen: boolean;
	sidebarWidth: number;
	navbarHidden: boolean;
	requestedSidebarViewMode: string | null;
	highlightedFolderId: string | null;
	highlightedRootId: string | null;
	createFolderModalOpen: boolean;
	createFolderModalData: CreateFolderModalData | null;
	createNoteModalOpen: boolean;
	createNoteModalData: Record<string, unknown> | null;
	sidebarDialogOpen: boolean;
	commandPaletteOpen: boolean;
	wideLayout: boolean;
	/** The window is narrower than the panel needs beside the page: it overlays the page. */
	narrowLayout: boolean;
}

/** A stored width in CSS pixels; anything that does not read as a positive number is none. */
export function parseSidebarWidth(stored: string | null): number | null {
	if (stored === null) return null;
	const width = Number.parseInt(stored, 10);
	return Number.isFinite(width) && width > 0 ? width : null;
}

function readInitialState(): UiState {
	return {
		sidebarOpen: readStorage(SIDEBAR_OPEN_KEY) === 'true',
		sidebarWidth: parseSidebarWidth(readStorage(SIDEBAR_WIDTH_KEY)) ?? DEFAULT_SIDEBAR_WIDTH,
		navbarHidden: readStorage(NAVBAR_HIDDEN_KEY) === 'true',
		requestedSidebarViewMode: null,
		highlightedFolderId: null,
		highlightedRootId: null,
		createFolderModalOpen: false,
		createFolderModalData: null,
		createNoteModalOpen: false,
		createNoteModalData: null,
		sidebarDialogOpen: false,
		commandPaletteOpen: false,
		wideLayout: readStorage(WIDE_LAYOUT_KEY) === 'true',
		narrowLayout: false
	};
}

export function createUiStore() {
	const initial = readInitialState();
	const { subscribe, update, set } = writable<UiState>(initial);
	const patch = (fields: Partial<UiState>) => update((state) => ({ ...state, ...fields }));

	// In a narrow window the panel opens and closes as an overlay; the stored choice is the wide
	// window's and is left alone, so widening the window again brings that choice back.
	let narrow = false;

	function setSidebarOpen(open: boolean): void {
		patch({ sidebarOpen: open });
		if (!narrow) writeStorage(SIDEBAR_OPEN_KEY, String(open));
	}

	function setNavbarHidden(hidden: boolean): void {
		patch({ navbarHidden: hidden });
		writeStorage(NAVBAR_HIDDEN_KEY, String(hidden));
	}

	return {
		subscribe,
		toggleSidebar: () =>
			update((state) => {
				if (!narrow) writeStorage(SIDEBAR_OPEN_KEY, String(!state.sidebarOpen));
				return { ...state, sidebarOpen: !state.sidebarOpen };
			}),
		/**
		 * Follows the window across the narrow limit: entering it closes the panel over a note and
		 * opens it elsewhere; leaving it restores the stored choice (open when none is stored).
		 */
		setNarrowLayout: (isNarrow: boolean, onNote: boolean) => {
			if (isNarrow === narrow) return;
			narrow = isNarrow;
			patch({
				narrowLayout: isNarrow,
				sidebarOpen: isNarrow ? !onNote : readStorage(SIDEBAR_OPEN_KEY) !== 'false'
			});
		},
		openSidebar: () => setSidebarOpen(true),
		closeSidebar: () => setSidebarOpen(false),
		/** Opens the sidebar for a user who has never chosen; a stored choice wins. */
		openSidebarIfUnset: () => {
			if (readStorage(SIDEBAR_OPEN_KEY) !== null) return;
			if (narrow) writeStorage(SIDEBAR_OPEN_KEY, 'true');
			else setSidebarOpen(true);
		},
		requestSidebarViewMode: (mode: string) => {
			patch({ sidebarOpen: true, requestedSidebarViewMode: mode });
			writeStorage(SIDEBAR_OPEN_KEY, 'true');
			writeStorage(SIDEBAR_VIEW_MODE_KEY, mode);
		},
		clearRequestedSidebarViewMode: () => patch({ requestedSidebarViewMode: null }),
		closeCommandPalette: () => patch({ commandPaletteOpen: false }),
		toggleCommandPalette: () =>
			update((state) => ({ ...state, commandPaletteOpen: !state.commandPaletteOpen })),
		highlightFolder: (id: string) => patch({ highlightedFolderId: id }),
		clearHighlightedFolder: () => patch({ highlightedFolderId: null }),
		highlightRoot: (id: string) => patch({ highlightedRootId: id }),
		clearHighlightedRoot: () => patch({ highlightedRootId: null }),
		hideNavbar: () => setNavbarHidden(true),
		showNavbar: () => setNavbarHidden(false),
		toggleNavbar: () =>
			update((state) => {
				writeStorage(NAVBAR_HIDDEN_KEY, String(!state.navbarHidden));
				return { ...state, navbarHidden: !state.navbarHidden };
			}),
		toggleWideLayout: () =>
			update((state) => {
				writeStorage(WIDE_LAYOUT_KEY, String(!state.wideLayout));
				return { ...state, wideLayout: !state.wideLayout };
			}),
		/** During a drag: shown at once, stored only when the drag ends. */
		setSidebarWidthLive: (px: number) => patch({ sidebarWidth: px }),
		setSidebarWidth: (px: number) => {
			patch({ sidebarWidth: px });
			writeStorage(SIDEBAR_WIDTH_KEY, String(px));
		},
		openCreateFolderModal: (options: CreateFolderOptions = {}) =>
			patch({
				createFolderModalOpen: true,
				createFolderModalData: {
					mode: options.mode ?? 'notes',
					spaceId: options.spaceId ?? null,
					parentId: options.parentId ?? null
				}
			}),
		closeCreateFolderModal: () =>
			patch({ createFolderModalOpen: false, createFolderModalData: null }),
		openCreateNoteModal: (data?: Record<string, unknown> | null) =>
			patch({ createNoteModalOpen: true, createNoteModalData: data ? { ...data } : null }),
		closeCreateNoteModal: () => patch({ createNoteModalOpen: false, createNoteModalData: null }),
		setSidebarDialogOpen: (open: boolean) => patch({ sidebarDialogOpen: open }),
		/** Back to the values read at creation; storage is not read again. */
		reset: () => {
			narrow = false;
			set(initial);
		}
	};
}

export const uiStore = createUiStore();
export type UiStore = ReturnType<typeof createUiStore>;
