/** The limits of importing text files into a folder, and the texts that go with them. */

export const MAX_IMPORT_FILES = 500;
export const MAX_IMPORT_FILE_BYTES = 512000;

export function isImportableName(name: string): boolean {
	const lower = name.toLowerCase();
	return lower.endsWith('.md') || lower.endsWith('.txt');
}

/** Null when the size is within the limit, else the refusal. */
export function checkImportSize(size: number): string | null {
	if (size <= MAX_IMPORT_FILE_BYTES) return null;
	return `File too large (${(size / 1024).toFixed(1)} KB). Maximum: 500KB`;
}

/** The note title of an imported file: its name less ".md" or ".txt", never empty. */
export function importTitle(fileName: string): string {
	let title = fileName.replace(/\.(md|txt)$/i, '');
	if (title === '' || title.startsWith('.')) title = title.replace(/^\.+/, '');
	return title === '' ? 'Untitled' : title;
}

export type ImportValidation =
	{ ok: true; content: string; title: string } | { ok: false; error: string };

/** What an import dialog needs to know of one picked file before it is written. */
export async function validateImportFile(file: {
	name: string;
	size: number;
	text(): Promise<string>;
}): Promise<ImportValidation> {
	if (file.size === 0) return { ok: false, error: 'Empty file' };
	const tooLarge = checkImportSize(file.size);
	if (tooLarge) return { ok: false, error: tooLarge };
	let content: string;
	try {
		content = await file.text();
	} catch {
		return { ok: false, error: 'Failed to read file' };
	}
	if (content.trim() === '') return { ok: false, error: 'Empty file' };
	return { ok: true, content, title: importTitle(file.name) };
}
