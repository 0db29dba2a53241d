/** The editor's URLs: the route of a tab's file and the search query that travels with it. */

export const EDIT_ROOT = '/edit';

export function editPath(fileId: string | null): string {
	return fileId === null ? EDIT_ROOT : `${EDIT_ROOT}/${encodeURIComponent(fileId)}`;
}

/** The file id named by an editor path, null for the empty tab, undefined for another page. */
export function fileIdOfPath(pathname: string): string | null | undefined {
	if (pathname === EDIT_ROOT || pathname === `${EDIT_ROOT}/`) return null;
	if (!pathname.startsWith(`${EDIT_ROOT}/`)) return undefined;
	try {
		return decodeURIComponent(pathname.slice(EDIT_ROOT.length + 1));
	} catch {
		return undefined;
	}
}

export function isEditorPath(pathname: string): boolean {
	return fileIdOfPath(pathname) !== undefined;
}

/** Carries only the "q" parameter of the current URL over to a file's route. */
export function carriedSearch(searchUrl: string | URL | undefined): string {
	if (searchUrl === undefined) return '';
	try {
		const q = new URL(searchUrl, 'app://x').searchParams.get('q');
		return q === null ? '' : `?q=${encodeURIComponent(q)}`;
	} catch {
		return '';
	}
}

/** Sets "q" and "jump" for a query, or removes both for a blank one. */
export function withSearchQuery(url: URL, query: string): URL {
	const next = new URL(url);
	if (query.trim() === '') {
		next.searchParams.delete('q');
		next.searchParams.delete('jump');
	} else {
		next.searchParams.set('q', query);
		next.searchParams.set('jump', 'true');
	}
	return next;
}

export function routeUrl(
	fileId: string | null,
	options: { search?: string; searchUrl?: string | URL; hash?: string }
): string {
	let search = options.search ?? carriedSearch(options.searchUrl);
	if (search !== '' && !search.startsWith('?')) search = `?${search}`;
	let hash = options.hash ?? '';
	if (hash !== '' && !hash.startsWith('#')) hash = `#${hash}`;
	return `${editPath(fileId)}${search}${hash}`;
}
