/**
 * The rows the tree shows, in order: tracked folders, the expanded directories below them and a
 * page of each directory's files. The tree draws this flat list, so a collapsed directory costs
 * nothing and an expanded one of 10,000 files costs one page of rows.
 */
import { nameMatches } from '$lib/core/search/nameMatch';
import { orderFiles, treeKey, type DirNode, type TreeFile } from '$lib/core/workspace/treeIndex';

export const PAGE_SIZE = 60;

/** The keys that run a row's own menu items. */
export type RowKey = 'rename' | 'delete';
export const NO_FILES_TEXT = 'No .md or .yaml files';
export const NO_MATCH_TEXT = 'No files match your search';

export type TreeRow<F extends TreeFile = TreeFile> =
	| { kind: 'folder'; key: string; folderId: string; level: 1; expanded: boolean; node: DirNode<F> }
	| {
			kind: 'dir';
			key: string;
			folderId: string;
			path: string;
			name: string;
			level: number;
			expanded: boolean;
			node: DirNode<F>;
	  }
	| { kind: 'file'; key: string; folderId: string; file: F; level: number; extra: boolean }
	| { kind: 'more'; key: string; dirKey: string; level: number }
	| { kind: 'note'; key: string; text: string; level: number };

export interface TreeSearch {
	query: string;
	/** Files the search matched. */
	matchingIds: ReadonlySet<string>;
	/** Keys of directories on the way to a matching file: they open while the search runs. */
	pathKeys: ReadonlySet<string>;
	/** Flat results are listed below the tree: empty directories say nothing. */
	flatResultsBelow?: boolean;
	/**
	 * Directory keys whose files all show, with everything below them ("<id>:" for a whole
	 * folder); without it a directory shows all its files when its own name matches the query.
	 */
	matchingDirs?: ReadonlySet<string>;
	/** The tracked folders shown; without it, those with a matching file or a matching name. */
	folderIds?: ReadonlySet<string>;
}

export interface TreeRowOptions {
	expanded: ReadonlySet<string>;
	/** Shown file count per directory key; 60 when absent. */
	limits: ReadonlyMap<string, number>;
	currentFileId: string | null;
	byRecency: boolean;
	search?: TreeSearch | null;
}

/** The keys of every directory above each matching file (the tracked folder itself excluded). */
export function searchPathKeys(
	files: readonly TreeFile[],
	matchingIds: ReadonlySet<string>
): Set<string> {
	const keys = new Set<string>();
	for (const file of files) {
		if (file.folderId === null || !matchingIds.has(file.id)) continue;
		const parts = file.relativePath.split('/');
		let path = '';
		for (let i = 0; i < parts.length - 1; i++) {
			path = path === '' ? (parts[i] as string) : `${path}/${parts[i]}`;
			keys.add(treeKey(file.folderId, path));
		}
	}
	return keys;
}

export function treeRows<F extends TreeFile>(
	folderIds: readonly string[],
	index: ReadonlyMap<string, DirNode<F>>,
	options: TreeRowOptions
): TreeRow<F>[] {
	const rows: TreeRow<F>[] = [];
	const search = options.search && options.search.query.trim() !== '' ? options.search : null;

	const dirMatches = (dirKey: string, node: DirNode<F>) =>
		search?.matchingDirs
			? search.matchingDirs.has(dirKey)
			: node.path !== '' && nameMatches(node.name, search?.query ?? '');

	const addFiles = (folderId: string, node: DirNode<F>, level: number, inMatching: boolean) => {
		const dirKey = treeKey(folderId, node.path);
		const showAll = !search || inMatching;
		const shown = showAll ? node.files : node.files.filter((f) => search!.matchingIds.has(f.id));
		const ordered = orderFiles(shown, { query: search?.query, byRecency: options.byRecency });
		const limit = options.limits.get(dirKey) ?? PAGE_SIZE;
		for (const file of ordered.slice(0, limit))
			rows.push({ kind: 'file', key: `file:${file.id}`, folderId, file, level, extra: false });
		if (ordered.length > limit) {
			const current = ordered.findIndex((f) => f.id === options.currentFileId);
			if (current >= limit) {
				const file = ordered[current] as F;
				rows.push({ kind: 'file', key: `file:${file.id}`, folderId, file, level, extra: true });
			}
			rows.push({ kind: 'more', key: `more:${dirKey}`, dirKey, level });
		}
		if (node.dirs.length === 0 && shown.length === 0 && !search?.flatResultsBelow) {
			const hidden = search !== null && node.files.length > 0;
			rows.push({
				kind: 'note',
				key: `note:${dirKey}`,
				text: hidden ? NO_MATCH_TEXT : NO_FILES_TEXT,
				level
			});
		}
	};

	// While a search runs, a directory shows only when a match lies in it or below it: one that
	// holds none would open empty.
	const holding = new Map<DirNode<F>, boolean>();
	const holdsMatch = (folderId: string, node: DirNode<F>): boolean => {
		let holds = holding.get(node);
		if (holds === undefined) {
			const key = treeKey(folderId, node.path);
			holds =
				(search?.pathKeys.has(key) ?? false) ||
				dirMatches(key, node) ||
				node.dirs.some((child) => holdsMatch(folderId, child));
			holding.set(node, holds);
		}
		return holds;
	};

	const addDir = (folderId: string, node: DirNode<F>, level: number, inMatching: boolean) => {
		const matching =
			inMatching || (search !== null && dirMatches(treeKey(folderId, node.path), node));
		// Given matching directories show everything below them; a name match only its own files.
		const passDown = matching && search?.matchingDirs !== undefined;
		for (const child of node.dirs) {
			if (search !== null && !passDown && !holdsMatch(folderId, child)) continue;
			const key = treeKey(folderId, child.path);
			const expanded = options.expanded.has(key) || (search?.pathKeys.has(key) ?? false);
			rows.push({
				kind: 'dir',
				key,
				folderId,
				path: child.path,
				name: child.name,
				level,
				expanded,
				node: child
			});
			if (expanded) addDir(folderId, child, level + 1, passDown);
		}
		addFiles(folderId, node, level, matching);
	};

	for (const folderId of folderIds) {
		const node = index.get(folderId);
		if (!node) continue;
		const key = treeKey(folderId, '');
		const expanded = options.expanded.has(key);
		rows.push({ kind: 'folder', key, folderId, level: 1, expanded, node });
		if (expanded) addDir(folderId, node, 2, false);
	}
	return rows;
}
