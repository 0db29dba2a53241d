/** The records the file-system backend answers with. */
import type { LocalFile } from '../db';

export type OutcomeReason =
	| 'error'
	| 'unsupported'
	| 'invalid-name'
	| 'invalid-path'
	| 'exists'
	| 'already-tracked'
	| 'missing'
	| 'record-desync'
	| 'escapes-root'
	| 'descendant'
	| 'root'
	| 'cancelled'
	| 'no-path'
	| 'invalid-extension'
	| 'unreadable';

export type Outcome<T extends object = object> =
	({ ok: true } & T) | { ok: false; reason: OutcomeReason };

/** One batch of outside changes of a watched folder. */
export interface FolderChange {
	folderId: string;
	kind: 'create' | 'modify' | 'remove' | 'other' | 'rescan';
	paths: string[];
	assetPaths: string[];
	directoryPaths: string[];
	contentParentPaths: string[];
}

export interface ScanProgress {
	scanId: string;
	dirsVisited: number;
	filesFound: number;
}

/** A file the folder scan found. */
export interface ScannedFile {
	name: string;
	/** Folder-relative, "/"-joined. */
	path: string;
	lastModified: number;
	absPath: string;
	/** Bytes on disk; absent where the listing did not say. */
	size?: number;
	/** The inode number in decimal; absent where the listing did not say. */
	inode?: string;
}

export interface FolderScan {
	files: ScannedFile[];
	dirs: string[];
	directoryPaths: string[];
	dirsVisited: number;
	truncated: boolean;
	unreadableDirs: number;
	fingerprint?: string;
	gitignoreContent?: string;
}

/** A text read from disk. */
export interface TextRead {
	content: string;
	mtime_ms: number;
	stable: boolean;
	hash: string;
	lossy: boolean;
}

export interface LocalSearchHit {
	id: string;
	snippet: string;
	/** Left out by the scan when it has nothing to say on them. */
	contentPhraseMatch?: boolean;
	contentMatchedTerms?: number;
	contentMatchRanges?: [number, number][];
}

export interface LocalSearchHead {
	id: string;
	content: string;
	lastModified: number;
	stable: boolean;
	truncated: boolean;
	utf16Units: number;
}

/** What `pickFolder` answers for a folder added or found again. */
export interface PickedFolder {
	folder: import('../db').LocalFolder;
	files: LocalFile[];
	dirs?: string[];
	directoriesComplete?: boolean;
}

export type FolderConflict =
	| { kind: 'inside-watched'; folderName: string }
	| { kind: 'contains-watched'; folderName: string; count: number };

/**
 * The disk's own refusal of a note, worth showing to the user as it stands (a note over the
 * size limit for notes names the limit and its size); null for any other failure.
 */
export function readRefusalMessage(error: unknown): string | null {
	return typeof error === 'string' && error.startsWith('read rejected:') ? error : null;
}
