/**
 * Keeping the workspace in step with the disk: the folder watches and their bursts of events,
 * refreshing a folder's records (a scoped rescan of the touched directories when it can be
 * sure, else a full one), the clean-up of records that stay missing, the reconcile when the
 * window is focused again, and each folder's excluded paths.
 */
import { FolderRootNotFoundError } from '$lib/platform/bridge';
import { onFocusChanged } from '$lib/platform/bridge/window';
import { invalidateGitRouting } from '$lib/core/versions/routing';
import { recordPerfEntry } from '$lib/core/perf';
import { localFilesDb as db, type LocalFile } from '$lib/core/files/db';
import type { EmptyDirsStore } from '$lib/core/files/emptyDirStore';
import {
	normalizeExcludedRule,
	readExcludedPaths,
	saveExcludedPaths
} from '$lib/core/files/excludedPaths';
import type { FolderChange } from '$lib/core/files/backend/types';
import type { RescanResult } from '$lib/core/files/rescan';
import { writable } from 'svelte/store';
import {
	imageExtension,
	isExcludedPath,
	isHiddenByGitignore,
	isInIgnoredDir,
	isOutsideRootDescent,
	isTrackableName,
	setShowGitignoredPreference
} from '$lib/core/files/scanConfig';
import type { AcceptedOperations } from './accepted';
import type { Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import { withFavoriteLock } from './init';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Shared } from './state';
import type { Status } from './status';

export const REFRESH_DEBOUNCE_MS = 750;
export const REFRESH_LONGEST_WAIT_MS = 2000;
export const BATCH_PATH_CAP = 4096;
export const ASSET_DEBOUNCE_MS = 500;
export const FOCUS_THROTTLE_MS = 5000;
export const MISSING_RETENTION_MS = 2592000000;
const GC_BATCH = 200;
export const ALREADY_EXCLUDED = 'That path is already excluded';

export interface FolderRefreshOptions {
	silent?: boolean;
	changedPaths?: string[];
	contentParentPaths?: string[];
	fallback?: string;
}

/** Pictures of a folder changed on disk; `folderId` is null for a note outside every folder. */
export interface AssetChange {
	folderId: string | null;
}

interface PendingBatch {
	timer: ReturnType<typeof setTimeout> | null;
	firstEventAt: number;
	paths: Set<string>;
	contentParents: Set<string>;
	fallback: 'cap' | 'kernel-rescan' | null;
	due: boolean;
}

export interface MissingPassResult {
	inspected: number;
	deleted: string[];
	spared: number;
	keptRecent: number;
	failedChunks?: number;
	skipped?: 'no-missing-records' | 'folder-unreachable';
}

/**
 * Changes the records and the empty directories, marks a refresh the user asked for as busy,
 * reads the open note.
 */
export type RefreshContext = Shared & {
	records: Records;
	status: Status;
	note: Reads<OpenNoteState>;
	emptyDirs: EmptyDirsStore;
};

/** What a refresh needs of the open note when the disk changed under it. */
export interface RefreshPeers {
	editor: Pick<EditorBufferOperations, 'readCurrentBuffer'>;
	accepted: Pick<AcceptedOperations['internal'], 'adoptDiskText'>;
	open: Pick<
		OpenFileOperations,
		| 'checkExternalChanges'
		| 'reloadCurrentFile'
		| 'holdForOutsideChange'
		| 'reportRefusedExternalChange'
	> & { internal: Pick<OpenFileOperations['internal'], 'markOpenMissing'> };
}

export function refreshOperations(ctx: RefreshContext, { editor, accepted, open }: RefreshPeers) {
	const active = new Set<string>();
	const starting = new Map<string, string[]>();
	const roots = new Map<string, string>();
	const pending = new Map<string, PendingBatch>();
	const running = new Set<string>();
	const assetTimers = new Map<
		string,
		{ timer: ReturnType<typeof setTimeout>; firstEventAt: number }
	>();
	const assetListeners = new Set<(change: AssetChange) => void>();
	const fingerprints = new Map<
		string,
		{ fingerprint: string; writeGeneration: number; directoryEpoch: number }
	>();
	const newestFull = new Map<string, number>();
	const gcRunning = new Set<string>();
	const exclusionChains = new Map<string, Promise<unknown>>();
	let directoryEpoch = 0;
	let unsubscribeWatch: (() => void) | null = null;
	let disarmFocus: (() => void) | null = null;
	let disarmStorage: (() => void) | null = null;
	let reconciling = false;
	let lastReconcileEnd = Number.NEGATIVE_INFINITY;

	const excludedOf = (folderId: string) => ctx.records.excludedOf(folderId);
	const folderKnown = (folderId: string) => ctx.records.hasFolder(folderId);

	// ---------------------------------------------------------------- watches

	function startWatch(folderId: string): void {
		const excluded = excludedOf(folderId);
		if (starting.has(folderId)) {
			starting.set(folderId, excluded);
			return;
		}
		starting.set(folderId, excluded);
		void (async () => {
			let ok = false;
			try {
				const root = await ctx.backend.getFolderPath(folderId);
				if (root) roots.set(folderId, root.replace(/\/+$/, ''));
				ok = await ctx.backend.watchFolder(folderId, excluded, ctx.emptyDirs);
			} catch (error) {
				console.warn('[LocalFilesStore] watchFolder() rejected:', error);
			}
			if (ok) active.add(folderId);
			else active.delete(folderId);
			// Its watch events are answered by rescans that read the folder's records.
			db.keepFolderRecordsWarm(folderId, ok && folderKnown(folderId));
			const latest = starting.get(folderId);
			starting.delete(folderId);
			if (latest && folderKnown(folderId) && latest.join('\n') !== excluded.join('\n'))
				startWatch(folderId);
		})();
	}

	async function stopWatch(folderId: string): Promise<void> {
		const batch = pending.get(folderId);
		if (batch?.timer) clearTimeout(batch.timer);
		pending.delete(folderId);
		const asset = assetTimers.get(folderId);
		if (asset) clearTimeout(asset.timer);
		assetTimers.delete(folderId);
		active.delete(folderId);
		db.keepFolderRecordsWarm(folderId, false);
		await ctx.backend.unwatchFolder(folderId).catch(() => {});
	}

	/**
	 * A path below the folder's root, as the folder scan sees it: directories above the root
	 * never count as ignored. Without a known root only the last segment is judged.
	 */
	function relativeTo(folderId: string, path: string): string {
		const root = roots.get(folderId);
		if (!root) return path.slice(path.lastIndexOf('/') + 1);
		if (path.startsWith(`${root}/`)) return path.slice(root.length + 1);
		return path === root ? '' : path;
	}

	/**
	 * Where the folder's scans never go: ignored directories, and the top-level directories a
	 * folder entered only through some of them (a home folder) does not enter.
	 */
	function outsideScan(folderId: string, path: string, isDir: boolean): boolean {
		const relative = relativeTo(folderId, path);
		if (isInIgnoredDir(relative, isDir)) return true;
		const root = roots.get(folderId);
		if (!root || !path.startsWith(`${root}/`)) return false;
		return isOutsideRootDescent(relative, isDir, ctx.records.folder(folderId)?.rootDescendOnly);
	}

	function isRelevant(folderId: string, path: string): boolean {
		if (outsideScan(folderId, path, false)) return false;
		const relative = relativeTo(folderId, path);
		const name = relative.slice(relative.lastIndexOf('/') + 1);
		return isTrackableName(name) || !name.includes('.');
	}

	function outsideIgnored(folderId: string, path: string, isDir: boolean): boolean {
		return !outsideScan(folderId, path, isDir);
	}

	function tellAssetListeners(change: AssetChange): void {
		for (const listener of [...assetListeners]) {
			try {
				listener(change);
			} catch (error) {
				console.warn('[LocalFilesStore] asset-change listener failed:', error);
			}
		}
	}

	function scheduleAssetNotice(folderId: string): void {
		const now = Date.now();
		const earlier = assetTimers.get(folderId);
		if (earlier) clearTimeout(earlier.timer);
		const firstEventAt = earlier?.firstEventAt ?? now;
		const delay = Math.max(
			0,
			Math.min(ASSET_DEBOUNCE_MS, firstEventAt + REFRESH_LONGEST_WAIT_MS - now)
		);
		const timer = setTimeout(() => {
			assetTimers.delete(folderId);
			tellAssetListeners({ folderId });
		}, delay);
		assetTimers.set(folderId, { timer, firstEventAt });
	}

	function handleChange(change: FolderChange): void {
		const { folderId } = change;
		if (!folderKnown(folderId)) return;
		const rescan = change.kind === 'rescan';
		const images = change.assetPaths.filter(
			(p) => imageExtension(p) !== null && outsideIgnored(folderId, p, false)
		);
		if (active.has(folderId) && (rescan || images.length > 0)) scheduleAssetNotice(folderId);
		const relevant = change.paths.filter((p) => isRelevant(folderId, p));
		const dirs = change.directoryPaths.filter((p) => outsideIgnored(folderId, p, true));
		const parents = change.contentParentPaths.filter((p) => outsideIgnored(folderId, p, true));
		if (!rescan && relevant.length === 0 && dirs.length === 0 && parents.length === 0) return;

		const now = Date.now();
		let batch = pending.get(folderId);
		if (!batch) {
			batch = {
				timer: null,
				firstEventAt: now,
				paths: new Set(),
				contentParents: new Set(),
				fallback: null,
				due: false
			};
			pending.set(folderId, batch);
		}
		if (batch.timer) clearTimeout(batch.timer);
		if (rescan) batch.fallback = 'kernel-rescan';
		if (!batch.fallback) {
			for (const p of parents) batch.contentParents.add(p);
			const dirSet = new Set(change.directoryPaths);
			for (const p of [...change.paths, ...change.directoryPaths]) {
				const isDir = dirSet.has(p);
				if (!outsideIgnored(folderId, p, isDir)) continue;
				if (!isDir && imageExtension(p) !== null) continue;
				batch.paths.add(p);
			}
			if (batch.paths.size + batch.contentParents.size > BATCH_PATH_CAP) batch.fallback = 'cap';
		}
		if (batch.fallback) {
			batch.paths.clear();
			batch.contentParents.clear();
		}
		const owned = batch;
		const delay = Math.max(
			0,
			Math.min(REFRESH_DEBOUNCE_MS, batch.firstEventAt + REFRESH_LONGEST_WAIT_MS - now)
		);
		batch.timer = setTimeout(() => {
			owned.timer = null;
			owned.due = true;
			runBatch(folderId);
		}, delay);
	}

	function runBatch(folderId: string): void {
		const batch = pending.get(folderId);
		if (!batch?.due || running.has(folderId)) return;
		pending.delete(folderId);
		running.add(folderId);
		const options: FolderRefreshOptions = batch.fallback
			? { silent: true, fallback: batch.fallback }
			: {
					silent: true,
					changedPaths: [...batch.paths],
					contentParentPaths: [...batch.contentParents]
				};
		void refreshFolder(folderId, options)
			.catch((error) => console.warn('[LocalFilesStore] watcher-triggered refresh failed:', error))
			.finally(() => {
				running.delete(folderId);
				const next = pending.get(folderId);
				if (next && !next.timer) {
					next.due = true;
					runBatch(folderId);
				}
			});
	}

	// ---------------------------------------------------------------- refreshing a folder

	async function rereadFolder(folderId: string): Promise<void> {
		try {
			const [files, folder] = await Promise.all([
				db.getFilesForFolder(folderId),
				db.getFolder(folderId)
			]);
			ctx.records.replaceFolder(folderId, files, folder);
		} catch (error) {
			console.error('[LocalFilesStore] Failed to re-sync folder after refresh failure:', error);
		}
	}

	async function refreshFolder(
		folderId: string,
		options: FolderRefreshOptions = {}
	): Promise<void> {
		const started = performance.now();
		fingerprints.delete(folderId);
		if (!folderKnown(folderId)) return;
		directoryEpoch += 1;
		if (!active.has(folderId)) startWatch(folderId);
		if (!options.silent) {
			if (!editor.readCurrentBuffer()) return;
			ctx.status.setLoading(true);
		}
		const excluded = excludedOf(folderId);
		let result: RescanResult | null = null;
		let full = false;
		let sequence = 0;
		// Ops on the folder's empty directories while the scan runs must survive its answer.
		const scanLog = ctx.emptyDirs.openScanLog(folderId);
		try {
			let fallback = options.fallback;
			if (options.silent && options.changedPaths && !options.fallback) {
				result = await ctx.backend.rescanChangedPaths(
					folderId,
					options.changedPaths,
					options.contentParentPaths ?? [],
					excluded,
					(reason) => {
						fallback = reason;
					},
					ctx.emptyDirs
				);
			}
			if (!result) {
				full = true;
				const root = await ctx.backend.getFolderPath(folderId);
				if (root) invalidateGitRouting(root);
				sequence = (newestFull.get(folderId) ?? 0) + 1;
				newestFull.set(folderId, sequence);
				result = await ctx.backend.rescanFolder(folderId, excluded, {
					fallbackReason: fallback,
					mayUpdateFolder: () => newestFull.get(folderId) === sequence
				});
			}
		} catch (error) {
			ctx.emptyDirs.closeScanLog(folderId, scanLog);
			console.error('[LocalFilesStore] Failed to refresh folder:', error);
			if (error instanceof FolderRootNotFoundError && newestFull.get(folderId) === sequence)
				ctx.records.setRootMissing(folderId, true);
			await rereadFolder(folderId);
			if (!options.silent) {
				ctx.status.setLoading(false);
				ctx.notices.show('Failed to refresh folder', 'error');
			}
			return;
		}
		if (full && newestFull.get(folderId) === sequence) ctx.records.setRootMissing(folderId, false);
		if (!folderKnown(folderId)) {
			ctx.emptyDirs.closeScanLog(folderId, scanLog);
			return;
		}
		const accept = (dir: string) => !isExcludedPath(dir, excluded);
		if (result.dirs) {
			ctx.emptyDirs.applyScan(folderId, {
				dirs: result.dirs,
				replace: true,
				log: scanLog,
				accept
			});
		} else if (result.directoryChanges) {
			const diff = result.directoryChanges;
			ctx.emptyDirs.applyScan(folderId, { dirs: [], replace: false, diff, log: scanLog, accept });
		} else ctx.emptyDirs.closeScanLog(folderId, scanLog);
		const changed = await applyResult(folderId, result, excluded, started);
		if (!options.silent) ctx.status.setLoading(false);
		if ((full && changed) || !options.silent) {
			await runMissingPass(folderId).catch((error) =>
				console.warn('[LocalFilesStore] missing-record retention pass failed:', error)
			);
		}
		if (full && options.silent && result.scanFingerprint && excludedOf(folderId) === excluded) {
			fingerprints.set(folderId, { ...result.scanFingerprint, directoryEpoch });
		}
	}

	/** Applies a rescan's findings to the search registry, the state and the open file. */
	async function applyResult(
		folderId: string,
		result: RescanResult,
		excluded: string[],
		started: number
	): Promise<boolean> {
		const known = new Set(ctx.records.current.files.map((f) => f.id));
		const added = result.added.filter((f) => !known.has(f.id));
		const moved = result.moved.map((m) => m.file);
		const healed = result.healed ?? [];
		const metadata = result.metadataOnly ?? [];
		const excludedNow = (f: LocalFile) => isExcludedPath(f.relativePath, excluded);
		const touched = [...moved, ...result.modified, ...healed, ...added];
		const changed =
			added.length +
				result.removed.length +
				moved.length +
				result.modified.length +
				healed.length +
				metadata.length >
			0;
		if (!changed) {
			recordPerfEntry({ type: 'refresh-noop', folderId });
			return false;
		}
		const search = ctx.backend;
		const leave = [...result.removed, ...touched.filter(excludedNow).map((f) => f.id)];
		if (leave.length) await search.removeLocalSearch(leave).catch(() => {});
		const indexable = (f: LocalFile) => !excludedNow(f) && !f.name.toLowerCase().endsWith('.html');
		const entriesOf = (files: LocalFile[]) =>
			files.flatMap((f) => {
				const read = result.readContents?.get(f.id);
				return read ? [{ id: f.id, content: read.content, mtime: read.lastModified }] : [];
			});
		// Moved records are registered under their new paths now; new and changed texts are
		// indexed in the background, so that the tree shows a burst of notes without waiting for
		// each one to be read.
		const movedIds = new Set(moved.map((f) => f.id));
		const reRegistered = moved.filter(indexable);
		const indexLater = touched.filter((f) => !movedIds.has(f.id) && indexable(f));
		for (const f of [...reRegistered, ...indexLater]) ctx.memory.bumpIndexVersion(f.id);
		const adopt = (files: LocalFile[]) => {
			const openId = ctx.note.current.currentFileId;
			for (const f of files) {
				const read = result.readContents?.get(f.id);
				if (read && f.id !== openId)
					void accepted.adoptDiskText(f.id, read, ctx.memory.indexVersion(f.id));
			}
		};
		if (reRegistered.length) {
			await search
				.registerLocalSearch(
					reRegistered.map((f) => f.id),
					entriesOf(reRegistered)
				)
				.catch(() => {});
			adopt(reRegistered);
		}
		if (indexLater.length) {
			void search
				.registerLocalSearch(
					indexLater.map((f) => f.id),
					entriesOf(indexLater)
				)
				.catch(() => {})
				.then(() => adopt(indexLater));
		}
		const removed = new Set(result.removed);
		const replaced = new Map([...moved, ...result.modified, ...healed].map((f) => [f.id, f]));
		const meta = new Map(metadata.map((m) => [m.after.id, m]));
		ctx.records.applyRescan({ removed, replaced, metadata: meta, added });
		recordPerfEntry({
			type: 'refresh-applied',
			folderId,
			ms: Math.round((performance.now() - started) * 10) / 10,
			added: added.length,
			removed: removed.size,
			moved: moved.length,
			modified: result.modified.length
		});
		await followOpenFile(removed, moved, healed, result.modified);
		return true;
	}

	async function followOpenFile(
		removed: Set<string>,
		moved: LocalFile[],
		healed: LocalFile[],
		modified: LocalFile[]
	) {
		const openId = ctx.note.current.currentFileId;
		if (!openId) return;
		if (removed.has(openId)) {
			await open.internal.markOpenMissing();
			return;
		}
		if ([...moved, ...healed].some((f) => f.id === openId)) {
			const check = await open.checkExternalChanges();
			if (!check.changed) return;
			if (!ctx.note.current.hasUnsavedChanges) await open.reloadCurrentFile();
			else open.holdForOutsideChange(openId, check.lastModified ?? 0);
			return;
		}
		const changed = modified.find((f) => f.id === openId);
		if (changed) {
			const buffer = editor.readCurrentBuffer();
			if (!buffer) {
				const file = ctx.records.file(openId);
				open.reportRefusedExternalChange(openId, file?.lastModified ?? 0);
			} else if (!ctx.note.current.hasUnsavedChanges) {
				await open.reloadCurrentFile();
			} else {
				open.holdForOutsideChange(openId, changed.lastModified);
			}
		}
	}

	// ---------------------------------------------------------------- missing records

	async function runMissingPass(folderId: string): Promise<MissingPassResult> {
		if (gcRunning.has(folderId)) return { inspected: 0, deleted: [], spared: 0, keptRecent: 0 };
		gcRunning.add(folderId);
		try {
			return await missingPass(folderId);
		} finally {
			gcRunning.delete(folderId);
		}
	}

	async function rootVerified(folderId: string): Promise<boolean> {
		try {
			return await ctx.backend.directoryExists(folderId, '');
		} catch (error) {
			console.warn(
				'[MissingRecordsGc] folder anchor could not be verified, skipping the pass:',
				error
			);
			return false;
		}
	}

	async function missingPass(folderId: string): Promise<MissingPassResult> {
		const protectedId = () => ctx.note.current.currentFileId;
		const records = (await db.getFilesForFolder(folderId)).filter(
			(f) => f.status === 'missing' && f.id !== protectedId()
		);
		const result: MissingPassResult = {
			inspected: records.length,
			deleted: [],
			spared: 0,
			keptRecent: 0
		};
		if (records.length === 0) return { ...result, skipped: 'no-missing-records' };
		if (!(await rootVerified(folderId))) return { ...result, skipped: 'folder-unreachable' };
		const dirPresent = new Map<string, boolean>();
		const now = Date.now();
		const deletable: LocalFile[] = [];
		for (const record of records) {
			const slash = record.relativePath.lastIndexOf('/');
			const dir = slash === -1 ? '' : record.relativePath.slice(0, slash);
			let present = dirPresent.get(dir);
			if (present === undefined) {
				if (dir === '') present = true;
				else {
					try {
						present = await ctx.backend.directoryExists(folderId, dir);
					} catch (error) {
						console.warn('[MissingRecordsGc] directory probe failed, treating as present:', error);
						present = true;
					}
				}
				dirPresent.set(dir, present);
			}
			if (
				!present ||
				(record.missingSince !== undefined && now - record.missingSince >= MISSING_RETENTION_MS)
			) {
				deletable.push(record);
			} else {
				result.keptRecent += 1;
				if (record.missingSince === undefined) await db.stampMissingSinceIfAbsent(record.id);
			}
		}
		if (deletable.length === 0) return result;
		if (!(await rootVerified(folderId))) return { ...result, skipped: 'folder-unreachable' };
		for (let at = 0; at < deletable.length; at += GC_BATCH) {
			const chunk = deletable.slice(at, at + GC_BATCH).filter((f) => f.id !== protectedId());
			try {
				const removed = await db.removeFilesIfUnbound(
					chunk.map((f) => ({ id: f.id, missingSince: f.missingSince }))
				);
				result.deleted.push(...removed);
			} catch (error) {
				result.failedChunks = (result.failedChunks ?? 0) + 1;
				console.warn('[MissingRecordsGc] delete chunk failed, continuing:', error);
			}
		}
		result.spared = deletable.length - result.deleted.length;
		console.debug(
			`[MissingRecordsGc] folder ${folderId}: removed ${result.deleted.length} stale missing record(s) of ${records.length}`
		);
		if (result.deleted.length) {
			ctx.records.dropFiles(new Set(result.deleted));
			await ctx.backend.removeLocalSearch(result.deleted).catch(() => {});
		}
		return result;
	}

	// ---------------------------------------------------------------- start, focus and reconcile

	async function reconcileAll(initial: boolean): Promise<void> {
		if (reconciling) return;
		reconciling = true;
		try {
			for (const folder of [...ctx.records.current.folders]) {
				try {
					const root = await ctx.backend.getFolderPath(folder.id);
					if (root) invalidateGitRouting(root);
					if (!active.has(folder.id)) startWatch(folder.id);
					const saved = fingerprints.get(folder.id);
					if (
						!initial &&
						saved &&
						saved.writeGeneration === db.getFileWriteGeneration(folder.id) &&
						saved.directoryEpoch === directoryEpoch
					) {
						const now = await ctx.backend.getFolderFingerprint(folder.id, excludedOf(folder.id));
						if (now !== null && now === saved.fingerprint) continue;
					}
					await refreshFolder(folder.id, { silent: true });
				} catch (error) {
					console.warn(
						'[LocalFilesStore] Startup/focus reconcile failed for folder:',
						folder.id,
						error
					);
				}
			}
		} finally {
			reconciling = false;
			lastReconcileEnd = Date.now();
		}
	}

	function onFocus(): void {
		if (Date.now() - lastReconcileEnd < FOCUS_THROTTLE_MS) return;
		void reconcileAll(false);
	}

	async function armFocusReconcile(): Promise<void> {
		if (disarmFocus) return;
		try {
			const stop = await onFocusChanged(({ payload }) => {
				if (payload) onFocus();
			});
			disarmFocus = stop;
		} catch (error) {
			console.warn(
				'[LocalFilesStore] Falling back to DOM focus event for folder reconcile:',
				error
			);
			const listener = () => onFocus();
			globalThis.addEventListener?.('focus', listener);
			disarmFocus = () => globalThis.removeEventListener?.('focus', listener);
		}
	}

	/** The background services of a loaded workspace: watches, the start-up reconcile, focus. */
	async function startWatching(): Promise<void> {
		if (!unsubscribeWatch) {
			try {
				unsubscribeWatch = await ctx.backend.onWatchEvent(handleChange);
			} catch (error) {
				console.error('[LocalFilesStore] Native watcher startup failed:', error);
			}
		}
		for (const folder of ctx.records.current.folders) startWatch(folder.id);
		await armFocusReconcile();
		armExcludedPathsStorageSync();
		void reconcileAll(true).catch((error) =>
			console.warn('[LocalFilesStore] Initial reconcile failed:', error)
		);
	}

	// ---------------------------------------------------------------- gitignored files

	const flipping = writable(false);
	let flips: Promise<unknown> = Promise.resolve();
	let flipsRunning = 0;

	/** Shows or hides gitignored files: every record is re-marked and each folder refreshed. */
	function setShowGitignored(shown: boolean): Promise<void> {
		flipsRunning += 1;
		flipping.set(true);
		const run = flips.then(async () => {
			fingerprints.clear();
			setShowGitignoredPreference(shown);
			const unreadable: string[] = [];
			for (const folder of [...ctx.records.current.folders]) {
				let patterns: string[] = [];
				if (!shown) {
					try {
						patterns = await ctx.backend.readFolderGitignore(folder.id);
					} catch {
						unreadable.push(folder.name);
						continue;
					}
				}
				for (const file of ctx.records.current.files.filter((f) => f.folderId === folder.id)) {
					const hidden =
						!shown &&
						patterns.length > 0 &&
						isHiddenByGitignore(file.relativePath, patterns, false);
					if ((file.hiddenByGitignore ?? false) === hidden) continue;
					await db.setFileHiddenByGitignore(file.id, hidden).catch(() => {});
					ctx.records.patchFile(file.id, { hiddenByGitignore: hidden });
				}
				await refreshFolder(folder.id, { silent: true }).catch(() => {});
			}
			if (!shown && unreadable.length) {
				console.warn('[LocalFilesStore] re-marking gitignored files failed:', unreadable);
				ctx.notices.show(
					`Could not read .gitignore in ${unreadable.join(', ')} — gitignored files there are still shown`,
					'warning'
				);
			}
		});
		flips = run.catch(() => {});
		return run.finally(() => {
			flipsRunning -= 1;
			if (flipsRunning === 0) flipping.set(false);
		});
	}

	// ---------------------------------------------------------------- excluded paths

	function saveList(folderId: string, list: string[], failure: string): void {
		const folder = ctx.records.folder(folderId);
		if (!folder) return;
		try {
			saveExcludedPaths(folder, list, ctx.records.current.folders);
		} catch (error) {
			console.error('[LocalFilesStore] Failed to save excluded paths:', error);
			ctx.notices.show(failure, 'error');
		}
	}

	function applyExclusionChange(
		folderId: string,
		before: string[],
		after: string[]
	): Promise<void> {
		const previous = exclusionChains.get(folderId) ?? Promise.resolve();
		const run = previous.then(async () => {
			fingerprints.delete(folderId);
			ctx.records.setExcluded(folderId, after);
			await withFavoriteLock(() =>
				db.changeFolderFavorites((fav) =>
					fav.folderId === folderId && isExcludedPath(fav.relativePath, after) ? null : fav
				)
			).catch(() => false);
			ctx.records.setFolderFavorites(
				await db.getFolderFavorites().catch(() => ctx.records.current.folderFavorites)
			);
			ctx.emptyDirs.set(
				folderId,
				ctx.emptyDirs.get(folderId).filter((d) => !isExcludedPath(d, after))
			);
			const files = ctx.records.current.files.filter((f) => f.folderId === folderId);
			const newly = files.filter(
				(f) => isExcludedPath(f.relativePath, after) && !isExcludedPath(f.relativePath, before)
			);
			if (newly.length) await ctx.backend.removeLocalSearch(newly.map((f) => f.id)).catch(() => {});
			startWatch(folderId);
			const back = files.filter(
				(f) =>
					f.status !== 'missing' &&
					isExcludedPath(f.relativePath, before) &&
					!isExcludedPath(f.relativePath, after)
			);
			if (back.length) {
				await ctx.backend.registerLocalSearch(back.map((f) => f.id)).catch(() => {});
				await refreshFolder(folderId, { silent: true }).catch((error) =>
					console.warn('[LocalFilesStore] Post-un-exclude refresh failed:', error)
				);
			}
		});
		exclusionChains.set(
			folderId,
			run.catch(() => {})
		);
		return run;
	}

	async function setExcludedPaths(folderId: string, list: string[]): Promise<void> {
		const before = excludedOf(folderId);
		const after = [...new Set(list.map(normalizeExcludedRule).filter((p) => p !== ''))];
		saveList(folderId, after, 'Could not save excluded paths — they may not survive a restart');
		await applyExclusionChange(folderId, before, after);
	}

	async function addExcludedPath(folderId: string, path: string): Promise<boolean> {
		const entry = normalizeExcludedRule(path);
		const before = excludedOf(folderId);
		if (entry === '') return false;
		if (before.includes(entry)) {
			ctx.notices.show(ALREADY_EXCLUDED, 'info');
			return false;
		}
		const after = [...before, entry];
		saveList(folderId, after, 'Could not save the exclusion — it may not survive a restart');
		await applyExclusionChange(folderId, before, after);
		return true;
	}

	async function removeExcludedPath(folderId: string, path: string): Promise<void> {
		const entry = normalizeExcludedRule(path);
		const before = excludedOf(folderId);
		const after = before.filter((p) => p !== entry);
		saveList(
			folderId,
			after,
			'Could not save this change — the path may be excluded again after a restart'
		);
		await applyExclusionChange(folderId, before, after);
	}

	/** Another window changed a folder's list: take it over here. */
	function armExcludedPathsStorageSync(): void {
		if (disarmStorage || typeof globalThis.addEventListener !== 'function') return;
		const listener = (event: StorageEvent) => {
			const prefix = 'localFiles_excludedPathsById_';
			if (!event.key?.startsWith(prefix)) return;
			const folderId = event.key.slice(prefix.length);
			const folder = ctx.records.folder(folderId);
			if (!folder) return;
			const before = excludedOf(folderId);
			const after = readExcludedPaths(folder);
			if (after.join('\n') !== before.join('\n'))
				void applyExclusionChange(folderId, before, after);
		};
		globalThis.addEventListener('storage', listener as EventListener);
		disarmStorage = () => globalThis.removeEventListener('storage', listener as EventListener);
	}

	return {
		internal: { startWatch, stopWatch, startWatching, runMissingPass, handleChange },
		refreshFolder,
		hasActiveWatch: (folderId: string) => active.has(folderId),
		onAssetChange(listener: (change: AssetChange) => void): () => void {
			assetListeners.add(listener);
			return () => assetListeners.delete(listener);
		},
		/**
		 * The pictures of a note no watch covers may have changed: its poll has the listeners look
		 * (a standalone note has no folder).
		 */
		checkUnwatchedPictures(fileId: string): void {
			const file = ctx.records.file(fileId);
			if (file) tellAssetListeners({ folderId: file.folderId });
		},
		disarmFolderReconcileOnFocus(): void {
			disarmFocus?.();
			disarmFocus = null;
		},
		disarmExcludedPathsStorageSync(): void {
			disarmStorage?.();
			disarmStorage = null;
		},
		setShowGitignored,
		/** True while files are re-marked after the show-gitignored preference changed. */
		showGitignoredFlipping: { subscribe: flipping.subscribe },
		setExcludedPaths,
		addExcludedPath,
		removeExcludedPath,
		getExcludedPaths: (folderId: string) => excludedOf(folderId)
	};
}

export type RefreshOperations = ReturnType<typeof refreshOperations>;
