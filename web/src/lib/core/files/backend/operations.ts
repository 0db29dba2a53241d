/**
 * The native backend's operations that change files and folders on disk, or read one note for
 * the editor. Each works on records and their disk anchors, notes every path it touches in the
 * own-write register, patches the records after the disk changed, and answers an outcome with a
 * reason instead of raising. A note's asset folder follows the note on rename, move, relocation
 * and trash.
 */
import { openDialog, revealItemInDir, saveDialog } from '$lib/platform/bridge';
import { resolveHistoryRoute } from '$lib/core/versions/routing';
import { pathHandle, type LocalFile } from '../db';
import { linksFollowFolder, rewriteAssetPaths } from '../assetLinks';
import { canonicalize, openFileByPath, withIdentityLock } from '../identity';
import { isReadOnlyKind, withMarkdownExtension } from '../scanConfig';
import { db, fileAnchor, folderAnchor, ownWrites } from './context';
import {
	fsDirExists,
	fsFileExists,
	fsPathExists,
	fsReadTextFile,
	raceDeadline,
	rejectionText
} from './native';
import { baseName, joinPath, noteAssetsLocation, parentDirectory, splitSegments } from './paths';
import { readRefusalMessage, type Outcome, type OutcomeReason } from './types';
import {
	fsCreateDirAll,
	fsCreateTextFile,
	fsMoveDir,
	fsMoveFile,
	fsRenameDir,
	fsRenameFile,
	fsTrashDir,
	fsTrashFile,
	fsWriteTextFile
} from '$lib/platform/bridge/commands.generated';

const READ_ONLY_SUFFIX = 'refused for a read-only kind (YAML/JSON/HTML) — read-only by design';
const SAVE_AS_SNAPSHOT_MS = 3000;
export const SAVE_AS_SNAPSHOT_TIMEOUT = 'Save As overwrite snapshot timed out after 3000ms';

const fail = (reason: OutcomeReason) => ({ ok: false as const, reason });
const isMarkdownName = (path: string) => path.toLowerCase().endsWith('.md');

// ------------------------------------------------------------------ native calls

const writeText = (path: string, content: string) => fsWriteTextFile({ path, content });
const createText = (path: string, content: string, root: string | null) =>
	fsCreateTextFile({ path, content, root });
const createDirAll = (path: string, root: string | null) => fsCreateDirAll({ path, root });
const moveDir = (from: string, to: string, fromRoot: string, toRoot: string) =>
	fsMoveDir({ from, to, fromRoot, toRoot });
const trashDir = (path: string, root: string) => fsTrashDir({ path, root });

// ------------------------------------------------------------------ missing records

/**
 * Marks a record missing, unless its tracked folder's root is itself absent or cannot be
 * probed: an unplugged drive must not turn every record missing.
 */
export async function markMissing(file: LocalFile): Promise<void> {
	if (file.folderId !== null) {
		const root = await folderAnchor(file.folderId);
		if (!root) return;
		try {
			if (!(await fsPathExists(root))) return;
		} catch {
			return;
		}
	}
	await db.updateFileStatus(file.id, 'missing');
}

/** Whether a file is there: true, false for not found, 'error' when the probe was refused. */
async function fileThere(path: string): Promise<boolean | 'error'> {
	try {
		return await fsFileExists(path);
	} catch {
		return 'error';
	}
}

// ------------------------------------------------------------------ reading

export type ReadByRecord =
	| { ok: true; path: string; content: string; lastModified: number; stable: boolean }
	| { ok: false; reason: 'unreadable' | 'missing'; refusal?: string };

export async function readByRecord(fileId: string): Promise<ReadByRecord> {
	const path = await fileAnchor(fileId);
	if (!path) return { ok: false, reason: 'unreadable' };
	try {
		const read = await fsReadTextFile(path);
		return {
			ok: true,
			path,
			content: read.content,
			lastModified: read.mtime_ms,
			stable: read.stable
		};
	} catch (error) {
		// Only a file that is not there is missing; a refused read leaves the record as it is.
		if ((await fileThere(path)) !== false)
			return { ok: false, reason: 'unreadable', refusal: readRefusalMessage(error) ?? undefined };
		const file = await db.getFile(fileId);
		if (file) await markMissing(file);
		return { ok: false, reason: 'missing' };
	}
}

export async function readFile(
	fileId: string,
	options: { onRefused?: (message: string) => void } = {}
): Promise<{ content: string; lastModified: number; stable: boolean } | null> {
	const read = await readByRecord(fileId);
	if (read.ok)
		return { content: read.content, lastModified: read.lastModified, stable: read.stable };
	if (read.refusal) options.onRefused?.(read.refusal);
	return null;
}

// ------------------------------------------------------------------ saving

export interface WriteResult {
	success: boolean;
	lastModified: number;
	missing?: boolean;
}

export async function writeFile(fileId: string, content: string): Promise<WriteResult> {
	const path = await fileAnchor(fileId);
	if (!path) {
		console.error('[NativeFS] writeFile: record has no disk anchor, cannot save:', fileId);
		return { success: false, lastModified: 0 };
	}
	if (isReadOnlyKind(path)) {
		console.error(`[NativeFS] writeFile ${READ_ONLY_SUFFIX} (#470, #1882)`);
		return { success: false, lastModified: 0 };
	}
	const there = await fileThere(path);
	if (there === 'error') return { success: false, lastModified: 0 };
	if (!there) {
		const file = await db.getFile(fileId);
		if (file) await markMissing(file);
		return { success: false, lastModified: 0, missing: true };
	}
	ownWrites.record(path, content);
	let written = false;
	try {
		const mtime = await writeText(path, content);
		written = true;
		await db.updateFileLastModified(fileId, mtime);
		return { success: true, lastModified: mtime };
	} catch (error) {
		console.error('[NativeFS] writeFile failed:', error);
		if (!written) ownWrites.dropContent(path);
		const after = await fileThere(path);
		if (after !== false) return { success: false, lastModified: 0 };
		const file = await db.getFile(fileId);
		if (file) await markMissing(file);
		return { success: false, lastModified: 0, missing: true };
	}
}

export type ModifiedCheck =
	| { status: 'modified'; newContent: string; lastModified: number }
	| { status: 'unchanged' | 'missing' | 'unreadable' };

/** The outside-change test of the open file. */
export async function checkFileModified(
	fileId: string,
	knownModified: number,
	knownContent?: string
): Promise<ModifiedCheck> {
	const anchor = await fileAnchor(fileId);
	const token = anchor ? ownWrites.entry(anchor) : undefined;
	const read = await readByRecord(fileId);
	if (!read.ok) return { status: read.reason };
	if (!read.stable) return { status: 'unreadable' };
	const own = ownWrites.recentContent(read.path);
	const changed = read.lastModified > knownModified || (own !== undefined && own !== read.content);
	if (!changed) return { status: 'unchanged' };
	if (ownWrites.superseded(read.path, token)) return { status: 'unchanged' };
	if (
		own === undefined &&
		knownContent !== undefined &&
		knownContent === read.content &&
		!read.content.includes('\uFFFD')
	) {
		return { status: 'unchanged' };
	}
	return { status: 'modified', newContent: read.content, lastModified: read.lastModified };
}

/** Re-creates a missing file with the open text. */
export async function restoreFile(fileId: string, content: string): Promise<WriteResult> {
	const path = await fileAnchor(fileId);
	if (!path) return { success: false, lastModified: 0 };
	if (isReadOnlyKind(path)) {
		console.error(`[NativeFS] restoreFile ${READ_ONLY_SUFFIX} (#470, #1882)`);
		return { success: false, lastModified: 0 };
	}
	let created = false;
	try {
		const parent = parentDirectory(path);
		if (parent) {
			ownWrites.record(parent);
			await createDirAll(parent, null);
		}
		ownWrites.record(path, content);
		const mtime = await createText(path, content, null);
		created = true;
		await db.updateFileLastModified(fileId, mtime);
		await db.updateFileStatus(fileId, 'synced');
		return { success: true, lastModified: mtime };
	} catch (error) {
		console.error('[NativeFS] restoreFile failed:', error);
		if (!created) ownWrites.dropContent(path);
		return { success: false, lastModified: 0 };
	}
}

// ------------------------------------------------------------------ asset folders

export type AssetFollow = 'followed' | 'collision' | 'not-applicable';

/** Lets a note's asset folder follow a move or relocation, without rewriting the note. */
export async function followAssetsDirIfMoved(
	oldPath: string,
	newPath: string,
	content?: string
): Promise<AssetFollow> {
	const from = noteAssetsLocation(oldPath);
	const to = noteAssetsLocation(newPath);
	if (!isMarkdownName(oldPath) || !from || !to) return 'not-applicable';
	try {
		if (!(await fsDirExists(from.assetsDir))) return 'not-applicable';
		let text = content;
		if (text === undefined) {
			try {
				text = (await fsReadTextFile(newPath)).content;
			} catch {
				return 'not-applicable';
			}
		}
		if (!linksFollowFolder(text, from, to)) return 'not-applicable';
		if (await fsPathExists(to.assetsDir)) return 'collision';
		ownWrites.record(from.assetsDir);
		ownWrites.record(to.assetsDir);
		await moveDir(from.assetsDir, to.assetsDir, from.dir, to.dir);
		return 'followed';
	} catch (error) {
		console.error('[NativeFS] followAssetsDirIfMoved failed:', from.assetsDir, to.assetsDir, error);
		return rejectionText(error).includes('already exists') ? 'collision' : 'not-applicable';
	}
}

/** Trashes the asset folder of a trashed note when the note's links point into it. */
export async function trashNoteAssetsDirIfPresent(
	path: string,
	content: string | undefined
): Promise<void> {
	const location = noteAssetsLocation(path);
	if (!isMarkdownName(path) || !location || content === undefined) return;
	try {
		if (!(await fsDirExists(location.assetsDir))) return;
		if (!linksFollowFolder(content, location, location)) return;
		ownWrites.record(location.assetsDir);
		await trashDir(location.assetsDir, location.dir);
	} catch (error) {
		console.error('[NativeFS] trashNoteAssetsDirIfPresent failed:', error);
	}
}

export type AssetsRename =
	| {
			outcome: 'renamed';
			content: string;
			previousContent: string;
			dir: string;
			oldAssetsDir: string;
			newAssetsDir: string;
			lastModified: number;
	  }
	| { outcome: 'collision'; oldAssetsName: string; newAssetsName: string }
	| { outcome: 'failed'; oldAssetsName: string }
	| { outcome: 'broken'; oldAssetsName: string; newAssetsName: string; previousContent: string };

/** Renames the asset folder with its renamed note, and the note's links into it. */
async function renameAssetsAlong(oldPath: string, newPath: string): Promise<AssetsRename | null> {
	const from = noteAssetsLocation(oldPath);
	const to = noteAssetsLocation(newPath);
	if (!isMarkdownName(oldPath) || !from || !to) return null;
	const oldAssetsName = baseName(from.assetsDir);
	const newAssetsName = baseName(to.assetsDir);
	let previous: string;
	let rewritten: string;
	try {
		if (!(await fsDirExists(from.assetsDir))) return null;
		const read = await fsReadTextFile(newPath);
		if (!read.stable) return null;
		previous = read.content;
		const rewrite = rewriteAssetPaths(previous, {
			dir: to.dir,
			oldAssetsDir: from.assetsDir,
			newAssetsDir: to.assetsDir
		});
		if (rewrite.kind !== 'rewrite') return null;
		rewritten = rewrite.content;
		if (await fsPathExists(to.assetsDir))
			return { outcome: 'collision', oldAssetsName, newAssetsName };
	} catch {
		return null;
	}
	ownWrites.record(from.assetsDir);
	ownWrites.record(to.assetsDir);
	try {
		await moveDir(from.assetsDir, to.assetsDir, from.dir, to.dir);
	} catch (error) {
		return rejectionText(error).includes('directory already exists')
			? { outcome: 'collision', oldAssetsName, newAssetsName }
			: { outcome: 'failed', oldAssetsName };
	}
	ownWrites.record(newPath);
	try {
		const mtime = await writeText(newPath, rewritten);
		return {
			outcome: 'renamed',
			content: rewritten,
			previousContent: previous,
			dir: to.dir,
			oldAssetsDir: from.assetsDir,
			newAssetsDir: to.assetsDir,
			lastModified: mtime
		};
	} catch {
		const broken = {
			outcome: 'broken' as const,
			oldAssetsName,
			newAssetsName,
			previousContent: previous
		};
		try {
			const again = await fsReadTextFile(newPath);
			if (!again.stable || again.content !== previous) return broken;
			ownWrites.record(to.assetsDir);
			ownWrites.record(from.assetsDir);
			await moveDir(to.assetsDir, from.assetsDir, to.dir, from.dir);
			return { outcome: 'failed', oldAssetsName };
		} catch {
			return broken;
		}
	}
}

// ------------------------------------------------------------------ renaming and moving files

export type RenameOutcome =
	| { ok: true; file: LocalFile; lastModified: number; assets?: AssetsRename }
	| { ok: false; reason: OutcomeReason; assets?: AssetsRename };

export function renameFile(fileId: string, newName: string): Promise<RenameOutcome> {
	return withIdentityLock('rename', () => renameUnderLock(fileId, newName));
}

async function renameUnderLock(fileId: string, newName: string): Promise<RenameOutcome> {
	const file = await db.getFile(fileId);
	if (!file) return fail('error');
	if (isReadOnlyKind(file.name)) {
		console.error(
			'[NativeFS] renameFileRecord refused for a read-only record (YAML/JSON/HTML) — read-only by design (#470, #1882)'
		);
		return fail('unsupported');
	}
	const anchor = await fileAnchor(fileId);
	if (!anchor) return fail('error');
	const canonical = await canonicalize(anchor);
	const source = canonical ?? anchor;
	const trimmed = newName.trim();
	if (trimmed === '' || trimmed === '.' || trimmed === '..' || /[/\\]/.test(trimmed))
		return fail('invalid-name');
	const name = withMarkdownExtension(trimmed);
	const parent = parentDirectory(source);
	if (parent === null) return fail('invalid-name');
	const target = joinPath(parent, name);
	if (target === source) return { ok: true, file, lastModified: file.lastModified };
	const slash = file.relativePath.lastIndexOf('/');
	const relativePath =
		file.folderId !== null && slash !== -1 ? `${file.relativePath.slice(0, slash)}/${name}` : name;

	const others =
		file.folderId === null
			? await db.getStandaloneFiles()
			: await db.getFilesForFolder(file.folderId);
	if (file.folderId === null) {
		for (const other of others) {
			if (other.id !== fileId && (await fileAnchor(other.id)) === target)
				return fail('already-tracked');
		}
		if (await fsPathExists(target).catch(() => false)) return fail('exists');
	} else if (others.some((o) => o.id !== fileId && o.relativePath === relativePath)) {
		return fail('already-tracked');
	}

	ownWrites.record(source);
	ownWrites.record(target);
	let mtime: number;
	try {
		mtime = await fsRenameFile({ from: source, to: target });
	} catch (error) {
		console.error('[NativeFS] renameFile failed:', error);
		if ((await fileThere(source)) !== false) {
			return fail((await fileThere(target)) === true ? 'exists' : 'error');
		}
		await markMissing(file);
		return fail('missing');
	}
	const assets = (await renameAssetsAlong(source, target)) ?? undefined;
	if (assets?.outcome === 'renamed') mtime = assets.lastModified;
	const rewritten = assets?.outcome === 'renamed' || assets?.outcome === 'broken';
	const targetCanonical = await canonicalize(target);
	const next: LocalFile = {
		...file,
		name,
		relativePath,
		absolutePath: target,
		canonicalAnchor: targetCanonical !== null,
		lastModified: mtime,
		contentModifiedAt: rewritten ? mtime : file.contentModifiedAt,
		lastSynced: Date.now()
	};
	try {
		await db.saveFile(next, pathHandle(target));
	} catch (error) {
		console.error('[NativeFS] renameFile: disk renamed but the record did not follow:', error);
		return { ok: false, reason: 'record-desync', assets };
	}
	return { ok: true, file: next, lastModified: mtime, assets };
}

export type MoveFileOutcome =
	| { ok: true; file: LocalFile; lastModified: number; assetsCollision: boolean }
	| { ok: false; reason: OutcomeReason };

export async function moveFile(
	fileId: string,
	targetFolderId: string,
	targetRelativeDirectory: string
): Promise<MoveFileOutcome> {
	const file = await db.getFile(fileId);
	if (!file || file.folderId === null) return fail('unsupported');
	const [fromRoot, toRoot, source] = await Promise.all([
		folderAnchor(file.folderId),
		folderAnchor(targetFolderId),
		fileAnchor(fileId)
	]);
	if (!fromRoot || !toRoot || !source) return fail('error');
	const dirs = splitSegments(targetRelativeDirectory);
	if (dirs === null) return fail('error');
	const relativePath = [...dirs, file.name].join('/');
	const target = joinPath(toRoot, relativePath);
	if (target === source)
		return { ok: true, file, lastModified: file.lastModified, assetsCollision: false };
	if (await fsPathExists(target).catch(() => false)) return fail('exists');
	const targets = await db.getFilesForFolder(targetFolderId);
	if (targets.some((o) => o.id !== fileId && o.relativePath === relativePath))
		return fail('already-tracked');

	ownWrites.record(source);
	ownWrites.record(target);
	let mtime: number;
	try {
		mtime = await fsMoveFile({ from: source, to: target, fromRoot, toRoot });
	} catch (error) {
		console.error('[NativeFS] moveFile failed:', error);
		const [sourceThere, targetThere] = await Promise.all([fileThere(source), fileThere(target)]);
		if (sourceThere === false && targetThere === true) return fail('record-desync');
		if (rejectionText(error).includes('already exists')) return fail('exists');
		if (sourceThere !== false) return fail('error');
		await markMissing(file);
		return fail('missing');
	}
	const assets = await followAssetsDirIfMoved(source, target);
	const next: LocalFile = {
		...file,
		folderId: targetFolderId,
		relativePath,
		absolutePath: target,
		lastModified: mtime,
		lastSynced: Date.now()
	};
	try {
		await db.saveFile(next, pathHandle(target));
	} catch (error) {
		console.error('[NativeFS] moveFile: disk moved but the record did not follow:', error);
		return fail('record-desync');
	}
	return { ok: true, file: next, lastModified: mtime, assetsCollision: assets === 'collision' };
}

/** Points a missing standalone record at a file the user picks. */
export async function relocateFile(
	fileId: string
): Promise<
	| { ok: true; file: LocalFile; content: string; lastModified: number; stable: boolean }
	| { ok: false; reason: OutcomeReason }
> {
	const file = await db.getFile(fileId);
	if (!file || file.folderId !== null) return fail('unsupported');
	const picked = await openDialog({
		multiple: false,
		filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }]
	});
	if (typeof picked !== 'string') return fail('cancelled');
	return withIdentityLock('relocate', async () => {
		const canonical = await canonicalize(picked);
		const path = canonical ?? picked;
		for (const other of await db.getStandaloneFiles()) {
			if (other.id !== fileId && (await fileAnchor(other.id)) === path)
				return fail('already-tracked');
		}
		let read;
		try {
			read = await fsReadTextFile(path);
		} catch {
			return fail('error');
		}
		const mtime = read.stable ? read.mtime_ms : 0;
		const name = baseName(path);
		const next: LocalFile = {
			...file,
			name,
			relativePath: name,
			absolutePath: path,
			canonicalAnchor: canonical !== null,
			lastModified: mtime,
			contentModifiedAt: mtime,
			lastSynced: Date.now(),
			status: 'synced'
		};
		delete next.missingSince;
		await db.saveFile(next, pathHandle(path));
		if (file.absolutePath) await followAssetsDirIfMoved(file.absolutePath, path, read.content);
		return {
			ok: true,
			file: next,
			content: read.content,
			lastModified: mtime,
			stable: read.stable
		};
	});
}

// ------------------------------------------------------------------ trash and reveal

export async function trashFile(fileId: string): Promise<Outcome> {
	const path = await fileAnchor(fileId);
	if (!path) return fail('error');
	let content: string | undefined;
	if (isMarkdownName(path)) {
		try {
			const read = await fsReadTextFile(path);
			if (read.stable) content = read.content;
		} catch {
			// Without the text the asset folder stays where it is.
		}
	}
	ownWrites.record(path);
	try {
		await fsTrashFile({ path });
	} catch (error) {
		console.error('[NativeFS] trashFile failed:', error);
		if ((await fileThere(path)) !== false) return fail('error');
	}
	await trashNoteAssetsDirIfPresent(path, content);
	return { ok: true };
}

export async function revealFile(fileId: string): Promise<boolean> {
	const path = await fileAnchor(fileId);
	if (!path) return false;
	try {
		await revealItemInDir(path);
		return true;
	} catch (error) {
		console.error('[NativeFS] revealFile failed:', error);
		return false;
	}
}

// ------------------------------------------------------------------ Save As

/** The record of a chosen path: same base name, and the same anchor or canonical anchor. */
async function recordAtPath(path: string): Promise<LocalFile | null> {
	const name = baseName(path).toLowerCase();
	const candidates = (await db.getAllFiles()).filter(
		(f) => f.name.toLowerCase() === name || baseName(f.relativePath).toLowerCase() === name
	);
	let canonicalMatch: LocalFile | null = null;
	const canonical = await canonicalize(path);
	for (const file of candidates) {
		const anchor = await fileAnchor(file.id);
		if (anchor === path) return file;
		if (canonicalMatch === null && canonical !== null && anchor !== null) {
			if ((await canonicalize(anchor)) === canonical) canonicalMatch = file;
		}
	}
	return canonicalMatch;
}

/** Keeps the text a Save As is about to overwrite as a snapshot of its record. */
async function snapshotOverwritten(path: string, content: string, deadline: number): Promise<void> {
	const left = () => deadline - Date.now();
	const file = await recordAtPath(path);
	if (!file || left() <= 0) return;
	const parent = parentDirectory(path) ?? path;
	const route = await resolveHistoryRoute(path, [parent]);
	if (route.engine === 'git' || left() <= 0) return;
	const read = await fsReadTextFile(path);
	if (left() <= 0 || !read.stable || read.content === content || read.content.trim() === '') return;
	await db.putSnapshot({
		fileId: file.id,
		timestamp: Date.now(),
		content: read.content,
		source: 'autosave-overwrite'
	});
}

export type SaveToNewFile =
	{ status: 'saved'; path: string; lastModified: number } | { status: 'cancelled' | 'error' };

export async function saveContentToNewFile(
	suggestedPath: string,
	content: string
): Promise<SaveToNewFile> {
	let path: string | null;
	try {
		path = await saveDialog({
			defaultPath: suggestedPath,
			filters: [{ name: 'Markdown', extensions: ['md'] }]
		});
	} catch (error) {
		console.error('[NativeFS] Save As dialog failed:', error);
		return { status: 'error' };
	}
	if (!path) return { status: 'cancelled' };
	const deadline = Date.now() + SAVE_AS_SNAPSHOT_MS;
	try {
		await raceDeadline(
			snapshotOverwritten(path, content, deadline).catch((error) =>
				console.error('[NativeFS] Save As: snapshotting the overwritten target failed:', error)
			),
			SAVE_AS_SNAPSHOT_MS,
			SAVE_AS_SNAPSHOT_TIMEOUT
		);
	} catch (error) {
		console.error('[NativeFS] Save As overwrite snapshot failed:', error);
	}
	ownWrites.record(path, content);
	try {
		return { status: 'saved', path, lastModified: await writeText(path, content) };
	} catch (error) {
		console.error('[NativeFS] Save As write failed:', error);
		ownWrites.dropContent(path);
		return { status: 'error' };
	}
}

export async function saveFileAs(
	suggestedPath: string,
	content: string
): Promise<
	| { ok: true; file: LocalFile; content: string; lastModified: number }
	| { ok: false; reason: OutcomeReason }
> {
	const saved = await saveContentToNewFile(suggestedPath, content);
	if (saved.status !== 'saved') return fail(saved.status);
	try {
		const file = await openFileByPath(saved.path, { mode: 'create' });
		if (!file) return fail('error');
		await db.updateFileLastModified(file.id, saved.lastModified);
		return {
			ok: true,
			file: { ...file, lastModified: saved.lastModified, contentModifiedAt: saved.lastModified },
			content,
			lastModified: saved.lastModified
		};
	} catch (error) {
		console.error('[NativeFS] Save As: opening the saved file failed:', error);
		return fail('error');
	}
}

// ------------------------------------------------------------------ creating

/** Creates each directory from the root down to `dirs`, noting each as an own write. */
async function createDirectories(root: string, dirs: string[]): Promise<void> {
	for (let i = 1; i <= dirs.length; i++)
		ownWrites.record(joinPath(root, dirs.slice(0, i).join('/')));
	if (dirs.length) await createDirAll(joinPath(root, dirs.join('/')), root);
}

function newRecord(
	folderId: string | null,
	name: string,
	relativePath: string,
	absolutePath: string,
	mtime: number
): LocalFile {
	return {
		id: crypto.randomUUID(),
		folderId,
		name,
		relativePath,
		absolutePath,
		lastSynced: Date.now(),
		lastModified: mtime,
		contentModifiedAt: mtime,
		status: 'synced'
	};
}

export const ESCAPES_ROOT = 'path escapes the tracked folder';

export async function createFileInFolder(
	folderId: string,
	relativePath: string,
	content: string
): Promise<LocalFile | null> {
	const root = await folderAnchor(folderId);
	if (!root) return null;
	const segments = splitSegments(relativePath);
	if (!segments || segments.length === 0) return null;
	const name = withMarkdownExtension(segments[segments.length - 1] as string);
	const dirs = segments.slice(0, -1);
	const relative = [...dirs, name].join('/');
	const path = joinPath(root, relative);
	try {
		await createDirectories(root, dirs);
		const mtime = await createText(path, content, root);
		ownWrites.record(path, content);
		const file = newRecord(folderId, name, relative, path, mtime);
		await db.saveFile(file, pathHandle(path));
		return file;
	} catch (error) {
		if (rejectionText(error).includes(ESCAPES_ROOT)) throw new Error(ESCAPES_ROOT);
		console.error('[NativeFS] createFileInFolder failed:', error);
		return null;
	}
}

function creationReason(error: unknown): OutcomeReason {
	return rejectionText(error).includes(ESCAPES_ROOT) ? 'escapes-root' : 'error';
}

export async function createStandaloneFile(
	directoryPath: string,
	relativePath: string,
	content = ''
): Promise<{ ok: true; file: LocalFile } | { ok: false; reason: OutcomeReason }> {
	const segments = splitSegments(relativePath);
	const directory = directoryPath.replace(/[/\\]+$/, '');
	if (directory === '' || !segments || segments.length === 0) return fail('invalid-path');
	const name = withMarkdownExtension(segments[segments.length - 1] as string);
	const dirs = segments.slice(0, -1);
	const path = joinPath(directory, [...dirs, name].join('/'));
	if (await fsPathExists(path).catch(() => false)) return fail('exists');
	let mtime: number;
	try {
		await createDirectories(directory, dirs);
		mtime = await createText(path, content, directory);
		ownWrites.record(path, content);
	} catch (error) {
		if (rejectionText(error).includes(ESCAPES_ROOT)) return fail('escapes-root');
		return fail((await fsPathExists(path).catch(() => false)) ? 'exists' : 'error');
	}
	const file = await openFileByPath(path, { mode: 'create' }).catch(() => null);
	if (!file) return fail('error');
	await db.updateFileLastModified(file.id, mtime);
	return { ok: true, file: { ...file, lastModified: mtime, contentModifiedAt: mtime } };
}

export async function createSubfolder(
	folderId: string,
	relativePath: string
): Promise<{ ok: true; path: string } | { ok: false; reason: OutcomeReason }> {
	const root = await folderAnchor(folderId);
	if (!root) return fail('error');
	const segments = splitSegments(relativePath);
	if (!segments || segments.length === 0) return fail('invalid-name');
	const relative = segments.join('/');
	const path = joinPath(root, relative);
	if (await fsPathExists(path).catch(() => false)) return fail('exists');
	try {
		await createDirectories(root, segments);
		return { ok: true, path: relative };
	} catch (error) {
		return fail(creationReason(error));
	}
}

export interface DroppedFile {
	relativePath: string;
	content: string;
}

export type ImportItem =
	| { relativePath: string; ok: true; file: LocalFile }
	| { relativePath: string; ok: false; reason: OutcomeReason };

/** Writes dropped text files into a folder: one item per input, in input order. */
export async function importDroppedFiles(
	folderId: string,
	targetRelativeDirectory: string,
	files: DroppedFile[]
): Promise<ImportItem[]> {
	const root = await folderAnchor(folderId);
	if (!root)
		return files.map((f) => ({ relativePath: f.relativePath, ok: false, reason: 'error' }));
	const target = splitSegments(targetRelativeDirectory);
	if (target === null)
		return files.map((f) => ({ relativePath: f.relativePath, ok: false, reason: 'invalid-path' }));
	const madeParents = new Map<string, OutcomeReason | null>();
	const items: ImportItem[] = [];
	for (const dropped of files) {
		const item = (reason: OutcomeReason): ImportItem => ({
			relativePath: dropped.relativePath,
			ok: false,
			reason
		});
		const segments = splitSegments(dropped.relativePath);
		if (!segments || segments.length === 0) {
			items.push(item('invalid-path'));
			continue;
		}
		const name = segments[segments.length - 1] as string;
		const dirs = [...target, ...segments.slice(0, -1)];
		const relative = [...dirs, name].join('/');
		const path = joinPath(root, relative);
		// The absence is proven before anything is written: only a file this call created may
		// ever be cleaned up after a failure.
		let exists: boolean;
		try {
			exists = await fsPathExists(path);
		} catch {
			items.push(item('error'));
			continue;
		}
		if (exists) {
			items.push(item('exists'));
			continue;
		}
		if (dirs.length > target.length) {
			const parent = dirs.join('/');
			if (!madeParents.has(parent)) {
				try {
					await createDirAll(joinPath(root, parent), root);
					for (let i = 1; i <= dirs.length; i++)
						ownWrites.record(joinPath(root, dirs.slice(0, i).join('/')));
					madeParents.set(parent, null);
				} catch (error) {
					madeParents.set(parent, creationReason(error));
				}
			}
			const refused = madeParents.get(parent);
			if (refused) {
				items.push(item(refused));
				continue;
			}
		}
		let mtime: number;
		try {
			mtime = await createText(path, dropped.content, root);
		} catch (error) {
			const text = rejectionText(error);
			if (text.includes(ESCAPES_ROOT)) items.push(item('escapes-root'));
			else if (text.includes('already exists')) items.push(item('exists'));
			else {
				await trashPartialImport(path);
				items.push(item('error'));
			}
			continue;
		}
		ownWrites.record(path);
		const file = newRecord(folderId, name, relative, path, mtime);
		try {
			await db.saveFile(file, pathHandle(path));
		} catch (error) {
			console.error(
				'[NativeFS] importDroppedFiles: record save failed after a successful write (left on disk for the next rescan to adopt):',
				error
			);
			items.push(item('error'));
			continue;
		}
		items.push({ relativePath: dropped.relativePath, ok: true, file });
	}
	return items;
}

/** Sends a partly written import to the Trash; the path was absent before this call. */
async function trashPartialImport(path: string): Promise<void> {
	try {
		if ((await fileThere(path)) !== true) return;
		ownWrites.record(path);
		await fsTrashFile({ path });
	} catch (error) {
		console.error('[NativeFS] importDroppedFiles: could not clean up a partial write:', error);
	}
}

// ------------------------------------------------------------------ folders

export type FolderMoveOutcome =
	| { ok: true; newPath: string; files: LocalFile[] }
	| { ok: false; reason: OutcomeReason; newPath?: string; files?: LocalFile[] };

function under(files: LocalFile[], relativePath: string): LocalFile[] {
	return files.filter((f) => f.relativePath.startsWith(`${relativePath}/`));
}

/** Patches the records of a moved folder; stops at the first failed save. */
async function patchMovedRecords(
	records: LocalFile[],
	oldPath: string,
	newPath: string,
	newFolderId: string,
	newRoot: string,
	label: string
): Promise<FolderMoveOutcome> {
	const saved: LocalFile[] = [];
	for (const record of records) {
		const relativePath = newPath + record.relativePath.slice(oldPath.length);
		const absolutePath = joinPath(newRoot, relativePath);
		const next: LocalFile = { ...record, folderId: newFolderId, relativePath, absolutePath };
		try {
			await db.saveFile(next, pathHandle(absolutePath));
		} catch (error) {
			console.error(
				`[NativeFS] ${label}: record patch failed partway — disk moved, records desynced:`,
				error
			);
			return { ok: false, reason: 'record-desync', newPath, files: saved };
		}
		saved.push(next);
	}
	return { ok: true, newPath, files: saved };
}

function recordFolderOwnWrites(
	from: string,
	to: string,
	records: LocalFile[],
	fromRoot: string,
	toRoot: string,
	oldPath: string,
	newPath: string
): void {
	ownWrites.record(from);
	ownWrites.record(to);
	for (const record of records) {
		ownWrites.record(joinPath(fromRoot, record.relativePath));
		ownWrites.record(joinPath(toRoot, newPath + record.relativePath.slice(oldPath.length)));
	}
}

export async function renameFolder(
	folderId: string,
	relativePath: string,
	newName: string
): Promise<FolderMoveOutcome> {
	const trimmed = newName.trim();
	if (
		relativePath === '' ||
		trimmed === '' ||
		trimmed === '.' ||
		trimmed === '..' ||
		/[/\\]/.test(trimmed)
	)
		return fail('invalid-name');
	const root = await folderAnchor(folderId);
	if (!root) return fail('error');
	const slash = relativePath.lastIndexOf('/');
	const newPath = slash === -1 ? trimmed : `${relativePath.slice(0, slash)}/${trimmed}`;
	if (newPath === relativePath) return fail('invalid-name');
	const from = joinPath(root, relativePath);
	const to = joinPath(root, newPath);
	if (await fsPathExists(to).catch(() => false)) return fail('exists');
	const records = under(await db.getFilesForFolder(folderId), relativePath);
	recordFolderOwnWrites(from, to, records, root, root, relativePath, newPath);
	try {
		await fsRenameDir({ from, to, root });
	} catch (error) {
		const text = rejectionText(error);
		console.error('[NativeFS] renameFolder failed:', error);
		if (text.includes(ESCAPES_ROOT)) return fail('escapes-root');
		if (text.startsWith('rename rejected: source and target must be in the same directory'))
			return fail('error');
		if (text.includes('not a directory') || text.includes('could not be resolved'))
			return fail('missing');
		if (text.includes('No such file or directory') && !(await fsDirExists(from).catch(() => true)))
			return fail('missing');
		return fail(text.includes('already exists') ? 'exists' : 'error');
	}
	return patchMovedRecords(records, relativePath, newPath, folderId, root, 'renameFolder');
}

export async function moveFolder(
	folderId: string,
	relativePath: string,
	targetFolderId: string,
	targetRelativeDirectory: string
): Promise<FolderMoveOutcome> {
	if (relativePath === '') return fail('root');
	const [fromRoot, toRoot] = await Promise.all([
		folderAnchor(folderId),
		folderAnchor(targetFolderId)
	]);
	if (!fromRoot || !toRoot) return fail('error');
	const dirs = splitSegments(targetRelativeDirectory);
	if (dirs === null) return fail('error');
	const name = baseName(relativePath);
	const newPath = [...dirs, name].join('/');
	if (folderId === targetFolderId) {
		if (newPath === relativePath) return { ok: true, newPath, files: [] };
		if (newPath.startsWith(`${relativePath}/`)) return fail('descendant');
	}
	const from = joinPath(fromRoot, relativePath);
	const to = joinPath(toRoot, newPath);
	if (await fsPathExists(to).catch(() => false)) return fail('exists');
	const records = under(await db.getFilesForFolder(folderId), relativePath);
	recordFolderOwnWrites(from, to, records, fromRoot, toRoot, relativePath, newPath);
	try {
		await moveDir(from, to, fromRoot, toRoot);
	} catch (error) {
		const text = rejectionText(error);
		console.error('[NativeFS] moveFolder failed:', error);
		if (text.includes(ESCAPES_ROOT)) return fail('escapes-root');
		if (text.includes('own descendant')) return fail('descendant');
		if (text.includes('already exists')) return fail('exists');
		if (text.includes('not a directory') || text.includes('could not be resolved'))
			return fail('missing');
		if (text.includes('No such file or directory') && !(await fsDirExists(from).catch(() => true)))
			return fail('missing');
		return fail('error');
	}
	return patchMovedRecords(records, relativePath, newPath, targetFolderId, toRoot, 'moveFolder');
}

export async function trashFolder(folderId: string, relativePath: string): Promise<Outcome> {
	if (relativePath === '') return fail('error');
	const root = await folderAnchor(folderId);
	if (!root) return fail('error');
	const path = joinPath(root, relativePath);
	ownWrites.record(path);
	for (const record of under(await db.getFilesForFolder(folderId), relativePath))
		ownWrites.record(joinPath(root, record.relativePath));
	try {
		await trashDir(path, root);
	} catch (error) {
		console.error('[NativeFS] trashFolder failed:', error);
		if (await fsDirExists(path).catch(() => true)) return fail('error');
	}
	return { ok: true };
}
