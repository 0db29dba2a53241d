/**
 * Reads what the system's file manager dropped: the Markdown and text files of the drop, with
 * the files of dropped folders read level by level through the file-system entries the web view
 * offers. Only the entry-like shape below is used, so tests hand in entries of their own.
 */
import { splitSegments } from '$lib/core/files/backend/paths';
import { isInIgnoredDir } from '$lib/core/files/scanConfig';
import { filePathError } from '$lib/core/files/nameRules';

/** At most this many files are taken from one drop. */
export const DROP_FILE_LIMIT = 500;
/** Directories this many levels below a dropped one are not read. */
export const DROP_MAX_DEPTH = 10;

/** The part of a dropped `File` the import reads. */
export interface DroppedBlob {
	readonly size: number;
	readonly lastModified: number;
	text(): Promise<string>;
}

export interface DropFileEntry {
	readonly isFile: true;
	readonly isDirectory: false;
	readonly name: string;
	file(success: (file: DroppedBlob) => void, failure?: (error: unknown) => void): void;
}

export interface DropDirectoryReader {
	readEntries(success: (entries: DropEntry[]) => void, failure?: (error: unknown) => void): void;
}

export interface DropDirectoryEntry {
	readonly isFile: false;
	readonly isDirectory: true;
	readonly name: string;
	createReader(): DropDirectoryReader;
}

export type DropEntry = DropFileEntry | DropDirectoryEntry;

/** A dropped item: `DataTransferItem` has this shape. */
export interface DropItem {
	readonly kind: string;
	webkitGetAsEntry?(): unknown;
}

/** A file taken from the drop; `path` is relative to the drop, with "/" separators. */
export interface DroppedEntry {
	name: string;
	path: string;
	file: DroppedBlob;
	size: number;
	lastModified: number;
}

export interface DropReading {
	files: DroppedEntry[];
	/** Entries left out: unsupported names, refused paths and ignored directories. */
	skippedCount: number;
	limitReached: boolean;
	directoryDrop: boolean;
	/** The first dropped directory's name. */
	folderName: string | null;
	/** A dropped file offered no entry to read it through. */
	unreadable: boolean;
}

/** The entries of a drop. Taken while the drop event runs: the items are gone after it. */
export function takeDropEntries(items: ArrayLike<DropItem>): {
	entries: DropEntry[];
	unreadable: boolean;
} {
	const entries: DropEntry[] = [];
	let unreadable = false;
	for (const item of Array.from(items)) {
		if (item.kind !== 'file') continue;
		const entry = item.webkitGetAsEntry?.() as DropEntry | null | undefined;
		if (entry && (entry.isFile || entry.isDirectory)) entries.push(entry);
		else unreadable = true;
	}
	return { entries, unreadable };
}

const SUPPORTED = /\.(md|txt)$/i;

/** Whether a dropped path may be written below a folder: the dialogs' path rules and the disk's. */
function acceptablePath(path: string): boolean {
	if (filePathError(path) !== null) return false;
	const segments = splitSegments(path);
	return segments !== null && segments.join('/') === path;
}

const fileOf = (entry: DropFileEntry) =>
	new Promise<DroppedBlob | null>((resolve) => {
		try {
			entry.file(resolve, () => resolve(null));
		} catch {
			resolve(null);
		}
	});

const chunkOf = (reader: DropDirectoryReader) =>
	new Promise<DropEntry[] | null>((resolve) => {
		try {
			reader.readEntries(resolve, () => resolve(null));
		} catch {
			resolve(null);
		}
	});

/** Reads the taken entries: files by name, folders level by level, up to the limits. */
export async function readDropEntries(taken: {
	entries: readonly DropEntry[];
	unreadable: boolean;
}): Promise<DropReading> {
	const reading: DropReading = {
		files: [],
		skippedCount: 0,
		limitReached: false,
		directoryDrop: false,
		folderName: null,
		unreadable: taken.unreadable
	};
	const stopped = () => reading.limitReached;

	async function takeFile(entry: DropFileEntry, path: string): Promise<void> {
		if (!SUPPORTED.test(entry.name) || !acceptablePath(path)) {
			reading.skippedCount++;
			return;
		}
		if (reading.files.length >= DROP_FILE_LIMIT) {
			reading.limitReached = true;
			return;
		}
		const file = await fileOf(entry);
		if (file)
			reading.files.push({
				name: entry.name,
				path,
				file,
				size: file.size,
				lastModified: file.lastModified
			});
	}

	// `dir` is the path below the dropped directory ("" for itself); `depth` its level.
	async function readDirectory(
		entry: DropDirectoryEntry,
		root: string,
		dir: string,
		depth: number
	): Promise<void> {
		const reader = entry.createReader();
		for (;;) {
			const chunk = await chunkOf(reader);
			if (chunk === null || chunk.length === 0) return;
			for (const child of chunk) {
				if (stopped()) return;
				const path = dir === '' ? child.name : `${dir}/${child.name}`;
				if (child.isFile) await takeFile(child, path);
				else if (child.isDirectory) {
					if (isInIgnoredDir(`${root}/${path}`, true)) reading.skippedCount++;
					else if (depth + 1 < DROP_MAX_DEPTH) await readDirectory(child, root, path, depth + 1);
				}
			}
		}
	}

	for (const entry of taken.entries) {
		if (stopped()) break;
		if (entry.isFile) {
			await takeFile(entry, entry.name);
			continue;
		}
		reading.directoryDrop = true;
		reading.folderName ??= entry.name;
		if (isInIgnoredDir(entry.name, true)) reading.skippedCount++;
		else await readDirectory(entry, entry.name, '', 0);
	}
	reading.files.sort((a, b) => {
		const aNested = a.path.includes('/');
		const bNested = b.path.includes('/');
		if (aNested !== bNested) return aNested ? 1 : -1;
		return a.path.localeCompare(b.path);
	});
	return reading;
}
