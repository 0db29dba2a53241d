/** Questions about a tracked folder on disk, and forgetting folders. */
import {
	parseGitignore,
	isDirectoryEffectivelyEmpty,
	scanTreeConfig,
	getShowGitignored
} from '../scanConfig';
import { db, fileAnchor, folderAnchor, ownWrites } from './context';
import { fsPathExists, fsDirExists, fsReadDir, fsReadTextFile, raceDeadline } from './native';
import { joinPath, pathKey } from './paths';
import { fsScanFingerprint } from '$lib/platform/bridge/commands.generated';

export const IDENTITY_PROBE_TIMEOUT = 'Identity native probe timed out; retry next startup';
export const GITIGNORE_UNREADABLE = 'Could not read the folder’s .gitignore';

export type GitignoreRead = string[] | 'unavailable';

/** The time left until a deadline (monotonic ms), capped at the identity probe's 2000 ms. */
export function probeBudget(deadline?: number): number {
	if (deadline === undefined) return 2000;
	return Math.max(0, Math.min(2000, deadline - performance.now()));
}

/** Runs a probe, raced against what is left of a deadline when one is given. */
export function probe<T>(call: () => Promise<T>, deadline?: number): Promise<T> {
	return deadline === undefined
		? call()
		: raceDeadline(call(), probeBudget(deadline), IDENTITY_PROBE_TIMEOUT);
}

/** The patterns of the root ".gitignore": none when absent, "unavailable" when unreadable. */
export async function readGitignoreAt(root: string, deadline?: number): Promise<GitignoreRead> {
	const file = joinPath(root, '.gitignore');
	let exists: boolean;
	try {
		exists = await probe(() => fsPathExists(file), deadline);
	} catch {
		return 'unavailable';
	}
	if (!exists) return [];
	try {
		const read = await probe(() => fsReadTextFile(file), deadline);
		if (!read.stable) return 'unavailable';
		return parseGitignore(read.content);
	} catch (error) {
		console.warn('[NativeFS] .gitignore exists but could not be read:', error);
		return 'unavailable';
	}
}

export async function readFolderGitignore(folderId: string): Promise<string[]> {
	const root = await folderAnchor(folderId);
	if (!root) return [];
	const patterns = await readGitignoreAt(root);
	if (patterns === 'unavailable') throw new Error(GITIGNORE_UNREADABLE);
	return patterns;
}

export async function getFilePath(fileId: string): Promise<string | null> {
	return fileAnchor(fileId);
}

export async function getFolderPath(folderId: string, relativePath = ''): Promise<string | null> {
	const root = await folderAnchor(folderId);
	if (!root) return null;
	return relativePath === '' ? root : joinPath(root, relativePath);
}

function segments(relativePath: string): string[] {
	return relativePath.split('/').filter((s) => s !== '');
}

export async function directoryExists(folderId: string, relativePath: string): Promise<boolean> {
	const root = await folderAnchor(folderId);
	if (!root) throw new Error('Folder anchor not found');
	const parts = segments(relativePath);
	return fsDirExists(parts.length ? joinPath(root, parts.join('/')) : root);
}

export async function directoryIsEmpty(folderId: string, relativePath: string): Promise<boolean> {
	const root = await folderAnchor(folderId);
	if (!root) throw new Error('Folder handle not found');
	const parts = segments(relativePath);
	const entries = await fsReadDir(parts.length ? joinPath(root, parts.join('/')) : root);
	return isDirectoryEffectivelyEmpty(entries.map((e) => e.name));
}

/** The folder's scan fingerprint under its current filter, or null without an anchor. */
export async function getFolderFingerprint(
	folderId: string,
	excludedPaths: string[] = []
): Promise<string | null> {
	const root = await folderAnchor(folderId);
	if (!root) return null;
	const folder = await db.getFolder(folderId);
	const config = scanTreeConfig(excludedPaths, {
		rootDescendOnly: folder?.rootDescendOnly ?? null,
		fingerprint: true,
		checkGitignore: !getShowGitignored()
	});
	const answer = await fsScanFingerprint({
		root,
		config
	});
	return answer.fingerprint ?? null;
}

/** Forgets a folder: its own writes, then its records. */
export async function removeFolder(folderId: string): Promise<void> {
	const root = await folderAnchor(folderId);
	ownWrites.prune();
	if (root) ownWrites.forgetUnder(pathKey(root).replace(/\/+$/, ''));
	await db.removeFolder(folderId);
}

export async function closeAllFolders(): Promise<void> {
	ownWrites.clear();
	await db.clearAll();
}
