/** The texts of a tracked folder's header row. */
import { baseName, parentDirectory } from '$lib/core/files/backend/paths';

export const FOLDER_NOT_FOUND = 'Folder not found on disk';

/** "1 file", "2 files", ... */
export function fileCountText(count: number): string {
	return `${count} ${count === 1 ? 'file' : 'files'}`;
}

export function tooLargeText(dirsVisited: number | undefined): string {
	return `Too large to track fully (${(dirsVisited ?? 0).toLocaleString('en-US')} directories scanned)`;
}

/** "Scanning… 1,234 folders checked" while walking, "Indexing content…" after. */
export function scanStatusText(phase: 'scanning' | 'indexing', dirsVisited: number): string {
	return phase === 'scanning'
		? `Scanning… ${dirsVisited.toLocaleString('en-US')} folders checked`
		: 'Indexing content…';
}

/**
 * Where a folder lives, below the user's home: the containing directory's name as the label and
 * the containing path joined with " › " as its tooltip; none for a folder at a drive's root.
 */
export function folderLocation(rootPath: string | null): { label: string; tooltip: string } | null {
	if (!rootPath) return null;
	const parent = parentDirectory(rootPath);
	if (parent === null) return null;
	let segments = parent.split(/[/\\]/).filter((s) => s !== '');
	const [first, second] = segments;
	if (segments.length >= 2 && (first === 'Users' || first === 'home')) segments = segments.slice(2);
	else if (
		segments.length >= 3 &&
		/^[A-Za-z]:$/.test(first ?? '') &&
		second?.toLowerCase() === 'users'
	)
		segments = segments.slice(3);
	if (segments.length === 0 || (segments.length === 1 && /^[A-Za-z]:$/.test(segments[0] ?? '')))
		return null;
	return { label: baseName(parent), tooltip: segments.join(' › ') };
}
