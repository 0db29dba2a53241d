import { IDBFactory } from 'fake-indexeddb';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClientCrypto } from './clientCrypto';
import { createOfflineCache } from './offlineCache';
import { createOfflineSync, withMirrorFlag, type OfflineSyncDeps } from './offlineSync';
import type { OfflineSearch } from './offlineSearch';
import type { SyncAllData, SyncAnswer, SyncDeltaData } from '../api/endpoints';
import type { CloudNote } from '../notes/cloudNote';

const T0 = Date.parse('2026-03-01T10:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

const note = (id: string, patch: Partial<CloudNote> = {}): CloudNote => ({
	id,
	folder_id: 'f1',
	title: `Title ${id}`,
	description: '',
	content: `Body ${id}`,
	updated_at: iso(T0),
	save_count: 1,
	...patch
});

const everything = (at: number, notes = [note('a'), note('b')]): SyncAnswer<SyncAllData> => ({
	status: 200,
	data: {
		folders: [{ id: 'f1', name: 'Inbox', space_id: 's1', parent_id: null }],
		prompts: notes,
		timestamp: iso(at)
	}
});

const changes = (at: number, patch: Partial<SyncDeltaData> = {}): SyncAnswer<SyncDeltaData> => ({
	status: 200,
	data: {
		created: [],
		updated: [],
		deleted: [],
		foldersCreated: [],
		foldersUpdated: [],
		foldersDeleted: [],
		timestamp: iso(at),
		...patch
	}
});

const unauthorized: SyncAnswer<never> = { data: null, error: 'Unauthorized', status: 401 };

function harness() {
	let clock = T0;
	const factory = new IDBFactory();
	const crypto = createClientCrypto({
		indexedDB: () => factory,
		subtle: () => globalThis.crypto.subtle,
		randomBytes: (n) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
		now: () => clock
	});
	const cache = createOfflineCache({ indexedDB: () => factory, crypto });
	const search = {
		clear: vi.fn(),
		release: vi.fn(),
		addOrUpdatePrompt: vi.fn(),
		removePrompt: vi.fn(),
		scheduleReindexById: vi.fn(),
		vacuum: vi.fn(async () => {})
	};
	const online = writable(true);
	const visibility = new EventTarget() as EventTarget & { visibilityState: string };
	visibility.visibilityState = 'visible';
	const all: Array<SyncAnswer<SyncAllData> | Promise<SyncAnswer<SyncAllData>>> = [];
	const delta: Array<SyncAnswer<SyncDeltaData>> = [];
	const log: Array<[string, Record<string, unknown>]> = [];
	let tokenComes = true;
	const deps: OfflineSyncDeps = {
		cache,
		search: search as unknown as OfflineSearch,
		syncAll: vi.fn(async () => all.shift() ?? everything(clock)),
		syncDelta: vi.fn(async () => delta.shift() ?? changes(clock)),
		waitForValidToken: vi.fn(async () => tokenComes),
		online,
		document: visibility as unknown as Document,
		now: () => clock,
		logEditor: (kind, data) => void log.push([kind, data]),
		memorySnapshot: vi.fn(),
		clearApiCacheStorage: vi.fn(async () => {}),
		runWakeCallbacks: vi.fn(async () => {}),
		clearWakeCallbacks: vi.fn()
	};
	const sync = createOfflineSync(deps);
	let value = { isSyncing: false } as Parameters<Parameters<typeof sync.subscribe>[0]>[0];
	sync.subscribe((v) => (value = v));
	return {
		sync,
		cache,
		deps,
		search,
		online,
		log,
		all,
		delta,
		state: () => value,
		advance: (ms: number) => (clock += ms),
		noToken: () => (tokenComes = false),
		show: (hiddenMs: number) => {
			visibility.visibilityState = 'hidden';
			visibility.dispatchEvent(new Event('visibilitychange'));
			clock += hiddenMs;
			visibility.visibilityState = 'visible';
			visibility.dispatchEvent(new Event('visibilitychange'));
		}
	};
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

beforeEach(() => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('offlineSync downloads', () => {
	it('fills an empty cache with a full download and asks only for deltas afterwards', async () => {
		const h = harness();
		await h.sync.init('ann-123456789');
		expect(h.deps.syncAll).toHaveBeenCalledTimes(1);
		expect(h.state()).toMatchObject({
			isInitialized: true,
			isSyncing: false,
			lastSyncTime: iso(T0),
			cacheStats: { prompts: 2, folders: 1, versions: 0 },
			syncProgress: { stage: 'complete', message: 'Sync complete' }
		});
		expect(h.search.release).toHaveBeenCalled();
		expect(h.deps.memorySnapshot).toHaveBeenCalledWith('full-sync-done');
		expect((await h.sync.getCachedPromptsForFolder('f1')).map((n) => n.title)).toEqual([
			'Title a',
			'Title b'
		]);
		expect(h.sync.isCacheFresh()).toBe(true);

		// The same user on the next start: the cache holds notes, so a delta.
		const next = createOfflineSync({ ...h.deps });
		h.advance(60_000);
		await next.init('ann-123456789');
		expect(h.deps.syncAll).toHaveBeenCalledTimes(1);
		expect(h.deps.syncDelta).toHaveBeenCalledWith(iso(T0));
	});

	it.each([
		['20 s after the last download', 20_000, 'skipped'],
		['31 s after the last download', 31_000, 'delta']
	])('a delta %s is %s', async (_, later, outcome) => {
		const h = harness();
		await h.sync.init('ann');
		h.advance(later);
		const ran = await h.sync.performDeltaSync();
		expect(ran).toBe(outcome === 'delta');
		expect(h.deps.syncDelta).toHaveBeenCalledTimes(outcome === 'delta' ? 1 : 0);
	});

	it('a delta request without any download runs a full one', async () => {
		const h = harness();
		h.online.set(false);
		await h.sync.init('ann');
		expect(h.state().lastSyncTime).toBeNull();
		h.online.set(true);
		await vi.waitFor(() => expect(h.state().syncProgress.stage).toBe('complete'));
		expect(h.deps.syncDelta).not.toHaveBeenCalled();
		expect(h.deps.syncAll).toHaveBeenCalledTimes(1);
	});

	it('applies a delta: saves, deletes and feeds the index', async () => {
		const h = harness();
		await h.sync.init('ann');
		h.advance(60_000);
		h.delta.push(
			changes(T0 + 60_000, {
				created: [note('c', { title: 'Fresh' })],
				updated: [note('a', { title: 'Edited elsewhere' })],
				deleted: ['b'],
				foldersCreated: [{ id: 'f2', name: 'New', space_id: 's1', parent_id: null }]
			})
		);
		expect(await h.sync.performDeltaSync()).toBe(true);
		expect(h.state().syncProgress).toEqual({ stage: 'complete', message: '4 changes synced' });
		expect(h.state().cacheStats).toEqual({ prompts: 2, folders: 2, versions: 0 });
		expect((await h.sync.getCachedPrompt('a'))?.title).toBe('Edited elsewhere');
		expect(await h.sync.getCachedPrompt('b')).toBeNull();
		expect(h.search.addOrUpdatePrompt.mock.calls.map(([n]) => n.id)).toEqual(['c', 'a']);
		expect(h.search.removePrompt).toHaveBeenCalledWith('b');
		expect((await h.cache.getSyncMetadata())?.lastSyncTimestamp).toBe(iso(T0 + 60_000));

		h.advance(60_000);
		expect(await h.sync.performDeltaSync()).toBe(true);
		expect(h.state().syncProgress.message).toBe('Up to date');
	});

	it('a malformed delta sets the error and leaves the cache as it was', async () => {
		const h = harness();
		await h.sync.init('ann');
		h.advance(60_000);
		h.delta.push({
			status: 200,
			data: { ...changes(T0).data!, created: [note('x')], deleted: 'b' as unknown as string[] }
		});
		expect(await h.sync.performDeltaSync()).toBe(false);
		expect(h.state()).toMatchObject({ error: 'Malformed sync changes', lastSyncTime: iso(T0) });
		expect(h.state().syncProgress.stage).toBe('idle');
		expect(await h.sync.getCachedPrompt('x')).toBeNull();
		expect(await h.sync.getCachedPrompt('b')).not.toBeNull();
	});

	it('a failed full download keeps the cache and names the failure', async () => {
		const h = harness();
		await h.sync.init('ann');
		h.all.push({ data: null, error: 'Service unavailable', status: 503 });
		expect(await h.sync.performFullSync()).toBe(false);
		expect(h.state().error).toBe('Service unavailable');
		expect(h.state().cacheStats?.prompts).toBe(2);
		h.online.set(false);
		expect(await h.sync.performFullSync()).toBe(false);
		expect(h.deps.syncAll).toHaveBeenCalledTimes(2);
	});
});

describe('offlineSync on a 401', () => {
	it('refreshes the token and retries once', async () => {
		const h = harness();
		h.all.push(unauthorized);
		await h.sync.init('ann');
		expect(h.deps.waitForValidToken).toHaveBeenCalledWith(5000);
		expect(h.deps.syncAll).toHaveBeenCalledTimes(2);
		expect(h.state()).toMatchObject({ isSyncing: false, lastSyncTime: iso(T0) });
	});

	it.each([
		['a second 401', () => {}, '401 persisted after token refresh, stopping auto-sync'],
		[
			'no fresh token',
			(h: ReturnType<typeof harness>) => h.noToken(),
			'Token refresh failed, auto-sync stopped until next auth event'
		]
	])('%s stops the automatic downloads', async (_, arrange, warning) => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		const h = harness();
		await h.sync.init('ann');
		h.advance(60_000);
		arrange(h);
		h.delta.push(unauthorized, unauthorized);
		expect(await h.sync.performDeltaSync()).toBe(false);
		expect(vi.mocked(console.warn).mock.calls.map((c) => c[0])).toContain(
			`[OfflineSync] ${warning}`
		);
		const asked = vi.mocked(h.deps.syncDelta).mock.calls.length;
		h.advance(600_000);
		vi.advanceTimersByTime(600_000);
		await settle();
		expect(vi.mocked(h.deps.syncDelta).mock.calls.length).toBe(asked);
	});

	it('the automatic downloads otherwise ask for a delta every five minutes', async () => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
		const h = harness();
		await h.sync.init('ann');
		h.advance(300_000);
		vi.advanceTimersByTime(300_000);
		await vi.waitFor(() => expect(h.deps.syncDelta).toHaveBeenCalledTimes(1));
	});
});

describe('offlineSync wake recovery', () => {
	it.each([
		['4 minutes', 4 * 60_000, null],
		['8 minutes', 8 * 60_000, 'delta'],
		['12 minutes', 12 * 60_000, 'full']
	])('hidden %s', async (_, hidden, kind) => {
		const h = harness();
		await h.sync.init('ann');
		h.show(hidden);
		if (kind) await vi.waitFor(() => expect(h.log.at(-1)?.[0]).toBe('wake-recovery-complete'));
		else await settle();
		expect(h.deps.syncDelta).toHaveBeenCalledTimes(kind === 'delta' ? 1 : 0);
		expect(h.deps.syncAll).toHaveBeenCalledTimes(kind === 'full' ? 2 : 1);
		expect(h.deps.runWakeCallbacks).toHaveBeenCalledTimes(kind ? 1 : 0);
		if (kind) {
			expect(h.log.at(-1)).toEqual([
				'wake-recovery-complete',
				{ syncSuccess: true, syncType: kind, hiddenDurationSec: hidden / 1000 }
			]);
		}
	});

	it('runs the wake callbacks only after a successful download, and skips offline', async () => {
		const h = harness();
		await h.sync.init('ann');
		h.delta.push({ data: null, error: 'down', status: 500 });
		h.show(8 * 60_000);
		await vi.waitFor(() => expect(h.log.at(-1)?.[0]).toBe('wake-recovery-complete'));
		expect(h.deps.runWakeCallbacks).not.toHaveBeenCalled();
		expect(h.log.at(-1)?.[1]).toMatchObject({ syncSuccess: false, syncType: 'delta' });

		h.online.set(false);
		h.show(8 * 60_000);
		await settle();
		expect(h.log.at(-1)).toEqual(['wake-recovery-skip', { reason: 'offline' }]);
	});
});

describe('offlineSync and the user going away', () => {
	it('a sign-out during a full download ends it with false and leaves nothing', async () => {
		const h = harness();
		let answer!: (value: SyncAnswer<SyncAllData>) => void;
		h.all.push(new Promise((resolve) => (answer = resolve)));
		const running = h.sync.init('ann');
		await vi.waitFor(() => expect(h.deps.syncAll).toHaveBeenCalled());
		await h.sync.clear();
		answer(everything(T0));
		await running;
		expect(h.state()).toMatchObject({ isInitialized: false, lastSyncTime: null, cacheStats: null });
		expect(await h.cache.getStats()).toEqual({ prompts: 0, folders: 0, versions: 0 });
		expect(h.deps.clearApiCacheStorage).toHaveBeenCalled();
		expect(h.deps.clearWakeCallbacks).toHaveBeenCalled();
		expect(await h.sync.getCachedPromptsForFolder('f1')).toEqual([]);
	});

	it("another user signing in wipes the first user's copy before any download", async () => {
		const h = harness();
		await h.sync.init('ann');
		let seenAtDownload: unknown = null;
		vi.mocked(h.deps.syncAll).mockImplementationOnce(async () => {
			seenAtDownload = await h.cache.getStats();
			return everything(T0, [note('bobs')]);
		});
		await h.sync.init('bob');
		expect(seenAtDownload).toEqual({ prompts: 0, folders: 0, versions: 0 });
		expect(h.search.clear).toHaveBeenCalled();
		expect(await h.sync.getCachedPrompt('a')).toBeNull();
		expect((await h.sync.getCachedPrompt('bobs'))?.title).toBe('Title bobs');
	});

	it('a cached write for a user who is gone is dropped quietly', async () => {
		const h = harness();
		await h.sync.init('ann');
		const forAnn = h.sync.getSyncIdentity();
		await h.sync.init('bob');
		await expect(h.sync.updateCachedPrompt(note('late'), forAnn)).resolves.toBeUndefined();
		await expect(h.sync.deleteCachedPrompt('a', forAnn)).resolves.toBeUndefined();
		expect(await h.sync.getCachedPrompt('late')).toBeNull();
		expect(h.search.addOrUpdatePrompt).not.toHaveBeenCalledWith(
			expect.objectContaining({ id: 'late' })
		);
	});
});

describe('withMirrorFlag', () => {
	it.each([
		['its own flag', { is_mirror: false, file_path: 'a.md' }, null, false],
		["the previous copy's flag", {}, { is_mirror: true }, true],
		['a file path, not bound', { file_path: 'a.md' }, null, true],
		['a bound file', { file_path: 'a.md', file_bound: true }, null, false],
		["the previous copy's path", {}, { file_path: 'a.md' }, true],
		['nothing', {}, null, false]
	])('%s', (_, patch, previous, mirrored) => {
		const prev = previous ? note('a', previous as Partial<CloudNote>) : null;
		expect(withMirrorFlag(note('a', patch as Partial<CloudNote>), prev).is_mirror).toBe(mirrored);
	});
});
