/**
 * Watching tracked folders: starting and stopping the native watch, keeping its list of empty
 * directories current, and dropping the echoes of the page's own writes from its reports.
 */
import { listen } from '$lib/platform/bridge';
import type { EmptyDirsSource } from '../emptyDirStore';
import { watchFilterConfig } from '../scanConfig';
import { folderAnchor, ownWrites } from './context';
import { fsReadTextFile, raceDeadline } from './native';
import type { OwnWriteRegister } from './ownWrites';
import { normalizeWindowsPath } from './paths';
import type { FolderChange } from './types';
import {
	fsUnwatchFolder,
	fsUpdateWatchEmptyDirs,
	fsWatchFolder
} from '$lib/platform/bridge/commands.generated';

export const FS_CHANGE_EVENT = 'fs:change';
const ECHO_VERIFY_MARGIN_MS = 750;

interface Subscription {
	stop(): Promise<void>;
}

const subscriptions = new Map<string, Subscription>();

/** Follows a folder's list of empty directories, sending each change after the previous one. */
function followEmptyDirs(folderId: string, emptyDirs: EmptyDirsSource): Subscription {
	let active = true;
	let last: readonly string[] | null = null;
	let queue: Promise<void> = Promise.resolve();
	const unsubscribe = emptyDirs.subscribe((lists) => {
		const dirs = lists.get(folderId) ?? [];
		if (last && last.length === dirs.length && last.every((d, i) => d === dirs[i])) return;
		last = dirs;
		queue = queue.then(async () => {
			if (!active) return;
			try {
				await fsUpdateWatchEmptyDirs({ folderId, dirs: [...dirs] });
			} catch (error) {
				console.warn('[NativeFS] empty-directory watch update failed:', error);
			}
		});
	});
	return {
		async stop() {
			active = false;
			unsubscribe();
			await queue;
		}
	};
}

/**
 * Watches a folder; `emptyDirs` are the workspace's known empty directories, which the watch
 * follows as they change.
 */
export async function watchFolder(
	folderId: string,
	excludedPaths: string[],
	emptyDirs: EmptyDirsSource
): Promise<boolean> {
	const path = await folderAnchor(folderId);
	if (!path) return false;
	const earlier = subscriptions.get(folderId);
	if (earlier) {
		subscriptions.delete(folderId);
		await earlier.stop();
	}
	try {
		const filter = watchFilterConfig(excludedPaths, emptyDirs.get(folderId));
		await fsWatchFolder({ folderId, path, filter });
	} catch (error) {
		console.warn('[NativeFS] fs_watch_folder failed:', error);
		return false;
	}
	subscriptions.set(folderId, followEmptyDirs(folderId, emptyDirs));
	return true;
}

export async function unwatchFolder(folderId: string): Promise<void> {
	const subscription = subscriptions.get(folderId);
	subscriptions.delete(folderId);
	await subscription?.stop();
	try {
		await fsUnwatchFolder({ folderId });
	} catch (error) {
		console.warn('[NativeFS] fs_unwatch_folder failed:', error);
	}
}

/** The five watch counters, reset whenever they are read. */
export interface WatchCounters {
	events: number;
	paths: number;
	assetPaths: number;
	directoryPaths: number;
	contentParentPaths: number;
}

let counters: WatchCounters = {
	events: 0,
	paths: 0,
	assetPaths: 0,
	directoryPaths: 0,
	contentParentPaths: 0
};

export function takeWatchCounters(): WatchCounters {
	const taken = counters;
	counters = { events: 0, paths: 0, assetPaths: 0, directoryPaths: 0, contentParentPaths: 0 };
	return taken;
}

/**
 * The paths of an event that are echoes of the page's own saves: the file on disk, read again,
 * holds exactly the text written. The reads must finish while the echo could still be one.
 */
export async function verifiedEchoes(
	candidates: string[],
	register: OwnWriteRegister,
	read: (path: string) => Promise<{ content: string; stable: boolean; lossy: boolean }>,
	now: () => number = Date.now
): Promise<Set<string>> {
	const verified = new Set<string>();
	if (candidates.length === 0) return verified;
	const tokens = new Map(candidates.map((path) => [path, register.recentEntry(path)]));
	const remaining = Math.min(
		...[...tokens.values()].map((entry) => (entry ? entry.recordedAt + 2000 - now() : 0))
	);
	const budget = Math.floor((remaining - ECHO_VERIFY_MARGIN_MS) / 2);
	if (budget <= 0) return verified;
	const checks = Promise.all(
		candidates.map(async (path) => {
			const token = tokens.get(path);
			try {
				const disk = await read(path);
				const still = register.recentEntry(path);
				if (
					still === token &&
					token?.content !== undefined &&
					disk.stable &&
					!disk.lossy &&
					disk.content === token.content
				) {
					return path;
				}
			} catch {
				// An unreadable path is not an echo.
			}
			return null;
		})
	);
	try {
		for (const path of await raceDeadline(checks, budget, 'echo verification timed out')) {
			if (path !== null) verified.add(path);
		}
	} catch {
		verified.clear();
	}
	return verified;
}

/** Drops the page's own writes from one change; null when nothing is left to tell. */
export async function filterOwnWrites(
	change: FolderChange,
	register: OwnWriteRegister,
	read: (path: string) => Promise<{ content: string; stable: boolean; lossy: boolean }>,
	now: () => number = Date.now
): Promise<FolderChange | null> {
	const normal = {
		...change,
		paths: change.paths.map(normalizeWindowsPath),
		assetPaths: change.assetPaths.map(normalizeWindowsPath),
		directoryPaths: change.directoryPaths.map(normalizeWindowsPath),
		contentParentPaths: change.contentParentPaths.map(normalizeWindowsPath)
	};
	const candidates = [...new Set([...normal.paths, ...normal.directoryPaths])].filter(
		(path) => register.recentContent(path) !== undefined
	);
	const echoes = await verifiedEchoes(candidates, register, read, now);
	const keep = (path: string) => {
		if (echoes.has(path)) return false;
		const entry = register.recentEntry(path);
		return !(entry && entry.content === undefined);
	};
	const filtered: FolderChange = {
		...normal,
		paths: normal.paths.filter(keep),
		assetPaths: normal.assetPaths.filter(keep),
		directoryPaths: normal.directoryPaths.filter(keep)
	};
	const empty =
		filtered.paths.length +
			filtered.assetPaths.length +
			filtered.directoryPaths.length +
			filtered.contentParentPaths.length ===
		0;
	return filtered.kind !== 'rescan' && empty ? null : filtered;
}

/** Subscribes to the folder watches' reports, less the page's own writes. */
export async function onWatchEvent(handler: (change: FolderChange) => void): Promise<() => void> {
	let active = true;
	const unlisten = await listen<FolderChange>(FS_CHANGE_EVENT, (event) => {
		const change = event.payload;
		counters.events += 1;
		counters.paths += change.paths.length;
		counters.assetPaths += change.assetPaths.length;
		counters.directoryPaths += change.directoryPaths.length;
		counters.contentParentPaths += change.contentParentPaths.length;
		void filterOwnWrites(change, ownWrites, fsReadTextFile).then((filtered) => {
			if (active && filtered) handler(filtered);
		});
	});
	return () => {
		active = false;
		unlisten();
	};
}
