/**
 * The recently changed notes, a page of 20 at a time: one list for the personal space and one
 * for the organisations' shared spaces. Each list accepts only notes of its own kind of space
 * and follows the live stream while a user is signed in.
 */
import { get, writable } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import { fetchNote, fetchRecentNotes, type RecentNote } from '../api/endpoints';
import { isOwnClientId } from '../session/clientId';
import { isRecentSelfWrite } from '../notes/selfWrites';
import { syncService, type LiveEvent, type LiveEventHandler } from '../sync/syncService';
import { onWakeRecovery, type WakeCallback } from '../sync/wakeRecovery';
import { lastLoadedSpaces } from './spaces';
import { spaceKindById, type SpaceKind } from './spaceHelpers';

export const RECENT_PAGE_SIZE = 20;

export interface RecentState {
	notes: RecentNote[];
	offset: number;
	hasMore: boolean;
	loading: boolean;
	initialized: boolean;
}

export interface PersonalRecentState extends RecentState {
	viewMode: 'recent' | 'folders';
}

/** The fields whose change moves a note and tells the list's readers. */
const SHOWN_FIELDS = [
	'title',
	'folder_id',
	'content_type',
	'is_collection',
	'is_published',
	'slug',
	'folder_slug'
] as const;

interface Options {
	spaceType: 'personal' | 'shared';
	kind: SpaceKind;
	probe: 'recentNotes' | 'recentTeamNotes';
	loadFailure: string;
}

function createRecentStore<S extends RecentState>(initial: S, options: Options) {
	const store = writable<S>(initial);
	const state = () => get(store);
	let reconciling = false;
	let generation = 0;
	const fetching = new Set<string>();
	const dirty = new Set<string>();
	let subscriptions: Array<() => void> = [];

	function ofKind(spaceId: string | undefined): boolean {
		return spaceKindById(spaceId, lastLoadedSpaces()) === options.kind;
	}

	async function load(): Promise<void> {
		if (state().loading) return;
		const mine = generation;
		const offset = state().offset;
		store.update((s) => ({ ...s, loading: true, initialized: true }));
		const result = await fetchRecentNotes(RECENT_PAGE_SIZE, offset, options.spaceType);
		if (mine !== generation) return;
		if (result.error || !result.data) {
			console.error(options.loadFailure, result.error);
			store.update((s) => ({ ...s, hasMore: false, loading: false }));
			return;
		}
		const page = result.data.prompts ?? [];
		store.update((s) => {
			const listed = new Set(s.notes.map((note) => note.id));
			const fresh = page.filter((note) => !listed.has(note.id));
			// The offset counts what the server sent, repeats included, so paging never stalls.
			return {
				...s,
				notes: [...s.notes, ...fresh],
				offset: s.offset + page.length,
				hasMore: !!result.data!.has_more,
				loading: false
			};
		});
	}

	async function refresh(): Promise<void> {
		generation += 1;
		store.update((s) => ({
			...s,
			notes: [],
			offset: 0,
			hasMore: true,
			initialized: false,
			loading: false
		}));
		await load();
	}

	async function reconcile(): Promise<void> {
		if (!state().initialized || reconciling) return;
		reconciling = true;
		const mine = generation;
		try {
			const result = await fetchRecentNotes(RECENT_PAGE_SIZE, 0, options.spaceType);
			if (mine !== generation) return;
			if (result.error || !result.data) {
				console.error('Failed to reconcile recent notes:', result.error);
				return;
			}
			const notes = result.data.prompts ?? [];
			store.update((s) => ({
				...s,
				notes,
				offset: notes.length,
				hasMore: !!result.data!.has_more,
				initialized: true,
				loading: false
			}));
		} finally {
			reconciling = false;
		}
	}

	function addNoteToTop(note: RecentNote): void {
		if (!ofKind(note.space_id)) {
			console.warn("[recent] Not a note of this list's space kind:", note.id);
			return;
		}
		store.update((s) => ({ ...s, notes: [note, ...s.notes.filter((n) => n.id !== note.id)] }));
	}

	function updateAndMoveToTop(id: string, patch: Partial<RecentNote>): void {
		const s = state();
		const listed = s.notes.find((note) => note.id === id);
		if (!ofKind(patch.space_id ?? listed?.space_id)) {
			console.warn("[recent] Not a note of this list's space kind:", id);
			return;
		}
		if (listed && s.notes[0] === listed) {
			const changes = SHOWN_FIELDS.some(
				(field) => field in patch && patch[field] !== listed[field]
			);
			if (!changes) {
				// First already and nothing shown changes: merged in place, nobody is told.
				Object.assign(listed, patch);
				return;
			}
		}
		if (!listed) {
			if (patch.title === undefined || patch.updated_at === undefined) return;
			const entry: RecentNote = {
				id,
				title: patch.title,
				folder_id: patch.folder_id ?? '',
				folder_name: patch.folder_name ?? '',
				space_id: patch.space_id ?? '',
				updated_at: patch.updated_at
			};
			store.update((x) => ({ ...x, notes: [entry, ...x.notes] }));
			return;
		}
		store.update((x) => ({
			...x,
			notes: [{ ...listed, ...patch }, ...x.notes.filter((n) => n.id !== id)]
		}));
	}

	async function patchFromRemote(id: string): Promise<void> {
		if (fetching.has(id)) {
			dirty.add(id);
			return;
		}
		fetching.add(id);
		try {
			do {
				dirty.delete(id);
				const result = await fetchNote(id);
				const note = result.data;
				if (!note || !state().notes.some((n) => n.id === id)) continue;
				const metadata = note.metadata;
				updateAndMoveToTop(id, {
					title: note.title,
					updated_at: note.updated_at,
					content_type: metadata?.content_type ?? '',
					is_collection: metadata ? 'vault_data' in metadata : false,
					is_published: !!note.is_published,
					slug: note.slug,
					folder_slug: note.folder_slug
				});
			} while (dirty.has(id) && state().notes.some((n) => n.id === id));
		} finally {
			fetching.delete(id);
			dirty.delete(id);
		}
	}

	const ignored = (event: LiveEvent) =>
		isOwnClientId(event.client_id) || isRecentSelfWrite(event.id);

	function initializeSync(): void {
		if (subscriptions.length > 0) return;
		const wake: WakeCallback = () => {
			if (state().initialized) return refresh();
		};
		onWakeRecovery(wake);
		const handlers: Array<[Parameters<typeof syncService.on>[0], LiveEventHandler]> = [
			['prompt_created', (event) => !ignored(event) && state().initialized && void refresh()],
			[
				'prompt_updated',
				(event) => {
					if (ignored(event) || !state().initialized || !event.id) return;
					if (state().notes.some((note) => note.id === event.id)) void patchFromRemote(event.id);
				}
			],
			[
				'prompt_deleted',
				(event) => {
					if (!ignored(event) && event.id) removeNote(event.id);
				}
			],
			['reconnected', () => void reconcile()]
		];
		for (const [name, handler] of handlers) syncService.on(name, handler);
		subscriptions = [
			() => onWakeRecovery(null, wake),
			...handlers.map(
				([name, handler]) =>
					() =>
						syncService.off(name, handler)
			)
		];
	}

	function removeNote(id: string): void {
		store.update((s) => ({ ...s, notes: s.notes.filter((note) => note.id !== id) }));
	}

	function clear(): void {
		for (const unsubscribe of subscriptions) unsubscribe();
		subscriptions = [];
		generation += 1;
		fetching.clear();
		dirty.clear();
		store.set(initial);
	}

	registerPerfListStore(options.probe, () => countListStrings(state().notes));

	return {
		store,
		api: {
			subscribe: store.subscribe,
			load,
			refresh,
			reconcile,
			removeNote,
			addNoteToTop,
			getNoteById: (id: string) => state().notes.find((note) => note.id === id),
			updateAndMoveToTop,
			patchFromRemote,
			isInitialized: () => state().initialized,
			updateShareStatus(id: string, isShared: boolean): void {
				const note = state().notes.find((n) => n.id === id);
				if (!note || note.is_shared === isShared) return;
				store.update((s) => ({
					...s,
					notes: s.notes.map((n) => (n.id === id ? { ...n, is_shared: isShared } : n))
				}));
			},
			updateFolderInPlace(id: string, folderId: string, folderName: string): void {
				const note = state().notes.find((n) => n.id === id);
				if (!note || (note.folder_id === folderId && note.folder_name === folderName)) return;
				store.update((s) => ({
					...s,
					notes: s.notes.map((n) =>
						n.id === id ? { ...n, folder_id: folderId, folder_name: folderName } : n
					)
				}));
			},
			initializeSync,
			clear
		}
	};
}

const personal = createRecentStore<PersonalRecentState>(
	{ notes: [], viewMode: 'recent', offset: 0, hasMore: true, loading: false, initialized: false },
	{
		spaceType: 'personal',
		kind: 'personal',
		probe: 'recentNotes',
		loadFailure: 'Failed to load recent notes:'
	}
);

export const recentNotesStore = {
	...personal.api,
	setViewMode(mode: 'recent' | 'folders'): void {
		personal.store.update((s) => ({ ...s, viewMode: mode }));
	},
	/** In "recent" mode the note after `id`, else the one before; undefined otherwise. */
	getNextNote(id: string): RecentNote | undefined {
		const s = get(personal.store);
		if (s.viewMode !== 'recent') return undefined;
		const at = s.notes.findIndex((note) => note.id === id);
		if (at < 0) return undefined;
		return s.notes[at + 1] ?? s.notes[at - 1];
	},
	isRecentMode: () => get(personal.store).viewMode === 'recent',
	isFolderMode: () => get(personal.store).viewMode === 'folders'
};

export const recentTeamNotesStore = createRecentStore<RecentState>(
	{ notes: [], offset: 0, hasMore: true, loading: false, initialized: false },
	{
		spaceType: 'shared',
		kind: 'team',
		probe: 'recentTeamNotes',
		loadFailure: 'Failed to load recent team notes:'
	}
).api;
