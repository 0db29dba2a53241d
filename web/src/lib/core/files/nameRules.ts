/**
 * The rules of the sidebar's dialogs: what a file path, a file name and a folder name may be,
 * how the "New File" dialog joins its parts, and which exclusion rules are refused. Each check
 * answers the first failure's message, or null.
 */

import { hasEscapedBytes } from './nameBytes';

const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const INVALID = /[<>:"|?*]/;

/** One path component (already trimmed). */
export function nameError(name: string): string | null {
	if (name === '') return 'Path contains empty segment';
	if (name === '.' || name === '..') return 'Path traversal is not allowed';
	if (name.includes('\0')) return 'Invalid characters in file name';
	if (INVALID.test(name)) return `Invalid characters in "${name}"`;
	// The native side reads these code points as raw bytes: a typed one would make a name that
	// is not UTF-8.
	if (hasEscapedBytes(name)) return 'Name is not valid UTF-8 text';
	const dot = name.lastIndexOf('.');
	const stem = dot === -1 ? name : name.slice(0, dot);
	if (RESERVED.test(stem)) return `"${name}" is a reserved name`;
	return null;
}

/** A path typed in the "New File" dialog (relative to the chosen directory). */
export function filePathError(path: string): string | null {
	if (path.trim() === '') return 'File name is required';
	const trimmed = path.trim();
	if (/^[/\\]/.test(trimmed) || /^[A-Za-z]:[/\\]/.test(trimmed))
		return 'Absolute paths are not allowed';
	// Runs of separators count as one, as the joined path keeps them (docs//notes is docs/notes).
	const parts = trimmed.split(/[/\\]+/);
	if (parts[parts.length - 1] === '') parts.pop();
	if (parts.every((p) => p.trim() === '')) return 'File name is required';
	for (const part of parts) {
		const error = nameError(part.trim());
		if (error) return error;
	}
	return null;
}

/** A single folder or file name (no separators allowed). */
export function folderNameError(name: string): string | null {
	const trimmed = name.trim();
	if (trimmed === '') return 'File name is required';
	if (/[/\\]/.test(trimmed)) return 'File name cannot contain a path';
	return nameError(trimmed);
}

/** The folder dialog speaks of folder names. */
export function asFolderMessage(message: string | null): string | null {
	return message?.startsWith('File name')
		? `Folder name${message.slice('File name'.length)}`
		: message;
}

function ensureMd(name: string): string {
	return /\.md$/i.test(name) ? name : `${name}.md`;
}

/** Joins the chosen directory, an optional new folder and the typed path into one ".md" path. */
export function joinNewFilePath(dir: string, newFolder: string | null, typed: string): string {
	const parts = [dir, newFolder ?? '', typed]
		.flatMap((p) => p.split(/[/\\]+/))
		.map((p) => p.trim())
		.filter((p) => p !== '');
	return ensureMd(parts.join('/'));
}

export interface NewFileInput {
	dir: string;
	newFolder: string | null;
	name: string;
}

/** Checks a "New File" request; the failure names its field. */
export function newFileErrors(input: NewFileInput): { folder?: string; name?: string } | null {
	if (input.newFolder !== null) {
		const error = folderNameError(input.newFolder);
		if (error) return { folder: error };
	}
	const error = filePathError(input.name);
	if (error) return { name: error };
	const joined = filePathError(joinNewFilePath(input.dir, input.newFolder, input.name));
	return joined ? { name: joined } : null;
}

/** The name a rename gives: trimmed, with ".md" unless it already ends in it. */
export function renamedFileName(typed: string): string {
	return ensureMd(typed.trim());
}

/** Selects up to the last dot, or the whole name when it has no dot after its first character. */
export function renameSelection(name: string): { start: number; end: number } {
	const dot = name.lastIndexOf('.');
	return { start: 0, end: dot > 0 ? dot : name.length };
}

export const WILDCARD_ONLY_RULE =
	'Include a literal character in the rule; wildcard-only rules would exclude everything.';

/** A normalised rule made only of "/", "*" and "?" would exclude everything. */
export function isWildcardOnlyRule(normalized: string): boolean {
	return !/[^/*?]/.test(normalized);
}

/** What "New File" answers: where the file goes, relative to its folder (none: standalone). */
export interface NewFileResult {
	folderId: string | null;
	relativePath: string;
}
