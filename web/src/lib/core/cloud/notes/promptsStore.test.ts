import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import { toListProjection, type CloudNote, type CloudNoteListEntry } from './cloudNote';
import {
	NOTE_NOT_AVAILABLE_OFFLINE,
	NOTE_NOT_FOUND,
	createPromptsStore,
	type NotesCache
} from './promptsStore';

const note = (id: string, updated = '2026-03-01T00:00:00Z', extra: Partial<CloudNote> = {}) =>
	({
		id,
		folder_id: 'f1',
		title: id,
		content: `# ${id}`,
		updated_at: updated,
		...extra
	}) as CloudNote;

const entry = (id: string, updated?: string, extra: Partial<CloudNote> = {}) =>
	toListProjection(note(id, updated, extra));

function answer<T>(data: T, etag: string | null = null): ApiResult<T> {
	const headers = new Headers();
	if (etag) headers.set('ETag', etag);
	return { data, error: null, headers, status: 200 };
}

function failure<T>(status: number, message = `failed ${status}`): ApiResult<T> {
	return { data: null, error: { error: 'x', message }, headers: new Headers(), status };
}

function memoryCache(notes: CloudNote[] = [], folders: Record<string, CloudNoteListEntry[]> = {}) {
	const byId = new Map(notes.map((n) => [n.id, n]));
	const fresh = new Set<string>();
	const cache: NotesCache & { fresh: Set<string>; byId: Map<string, CloudNote> } = {
		fresh,
		byId,
		getFolderNotes: async (folderId) => folders[folderId] ?? null,
		isFolderFresh: async (folderId) => fresh.has(folderId),
		getNote: async (id) => byId.get(id) ?? null,
		putNote: async (n) => void byId.set(n.id, n),
		saveServerNote: async (n) => void byId.set(n.id, n),
		setShared: async () => {},
		deleteNote: async (id) => void byId.delete(id),
		identity: () => ({ userId: 'ann', epoch: 0 })
	};
	return cache;
}

function setup(options: { cache?: ReturnType<typeof memoryCache>; online?: boolean } = {}) {
	const cache = options.cache ?? memoryCache();
	let online = options.online ?? true;
	const fetchNote = vi.fn(async (id: string): Promise<ApiResult<CloudNote>> =>
		answer(note(id), `"e-${id}"`)
	);
	const fetchFolderNotes = vi.fn(async (): Promise<ApiResult<CloudNoteListEntry[]>> => answer([]));
	const store = createPromptsStore({ fetchNote, fetchFolderNotes, cache, online: () => online });
	return { store, cache, fetchNote, fetchFolderNotes, goOffline: () => (online = false) };
}

describe('promptsStore.loadPrompt', () => {
	it('opens the answer with its ETag and keeps a copy in the cache', async () => {
		const { store, cache } = setup();
		const loaded = await store.loadPrompt('n1', { navigation: true });
		expect(loaded?.etag).toBe('"e-n1"');
		const s = get(store);
		expect(s.currentPrompt?.id).toBe('n1');
		expect(s.currentPromptETag).toBe('"e-n1"');
		expect(s.loading).toBe(false);
		await Promise.resolve();
		expect(cache.byId.has('n1')).toBe(true);
	});

	it('offline: answers the cached copy with ETag null, or the offline error without one', async () => {
		const { store, fetchNote } = setup({ cache: memoryCache([note('n1')]), online: false });
		expect(await store.loadPrompt('n1')).toMatchObject({ prompt: { id: 'n1' }, etag: null });
		expect(get(store).currentPromptETag).toBeNull();
		expect(await store.loadPrompt('n2')).toBeNull();
		expect(get(store).error).toBe(NOTE_NOT_AVAILABLE_OFFLINE);
		expect(fetchNote).not.toHaveBeenCalled();
	});

	it('a 404 of the open note marks it deleted elsewhere and keeps it; of another note, "Note not found"', async () => {
		const { store, fetchNote } = setup();
		await store.loadPrompt('n1', { navigation: true });
		fetchNote.mockResolvedValueOnce(failure(404));
		expect(await store.loadPrompt('n1')).toBeNull();
		let s = get(store);
		expect(s.currentPrompt?.id).toBe('n1');
		expect(s.remotelyDeletedPromptId).toBe('n1');
		expect(s.error).toBeNull();

		fetchNote.mockResolvedValueOnce(failure(404));
		expect(await store.loadPrompt('n2', { navigation: true })).toBeNull();
		s = get(store);
		expect(s.currentPrompt).toBeNull();
		expect(s.error).toBe(NOTE_NOT_FOUND);
		// Going elsewhere clears the mark of the other note.
		expect(s.remotelyDeletedPromptId).toBeNull();
	});

	it('another failure falls back to the cached copy, else shows its message', async () => {
		const { store, fetchNote } = setup({ cache: memoryCache([note('n1')]) });
		fetchNote.mockResolvedValue(failure(500, 'Server error'));
		expect(await store.loadPrompt('n1')).toMatchObject({ prompt: { id: 'n1' }, etag: null });
		expect(await store.loadPrompt('n2')).toBeNull();
		expect(get(store).error).toBe('Server error');
	});

	it('of two navigation loads the later one wins, whatever order the answers come in', async () => {
		const { store, fetchNote } = setup();
		let releaseFirst!: () => void;
		fetchNote.mockImplementationOnce(
			(id) =>
				new Promise((resolve) => {
					releaseFirst = () => resolve(answer(note(id), '"slow"'));
				})
		);
		const first = store.loadPrompt('n1', { navigation: true });
		await vi.waitFor(() => expect(fetchNote).toHaveBeenCalledTimes(1));
		const second = await store.loadPrompt('n2', { navigation: true });
		releaseFirst();
		expect(await first).toBeNull();
		expect(second?.prompt.id).toBe('n2');
		expect(get(store).currentPrompt?.id).toBe('n2');
	});

	it('a load the caller gave up on, or cleared by leaving the page, adopts nothing', async () => {
		const { store } = setup();
		let wanted = true;
		const loading = store.loadPrompt('n1', { canAdopt: () => wanted });
		wanted = false;
		expect(await loading).toBeNull();
		const next = store.loadPrompt('n2');
		store.clearCurrentPrompt();
		expect(await next).toBeNull();
		expect(get(store).currentPrompt).toBeNull();
	});
});

describe('promptsStore.loadForFolder', () => {
	it('lists live notes newest first', async () => {
		const { store, fetchFolderNotes } = setup();
		fetchFolderNotes.mockResolvedValueOnce(
			answer([
				entry('old', '2026-01-01T00:00:00Z'),
				entry('gone', '2026-03-01T00:00:00Z', { deleted_at: '2026-03-02T00:00:00Z' }),
				entry('new', '2026-02-01T00:00:00Z')
			])
		);
		await store.loadForFolder('f1');
		expect(get(store).promptsByFolder.f1!.map((n) => n.id)).toEqual(['new', 'old']);
	});

	it('a fresh cache makes no call; a failed call keeps the cached list', async () => {
		const cache = memoryCache([], { f1: [entry('cached')] });
		cache.fresh.add('f1');
		const { store, fetchFolderNotes } = setup({ cache });
		await store.loadForFolder('f1');
		expect(fetchFolderNotes).not.toHaveBeenCalled();
		fetchFolderNotes.mockResolvedValueOnce(failure(503));
		await store.loadForFolder('f1', true);
		const s = get(store);
		expect(s.promptsByFolder.f1!.map((n) => n.id)).toEqual(['cached']);
		expect(s.error).toBeNull();
	});

	it('a failed call without a cached list empties it and shows the message', async () => {
		const { store, fetchFolderNotes } = setup();
		fetchFolderNotes.mockResolvedValueOnce(failure(500, 'Server error'));
		await store.loadForFolder('f1');
		expect(get(store)).toMatchObject({ promptsByFolder: { f1: [] }, error: 'Server error' });
	});

	it('an answer that arrives after a reset is dropped', async () => {
		const { store, fetchFolderNotes } = setup();
		let release!: () => void;
		fetchFolderNotes.mockImplementationOnce(
			() => new Promise((resolve) => (release = () => resolve(answer([entry('a')]))))
		);
		const loading = store.loadForFolder('f1');
		await vi.waitFor(() => expect(fetchFolderNotes).toHaveBeenCalled());
		store.reset();
		release();
		await loading;
		expect(get(store).promptsByFolder).toEqual({});
	});
});
