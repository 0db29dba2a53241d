import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveEvent, LiveEventHandler } from '../sync/syncService';

const api = vi.hoisted(() => ({
	fetchSpaces: vi.fn(),
	fetchSpaceFolders: vi.fn(),
	createSpaceFolder: vi.fn(),
	updateFolder: vi.fn(),
	deleteFolder: vi.fn(),
	restoreFolder: vi.fn(),
	moveFolder: vi.fn(),
	fetchRecentNotes: vi.fn(),
	fetchNote: vi.fn(),
	versionsApi: { list: vi.fn(), create: vi.fn(), delete: vi.fn(), restore: vi.fn(), diff: vi.fn() }
}));
const live = vi.hoisted(() => new Map<string, Set<(event: unknown) => void>>());
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));

vi.mock('../api/endpoints', () => api);
vi.mock('$lib/core/stores/toastStore', () => ({ toastStore: toasts }));
vi.mock('../sync/syncService', () => ({
	syncService: {
		on: (name: string, handler: LiveEventHandler) => {
			if (!live.has(name)) live.set(name, new Set());
			live.get(name)!.add(handler as (event: unknown) => void);
		},
		off: (name: string, handler: LiveEventHandler) =>
			live.get(name)?.delete(handler as (event: unknown) => void)
	}
}));

const { spacesStore, selectedSpace, lastLoadedSpaces } = await import('./spaces');
const { foldersStore, selectedFolder } = await import('./folders');
const { recentNotesStore, recentTeamNotesStore } = await import('./recentNotes');
const { versionsStore } = await import('./versions');
const { createExpandedFoldersStore, EXPANDED_FOLDERS_KEY } = await import('./expandedFolders');
const { getClientId } = await import('../session/clientId');

const ok = <T>(data: T) => ({ data, error: null, status: 200, headers: new Headers() });
const emit = (name: string, event: LiveEvent) =>
	live.get(name)?.forEach((handler) => handler(event));
const space = (id: string, type: string, name = id) => ({ id, type, name });
const folder = (id: string, parent_id: string | null, extra = {}) => ({
	id,
	name: id,
	space_id: 's1',
	parent_id,
	...extra
});
const recent = (id: string, space_id = 'p') => ({
	id,
	title: id,
	folder_id: 'f',
	folder_name: 'F',
	space_id,
	updated_at: '2024-01-01T00:00:00Z'
});

describe('the cloud stores', () => {
	beforeEach(() => {
		vi.clearAllMocks();
		spacesStore.reset();
		foldersStore.reset();
		recentNotesStore.clear();
		recentTeamNotesStore.clear();
		versionsStore.reset();
		for (const level of ['warn', 'error'] as const)
			vi.spyOn(console, level).mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it.each<[string, object[], string | null]>([
		['the personal space', [space('t', 'shared'), space('p', 'personal')], 'p'],
		['the first space without a personal one', [space('t', 'shared'), space('u', 'shared')], 't'],
		['nothing without spaces', [], null]
	])('a spaces load selects %s', async (_, spaces, selected) => {
		api.fetchSpaces.mockResolvedValue(ok(spaces));
		await Promise.all([spacesStore.load(), spacesStore.load()]);
		expect(api.fetchSpaces).toHaveBeenCalledTimes(1);
		expect(get(spacesStore).selectedSpaceId).toBe(selected);
		expect(get(selectedSpace)?.id ?? null).toBe(selected);
		expect(lastLoadedSpaces()).toEqual(spaces);
	});

	it("lists a space's folders without the trashed ones; deleting one takes its subtree and the selection", async () => {
		api.fetchSpaceFolders.mockResolvedValue(
			ok([
				folder('a', null),
				folder('b', 'a'),
				folder('c', 'b'),
				folder('d', null),
				folder('t', null, { deleted_at: 'x' })
			])
		);
		await foldersStore.loadForSpace('s1');
		foldersStore.selectFolder('c');
		api.deleteFolder.mockResolvedValue({
			data: null,
			error: null,
			status: 204,
			headers: new Headers()
		});
		expect(await foldersStore.deleteFolder('a')).toEqual({ success: true, error: null });
		expect(get(foldersStore).foldersBySpace.s1!.map((f) => f.id)).toEqual(['d']);
		expect(get(foldersStore).selectedFolderId).toBeNull();
		expect(get(selectedFolder)).toBeNull();
	});

	it('a queued restore answers queued without reloading; a refusal keeps its error', async () => {
		api.restoreFolder.mockResolvedValueOnce({
			data: null,
			error: null,
			status: 202,
			queued: true,
			headers: new Headers()
		});
		expect(await foldersStore.restoreFolder('a', 's1')).toEqual({ success: true, queued: true });
		expect(api.fetchSpaceFolders).not.toHaveBeenCalled();
		const refusal = {
			error: 'bad',
			message: 'Parent is deleted',
			error_type: 'folder_ancestor_deleted'
		};
		api.restoreFolder.mockResolvedValueOnce({
			data: null,
			error: refusal,
			status: 409,
			headers: new Headers()
		});
		expect(await foldersStore.restoreFolder('a', 's1')).toEqual({ success: false, error: refusal });
		expect(get(foldersStore).error).toBe('Parent is deleted');
	});

	it("reloads the loaded spaces on another page's folder change, never on its own", async () => {
		api.fetchSpaceFolders.mockResolvedValue(ok([folder('a', null)]));
		await foldersStore.loadForSpace('s1');
		foldersStore.initializeSync();
		foldersStore.initializeSync();
		api.fetchSpaceFolders.mockClear();
		emit('folder_updated', { id: 'a', client_id: getClientId() });
		expect(api.fetchSpaceFolders).not.toHaveBeenCalled();
		emit('folder_created', { id: 'b', client_id: 'another tab' });
		emit('reconnected', {});
		await vi.waitFor(() => expect(api.fetchSpaceFolders).toHaveBeenCalledTimes(1));
	});

	it('advances a recent page by its length, repeats included, and stops paging after a failure', async () => {
		api.fetchRecentNotes.mockResolvedValueOnce(
			ok({ prompts: [recent('a'), recent('b')], has_more: true })
		);
		await recentNotesStore.load();
		api.fetchRecentNotes.mockResolvedValueOnce(
			ok({ prompts: [recent('a'), recent('b')], has_more: true })
		);
		await recentNotesStore.load();
		expect(get(recentNotesStore)).toMatchObject({ offset: 4, hasMore: true });
		expect(get(recentNotesStore).notes.map((n) => n.id)).toEqual(['a', 'b']);
		expect(api.fetchRecentNotes).toHaveBeenLastCalledWith(20, 2, 'personal');
		api.fetchRecentNotes.mockResolvedValueOnce({
			data: null,
			error: { message: 'down' },
			status: 0,
			headers: new Headers()
		});
		await recentNotesStore.load();
		expect(get(recentNotesStore).hasMore).toBe(false);
		expect(console.error).toHaveBeenCalledWith('Failed to load recent notes:', { message: 'down' });
	});

	it('accepts only notes of its kind of space', async () => {
		api.fetchSpaces.mockResolvedValue(ok([space('p', 'personal'), space('t', 'shared')]));
		await spacesStore.load();
		recentNotesStore.updateAndMoveToTop('n', { ...recent('n', 't') });
		expect(get(recentNotesStore).notes).toEqual([]);
		recentTeamNotesStore.addNoteToTop(recent('n', 't'));
		recentNotesStore.addNoteToTop(recent('m', 'p'));
		recentNotesStore.updateAndMoveToTop('x', {
			title: 'X',
			updated_at: '2024-02-01T00:00:00Z',
			space_id: 'p'
		});
		expect(get(recentNotesStore).notes.map((n) => n.id)).toEqual(['x', 'm']);
		expect(get(recentNotesStore).notes[0]).toMatchObject({ folder_id: '', folder_name: '' });
		expect(get(recentTeamNotesStore).notes.map((n) => n.id)).toEqual(['n']);
	});

	it('merges a quiet change of the first note in place, telling nobody', async () => {
		api.fetchSpaces.mockResolvedValue(ok([space('p', 'personal')]));
		await spacesStore.load();
		recentNotesStore.addNoteToTop(recent('a'));
		const seen = vi.fn();
		const stop = recentNotesStore.subscribe(seen);
		seen.mockClear();
		recentNotesStore.updateAndMoveToTop('a', { updated_at: '2024-03-01T00:00:00Z' });
		expect(seen).not.toHaveBeenCalled();
		expect(recentNotesStore.getNoteById('a')?.updated_at).toBe('2024-03-01T00:00:00Z');
		recentNotesStore.updateAndMoveToTop('a', { title: 'Renamed' });
		expect(seen).toHaveBeenCalledTimes(1);
		stop();
	});

	it('fetches a note once more after any number of calls during its fetch', async () => {
		api.fetchSpaces.mockResolvedValue(ok([space('p', 'personal')]));
		await spacesStore.load();
		recentNotesStore.addNoteToTop(recent('a'));
		let release: () => void = () => {};
		api.fetchNote.mockImplementation(
			() =>
				new Promise((resolve) => {
					release = () =>
						resolve(ok({ id: 'a', title: 'New', updated_at: 'u', metadata: { vault_data: [] } }));
				})
		);
		const first = recentNotesStore.patchFromRemote('a');
		void recentNotesStore.patchFromRemote('a');
		void recentNotesStore.patchFromRemote('a');
		void recentNotesStore.patchFromRemote('a');
		release();
		await vi.waitFor(() => expect(api.fetchNote).toHaveBeenCalledTimes(2));
		release();
		await first;
		expect(api.fetchNote).toHaveBeenCalledTimes(2);
		expect(recentNotesStore.getNoteById('a')).toMatchObject({
			title: 'New',
			is_collection: true,
			content_type: ''
		});
	});

	it("counts versions from 1 for people, and keeps a missing note's versions quiet", async () => {
		api.versionsApi.create.mockResolvedValue({ id: 'v', version_number: 3 });
		await versionsStore.createVersion('n');
		expect(toasts.success).toHaveBeenCalledWith('Version 4 created');
		api.versionsApi.list.mockRejectedValue({
			error: 'not_found',
			message: 'Prompt not found',
			status: 404
		});
		await versionsStore.loadVersions('n');
		expect(get(versionsStore)).toMatchObject({
			versionsByPrompt: { n: [] },
			error: 'Prompt not found'
		});
		expect(toasts.error).not.toHaveBeenCalled();
		api.versionsApi.list.mockRejectedValue({ error: 'x', message: '', status: 500 });
		await versionsStore.loadVersions('n');
		expect(toasts.error).toHaveBeenCalledWith('Failed to load versions');
	});

	it('keeps the expanded folders across reloads, and clearing leaves no key', () => {
		localStorage.setItem(EXPANDED_FOLDERS_KEY, 'not json');
		const first = createExpandedFoldersStore();
		expect(first.getAll()).toEqual([]);
		first.expand('a');
		first.toggle('b');
		first.toggle('a');
		expect(JSON.parse(localStorage.getItem(EXPANDED_FOLDERS_KEY)!)).toEqual(['b']);
		expect(createExpandedFoldersStore().getAll()).toEqual(['b']);
		first.clear();
		expect(localStorage.getItem(EXPANDED_FOLDERS_KEY)).toBeNull();
		expect(createExpandedFoldersStore().getAll()).toEqual([]);
	});
});
