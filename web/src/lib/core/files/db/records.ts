/**
 * The records the page keeps about local files, and the small rules every reader of them shares.
 * Notes stay on disk; these records say where they are and what the page last knew of them.
 */

export type FileStatus = 'synced' | 'missing';

/** One file: a note or a read-only document, inside a tracked folder or standalone. */
export interface LocalFile {
	/** Random UUID, fixed for the record's life: the file's identity. */
	id: string;
	/** The tracked folder; null for a standalone file. */
	folderId: string | null;
	name: string;
	/** Path inside the folder with "/" separators; the file name for a standalone file. */
	relativePath: string;
	/** The file's path as last known on disk. */
	absolutePath?: string;
	/** The handle's path is known to be the file's canonical path. */
	canonicalAnchor?: boolean;
	/** Disk modification time last adopted (ms since the epoch); 0 when unknown. */
	lastModified: number;
	/** When the content last changed as far as the page knows. */
	contentModifiedAt?: number;
	/**
	 * The size in bytes and the inode number a scan last saw at the record's path: with
	 * lastModified they tell the file again after another program renamed or moved it.
	 */
	size?: number;
	inode?: string;
	/** When the record last matched the disk. */
	lastSynced: number;
	status: FileStatus;
	/** First time the record was seen missing; present only while missing. */
	missingSince?: number;
	lastOpenedAt?: number;
	manuallyOpenedAt?: number;
	editedInAppAt?: number;
	favoritedAt?: number;
	favoriteRank?: number;
	hiddenByGitignore?: boolean;
	acceptedGitMtime?: number;
	acceptedGitRepoRoot?: string;
	acceptedGitIndexVersion?: string;
	acceptedGitPath?: string;
}

/** A tracked folder. */
export interface LocalFolder {
	id: string;
	/** The folder's base name when it was added. */
	name: string;
	lastScanned: number;
	/** The root held a ".git" entry when the folder was added. */
	isGitRepo: boolean;
	/** The last full scan stopped at its directory budget. */
	scanTruncated?: boolean;
	scanDirsVisited?: number;
	/**
	 * The only root directories any scan of this folder enters. A home folder is tracked through
	 * its agent folders alone, in every later rescan and fingerprint too, so that a rescan never
	 * walks the whole home.
	 */
	rootDescendOnly?: string[];
}

/** A disk handle: on the desktop the path itself. */
export interface PathHandle {
	kind: 'path';
	path: string;
}

export type DiskHandle = PathHandle | { kind: string; [key: string]: unknown };

export interface FileHandleRecord {
	/** "file-" + file id or "folder-" + folder id. */
	id: string;
	handle: DiskHandle;
}

export interface FolderFavorite {
	/** "folder-favorite:" + random UUID. */
	id: string;
	kind: 'folder';
	folderId: string;
	/** A sub-folder of the tracked folder, "/"-separated, never empty. */
	relativePath: string;
	favoritedAt: number;
	favoriteRank: number;
	/** Set while the folder is gone. */
	missingSince?: number;
}

export type SnapshotSource =
	'autosave-overwrite' | 'external-adoption' | 'restore' | 'assets-rename' | 'link-repair';

export interface FileSnapshot {
	/** Assigned by the store. */
	id: number;
	fileId: string;
	content: string;
	/** Moves forward when later snapshots are merged into this one. */
	timestamp: number;
	/** When the first of the merged captures was taken. */
	createdAt: number;
	/** UTF-8 bytes of content. */
	size: number;
	source: SnapshotSource;
	coalescingStopped?: boolean;
}

/** A snapshot as callers hand it in: the store assigns id, createdAt and size. */
export interface NewSnapshot {
	fileId: string;
	content: string;
	timestamp: number;
	source: SnapshotSource;
}

/** The disk content the page last accepted for a file. */
export interface LastAcceptedContent {
	fileId: string;
	content: string;
	/** The disk mtime of that content. */
	mtime: number;
	/** Length of content in UTF-16 code units. */
	utf16Units: number;
}

export type LastAcceptedMetadata = Omit<LastAcceptedContent, 'content'>;

export const fileHandleKey = (fileId: string): string => `file-${fileId}`;
export const folderHandleKey = (folderId: string): string => `folder-${folderId}`;

export function pathHandle(path: string): PathHandle {
	return { kind: 'path', path };
}

/** contentModifiedAt, else lastModified, else 0. */
export function contentModifiedTime(file: Pick<LocalFile, 'contentModifiedAt' | 'lastModified'>) {
	const value = file.contentModifiedAt ?? file.lastModified;
	return Number.isFinite(value) ? value : 0;
}

/**
 * Recency order: the later of the content change and the last explicit open first, then the
 * smaller id, so that the order is total.
 */
export function compareRecency(a: LocalFile, b: LocalFile): number {
	const at = Math.max(contentModifiedTime(a), a.manuallyOpenedAt ?? 0);
	const bt = Math.max(contentModifiedTime(b), b.manuallyOpenedAt ?? 0);
	if (at !== bt) return bt - at;
	return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/** Only text with something besides white space is worth a snapshot. */
export function isSnapshotWorthy(content: string): boolean {
	return content.trim().length > 0;
}

/** UTF-8 bytes of a text, counted without encoding it (a lone surrogate counts as U+FFFD). */
export function utf8ByteLength(text: string): number {
	let bytes = 0;
	for (let i = 0; i < text.length; i++) {
		const unit = text.charCodeAt(i);
		if (unit < 0x80) bytes += 1;
		else if (unit < 0x800) bytes += 2;
		else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
			const next = text.charCodeAt(i + 1);
			if (next >= 0xdc00 && next <= 0xdfff) {
				bytes += 4;
				i += 1;
			} else bytes += 3;
		} else bytes += 3;
	}
	return bytes;
}
