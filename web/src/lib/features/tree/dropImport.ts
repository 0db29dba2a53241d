/**
 * What a drop of system files onto a folder of the sidebar does: refused with a toast, imported
 * at once (files) or held for the "Import Folder" confirmation (a folder). A held import keeps
 * the dropped files and their sizes, not their texts: the texts are read on "Import", so a
 * folder of hundreds of notes is not kept in memory while the question is open.
 */
import { DROP_FILE_LIMIT, type DroppedBlob, type DropReading } from './dropReader';

/** The largest file an import takes (500 KiB). */
export const MAX_IMPORT_BYTES = 512_000;

export interface DropTarget {
	folderId: string;
	relativeDir: string;
	label: string;
}

/** A dropped file the import would write, still unread. */
export interface HeldFile {
	path: string;
	file: DroppedBlob;
	size: number;
}

/** A folder import waiting for its confirmation. */
export interface PendingFolderImport {
	folderId: string;
	targetRelativeDirectory: string;
	targetLabel: string;
	folderName: string;
	validFiles: HeldFile[];
	invalidCount: number;
	skippedCount: number;
	untrackedCount: number;
	limitReached: boolean;
}

export interface ImportedFile {
	relativePath: string;
	content: string;
}

type ToastKind = 'error' | 'info';
export interface DropToast {
	message: string;
	kind: ToastKind;
}

/** What the page does with a drop. */
export type DropPlan =
	| { kind: 'refused'; toast: DropToast }
	| { kind: 'confirm'; pending: PendingFolderImport }
	| { kind: 'import'; target: DropTarget; files: ImportedFile[]; after: DropToast[] };

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);
const TRACKABLE = /\.md$/i;
const sizeFits = (size: number) => size > 0 && size <= MAX_IMPORT_BYTES;

export const unreadableDrop = (fileManager: string) =>
	`Couldn't read what was dropped — try dragging from ${fileManager} again`;
export const EMPTY_FOLDER_DROP = 'No .md or .txt files found in this folder';
export const UNSUPPORTED_DROP = 'Only .md and .txt files are supported';
export const TXT_NOT_IMPORTED =
	".txt files aren't imported into tracked folders yet (tracked folders index .md) — see #876";
export const NO_VALID_FILES = 'No valid files to import';
export const LIMIT_REACHED = `Scan stopped at ${DROP_FILE_LIMIT} files. Drop fewer files at once to import the rest.`;

export const txtSkipped = (n: number) =>
	`${n} .txt ${plural(n, 'file', 'files')} skipped — not imported into tracked folders yet (see #876)`;
export const filesSkipped = (n: number) => `${n} ${plural(n, 'file', 'files')} skipped`;

/** A read text worth importing: not empty, not blank, not too large. */
async function readValid(file: DroppedBlob): Promise<string | null> {
	if (!sizeFits(file.size)) return null;
	try {
		const text = await file.text();
		return text.trim() === '' || new Blob([text]).size > MAX_IMPORT_BYTES ? null : text;
	} catch {
		return null;
	}
}

/** Reads held files; those that became empty, blank, too large or unreadable are counted. */
export async function readHeldFiles(
	held: readonly HeldFile[]
): Promise<{ files: ImportedFile[]; invalidCount: number }> {
	const files: ImportedFile[] = [];
	let invalidCount = 0;
	for (const entry of held) {
		const content = await readValid(entry.file);
		if (content === null) invalidCount++;
		else files.push({ relativePath: entry.path, content });
	}
	return { files, invalidCount };
}

/** Decides what a read drop does on a target; reads the texts only of a drop of files. */
export async function planDrop(
	reading: DropReading,
	target: DropTarget,
	fileManager: string
): Promise<DropPlan> {
	const refused = (message: string): DropPlan => ({
		kind: 'refused',
		toast: { message, kind: 'error' }
	});
	if (reading.files.length === 0) {
		if (reading.unreadable) return refused(unreadableDrop(fileManager));
		return refused(reading.directoryDrop ? EMPTY_FOLDER_DROP : UNSUPPORTED_DROP);
	}
	const trackable = reading.files.filter((f) => TRACKABLE.test(f.name));
	const untrackedCount = reading.files.length - trackable.length;

	if (reading.directoryDrop) {
		const validFiles = trackable
			.filter((f) => sizeFits(f.size))
			.map((f) => ({ path: f.path, file: f.file, size: f.size }));
		const invalidCount = trackable.length - validFiles.length;
		if (validFiles.length === 0) return refused(noValidMessage(untrackedCount, invalidCount));
		return {
			kind: 'confirm',
			pending: {
				folderId: target.folderId,
				targetRelativeDirectory: target.relativeDir,
				targetLabel: target.label,
				folderName: reading.folderName ?? '',
				validFiles,
				invalidCount,
				skippedCount: reading.skippedCount,
				untrackedCount,
				limitReached: reading.limitReached
			}
		};
	}

	const read = await readHeldFiles(
		trackable.map((f) => ({ path: f.path, file: f.file, size: f.size }))
	);
	if (read.files.length === 0) return refused(noValidMessage(untrackedCount, read.invalidCount));
	const after: DropToast[] = [];
	if (untrackedCount > 0) after.push({ message: txtSkipped(untrackedCount), kind: 'error' });
	if (read.invalidCount > 0)
		after.push({ message: filesSkipped(read.invalidCount), kind: 'error' });
	if (reading.limitReached) after.push({ message: LIMIT_REACHED, kind: 'info' });
	return { kind: 'import', target, files: read.files, after };
}

function noValidMessage(untrackedCount: number, invalidCount: number): string {
	return untrackedCount > 0 && invalidCount === 0 ? TXT_NOT_IMPORTED : NO_VALID_FILES;
}

/** The confirmation's message: its sentences joined by single spaces. */
export function folderImportMessage(pending: PendingFolderImport): string {
	const n = pending.validFiles.length;
	const sentences = [
		`Import ${n} ${plural(n, 'file', 'files')} from "${pending.folderName}" into "${pending.targetLabel}"?`
	];
	if (pending.invalidCount > 0)
		sentences.push(
			`${pending.invalidCount} ${plural(pending.invalidCount, 'file', 'files')} will be skipped (too large or empty).`
		);
	if (pending.untrackedCount > 0)
		sentences.push(
			`${pending.untrackedCount} .txt ${plural(pending.untrackedCount, 'file', 'files')} will be skipped — not imported into tracked folders yet (see #876).`
		);
	if (pending.skippedCount > 0)
		sentences.push(
			`${pending.skippedCount} ${plural(pending.skippedCount, 'entry', 'entries')} in the folder were not a supported file and were not counted above.`
		);
	if (pending.limitReached)
		sentences.push(
			`Only the first ${DROP_FILE_LIMIT} files (the maximum per import) will be copied.`
		);
	return sentences.join(' ');
}

/** What importing needs of the store and the page. */
export interface DropImportDeps {
	importDroppedFiles(
		folderId: string,
		targetDirectory: string,
		files: ImportedFile[]
	): Promise<number>;
	toast(message: string, kind: ToastKind): void;
}

/** Runs a planned import of files, then its toasts in order. */
export async function runPlannedImport(
	plan: Extract<DropPlan, { kind: 'import' }>,
	deps: DropImportDeps
): Promise<number> {
	const created = await deps.importDroppedFiles(
		plan.target.folderId,
		plan.target.relativeDir,
		plan.files
	);
	for (const toast of plan.after) deps.toast(toast.message, toast.kind);
	return created;
}

/** "Import" on the confirmation: reads the held texts now and imports the valid ones. */
export async function confirmFolderImport(
	pending: PendingFolderImport,
	deps: DropImportDeps
): Promise<number> {
	const read = await readHeldFiles(pending.validFiles);
	const created =
		read.files.length > 0
			? await deps.importDroppedFiles(pending.folderId, pending.targetRelativeDirectory, read.files)
			: 0;
	if (read.invalidCount > 0) deps.toast(filesSkipped(read.invalidCount), 'error');
	return created;
}
