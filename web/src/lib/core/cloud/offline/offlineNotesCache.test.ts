import { IDBFactory } from 'fake-indexeddb';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import type { SyncAllData, SyncAnswer } from '../api/endpoints';
import type { CloudNote, CloudNoteListEntry } from '../notes/cloudNote';
import { NOTE_NOT_AVAILABLE_OFFLINE, createPromptsStore } from '../notes/promptsStore';
import { createClientCrypto } from './clientCrypto';
import { createOfflineCache } from './offlineCache';
import { createOfflineNotesCache } from './offlineNotesCache';
import { CACHE_FRESH_MS, createOfflineSync, type OfflineSyncDeps } from './offlineSync';
import type { OfflineSearch } from './offlineSearch';

const T0 = Date.parse('2026-03-01T10:00:00.000Z');

const note = (id: string, patch: Partial<CloudNote> = {}): CloudNote => ({
	id,
	folder_id: 'f1',
	title: `Title ${id}`,
	description: '',
	content: `Body ${id}`,
	updated_at: new Date(T0).toISOString(),
	save_count: 1,
	...patch
});

function answer<T>(data: T, etag: string | null = null): ApiResult<T> {
	const headers = new Headers();
	if (etag) headers.set('ETag', etag);
	return { data, error: null, headers, status: 200 };
}

/** The real encrypted cache and its sync on fake IndexedDB, signed in as one user. */
async function signedIn(downloaded: CloudNote[]) {
	let clock = T0;
	const factory = new IDBFactory();
	const crypto = createClientCrypto({
		indexedDB: () => factory,
		subtle: () => globalThis.crypto.subtle,
		randomBytes: (n) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
		now: () => clock
	});
	const cache = createOfflineCache({ indexedDB: () => factory, crypto });
	const everything: SyncAnswer<SyncAllData> = {
		status: 200,
		data: {
			folders: [{ id: 'f1', name: 'Inbox', space_id: 's1', parent_id: null }],
			prompts: downloaded,
			timestamp: new Date(T0).toISOString()
		}
	};
	const deps: OfflineSyncDeps = {
		cache,
		search: {
			clear: vi.fn(),
			release: vi.fn(),
			addOrUpdatePrompt: vi.fn(),
			removePrompt: vi.fn(),
			scheduleReindexById: vi.fn(),
			vacuum: vi.fn(async () => {})
		} as unknown as OfflineSearch,
		syncAll: vi.fn(async () => everything),
		syncDelta: vi.fn(),
		waitForValidToken: vi.fn(async () => true),
		online: writable(true),
		document: null,
		now: () => clock,
		logEditor: () => {},
		memorySnapshot: vi.fn(),
		clearApiCacheStorage: vi.fn(async () => {}),
		runWakeCallbacks: vi.fn(async () => {}),
		clearWakeCallbacks: vi.fn()
	};
	const sync = createOfflineSync(deps);
	await sync.init('ann');
	let online = true;
	const fetchNote = vi.fn(async (id: string): Promise<ApiResult<CloudNote>> =>
		answer(note(id, { title: 'From the service' }), `"e-${id}"`)
	);
	const fetchFolderNotes = vi.fn(async (): Promise<ApiResult<CloudNoteListEntry[]>> => answer([]));
	const store = createPromptsStore({
		fetchNote,
		fetchFolderNotes,
		cache: createOfflineNotesCache(async () => sync),
		online: () => online
	});
	return {
		store,
		sync,
		fetchNote,
		fetchFolderNotes,
		goOffline: () => (online = false),
		advance: (ms: number) => (clock += ms)
	};
}

beforeEach(() => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('promptsStore over the encrypted offline cache', () => {
	it('offline: a downloaded note opens from the cache with ETag null; another answers the offline error', async () => {
		const w = await signedIn([note('a')]);
		w.goOffline();
		expect(await w.store.loadPrompt('a', { navigation: true })).toMatchObject({
			prompt: { id: 'a', title: 'Title a', content: 'Body a', is_mirror: false },
			etag: null
		});
		expect(get(w.store)).toMatchObject({ currentPromptETag: null, error: null });
		expect(await w.store.loadPrompt('never-downloaded', { navigation: true })).toBeNull();
		expect(get(w.store).error).toBe(NOTE_NOT_AVAILABLE_OFFLINE);
		expect(w.fetchNote).not.toHaveBeenCalled();
		await w.sync.clear();
	});

	it('a note read from the service is kept, so it opens offline afterwards', async () => {
		const w = await signedIn([]);
		await w.store.loadPrompt('b', { navigation: true });
		await vi.waitFor(async () => expect(await w.sync.getCachedPrompt('b')).not.toBeNull());
		w.goOffline();
		expect(await w.store.loadPrompt('b', { navigation: true })).toMatchObject({
			prompt: { title: 'From the service' },
			etag: null
		});
		await w.sync.clear();
	});

	it('a folder lists from a fresh copy without a call, and calls once the copy is old', async () => {
		const w = await signedIn([note('a'), note('b', { folder_id: 'f2' })]);
		await w.store.loadForFolder('f1');
		expect(get(w.store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['a']);
		expect(w.fetchFolderNotes).not.toHaveBeenCalled();

		w.advance(CACHE_FRESH_MS + 1);
		await w.store.loadForFolder('f1');
		expect(w.fetchFolderNotes).toHaveBeenCalledWith('f1');
		await w.sync.clear();
	});

	it('a 404 drops the note from the cache', async () => {
		const w = await signedIn([note('a')]);
		w.fetchNote.mockResolvedValueOnce({
			data: null,
			error: { error: 'not_found', message: 'Not found' },
			headers: new Headers(),
			status: 404
		});
		await w.store.loadPrompt('a', { navigation: true });
		await vi.waitFor(async () => expect(await w.sync.getCachedPrompt('a')).toBeNull());
		await w.sync.clear();
	});
});
