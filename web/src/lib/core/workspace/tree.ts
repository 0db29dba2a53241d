/**
 * The tree's view: expanded nodes (kept in local storage), the highlighted node and the folder
 * just added. This group owns that state; the others ask it to change it.
 */
import { readFolderOrder, sidebarPrefs } from './prefs';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { Concern, Reads } from './concern';
import type { StatusState } from './status';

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

/** The tree's view of the workspace: which nodes are open, which is highlighted, which folder is new. */
export interface TreeViewState {
	expandedFolders: Set<string>;
	highlightedTreeKey: string | null;
	justAddedFolderId: string | null;
}

export function initialTreeView(): TreeViewState {
	return { expandedFolders: new Set(), highlightedTreeKey: null, justAddedFolderId: null };
}

/** Owns the tree's view; reads whether the records are loaded (no node opens before). */
export interface TreeContext {
	treeView: Concern<TreeViewState>;
	status: Reads<StatusState>;
}

export function treeOperations({ treeView, status }: TreeContext) {
	const setExpanded = (change: (keys: Set<string>) => void) => {
		if (!status.current.filesLoaded) return;
		const keys = new Set(treeView.current.expandedFolders);
		change(keys);
		saveExpanded(keys);
		treeView.patch({ expandedFolders: keys });
	};

	/** A folder (or a folder's directory) was renamed or moved: its open nodes follow it. */
	function renameExpandedKeys(
		folderId: string,
		from: string,
		to: string,
		toFolderId = folderId
	): void {
		const prefix = `${folderId}:${from}`;
		const keys = new Set<string>();
		for (const key of treeView.current.expandedFolders) {
			if (key === prefix || key.startsWith(`${prefix}/`))
				keys.add(`${toFolderId}:${to}${key.slice(prefix.length)}`);
			else keys.add(key);
		}
		treeView.patch({ expandedFolders: keys });
		saveExpanded(keys);
	}

	return {
		internal: {
			/** The open nodes of the last session (as far as they still mean something), at load. */
			restoreExpanded(expandedFolders: Set<string>) {
				treeView.patch({ expandedFolders });
			},
			renameExpandedKeys,
			/**
			 * Closes the nodes of a directory or folder that is gone; the stored list catches up at
			 * the next change the user makes.
			 */
			forgetExpandedKeys(gone: (key: string) => boolean) {
				treeView.patch({
					expandedFolders: new Set([...treeView.current.expandedFolders].filter((k) => !gone(k)))
				});
			},
			markJustAdded(folderId: string) {
				treeView.patch({ justAddedFolderId: folderId });
			}
		},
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
			treeView.patch({ highlightedTreeKey: key });
		},
		clearHighlightedTreeNode() {
			treeView.patch({ highlightedTreeKey: null });
		},
		clearJustAddedFolder() {
			treeView.patch({ justAddedFolderId: null });
		}
	};
}

export type TreeOperations = ReturnType<typeof treeOperations>;
