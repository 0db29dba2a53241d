/** Expanded tree nodes and the sidebar hints, kept in local storage. */
import { readFolderOrder, sidebarPrefs } from './prefs';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { StoreContext } from './state';

export const EXPANDED_FOLDERS_KEY = 'localFiles_expandedFolders';

export function readExpandedFolders(): string[] {
	try {
		const parsed: unknown = JSON.parse(
			globalThis.localStorage?.getItem(EXPANDED_FOLDERS_KEY) ?? '[]'
		);
		return Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === 'string') : [];
	} catch {
		return [];
	}
}

/** Keeps keys of existing folders, and of relative paths that still hold a record. */
export function keepExpandedKeys(
	keys: string[],
	folders: LocalFolder[],
	files: LocalFile[]
): Set<string> {
	const ids = new Set(folders.map((f) => f.id));
	return new Set(
		keys.filter((key) => {
			const colon = key.indexOf(':');
			const folderId = colon === -1 ? key : key.slice(0, colon);
			const path = colon === -1 ? '' : key.slice(colon + 1);
			if (!ids.has(folderId)) return false;
			if (path === '') return true;
			return files.some((f) => f.folderId === folderId && f.relativePath.startsWith(`${path}/`));
		})
	);
}

function saveExpanded(keys: Set<string>): void {
	try {
		globalThis.localStorage?.setItem(EXPANDED_FOLDERS_KEY, JSON.stringify([...keys]));
	} catch (error) {
		console.warn('[LocalFilesStore] Failed to save expanded folders:', error);
	}
}

/** Appends a newly added folder to the stored folder order. */
export function appendToFolderOrder(folderId: string): void {
	const order = readFolderOrder();
	if (!order.includes(folderId)) sidebarPrefs.saveFolderOrder([...order, folderId]);
}

export function treeOperations(ctx: StoreContext) {
	const setExpanded = (change: (keys: Set<string>) => void) => {
		if (!ctx.current.filesLoaded) return;
		const keys = new Set(ctx.current.expandedFolders);
		change(keys);
		saveExpanded(keys);
		ctx.patch({ expandedFolders: keys });
	};
	return {
		toggleTreeNode(key: string) {
			setExpanded((keys) => (keys.has(key) ? keys.delete(key) : keys.add(key)));
		},
		toggleFolder(folderId: string) {
			setExpanded((keys) =>
				keys.has(`${folderId}:`) ? keys.delete(`${folderId}:`) : keys.add(`${folderId}:`)
			);
		},
		/** Opens the given nodes in one change (opening a whole folder at once). */
		expandTreeNodes(keys: Iterable<string>) {
			setExpanded((open) => {
				for (const key of keys) open.add(key);
			});
		},
		expandFolder(folderId: string) {
			setExpanded((keys) => keys.add(`${folderId}:`));
		},
		collapseFolder(folderId: string) {
			setExpanded((keys) => keys.delete(`${folderId}:`));
		},
		/** Closes the tracked folders, keeping their sub-folders' state for when they reopen. */
		collapseAllRootFolders() {
			setExpanded((keys) => {
				for (const key of [...keys]) if (key.endsWith(':')) keys.delete(key);
			});
		},
		highlightTreeNode(key: string) {
			ctx.patch({ highlightedTreeKey: key });
		},
		clearHighlightedTreeNode() {
			ctx.patch({ highlightedTreeKey: null });
		},
		clearJustAddedFolder() {
			ctx.patch({ justAddedFolderId: null });
		}
	};
}
