/**
 * The sidebar's three views of the cloud notes, as stored under "sidebar-view-mode". Older
 * pages stored "shared" for the folder tree and "local" for the recent list.
 */
/** The Folders view's search text, kept while that view is active so that a restart finds it. */
export const FOLDER_SEARCH_QUERY_KEY = 'folder-search-query';

export type SidebarView = 'recent' | 'team' | 'folders';

export const SIDEBAR_VIEWS: readonly SidebarView[] = ['recent', 'team', 'folders'];

/** The view a stored value names, and whether the stored text must be rewritten to it. */
export function readSidebarView(stored: string | null): { view: SidebarView; rewrite: boolean } {
	if (stored === 'shared') return { view: 'folders', rewrite: true };
	if (stored === 'local') return { view: 'recent', rewrite: true };
	if (stored !== null && (SIDEBAR_VIEWS as readonly string[]).includes(stored)) {
		return { view: stored as SidebarView, rewrite: false };
	}
	return { view: 'recent', rewrite: false };
}
