/**
 * The limits and the reading of files imported as cloud notes. The size is checked before a
 * byte is read, so a file too large never costs its reading.
 */

export const MAX_IMPORT_FILE_BYTES = 500 * 1024;
export const MAX_IMPORT_FILES = 500;
export const MAX_IMPORT_DEPTH = 10;

export const UNSUPPORTED_FILES = 'Only .md and .txt files are supported';

export const isImportFileName = (name: string) => /\.(md|txt)$/i.test(name);
export const isImportFileSizeOk = (bytes: number) => bytes <= MAX_IMPORT_FILE_BYTES;

export function importFileSizeError(bytes: number): string {
	if (isImportFileSizeOk(bytes)) return '';
	return `File too large (${(bytes / 1024).toFixed(1)} KB). Maximum: 500KB`;
}

export function formatFileSize(bytes: number): string {
	if (bytes < 1024) return `${bytes} B`;
	if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
	return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function importTitleFromName(name: string): string {
	const base = name.replace(/\.(md|txt)$/i, '');
	if (base && !base.startsWith('.')) return base;
	return base.replace(/^\.+/, '') || 'Untitled';
}

/** A file chosen or dropped for import; `path` is relative to what was chosen. */
export interface ImportEntry {
	name: string;
	path: string;
	file: { text(): Promise<string> };
	size: number;
	lastModified?: number | null;
}

export type ImportRead =
	{ ok: true; content: string; title: string } | { ok: false; error: string };

export async function readImportFile(entry: ImportEntry): Promise<ImportRead> {
	if (entry.size === 0) return { ok: false, error: 'Empty file' };
	const tooLarge = importFileSizeError(entry.size);
	if (tooLarge) return { ok: false, error: tooLarge };
	let content: string;
	try {
		content = await entry.file.text();
	} catch {
		return { ok: false, error: 'Failed to read file' };
	}
	if (!content.trim()) return { ok: false, error: 'Empty file' };
	return { ok: true, content, title: importTitleFromName(entry.name) };
}
