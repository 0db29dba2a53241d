/**
 * The sidebar's preferences in local storage: the order of the tracked folders, the pinned
 * folder, sorting by recency and the panel's view. Every value is read tolerantly (a missing or
 * malformed value gives the default) and read again when another window changes its key.
 */
import { writable, type Readable, type Writable } from 'svelte/store';
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';
import { compareNames } from './treeIndex';

export const FOLDER_ORDER_KEY = 'desktop-local-folder-order';
export const PINNED_FOLDER_KEY = 'desktop-local-pinned-folder';
export const SORT_BY_RECENT_KEY = 'desktop-sort-files-by-recent';
export const SIDEBAR_VIEW_KEY = 'desktop-local-sidebar-view';
export const LEGACY_SIDEBAR_VIEW_KEY = 'desktop-sidebar-view-mode';

export type SidebarView = 'files' | 'favorites';

function parse(raw: string | null): unknown {
	if (raw === null) return undefined;
	try {
		return JSON.parse(raw);
	} catch {
		return undefined;
	}
}

export function readFolderOrder(): string[] {
	const parsed = parse(readStorage(FOLDER_ORDER_KEY));
	return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === 'string') : [];
}

export function readPinnedFolder(): string | null {
	const parsed = parse(readStorage(PINNED_FOLDER_KEY));
	return typeof parsed === 'string' && parsed !== '' ? parsed : null;
}

export function readSortByRecent(): boolean {
	return readStorage(SORT_BY_RECENT_KEY) === 'true';
}

export function readSidebarView(): SidebarView {
	return readStorage(SIDEBAR_VIEW_KEY) === 'favorites' ? 'favorites' : 'files';
}

/** Stored ids first, in their order (once each, unknown ids ignored), then the rest in name order. */
export function orderFolders<T extends { id: string; name: string }>(
	folders: readonly T[],
	order: readonly string[]
): T[] {
	const byId = new Map(folders.map((f) => [f.id, f]));
	const placed = new Set<string>();
	const out: T[] = [];
	for (const id of order) {
		const folder = byId.get(id);
		if (folder && !placed.has(id)) {
			placed.add(id);
			out.push(folder);
		}
	}
	const rest = folders
		.filter((f) => !placed.has(f.id))
		.sort((a, b) => compareNames(a.name, b.name));
	return [...out, ...rest];
}

/** The id order after moving A before B (at the end when B is none or unknown). */
export function moveFolderBefore(
	currentOrder: readonly string[],
	a: string,
	b: string | null
): string[] {
	const order = currentOrder.filter((id) => id !== a);
	const at = b === null ? -1 : order.indexOf(b);
	order.splice(at === -1 ? order.length : at, 0, a);
	return order;
}

/** A value kept in local storage, read again when another window changes its key. */
function followed<T>(keys: string[], read: () => T, alsoOnClear = false): Writable<T> {
	return writable(read(), (set) => {
		set(read());
		if (typeof window === 'undefined') return;
		const onStorage = (event: StorageEvent) => {
			if (event.key === null ? alsoOnClear : keys.includes(event.key)) set(read());
		};
		window.addEventListener('storage', onStorage);
		return () => window.removeEventListener('storage', onStorage);
	});
}

function createPrefs() {
	const folderOrder = followed([FOLDER_ORDER_KEY], readFolderOrder);
	const pinnedFolderId = followed([PINNED_FOLDER_KEY], readPinnedFolder, true);
	const sortByRecent = followed([SORT_BY_RECENT_KEY], readSortByRecent);
	const sidebarView = followed([SIDEBAR_VIEW_KEY], readSidebarView);
	return {
		folderOrder: { subscribe: folderOrder.subscribe } as Readable<string[]>,
		pinnedFolderId: { subscribe: pinnedFolderId.subscribe } as Readable<string | null>,
		sortByRecent: { subscribe: sortByRecent.subscribe } as Readable<boolean>,
		sidebarView: { subscribe: sidebarView.subscribe } as Readable<SidebarView>,
		saveFolderOrder(order: string[]): void {
			writeStorage(FOLDER_ORDER_KEY, JSON.stringify(order));
			folderOrder.set(readFolderOrder());
		},
		/** Pins a folder; pinning the pinned folder again unpins it. */
		togglePin(folderId: string): void {
			if (readPinnedFolder() === folderId) removeStorage(PINNED_FOLDER_KEY);
			else writeStorage(PINNED_FOLDER_KEY, JSON.stringify(folderId));
			pinnedFolderId.set(readPinnedFolder());
		},
		/** Unpins (only when `folderId`, if given, is the pinned folder). */
		unpin(folderId?: string): void {
			if (folderId !== undefined && readPinnedFolder() !== folderId) return;
			removeStorage(PINNED_FOLDER_KEY);
			pinnedFolderId.set(null);
		},
		setSortByRecent(on: boolean): void {
			writeStorage(SORT_BY_RECENT_KEY, on ? 'true' : 'false');
			sortByRecent.set(on);
		},
		setSidebarView(view: SidebarView): void {
			writeStorage(SIDEBAR_VIEW_KEY, view);
			sidebarView.set(view);
		},
		dropLegacyViewKey(): void {
			removeStorage(LEGACY_SIDEBAR_VIEW_KEY);
		}
	};
}

/** Stores that follow local storage, including changes made by other windows. */
export const sidebarPrefs = createPrefs();
