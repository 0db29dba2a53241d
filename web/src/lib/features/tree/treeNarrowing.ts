/**
 * How search results narrow the folder tree: which files and directories stay, which tracked
 * folders show, and which content matches are left for the flat group below the tree (a content
 * match inside a matching directory is already visible in the tree).
 */
import type { LocalFile } from '$lib/core/files/db';
import { nameMatches } from '$lib/core/search/nameMatch';
import type { TreeSearch } from './treeRows';
import { parseQuery, queryFreeText } from '$lib/core/search/query';
import type { FileSearchResult, LocalFileSearchResult } from '$lib/core/workspace/search/ranking';

export interface TreeNarrowing {
	matchingFileIds: Set<string>;
	/** Directory keys "<folderId>:<dir path>" ("<folderId>:" for the folder's root). */
	matchingDirs: Set<string>;
	pathDirs: Set<string>;
	foldersWithMatches: Set<string>;
	nameResults: FileSearchResult[];
	/** Every content-only result, and those of them the tree does not show. */
	contentResults: FileSearchResult[];
	contentOnlyResults: FileSearchResult[];
}

const dirOf = (relativePath: string) =>
	relativePath.slice(0, Math.max(0, relativePath.lastIndexOf('/')));

/** The keys of the folder root and every directory down to `dir`. */
function dirChain(folderId: string, dir: string): string[] {
	const keys = [`${folderId}:`];
	const parts = dir ? dir.split('/') : [];
	for (let i = 1; i <= parts.length; i++) keys.push(`${folderId}:${parts.slice(0, i).join('/')}`);
	return keys;
}

interface TreeDir {
	folderId: string;
	/** The directory's path, split at its slashes (none for the folder's root). */
	parts: string[];
}

// The tree's list of files is handed on unchanged until the files change, so its directories
// are found once for all the searches over it.
const treeDirsOf = new WeakMap<readonly LocalFile[], TreeDir[]>();

/** Each directory holding a file of the tree, once, in the order of the files. */
function treeDirs(treeFiles: readonly LocalFile[]): TreeDir[] {
	const known = treeDirsOf.get(treeFiles);
	if (known) return known;
	const dirs: TreeDir[] = [];
	const seen = new Set<string>();
	for (const file of treeFiles) {
		if (file.folderId === null) continue;
		const dir = dirOf(file.relativePath);
		const key = `${file.folderId}:${dir}`;
		if (seen.has(key)) continue;
		seen.add(key);
		dirs.push({ folderId: file.folderId, parts: dir.split('/').filter(Boolean) });
	}
	treeDirsOf.set(treeFiles, dirs);
	return dirs;
}

/** Adds the keys of `relativePath`'s directory chain to `keys`, once per directory (`done`). */
function addDirChain(keys: Set<string>, done: Set<string>, folderId: string, relativePath: string) {
	const dir = dirOf(relativePath);
	const at = `${folderId}:${dir}`;
	if (done.has(at)) return;
	done.add(at);
	for (const key of dirChain(folderId, dir)) keys.add(key);
}

export function narrowTree(
	results: readonly LocalFileSearchResult[],
	treeFiles: readonly LocalFile[],
	query: string
): TreeNarrowing | null {
	if (!query.trim()) return null;
	const parsed = parseQuery(query);
	const filtered = parsed.typeFilters.length > 0 || parsed.fieldFilters.length > 0;
	const text = parsed.freeText;
	const files = results.filter((r): r is FileSearchResult => r.type === 'file');
	const nameResults = files.filter((r) => r.matchType === 'name' || r.matchType === 'both');
	const matchingFileIds = new Set(nameResults.map((r) => r.file.id));
	const matchingDirs = new Set<string>();
	const foldersWithMatches = new Set<string>();
	for (const r of results)
		if (r.type === 'folder') {
			matchingDirs.add(`${r.folder.id}:`);
			foldersWithMatches.add(r.folder.id);
		}
	if (!filtered && text)
		for (const { folderId, parts } of treeDirs(treeFiles))
			parts.forEach((part, i) => {
				if (nameMatches(part, text)) {
					matchingDirs.add(`${folderId}:${parts.slice(0, i + 1).join('/')}`);
					foldersWithMatches.add(folderId);
				}
			});
	const pathDirs = new Set<string>();
	const opened = new Set<string>();
	for (const r of nameResults) {
		if (r.file.folderId === null) continue;
		foldersWithMatches.add(r.file.folderId);
		addDirChain(pathDirs, opened, r.file.folderId, r.file.relativePath);
	}
	const contentResults = files.filter((r) => r.matchType === 'content');
	const insideMatchingDir = new Map<string, boolean>();
	const contentOnlyResults = contentResults.filter((r) => {
		if (r.file.folderId === null) return true;
		const dir = dirOf(r.file.relativePath);
		const key = `${r.file.folderId}:${dir}`;
		let inside = insideMatchingDir.get(key);
		if (inside === undefined) {
			inside = dirChain(r.file.folderId, dir).some((k) => matchingDirs.has(k));
			insideMatchingDir.set(key, inside);
		}
		return !inside;
	});
	return {
		matchingFileIds,
		matchingDirs,
		pathDirs,
		foldersWithMatches,
		nameResults,
		contentResults,
		contentOnlyResults
	};
}

/**
 * What the folder tree takes from a narrowing: the matching files, the directories opened on the
 * way to them (and to the content matches that a matching directory keeps in the tree), the
 * directories shown whole and the folders shown.
 */
export function treeSearchOf(narrowing: TreeNarrowing, query: string): TreeSearch {
	const pathKeys = new Set(narrowing.pathDirs);
	const flat = new Set(narrowing.contentOnlyResults.map((r) => r.file.id));
	const opened = new Set<string>();
	for (const r of narrowing.contentResults)
		if (r.file.folderId !== null && !flat.has(r.file.id))
			addDirChain(pathKeys, opened, r.file.folderId, r.file.relativePath);
	return {
		query: queryFreeText(query) || query,
		matchingIds: narrowing.matchingFileIds,
		pathKeys,
		flatResultsBelow: true,
		matchingDirs: narrowing.matchingDirs,
		folderIds: narrowing.foldersWithMatches
	};
}
