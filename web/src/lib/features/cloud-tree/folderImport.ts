/** A scanned file of a folder import, and the toasts the import ends with. */

export interface ScannedEntry {
	name: string;
	path: string;
	size: number;
	lastModified: number | null;
	sizeOk: boolean;
	content: string | null;
	title: string;
	error: string | null;
}

const s = (n: number) => (n === 1 ? '' : 's');

export function folderImportLines(result: {
	successCount: number;
	duplicateCount: number;
	failCount: number;
	foldersCreated: number;
}): string[] {
	const lines: string[] = [];
	const created =
		result.foldersCreated > 0
			? ` (${result.foldersCreated} folder${s(result.foldersCreated)} created)`
			: '';
	lines.push(`${result.successCount} note${s(result.successCount)} imported${created}`);
	if (result.duplicateCount > 0)
		lines.push(`${result.duplicateCount} note${s(result.duplicateCount)} skipped (already exist)`);
	if (result.failCount > 0)
		lines.push(`${result.failCount} file${s(result.failCount)} failed to import`);
	return lines;
}
