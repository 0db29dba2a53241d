/** The Recent list: its order and the location text of each row. */
import { compareRecency, type LocalFile } from '$lib/core/files/db';
import { locationLabel } from '$lib/core/files/backend/paths';
import { nameMatches } from '$lib/core/search/nameMatch';

/**
 * Newest first by the later of the modification and the last open by hand (a note the program
 * opened by itself, as when a folder is added, keeps its place).
 */
export function recentOrder(files: readonly LocalFile[]): LocalFile[] {
	return [...files].sort(compareRecency);
}

/** "<folder> › <directory>" inside a tracked folder, else the parent directories below home. */
export function fileLocation(file: LocalFile, folderName: string | null): string {
	if (file.folderId !== null) {
		const dir = file.relativePath.split('/').slice(0, -1).join(' › ');
		if (folderName === null) return dir;
		return dir === '' ? folderName : `${folderName} › ${dir}`;
	}
	return locationLabel(file.absolutePath ?? '') || '~';
}

/** The list's own filter while search results are not shown. */
export function filterRecent(
	files: readonly LocalFile[],
	query: string,
	hasFilters: boolean
): LocalFile[] {
	const trimmed = query.trim();
	if (trimmed === '') return [...files];
	if (hasFilters) return [];
	const oneCharacter = [...trimmed].length === 1;
	return files.filter((f) => {
		if (oneCharacter) return nameMatches(f.name, trimmed);
		const crumbs = locationLabel(f.absolutePath ?? '')
			.split(' › ')
			.join(' ');
		return nameMatches(`${f.name} ${f.relativePath} ${crumbs}`, trimmed);
	});
}
