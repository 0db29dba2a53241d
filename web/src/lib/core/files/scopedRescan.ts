/**
 * A rescan of only the directories a watch event touched. It lists at most 32 directories and
 * gives up, naming why, whenever it cannot be sure; the caller then runs a full rescan. It never
 * marks a record missing on partial knowledge.
 */
import type { LocalFile } from './db';
import { db, folderAnchor, ownWrites } from './backend/context';
import {
	fsCanonicalFilesPresent,
	fsCanonicalize,
	fsDirExists,
	fsFileExists,
	fsReadDir,
	fsReadTextFile
} from './backend/native';
import { joinPath, normalizeWindowsPath, pathKey } from './backend/paths';
import type { FolderScan, ScannedFile } from './backend/types';
import type { EmptyDirsSource } from './emptyDirStore';
import { withDiskIdentity } from './folderScan';
import { reconcile, type ReadContent, type RescanResult } from './rescan';
import {
	isDirectoryEffectivelyEmpty,
	isExcludedPath,
	isInIgnoredDir,
	isOutsideRootDescent,
	isTrackableName
} from './scanConfig';

export const SCOPED_SCAN_DIR_CAP = 32;
const MOVE_SOURCE_CAP = 1000;

export type ScopedFallback =
	| 'anchor'
	| 'outside'
	| 'subtree'
	| 'cap'
	| 'unreadable'
	| 'symlink'
	| 'parent-channel'
	| 'identity'
	| 'unstable'
	| 'gone';

class GiveUp extends Error {
	constructor(readonly reason: ScopedFallback) {
		super(reason);
	}
}

const parentOf = (relative: string) =>
	relative.includes('/') ? relative.slice(0, relative.lastIndexOf('/')) : '';

/**
 * Sorts listed paths in the full scan's order: by depth, then per segment in UTF-8 byte order
 * (which is code point order), shorter segments first on a common prefix.
 */
function sortListed(files: ScannedFile[]): void {
	const keys = new Map(files.map((f) => [f, f.path.split('/').map((s) => Array.from(s))]));
	const compareSegments = (x: string[], y: string[]) => {
		for (let j = 0; j < Math.min(x.length, y.length); j++) {
			const a = (x[j] as string).codePointAt(0) as number;
			const b = (y[j] as string).codePointAt(0) as number;
			if (a !== b) return a - b;
		}
		return x.length - y.length;
	};
	files.sort((fa, fb) => {
		const sa = keys.get(fa) as string[][];
		const sb = keys.get(fb) as string[][];
		if (sa.length !== sb.length) return sa.length - sb.length;
		for (let i = 0; i < sa.length; i++) {
			const c = compareSegments(sa[i] as string[], sb[i] as string[]);
			if (c !== 0) return c;
		}
		return 0;
	});
}

/**
 * A scoped rescan; null after `onFallback(reason)` when a full rescan must do it. `emptyDirs`:
 * the folder's known empty directories, read when the scope is listed.
 */
export async function rescanChangedPaths(
	folderId: string,
	paths: string[],
	contentParentPaths: string[],
	excludedPaths: string[],
	onFallback: (reason: ScopedFallback) => void,
	emptyDirs: Pick<EmptyDirsSource, 'get'> = { get: () => [] }
): Promise<RescanResult | null> {
	const anchor = await folderAnchor(folderId);
	if (!anchor) {
		onFallback('anchor');
		return null;
	}
	const base = pathKey(anchor).replace(/\/+$/, '');
	const rootDescendOnly = (await db.getFolder(folderId))?.rootDescendOnly ?? null;
	try {
		let listing: Listing | null = null;
		const result = await reconcile(folderId, anchor, excludedPaths, {}, async (records) => {
			const listed = await listScope(
				records,
				base,
				paths,
				contentParentPaths,
				excludedPaths,
				emptyDirs.get(folderId),
				rootDescendOnly
			);
			listing = listed;
			return {
				scan: listed.scan,
				full: false,
				ownReads: listed.ownReads,
				inScope: (record) => listed.listed.has(parentOf(record.relativePath))
			};
		});
		const changes = (listing as Listing | null)?.directoryChanges;
		if (changes && (changes.added.length || changes.removed.length))
			result.directoryChanges = changes;
		return result;
	} catch (error) {
		if (error instanceof GiveUp) {
			onFallback(error.reason);
			return null;
		}
		throw error;
	}
}

interface Listing {
	scan: FolderScan;
	listed: Set<string>;
	ownReads: Map<string, ReadContent>;
	directoryChanges: { added: string[]; removed: string[] };
}

async function listScope(
	records: LocalFile[],
	base: string,
	paths: string[],
	contentParentPaths: string[],
	excludedPaths: string[],
	knownEmptyDirs: readonly string[],
	rootDescendOnly: readonly string[] | null
): Promise<Listing> {
	const emptyDirs = new Set(knownEmptyDirs);
	// The full scan's rules: a change where the scan never goes pulls nothing in.
	const trackable = (relative: string, isDir = false) =>
		!isInIgnoredDir(relative, true) &&
		!isExcludedPath(relative, excludedPaths) &&
		!isOutsideRootDescent(relative, isDir, rootDescendOnly);
	const knownDirs = new Set<string>();
	// Most records share their directory with others: stop climbing at a directory already known.
	const knowUp = (dir: string) => {
		for (let d = dir; !knownDirs.has(d); d = parentOf(d)) {
			knownDirs.add(d);
			if (d === '') return;
		}
	};
	for (const r of records) knowUp(parentOf(r.relativePath));
	for (const dir of emptyDirs) knowUp(dir);

	const relativeOf = (path: string): string => {
		const key = pathKey(normalizeWindowsPath(path)).replace(/\/+$/, '');
		if (key === base) throw new GiveUp('subtree');
		if (!key.startsWith(`${base}/`) || key.split('/').includes('..')) throw new GiveUp('outside');
		return key.slice(base.length + 1);
	};

	const toList: string[] = [];
	const walked = new Set<string>();
	const changed = new Set<string>();
	const addToList = (dir: string) => {
		if (toList.includes(dir)) return;
		if (toList.length >= SCOPED_SCAN_DIR_CAP) throw new GiveUp('cap');
		toList.push(dir);
	};

	for (const path of paths) {
		const relative = relativeOf(path);
		const knownDir = knownDirs.has(relative);
		if (!trackable(relative, knownDir)) continue;
		if (knownDir) {
			if (toList.length >= SCOPED_SCAN_DIR_CAP && !toList.includes(relative))
				throw new GiveUp('cap');
			let exists: boolean;
			try {
				exists = await fsDirExists(joinPath(base, relative));
			} catch {
				throw new GiveUp('unreadable');
			}
			if (!exists) throw new GiveUp('subtree');
			addToList(relative);
			walked.add(relative);
		} else {
			changed.add(relative);
			addToList(parentOf(relative));
		}
	}
	const contentParents = new Set<string>();
	for (const path of contentParentPaths) {
		const relative =
			pathKey(normalizeWindowsPath(path)).replace(/\/+$/, '') === base ? '' : relativeOf(path);
		if (relative !== '' && !trackable(relative, true)) continue;
		contentParents.add(relative);
		addToList(relative);
	}
	const byRelative = new Map(records.map((r) => [r.relativePath, r]));
	for (const key of ownWrites.recentPathsUnder(base)) {
		const relative = key.slice(base.length + 1);
		const record = byRelative.get(relative);
		if (record && record.status !== 'missing') addToList(parentOf(relative));
	}

	// Breadth-first listing.
	const listed = new Set<string>();
	const files: ScannedFile[] = [];
	const directoryChanges = { added: [] as string[], removed: [] as string[] };
	const queue = [...toList];
	const names = new Map<string, Set<string>>();
	while (queue.length) {
		const dir = queue.shift() as string;
		if (listed.has(dir)) continue;
		if (listed.size >= SCOPED_SCAN_DIR_CAP) throw new GiveUp('cap');
		const absolute = dir === '' ? base : joinPath(base, dir);
		let canonical: unknown;
		try {
			canonical = await fsCanonicalize(absolute);
		} catch {
			throw new GiveUp('unreadable');
		}
		if (
			typeof canonical !== 'string' ||
			pathKey(normalizeWindowsPath(canonical)).replace(/\/+$/, '') !== absolute
		) {
			throw new GiveUp('symlink');
		}
		let entries;
		try {
			entries = await fsReadDir(absolute);
		} catch {
			throw new GiveUp('unreadable');
		}
		listed.add(dir);
		names.set(dir, new Set(entries.map((e) => e.name)));
		if (dir !== '') {
			const empty = isDirectoryEffectivelyEmpty(entries.map((e) => e.name));
			if (empty && !emptyDirs.has(dir)) directoryChanges.added.push(dir);
			if (!empty && emptyDirs.has(dir)) directoryChanges.removed.push(dir);
		}
		// First-level children that should be directories must still be directories.
		if (walked.has(dir) || contentParents.has(dir)) {
			const prefix = dir === '' ? '' : `${dir}/`;
			const expected = new Set<string>();
			for (const known of [
				...emptyDirs,
				...records.filter((r) => r.status !== 'missing').map((r) => r.relativePath)
			]) {
				if (!known.startsWith(prefix)) continue;
				const rest = known.slice(prefix.length);
				if (rest.includes('/') || emptyDirs.has(known)) expected.add(rest.split('/')[0] as string);
			}
			const dirs = new Set(entries.filter((e) => e.is_dir).map((e) => e.name));
			for (const child of expected) {
				if (!dirs.has(child)) throw new GiveUp(walked.has(dir) ? 'subtree' : 'parent-channel');
			}
		}
		for (const entry of entries) {
			const relative = dir === '' ? entry.name : `${dir}/${entry.name}`;
			if (entry.is_dir) {
				if (!trackable(relative, true)) continue;
				if (walked.has(dir) || changed.has(relative)) {
					walked.add(relative);
					queue.push(relative);
				}
				continue;
			}
			if (changed.has(relative) && emptyDirs.has(relative)) directoryChanges.removed.push(relative);
			if (!isTrackableName(entry.name) || !trackable(relative)) continue;
			files.push(
				withDiskIdentity(
					{
						name: entry.name,
						path: relative,
						absPath: joinPath(base, relative),
						lastModified: entry.mtime_ms ?? 0
					},
					entry
				)
			);
		}
	}

	// Records that may have moved here from outside the listing must be verifiably elsewhere.
	const listedFiles = new Set(files.map((f) => f.path));
	const untrackedNames = new Set(files.filter((f) => !byRelative.has(f.path)).map((f) => f.name));
	const sources = records.filter(
		(r) => untrackedNames.has(r.name) && !listed.has(parentOf(r.relativePath))
	);
	if (sources.length > MOVE_SOURCE_CAP || sources.some((r) => r.status === 'missing'))
		throw new GiveUp('identity');
	if (sources.length) {
		const present = await fsCanonicalFilesPresent(
			sources.map((r) => joinPath(base, r.relativePath))
		).catch(() => false);
		if (present !== true) throw new GiveUp('identity');
	}

	// Own writes: read what the page wrote, and make sure none vanished from the listing.
	const ownReads = new Map<string, ReadContent>();
	for (const file of files) {
		const record = byRelative.get(file.path);
		if (!record || ownWrites.recentContent(file.absPath) === undefined) continue;
		try {
			const read = await fsReadTextFile(file.absPath);
			ownReads.set(record.id, {
				content: read.content,
				lastModified: read.mtime_ms,
				stable: read.stable
			});
		} catch {
			throw new GiveUp('unreadable');
		}
	}
	for (const key of ownWrites.recentPathsUnder(base)) {
		const relative = key.slice(base.length + 1);
		const record: LocalFile | undefined = byRelative.get(relative);
		if (
			!record ||
			record.status === 'missing' ||
			!trackable(relative) ||
			ownWrites.recentContent(key) === undefined
		)
			continue;
		if (!listed.has(parentOf(relative)) || listedFiles.has(relative)) continue;
		try {
			await fsReadTextFile(key);
			throw new GiveUp('unstable');
		} catch (error) {
			if (error instanceof GiveUp) throw error;
			const exists = await fsFileExists(key).catch(() => false);
			throw new GiveUp(exists ? 'unreadable' : 'gone');
		}
	}

	sortListed(files);
	const scan: FolderScan = {
		files,
		dirs: [],
		directoryPaths: [],
		dirsVisited: listed.size,
		truncated: false,
		unreadableDirs: 0
	};
	return { scan, listed, ownReads, directoryChanges };
}
