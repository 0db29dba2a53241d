/**
 * Where a local note lives, as the header's breadcrumbs: a tracked folder's name and the note's
 * parent directories inside it, or, for a file opened on its own, its parent directories below
 * the home directory (else below the root). At most two directories follow the first crumb; a
 * cut shows as "…".
 */

export interface Breadcrumb {
	label: string;
	/**
	 * Tracked notes: the directory's path inside its folder ("" for the folder itself); the
	 * sidebar's tree opens to it. Null for the "…" crumb and for a standalone file's crumbs.
	 */
	treePath: string | null;
}

export const ELLIPSIS = '…';
const KEPT_AFTER_FIRST = 2;

function cut(first: Breadcrumb, rest: Breadcrumb[]): Breadcrumb[] {
	if (rest.length <= KEPT_AFTER_FIRST) return [first, ...rest];
	return [first, { label: ELLIPSIS, treePath: null }, ...rest.slice(-KEPT_AFTER_FIRST)];
}

function parts(path: string): string[] {
	return path.split(/[/\\]+/).filter((part) => part.trim() !== '');
}

/** A note inside a tracked folder, its path relative to the folder with "/" separators. */
export function trackedBreadcrumbs(folderName: string, relativePath: string): Breadcrumb[] {
	const dirs = parts(relativePath).slice(0, -1);
	const crumbs = dirs.map((label, i) => ({ label, treePath: dirs.slice(0, i + 1).join('/') }));
	if (folderName.trim() === '') return crumbs.length === 0 ? [] : cut(crumbs[0]!, crumbs.slice(1));
	return cut({ label: folderName, treePath: '' }, crumbs);
}

/** A file opened on its own: the directories between the home directory (or the root) and it. */
export function standaloneBreadcrumbs(absolutePath: string, homeDir: string | null): Breadcrumb[] {
	const dirs = parts(absolutePath).slice(0, -1);
	const home = homeDir ? parts(homeDir) : [];
	const belowHome = home.length > 0 && home.every((part, i) => dirs[i] === part);
	// A drive or volume root ("C:") is no place worth naming either.
	const start = belowHome ? home.length : /^[A-Za-z]:$/.test(dirs[0] ?? '') ? 1 : 0;
	const crumbs = dirs.slice(start).map((label) => ({ label, treePath: null }));
	return crumbs.length === 0 ? [] : cut(crumbs[0]!, crumbs.slice(1));
}
