/** What a flat search result row shows, derived from the result and the tracked folders. */
import type { LocalFolder } from '$lib/core/files/db';
import { queryFreeText } from '$lib/core/search/query';
import type { FileSearchResult } from './ranking';

export const RESULT_PAGE_SIZE = 60;

/** "Folder › dir/inside" for a tracked file; the parent directories for an outside one. */
export function resultLocation(result: FileSearchResult, folders: readonly LocalFolder[]): string {
	const { file } = result;
	if (file.folderId === null) {
		const path = (file.absolutePath ?? file.relativePath).replace(/\\/g, '/');
		return path.slice(0, Math.max(0, path.lastIndexOf('/')));
	}
	const folder = folders.find((f) => f.id === file.folderId)?.name ?? '';
	const slash = file.relativePath.lastIndexOf('/');
	return slash > 0 ? `${folder} › ${file.relativePath.slice(0, slash)}` : folder;
}

export function groupTitle(heading: 'names' | 'content', filtered: boolean): string {
	if (heading === 'names') return 'Matches in names';
	return filtered ? 'Files matching filters' : 'Matches in content';
}

/** Whether the content group waits for a longer query instead of listing results. */
export function contentNeedsLongerQuery(query: string): boolean {
	const length = [...queryFreeText(query)].length;
	return length === 1 || length === 2;
}
