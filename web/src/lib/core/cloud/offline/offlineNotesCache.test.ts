import { IDBFactory } from 'fake-indexeddb';
import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import type { SyncAllData, SyncAnswer } from '../api/endpoints';
import { toListProjection, type CloudNote, type CloudNoteListEntry } from '../notes/cloudNote';
import {
	NOTE_NOT_AVAILABLE_OFFLINE,
	NOTE_NOT_FOUND,
	VERSION_CONFLICT,
	createPromptsStore
} from '../notes/promptsStore';
import { createClientCrypto } from './clientCrypto';
import { createOfflineCache } from './offlineCache';
import { createOfflineNotesCache } from './offlineNotesCache';
import { CACHE_FRESH_MS, createOfflineSync, type OfflineSyncDeps } from './offlineSync';
import type { OfflineSearch } from './offlineSearch';
import type { LiveEvent } from '../sync/syncService';
import { forgetSelfWrites } from '../notes/selfWrites';

const T0 = Date.parse('2026-03-01T10:00:00.000Z');
const LATER = new Date(T0 + 60_000).toISOString();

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
	forgetSelfWrites();
	let online = true;
	const fetchNote = vi.fn(async (id: string): Promise<ApiResult<CloudNote>> =>
		answer(note(id, { title: 'From the service' }), `"e-${id}"`)
	);
	const fetchFolderNotes = vi.fn(async (): Promise<ApiResult<CloudNoteListEntry[]>> => answer([]));
	const updateNote = vi.fn(
		async (
			id: string,
			_etag: string,
			patch: Record<string, unknown>
		): Promise<ApiResult<CloudNote>> => answer(note(id, patch as Partial<CloudNote>), `"e2-${id}"`)
	);
	const deleteNote = vi.fn(async (): Promise<ApiResult<unknown>> => answer(null));
	const handlers = new Map<string, Set<(event: LiveEvent) => void>>();
	const live = {
		on: (name: string, handler: (event: LiveEvent) => void) =>
			void handlers.set(name, (handlers.get(name) ?? new Set()).add(handler)),
		off: (name: string, handler: (event: LiveEvent) => void) =>
			void handlers.get(name)?.delete(handler)
	};
	const store = createPromptsStore({
		fetchNote,
		fetchFolderNotes,
		updateNote,
		deleteNote,
		cache: createOfflineNotesCache(
			async () => sync,
			() => cache.getIdentity()
		),
		online: () => online,
		live,
		isOwnClientId: (id) => id === 'this-page',
		now: () => clock
	});
	store.initializeSync();
	return {
		store,
		sync,
		fetchNote,
		fetchFolderNotes,
		updateNote,
		deleteNote,
		emit: (name: string, event: LiveEvent) =>
			handlers.get(name)?.forEach((handler) => handler({ type: name, ...event })),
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

const failure = <T>(status: number, message: string, error = 'x'): ApiResult<T> => ({
	data: null,
	error: { error, message },
	headers: new Headers(),
	status
});

describe('promptsStore: the open note and another device', () => {
	it.each([
		{
			case: 'the open note',
			open: 'a',
			load: 'a',
			expected: { currentPrompt: { id: 'a' }, error: null, remotelyDeletedPromptId: 'a' }
		},
		{
			case: 'another note',
			open: 'b',
			load: 'a',
			expected: { currentPrompt: null, error: NOTE_NOT_FOUND, remotelyDeletedPromptId: null }
		}
	])('a JSON 404 of $case', async ({ open, load, expected }) => {
		const w = await signedIn([note('a'), note('b')]);
		await w.store.loadPrompt(open, { navigation: true });
		w.fetchNote.mockResolvedValueOnce(failure(404, 'Not found', 'not_found'));
		expect(await w.store.loadPrompt(load, { navigation: load !== open })).toBeNull();
		expect(get(w.store)).toMatchObject(expected);
		await vi.waitFor(async () => expect(await w.sync.getCachedPrompt('a')).toBeNull());
		await w.sync.clear();
	});

	it('an update answered 409 is a conflict with its text, and keeps the open note', async () => {
		const w = await signedIn([note('a')]);
		await w.store.loadPrompt('a', { navigation: true });
		w.updateNote.mockResolvedValueOnce(failure(409, 'Precondition failed', 'precondition'));
		expect(await w.store.updatePrompt('a', '"old"', { content: 'mine' })).toEqual({
			success: false,
			error: VERSION_CONFLICT,
			conflict: true
		});
		expect(get(w.store)).toMatchObject({
			error: VERSION_CONFLICT,
			currentPrompt: { content: 'Body a' },
			saveVersion: 0
		});
		await w.sync.clear();
	});

	// Each row: an update event for note "a" (listed in folder f1), and whether it is news.
	it.each([
		{
			case: 'from this page (its client id)',
			event: { client_id: 'this-page' },
			wrote: false,
			news: false
		},
		{
			case: 'within 3 s of this page saving it',
			event: { client_id: 'other' },
			wrote: true,
			news: false
		},
		{ case: 'from another device', event: { client_id: 'other' }, wrote: false, news: true },
		{
			case: 'without a folder',
			event: { client_id: 'other', folder_id: undefined },
			wrote: false,
			news: false
		}
	])('a live update $case', async ({ event, wrote, news }) => {
		const w = await signedIn([note('a')]);
		await w.store.loadForFolder('f1');
		if (wrote) await w.store.updatePrompt('a', '"e"', { title: 'Saved here' });
		w.advance(1000);
		w.fetchNote.mockResolvedValue(
			answer(note('a', { title: 'Edited elsewhere', updated_at: LATER }), '"e3"')
		);
		w.emit('prompt_updated', { id: 'a', folder_id: 'f1', ...event });
		if (!news) {
			await new Promise((resolve) => setTimeout(resolve, 20));
			expect(w.fetchNote).not.toHaveBeenCalled();
			return void (await w.sync.clear());
		}
		await vi.waitFor(() =>
			expect(get(w.store).promptsByFolder.f1![0]).toMatchObject({ title: 'Edited elsewhere' })
		);
		// The kept copy follows, so the note reads the same offline.
		await vi.waitFor(async () =>
			expect(await w.sync.getCachedPrompt('a')).toMatchObject({ title: 'Edited elsewhere' })
		);
		await w.sync.clear();
	});

	it('an echo past the 3 s window is news again', async () => {
		const w = await signedIn([note('a')]);
		await w.store.loadForFolder('f1');
		await w.store.updatePrompt('a', '"e"', { title: 'Saved here' });
		w.advance(3000);
		w.emit('prompt_updated', { id: 'a', folder_id: 'f1', client_id: 'other' });
		await vi.waitFor(() => expect(w.fetchNote).toHaveBeenCalledWith('a'));
		await w.sync.clear();
	});

	it('a note moved elsewhere leaves its old list; one deleted there leaves every list and the cache', async () => {
		const w = await signedIn([note('a'), note('b'), note('c', { folder_id: 'f2' })]);
		await w.store.loadForFolder('f1');
		await w.store.loadForFolder('f2');
		w.fetchNote.mockResolvedValueOnce(answer(note('a', { folder_id: 'f2', updated_at: LATER })));
		w.fetchFolderNotes.mockResolvedValueOnce(
			answer([
				toListProjection(note('a', { folder_id: 'f2', updated_at: LATER })),
				toListProjection(note('c', { folder_id: 'f2' }))
			])
		);
		w.emit('prompt_updated', { id: 'a', folder_id: 'f2', client_id: 'other' });
		await vi.waitFor(() =>
			expect(get(w.store).promptsByFolder.f2!.map((n) => n.id)).toEqual(['a', 'c'])
		);
		expect(get(w.store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['b']);

		w.fetchNote.mockResolvedValueOnce(failure(403, 'No access'));
		w.emit('prompt_updated', { id: 'c', folder_id: 'f2', client_id: 'other' });
		await vi.waitFor(() =>
			expect(get(w.store).promptsByFolder.f2!.map((n) => n.id)).toEqual(['a'])
		);
		await vi.waitFor(async () => expect(await w.sync.getCachedPrompt('c')).toBeNull());
		await w.sync.clear();
	});

	it('the open note deleted elsewhere stays on screen, marked, and leaves the lists and the cache', async () => {
		const w = await signedIn([note('a'), note('b')]);
		await w.store.loadForFolder('f1');
		await w.store.loadPrompt('a', { navigation: true });
		w.emit('prompt_deleted', { id: 'a', client_id: 'other' });
		expect(get(w.store)).toMatchObject({
			currentPrompt: { id: 'a' },
			remotelyDeletedPromptId: 'a'
		});
		expect(get(w.store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['b']);
		await vi.waitFor(async () => expect(await w.sync.getCachedPrompt('a')).toBeNull());
		await w.sync.clear();
	});

	it('a delete while offline leaves at once and stays queued; the folder does not bring it back', async () => {
		const w = await signedIn([note('a'), note('b')]);
		await w.store.loadForFolder('f1');
		await w.store.loadPrompt('a', { navigation: true });
		w.goOffline();
		w.deleteNote.mockResolvedValueOnce({
			data: null,
			error: null,
			headers: new Headers(),
			status: 202,
			queued: true
		});
		expect(await w.store.deletePrompt('a')).toEqual({ success: true, error: null });
		expect(get(w.store)).toMatchObject({ currentPrompt: null, lastDeletedId: 'a' });
		expect(await w.sync.getCachedPrompt('a')).toBeNull();
		await w.store.loadForFolder('f1', true);
		expect(get(w.store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['b']);
		expect(await w.store.loadPrompt('a', { navigation: true })).toBeNull();
		await w.sync.clear();
	});

	it('a failed delete keeps the note and says why', async () => {
		const w = await signedIn([note('a')]);
		await w.store.loadForFolder('f1');
		w.deleteNote.mockResolvedValueOnce(failure(403, 'You cannot delete this note'));
		expect(await w.store.deletePrompt('a')).toEqual({
			success: false,
			error: 'You cannot delete this note'
		});
		expect(get(w.store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['a']);
		expect(await w.sync.getCachedPrompt('a')).not.toBeNull();
		await w.sync.clear();
	});
});
