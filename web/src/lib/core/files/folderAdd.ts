/**
 * Adding a tracked folder: the folder chooser, refusal of folders inside or around tracked ones,
 * re-linking a folder whose root moved, home folders entered only through their agent folders,
 * and the first scan with its progress.
 */
import { folderAddStep } from './folderAddSteps';
import { openDialog } from '$lib/platform/bridge';
import { pathHandle, type LocalFile, type LocalFolder } from './db';
import { anchorOf, db } from './backend/context';
import { readGitignoreAt } from './backend/folders';
import { fsPathExists, fsReadDir } from './backend/native';
import { baseName, isMountRoot, joinPath, parentDirectory } from './backend/paths';
import type { FolderConflict, PickedFolder, ScanProgress } from './backend/types';
import { inheritedExcludedPaths, saveExcludedPaths } from './excludedPaths';
import { compareDisplayOrder, scanWithProgress, withDiskIdentity } from './folderScan';
import {
	IdentityPass,
	canonicalOrNormal,
	canonicalize,
	foldWatchedFiles,
	withIdentityLock,
	type FolderRoot
} from './identity';
import {
	ADDED_FOLDER_MAX_DEPTH,
	AGENT_FOLDERS,
	HOME_FOLDER_MARKERS,
	getShowGitignored,
	isHiddenByGitignore,
	isTrackableInFolder
} from './scanConfig';

export const GITIGNORE_NOT_ADDED = 'Could not read this folder’s .gitignore — folder not added';
export const EXCLUDED_PATHS_NOT_SAVED = 'Could not save this folder’s excluded paths';

/** A folder refused for a reason the user can act on; its message is theirs to read. */
export class FolderNotAddedError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'FolderNotAddedError';
	}
}

interface KnownRoot {
	folder: LocalFolder;
	root: string;
	verified: boolean;
}

async function knownRoots(): Promise<KnownRoot[]> {
	const known: KnownRoot[] = [];
	for (const folder of await db.getAllFolders()) {
		folderAddStep('folder handle');
		const anchor = anchorOf(await db.getFolderHandle(folder.id));
		if (!anchor) continue;
		folderAddStep('folder root');
		const canonical = await canonicalize(anchor);
		known.push({ folder, root: canonical ?? anchor, verified: canonical !== null });
	}
	return known;
}

const under = (path: string, root: string) =>
	path.startsWith(root.endsWith('/') ? root : `${root}/`);

/** Whether a root is gone: its parent no longer lists its name (compared exactly, as Linux does). */
async function rootIsGone(root: string): Promise<boolean> {
	const parent = parentDirectory(root);
	if (parent === null) return false;
	const name = baseName(root).normalize('NFC');
	try {
		const entries = await fsReadDir(parent);
		return !entries.some((e) => e.name.normalize('NFC') === name);
	} catch {
		return true;
	}
}

type Lookup =
	| { kind: 'found'; answer: PickedFolder }
	| { kind: 'conflict'; conflict: FolderConflict }
	| { kind: 'relink'; folder: LocalFolder }
	| { kind: 'new'; folders: LocalFolder[] };

/** An existing record of this root, a conflict with tracked folders, a lost folder to re-link. */
async function lookUp(root: string, name: string): Promise<Lookup> {
	const known = await knownRoots();
	const same = known.find((k) => k.root === root);
	if (same) {
		const files = (await db.getFilesForFolder(same.folder.id)).sort(compareDisplayOrder);
		return { kind: 'found', answer: { folder: same.folder, files } };
	}
	const around = known.find((k) => under(root, k.root));
	if (around)
		return {
			kind: 'conflict',
			conflict: { kind: 'inside-watched', folderName: around.folder.name }
		};
	const inside = known.filter((k) => under(k.root, root));
	if (inside.length) {
		return {
			kind: 'conflict',
			conflict: {
				kind: 'contains-watched',
				folderName: (inside[0] as KnownRoot).folder.name,
				count: inside.length
			}
		};
	}
	const candidates: { folder: LocalFolder; gone: boolean }[] = [];
	for (const k of known.filter((k) => k.folder.name === name)) {
		if (k.verified && (await fsPathExists(k.root).catch(() => false))) continue;
		if (isMountRoot(k.root)) candidates.push({ folder: k.folder, gone: false });
		else candidates.push({ folder: k.folder, gone: await rootIsGone(k.root) });
	}
	if (candidates.length === 1 && candidates[0]?.gone)
		return { kind: 'relink', folder: candidates[0].folder };
	return { kind: 'new', folders: known.map((k) => k.folder) };
}

/**
 * Folds standalone records of files now inside the folder into its records (a new pass);
 * answers whether any record was touched.
 */
async function foldInto(folder: LocalFolder, root: string): Promise<boolean> {
	if ((await db.getStandaloneFiles()).length === 0) return false;
	const pass = new IdentityPass();
	const handled = new Set<string>();
	try {
		const entry: FolderRoot = { folder, rawRoot: root, root };
		await foldWatchedFiles([entry], pass, handled);
	} catch (error) {
		console.warn('[NativeFS] Watched-file identity fold deferred:', error);
	} finally {
		await pass.persist();
	}
	return handled.size > 0;
}

async function relink(folder: LocalFolder, root: string): Promise<PickedFolder> {
	await db.saveFolder(folder, pathHandle(root));
	await foldInto(folder, root);
	return { folder, files: (await db.getFilesForFolder(folder.id)).sort(compareDisplayOrder) };
}

async function isHomeFolder(root: string): Promise<boolean> {
	try {
		const entries = await fsReadDir(root);
		return entries.filter((e) => e.is_dir && HOME_FOLDER_MARKERS.includes(e.name)).length >= 2;
	} catch {
		return false;
	}
}

export interface PickFolderHooks {
	onFolderName?: (name: string) => void;
	onScanProgress?: (progress: ScanProgress) => void;
	onConflict?: (conflict: FolderConflict) => void;
}

/** Lets the user choose a folder and tracks it; null when cancelled or refused. */
export async function pickFolder(hooks: PickFolderHooks = {}): Promise<PickedFolder | null> {
	const picked = await openDialog({ directory: true, multiple: false });
	folderAddStep(typeof picked === 'string' ? 'folder chosen' : 'no folder chosen');
	if (typeof picked !== 'string') return null;
	return addFolder(picked, hooks);
}

/** Tracks the folder at `path` (the chosen one). */
export async function addFolder(
	path: string,
	hooks: PickFolderHooks = {}
): Promise<PickedFolder | null> {
	folderAddStep('canonical path');
	const root = await canonicalOrNormal(path);
	const name = baseName(path);
	hooks.onFolderName?.(name);

	folderAddStep('waiting for the identity lock');
	const first = await withIdentityLock('folder-add', async () => {
		folderAddStep('looking up the known roots');
		const lookup = await lookUp(root, name);
		folderAddStep(`looked up: ${lookup.kind}`);
		if (lookup.kind === 'relink') return { done: await relink(lookup.folder, root) };
		if (lookup.kind === 'found') return { done: lookup.answer };
		if (lookup.kind === 'conflict') {
			hooks.onConflict?.(lookup.conflict);
			return { done: null };
		}
		return {
			excluded: await inheritedExcludedPaths(name, root, lookup.folders, canonicalOrNormal)
		};
	});
	if ('done' in first) return first.done ?? null;

	const home = await isHomeFolder(root);
	const isGitRepo = await fsPathExists(joinPath(root, '.git')).catch(() => false);
	let patterns: string[] = [];
	if (!getShowGitignored()) {
		const read = await readGitignoreAt(root);
		if (read === 'unavailable') throw new FolderNotAddedError(GITIGNORE_NOT_ADDED);
		patterns = read;
	}
	const folder: LocalFolder = { id: crypto.randomUUID(), name, lastScanned: Date.now(), isGitRepo };
	if (home) folder.rootDescendOnly = [...AGENT_FOLDERS];

	const scanWith = async (excluded: string[]) => {
		const scan = await scanWithProgress({
			root,
			excludedPaths: excluded,
			maxDepth: ADDED_FOLDER_MAX_DEPTH,
			rootDescendOnly: folder.rootDescendOnly ?? null,
			onProgress: hooks.onScanProgress
		});
		return {
			scan,
			files: scan.files.filter((f) => isTrackableInFolder(f.path, patterns, excluded))
		};
	};
	let excluded = first.excluded;
	let scanned = await scanWith(excluded);

	return withIdentityLock('folder-add', async () => {
		const again = await lookUp(root, name);
		if (again.kind === 'found') return again.answer;
		if (again.kind === 'conflict') {
			hooks.onConflict?.(again.conflict);
			return null;
		}
		if (again.kind === 'relink') return relink(again.folder, root);
		const now = await inheritedExcludedPaths(name, root, again.folders, canonicalOrNormal);
		if (JSON.stringify(now) !== JSON.stringify(excluded)) {
			excluded = now;
			scanned = await scanWith(excluded);
		}
		try {
			saveExcludedPaths(folder, excluded, again.folders);
		} catch {
			throw new FolderNotAddedError(EXCLUDED_PATHS_NOT_SAVED);
		}
		const { scan } = scanned;
		folder.scanTruncated = scan.truncated;
		folder.scanDirsVisited = scan.dirsVisited;
		const stamp = Date.now();
		const records: LocalFile[] = scanned.files.map((f) =>
			withDiskIdentity(
				{
					id: crypto.randomUUID(),
					folderId: folder.id,
					name: f.name,
					relativePath: f.path,
					absolutePath: f.absPath,
					lastSynced: stamp,
					lastModified: f.lastModified,
					contentModifiedAt: f.lastModified,
					status: 'synced',
					hiddenByGitignore: false
				} satisfies LocalFile,
				f
			)
		);
		await db.saveFolder(folder, pathHandle(root));
		await db.saveNewFiles(
			records,
			records.map((r) => pathHandle(r.absolutePath as string))
		);
		const folded = await foldInto(folder, root);
		return {
			folder,
			files: (folded ? await db.getFilesForFolder(folder.id) : records).sort(compareDisplayOrder),
			dirs: scan.dirs.filter((d) => !isHiddenByGitignore(d, patterns, true)),
			directoriesComplete: !scan.truncated && scan.unreadableDirs === 0
		};
	});
}
