/**
 * The folder tree as an index built once per change of the file list: one pass places every
 * visible file under its directory, each directory's children are sorted once, and a directory
 * whose content did not change keeps its node object from the previous index, so the tree
 * redraws only what changed. Nothing here walks every file per directory.
 */
import { compareNameMatches, nameMatch } from '$lib/core/search/nameMatch';

export interface TreeFile {
	id: string;
	folderId: string | null;
	name: string;
	relativePath: string;
	contentModifiedAt?: number | null;
	lastModified?: number | null;
}

export interface DirNode<F extends TreeFile = TreeFile> {
	/** Root-relative path; "" for the tracked folder itself. */
	path: string;
	name: string;
	/** Child directories in name order. */
	dirs: DirNode<F>[];
	/** Direct files in name order. */
	files: F[];
	/** Files in this directory and below. */
	fileCount: number;
	/** Known empty directories that lie below this node, relative to the folder's root. */
	emptyBelow: string[];
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: false });

/** Name order: case and accents ignored, plain code-unit order breaking ties. */
export function compareNames(a: string, b: string): number {
	const c = collator.compare(a, b);
	if (c !== 0) return c;
	return a < b ? -1 : a > b ? 1 : 0;
}

export function treeKey(folderId: string, path: string): string {
	return `${folderId}:${path}`;
}

interface Draft<F extends TreeFile> {
	path: string;
	name: string;
	dirs: Map<string, Draft<F>>;
	files: F[];
	emptyBelow: string[];
}

function draft<F extends TreeFile>(path: string, name: string): Draft<F> {
	return { path, name, dirs: new Map(), files: [], emptyBelow: [] };
}

function childOf<F extends TreeFile>(parent: Draft<F>, name: string): Draft<F> {
	let child = parent.dirs.get(name);
	if (!child) {
		child = draft(parent.path === '' ? name : `${parent.path}/${name}`, name);
		parent.dirs.set(name, child);
	}
	return child;
}

const byName = <F extends TreeFile>(a: F, b: F) => compareNames(a.name, b.name);

function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
	if (a.length !== b.length) return false;
	for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
	return true;
}

function finish<F extends TreeFile>(d: Draft<F>, previous: DirNode<F> | undefined): DirNode<F> {
	const oldDirs = new Map(previous?.dirs.map((n) => [n.name, n]));
	const dirs = [...d.dirs.values()]
		.sort((a, b) => compareNames(a.name, b.name))
		.map((child) => finish(child, oldDirs.get(child.name)));
	const files = d.files.length > 1 ? d.files.sort(byName) : d.files;
	let fileCount = files.length;
	for (const child of dirs) fileCount += child.fileCount;
	if (
		previous &&
		sameItems(previous.dirs, dirs) &&
		sameItems(previous.files, files) &&
		sameItems(previous.emptyBelow, d.emptyBelow)
	)
		return previous;
	return { path: d.path, name: d.name, dirs, files, fileCount, emptyBelow: d.emptyBelow };
}

/**
 * Builds the tree of each tracked folder from the visible files and the known empty directories.
 * A file with an empty path component is left out, as the tree cannot place it.
 */
export function buildTreeIndex<F extends TreeFile>(
	folderIds: readonly string[],
	files: readonly F[],
	emptyDirs: ReadonlyMap<string, readonly string[]>,
	previous?: ReadonlyMap<string, DirNode<F>>
): Map<string, DirNode<F>> {
	const roots = new Map<string, Draft<F>>();
	for (const id of folderIds) roots.set(id, draft('', ''));
	for (const file of files) {
		if (file.folderId === null) continue;
		const root = roots.get(file.folderId);
		if (!root) continue;
		const parts = file.relativePath.split('/');
		if (parts.some((p) => p === '')) continue;
		let node = root;
		for (let i = 0; i < parts.length - 1; i++) node = childOf(node, parts[i] as string);
		node.files.push(file);
	}
	for (const [folderId, dirs] of emptyDirs) {
		const root = roots.get(folderId);
		if (!root) continue;
		for (const dir of dirs) {
			const parts = dir.split('/');
			if (parts.some((p) => p === '')) continue;
			let node = root;
			for (const part of parts) {
				node.emptyBelow.push(dir);
				node = childOf(node, part);
			}
		}
	}
	const out = new Map<string, DirNode<F>>();
	for (const [id, root] of roots) out.set(id, finish(root, previous?.get(id)));
	return out;
}

/** The node of a directory path inside a folder's tree, or null. */
export function findDir<F extends TreeFile>(root: DirNode<F>, path: string): DirNode<F> | null {
	if (path === '') return root;
	let node: DirNode<F> | undefined = root;
	for (const part of path.split('/')) {
		node = node.dirs.find((d) => d.name === part);
		if (!node) return null;
	}
	return node;
}

/** Every directory path of a folder, parents before children (the dialogs' choice). */
export function allDirectoryPaths(root: DirNode): string[] {
	const out: string[] = [];
	const walk = (node: DirNode) => {
		for (const child of node.dirs) {
			out.push(child.path);
			walk(child);
		}
	};
	walk(root);
	return out;
}

function modifiedAt(file: TreeFile): number {
	return file.contentModifiedAt ?? file.lastModified ?? 0;
}

/**
 * Orders a directory's direct files: by name tier and match position while a query is typed,
 * then newest first with sort-by-recency on (name order for equal times), else name order.
 */
export function orderFiles<F extends TreeFile>(
	files: readonly F[],
	options: { query?: string; byRecency?: boolean }
): F[] {
	const query = options.query?.trim() ?? '';
	if (query === '' && !options.byRecency) return files as F[];
	const base = (a: F, b: F) =>
		options.byRecency
			? modifiedAt(b) - modifiedAt(a) || compareNames(a.name, b.name)
			: compareNames(a.name, b.name);
	if (query === '') return [...files].sort(base);
	const matches = new Map(files.map((f) => [f, nameMatch(f.name, query)]));
	return [...files].sort((a, b) =>
		compareNameMatches(matches.get(a)!, matches.get(b)!, base(a, b))
	);
}
