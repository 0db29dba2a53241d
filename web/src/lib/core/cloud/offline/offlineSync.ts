/**
 * `offlineSync`: keeps a complete encrypted copy of the signed-in user's folders and notes in
 * the offline cache. A full download fills it, deltas keep it current (every five minutes, when
 * the network comes back, after a long time hidden), and the cached reads serve everybody else.
 *
 * Interleaving is controlled by counters and identities, not locks: the download counter says
 * which download owns `isSyncing`, the readiness promise which `init` is current, and the sync
 * identity (user and cache epoch) taken before each download is checked after every wait, so a
 * download that outlives its user ends with false and writes nothing for the next one.
 */
import { get, writable, type Readable } from 'svelte/store';
import { isOnline } from '$lib/core/stores/isOnline';
import { recordMemorySnapshot } from '$lib/core/perf/memory';
import {
	syncAll,
	syncDelta,
	type SyncAllData,
	type SyncAnswer,
	type SyncDeltaData
} from '../api/endpoints';
import type { CloudNote, CloudNoteListEntry } from '../notes/cloudNote';
import { clientAccessToken } from '../session/client';
import { waitForValidToken } from '../session/token';
import { clearApiCacheStorage } from '../sync/apiCache';
import { clearWakeCallbacks, onWakeRecovery, runWakeCallbacks } from '../sync/wakeRecovery';
import {
	offlineCache,
	StaleWriteError,
	type OfflineCache,
	type SyncIdentity
} from './offlineCache';
import { offlineSearch, type OfflineSearch } from './offlineSearch';
import { logSyncDiagnostics } from './syncDiagnostics';

export { clearApiCacheStorage, onWakeRecovery };
export type { SyncIdentity };

export const DELTA_MIN_INTERVAL_MS = 30_000;
export const CACHE_FRESH_MS = 300_000;
export const AUTO_SYNC_INTERVAL_MS = 300_000;
export const WAKE_DELTA_AFTER_MS = 300_000;
export const WAKE_FULL_AFTER_MS = 600_000;
export const TOKEN_REFRESH_WAIT_MS = 5000;
export const TOKEN_WAKE_WAIT_MS = 3000;

const TAG = '[OfflineSync]';

export type SyncStage = 'idle' | 'fetching' | 'caching' | 'complete';

export interface SyncState {
	isSyncing: boolean;
	lastSyncTime: string | null;
	isInitialized: boolean;
	cacheStats: { prompts: number; folders: number; versions: number } | null;
	error: string | null;
	syncProgress: { stage: SyncStage; message: string };
}

const initialState = (): SyncState => ({
	isSyncing: false,
	lastSyncTime: null,
	isInitialized: false,
	cacheStats: null,
	error: null,
	syncProgress: { stage: 'idle', message: '' }
});

/**
 * The mirror flag of a note: its own when it has one, else the previous copy's, else whether
 * the note (or the previous copy) is tied to a file path without being bound to the file.
 */
export function withMirrorFlag(note: CloudNote, previous?: CloudNote | null): CloudNote {
	if (typeof note.is_mirror === 'boolean') return note;
	if (typeof previous?.is_mirror === 'boolean') return { ...note, is_mirror: previous.is_mirror };
	const mirrored = (n: CloudNote | null | undefined) => !!n && !n.file_bound && !!n.file_path;
	return { ...note, is_mirror: mirrored(note) || mirrored(previous) };
}

export interface OfflineSyncDeps {
	cache: OfflineCache;
	search: OfflineSearch;
	syncAll(includeVersions: boolean): Promise<SyncAnswer<SyncAllData>>;
	syncDelta(since: string): Promise<SyncAnswer<SyncDeltaData>>;
	waitForValidToken(limitMs: number): Promise<boolean>;
	online: Readable<boolean>;
	document: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'> | null;
	now(): number;
	/** The session diagnostics' editor log (the desktop fills it in at start). */
	logEditor(kind: string, data: Record<string, unknown>): void;
	memorySnapshot(reason: string): void;
	clearApiCacheStorage(): Promise<void>;
	runWakeCallbacks(): Promise<void>;
	clearWakeCallbacks(): void;
}

const defaultDeps = (): OfflineSyncDeps => ({
	cache: offlineCache,
	search: offlineSearch,
	syncAll,
	syncDelta: (since) => syncDelta(since),
	waitForValidToken: (limitMs) => waitForValidToken(limitMs, { readToken: clientAccessToken }),
	online: isOnline,
	document: typeof document === 'undefined' ? null : document,
	now: () => Date.now(),
	logEditor: logSyncDiagnostics,
	memorySnapshot: recordMemorySnapshot,
	clearApiCacheStorage,
	runWakeCallbacks,
	clearWakeCallbacks
});

const messageOf = (error: unknown, fallback: string) =>
	(error instanceof Error && error.message) || fallback;

export function createOfflineSync(deps: OfflineSyncDeps = defaultDeps()) {
	const { cache, search } = deps;
	const store = writable<SyncState>(initialState());
	let state = initialState();
	let userId: string | null = null;
	let readiness: { promise: Promise<boolean>; settle(ready: boolean): void } | null = null;
	let initChain: Promise<unknown> = Promise.resolve();
	let initCount = 0;
	let downloadCount = 0;
	let autoTimer: ReturnType<typeof setInterval> | null = null;
	let stopOnline: (() => void) | null = null;
	let stopVisibility: (() => void) | null = null;
	let lastVisibilityChange = deps.now();
	let wakeRunning = false;

	function set(patch: Partial<SyncState>): void {
		state = { ...state, ...patch };
		store.set(state);
	}

	const identity = (): SyncIdentity => ({ userId, epoch: cache.getIdentity().epoch });

	/** Whether a download begun under `taken` must stop: another user, or the cache was wiped. */
	function stale(taken: SyncIdentity, stage: string): boolean {
		const current = cache.getIdentity();
		if (taken.userId === null || taken.userId !== userId || taken.epoch !== current.epoch) {
			console.info(`${TAG} Discarding stale sync (${stage}) - signed-in user changed mid-sync`);
			return true;
		}
		return false;
	}

	const online = () => get(deps.online);

	// ── init ───────────────────────────────────────────────────────────────────────────────

	function newReadiness() {
		let settle!: (ready: boolean) => void;
		const promise = new Promise<boolean>((resolve) => (settle = resolve));
		let settled = false;
		return {
			promise,
			settle: (ready: boolean) => {
				if (settled) return;
				settled = true;
				settle(ready);
			}
		};
	}

	async function init(forUser: string): Promise<void> {
		const switching = userId !== null && userId !== forUser;
		const endTransition = switching ? cache.beginIdentityTransition() : null;
		userId = forUser;
		const mine = ++initCount;
		readiness?.settle(false);
		const ready = newReadiness();
		readiness = ready;
		set({
			syncProgress: { stage: 'idle', message: 'Initializing...' },
			...(switching ? { isSyncing: false } : {})
		});
		if (switching) {
			try {
				search.clear();
			} catch (error) {
				console.error(`${TAG} Failed to clear search index:`, error);
			}
		}
		const opening = initChain.then(async () => {
			if (userId !== forUser) return false;
			await cache.init(forUser);
			return true;
		});
		initChain = opening.catch(() => undefined);
		try {
			const opened = await opening.finally(() => endTransition?.());
			if (!opened || userId !== forUser) {
				ready.settle(false);
				return;
			}
			const meta = await cache.getSyncMetadata();
			const stats = await cache.getStats();
			ready.settle(true);
			if (mine !== initCount) return;
			set({
				isInitialized: true,
				lastSyncTime: meta?.lastSyncTimestamp ?? null,
				cacheStats: stats
			});
			watchOnline();
			watchVisibility();
			if (online()) {
				if (meta && stats.prompts > 0) await performDeltaSync();
				else await performFullSync();
			}
			if (mine === initCount && userId === forUser) startAutoSync();
			console.info(`${TAG} Initialized for user: ${forUser.slice(0, 8)}...`);
		} catch (error) {
			console.error(`${TAG} Failed to initialize:`, error);
			ready.settle(false);
			if (mine === initCount) {
				set({ error: messageOf(error, 'Failed to initialize offline sync'), isInitialized: false });
			}
		}
	}

	/** True once the cache is ready; while an `init` runs, its answer. */
	function whenReady(): Promise<boolean> {
		if (state.isInitialized) return Promise.resolve(true);
		return readiness ? readiness.promise : Promise.resolve(false);
	}

	// ── downloads ──────────────────────────────────────────────────────────────────────────

	function guard(notInitializedText: string): string | null {
		if (!userId) return 'Cannot sync - no user';
		if (!state.isInitialized) return notInitializedText;
		if (state.isSyncing) return 'Sync already in progress';
		if (!online()) return 'Cannot sync while offline';
		return null;
	}

	function begin(message: string): { taken: SyncIdentity; download: number } {
		const taken = identity();
		const download = ++downloadCount;
		set({ isSyncing: true, error: null, syncProgress: { stage: 'fetching', message } });
		return { taken, download };
	}

	function end(download: number): void {
		if (download === downloadCount) set({ isSyncing: false });
	}

	/** A 401: one retry once a fresh token is there; a second 401 stops the automatic downloads. */
	async function afterUnauthorized(
		afterRefresh: boolean,
		warning: string,
		retry: () => Promise<boolean>
	): Promise<boolean> {
		if (afterRefresh) {
			stopAutoSync();
			console.warn(`${TAG} 401 persisted after token refresh, stopping auto-sync`);
			set({ syncProgress: { stage: 'idle', message: '' } });
			return false;
		}
		console.warn(`${TAG} ${warning}`);
		set({ isSyncing: false, syncProgress: { stage: 'idle', message: '' } });
		if (await deps.waitForValidToken(TOKEN_REFRESH_WAIT_MS)) {
			const ok = await retry();
			if (ok) startAutoSync();
			return ok;
		}
		stopAutoSync();
		console.warn(`${TAG} Token refresh failed, auto-sync stopped until next auth event`);
		return false;
	}

	function failed(error: unknown, fallback: string): false {
		if (error instanceof StaleWriteError) return false;
		set({ error: messageOf(error, fallback), syncProgress: { stage: 'idle', message: '' } });
		return false;
	}

	async function performFullSync(includeVersions = false, afterRefresh = false): Promise<boolean> {
		const refused = guard('Cannot sync - cache not initialized yet');
		if (refused) {
			console.info(`${TAG} ${refused}`);
			return false;
		}
		const { taken, download } = begin('Fetching data from server...');
		let retried = false;
		try {
			const answer = await deps.syncAll(includeVersions);
			if (stale(taken, 'post-fetch')) return false;
			if (answer.status === 401) {
				end(download);
				retried = true;
				return await afterUnauthorized(
					afterRefresh,
					'Full sync got 401, attempting token refresh...',
					() => performFullSync(includeVersions, true)
				);
			}
			if (answer.error || !answer.data) {
				set({
					error: answer.error || 'Failed to fetch sync data',
					syncProgress: { stage: 'idle', message: '' }
				});
				return false;
			}
			const data = answer.data;
			if (
				!Array.isArray(data.prompts) ||
				!Array.isArray(data.folders) ||
				typeof data.timestamp !== 'string'
			) {
				throw new Error('Failed to fetch sync data');
			}
			set({
				syncProgress: { stage: 'caching', message: `Caching ${data.prompts.length} prompts...` }
			});
			// Cleared and refilled in one transaction: a download that fails half-way leaves the
			// previous copy, not an empty cache.
			await cache.replaceContents(data.folders, data.prompts, taken);
			if (Array.isArray(data.versions) && data.versions.length > 0) {
				await cache.saveVersions(data.versions, taken);
			}
			await cache.saveSyncMetadata(data.timestamp, data.prompts.length, data.folders.length, taken);
			if (stale(taken, 'pre-index')) return false;
			search.release();
			const stats = await cache.getStats();
			if (stale(taken, 'post-stats')) return false;
			set({
				lastSyncTime: data.timestamp,
				cacheStats: stats,
				error: null,
				syncProgress: { stage: 'complete', message: 'Sync complete' }
			});
			deps.memorySnapshot('full-sync-done');
			return true;
		} catch (error) {
			return failed(error, 'Sync failed');
		} finally {
			if (!retried) end(download);
		}
	}

	function validDelta(data: SyncDeltaData | null): data is SyncDeltaData {
		if (!data || typeof data.timestamp !== 'string') return false;
		const lists = [
			data.created,
			data.updated,
			data.deleted,
			data.foldersCreated,
			data.foldersUpdated,
			data.foldersDeleted
		];
		return lists.every((list) => list === undefined || Array.isArray(list));
	}

	async function performDeltaSync(afterRefresh = false): Promise<boolean> {
		const refused = guard('Cannot delta sync - cache not initialized yet');
		if (refused) {
			console.info(`${TAG} ${refused}`);
			return false;
		}
		if (!state.lastSyncTime) return performFullSync();
		const last = Date.parse(state.lastSyncTime);
		if (deps.now() - last < DELTA_MIN_INTERVAL_MS) {
			console.info(`${TAG} Skipping sync (too recent)`);
			return false;
		}
		const { taken, download } = begin('Checking for updates...');
		let retried = false;
		try {
			const answer = await deps.syncDelta(state.lastSyncTime);
			if (stale(taken, 'post-fetch')) return false;
			if (answer.status === 401) {
				end(download);
				retried = true;
				return await afterUnauthorized(
					afterRefresh,
					'Delta sync got 401, attempting token refresh...',
					() => performDeltaSync(true)
				);
			}
			if (answer.error || !answer.data) {
				set({
					error: answer.error || 'Failed to fetch sync data',
					syncProgress: { stage: 'idle', message: '' }
				});
				return false;
			}
			// Checked whole before anything is written, so a malformed answer leaves the cache as it was.
			if (!validDelta(answer.data)) throw new Error('Malformed sync changes');
			const data = answer.data;
			const created = data.created ?? [];
			const updated = data.updated ?? [];
			const deleted = data.deleted ?? [];
			const foldersChanged = [...(data.foldersCreated ?? []), ...(data.foldersUpdated ?? [])];
			const foldersDeleted = data.foldersDeleted ?? [];
			const n =
				created.length +
				updated.length +
				deleted.length +
				foldersChanged.length +
				foldersDeleted.length;
			if (n > 0) {
				set({ syncProgress: { stage: 'caching', message: `Applying ${n} changes...` } });
				if (foldersChanged.length > 0) await cache.saveFolders(foldersChanged, taken);
				for (const id of foldersDeleted) await cache.deleteFolder(id, taken);
				const notes = [...created, ...updated];
				if (notes.length > 0) await cache.savePrompts(notes, taken);
				for (const note of notes) {
					if (stale(taken, 'pre-prompt-index')) return false;
					search.addOrUpdatePrompt(note);
				}
				if (deleted.length > 0) await cache.deletePrompts(deleted, taken);
				for (const id of deleted) {
					if (stale(taken, 'pre-prompt-unindex')) return false;
					search.removePrompt(id);
				}
				for (const id of deleted) await cache.deleteVersionsForPrompt(id, taken);
				void search.vacuum();
			}
			const stats = await cache.getStats();
			await cache.saveSyncMetadata(data.timestamp, stats.prompts, stats.folders, taken);
			if (stale(taken, 'post-sync-metadata')) return false;
			set({
				lastSyncTime: data.timestamp,
				cacheStats: stats,
				error: null,
				syncProgress: { stage: 'complete', message: n > 0 ? `${n} changes synced` : 'Up to date' }
			});
			return true;
		} catch (error) {
			return failed(error, 'Sync failed');
		} finally {
			if (!retried) end(download);
		}
	}

	// ── automatic downloads, the network, waking up ────────────────────────────────────────

	function startAutoSync(): void {
		stopAutoSync();
		autoTimer = setInterval(() => {
			if (online() && !state.isSyncing) void performDeltaSync();
		}, AUTO_SYNC_INTERVAL_MS);
	}

	function stopAutoSync(): void {
		if (autoTimer) clearInterval(autoTimer);
		autoTimer = null;
	}

	function watchOnline(): void {
		stopOnline?.();
		let previous: boolean | null = null;
		stopOnline = deps.online.subscribe((now) => {
			const cameBack = previous === false && now;
			previous = now;
			if (!cameBack) return;
			void deps.waitForValidToken(TOKEN_WAKE_WAIT_MS).then(() => performDeltaSync());
		});
	}

	function watchVisibility(): void {
		stopVisibility?.();
		const doc = deps.document;
		if (!doc) return;
		lastVisibilityChange = deps.now();
		const onChange = () => {
			const now = deps.now();
			const hiddenFor = now - lastVisibilityChange;
			lastVisibilityChange = now;
			if (doc.visibilityState === 'visible' && hiddenFor > WAKE_DELTA_AFTER_MS) {
				void wakeRecovery(hiddenFor);
			}
		};
		doc.addEventListener('visibilitychange', onChange);
		stopVisibility = () => doc.removeEventListener('visibilitychange', onChange);
	}

	async function wakeRecovery(hiddenMs: number): Promise<void> {
		const hiddenDurationSec = Math.round(hiddenMs / 1000);
		if (wakeRunning) {
			deps.logEditor('wake-recovery-skip', { reason: 'already-in-progress' });
			return;
		}
		wakeRunning = true;
		try {
			deps.logEditor('wake-recovery-start', { hiddenDurationSec });
			const skip = !online()
				? 'offline'
				: !state.isInitialized
					? 'not-initialized'
					: state.isSyncing
						? 'sync-in-progress'
						: null;
			if (skip) {
				deps.logEditor('wake-recovery-skip', { reason: skip });
				return;
			}
			await deps.waitForValidToken(TOKEN_WAKE_WAIT_MS);
			const full = hiddenMs > WAKE_FULL_AFTER_MS || !state.lastSyncTime;
			const syncSuccess = full ? await performFullSync() : await performDeltaSync();
			if (syncSuccess) await deps.runWakeCallbacks();
			deps.logEditor('wake-recovery-complete', {
				syncSuccess,
				syncType: full ? 'full' : 'delta',
				hiddenDurationSec
			});
		} finally {
			wakeRunning = false;
		}
	}

	// ── cached reads and writes ────────────────────────────────────────────────────────────

	async function getCachedPromptsForFolder(folderId: string): Promise<CloudNoteListEntry[]> {
		if (!(await whenReady())) return [];
		return cache.getPromptsByFolder(folderId);
	}

	async function getCachedPrompt(id: string): Promise<CloudNote | null> {
		if (!(await whenReady())) return null;
		return cache.getPrompt(id);
	}

	/** Runs a cached write; a refusal for a user who is gone ends it quietly. */
	async function cachedWrite(run: () => Promise<void>): Promise<void> {
		if (!state.isInitialized) return;
		try {
			await run();
		} catch (error) {
			if (!(error instanceof StaleWriteError)) throw error;
		}
	}

	const updateCachedPrompt = (note: CloudNote, taken: SyncIdentity) =>
		cachedWrite(async () => {
			await cache.savePrompt(note, taken);
			if (stale(taken, 'pre-prompt-index')) return;
			search.addOrUpdatePrompt(note);
		});

	const updateCachedPromptShareStatus = (id: string, isShared: boolean, taken: SyncIdentity) =>
		cachedWrite(async () => {
			await cache.updatePromptShareStatus(id, isShared, taken);
			if (stale(taken, 'pre-share-flag-index')) return;
			search.scheduleReindexById(id);
		});

	const saveCachedPromptOnly = (note: CloudNote, taken: SyncIdentity) =>
		cachedWrite(async () => {
			const saved = await cache.saveServerPromptIfChanged(note, taken);
			if (!saved || stale(taken, 'pre-cache-only-index')) return;
			search.scheduleReindexById(note.id, true);
		});

	const deleteCachedPrompt = (id: string, taken: SyncIdentity) =>
		cachedWrite(async () => {
			await cache.deletePrompt(id, taken);
			if (stale(taken, 'pre-prompt-unindex')) return;
			search.removePrompt(id);
		});

	function scheduleReindexCachedPrompt(id: string): void {
		search.scheduleReindexById(id);
	}

	function isCacheFresh(): boolean {
		if (!state.isInitialized || !state.lastSyncTime) return false;
		return deps.now() - Date.parse(state.lastSyncTime) < CACHE_FRESH_MS;
	}

	// ── sign-out ───────────────────────────────────────────────────────────────────────────

	async function clear(): Promise<void> {
		const endTransition = cache.beginIdentityTransition();
		try {
			userId = null;
			initCount += 1;
			set({ isInitialized: false });
			stopAutoSync();
			stopOnline?.();
			stopOnline = null;
			stopVisibility?.();
			stopVisibility = null;
			try {
				search.clear();
			} catch (error) {
				console.error(`${TAG} Failed to clear search index:`, error);
			}
			try {
				await cache.clear();
			} catch (error) {
				console.error(`${TAG} Failed to clear offline cache:`, error);
			}
			await deps.clearApiCacheStorage();
			readiness?.settle(false);
			readiness = null;
			deps.clearWakeCallbacks();
			state = initialState();
			store.set(state);
		} finally {
			endTransition();
		}
	}

	return {
		subscribe: store.subscribe,
		init,
		performFullSync: (includeVersions = false) => performFullSync(includeVersions),
		performDeltaSync: () => performDeltaSync(),
		clearApiCacheStorage: () => deps.clearApiCacheStorage(),
		getCachedPromptsForFolder,
		getCachedPrompt,
		updateCachedPrompt,
		updateCachedPromptShareStatus,
		saveCachedPromptOnly,
		scheduleReindexCachedPrompt,
		deleteCachedPrompt,
		isCacheFresh,
		getSyncIdentity: identity,
		clear,
		onWakeRecovery
	};
}

export type OfflineSync = ReturnType<typeof createOfflineSync>;

export const offlineSync = createOfflineSync();
