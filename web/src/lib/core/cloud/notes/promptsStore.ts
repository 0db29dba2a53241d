/**
 * `promptsStore`: the working set of the cloud pages — the notes of each folder opened so far
 * and the open note with its ETag. It reads through a `NotesCache` first — the signed-in user's
 * encrypted offline copy — so that the cloud pages work offline; `noNotesCache` holds nothing, for
 * callers that want every read to go to the service. The notes API calls its notes "prompts";
 * the names keep it.
 */
import { derived, get, writable, type Readable } from 'svelte/store';
import { addBreadcrumb } from '$lib/core/errors/errorReporter';
import { beginDocumentLeave } from '$lib/core/stores/documentTransition';
import { fetchFolderNotes, fetchNote } from '../api/endpoints';
import type { ApiResult } from '../api/apiClient';
import { selectedFolder } from '../stores/folders';
import { offlineNotesCache } from '../offline/offlineNotesCache';
import type { CloudNote, CloudNoteListEntry } from './cloudNote';

export const NOTE_NOT_AVAILABLE_OFFLINE = 'Note not available offline';
export const NOTE_NOT_FOUND = 'Note not found';
export const NOTE_DELETED = 'Note has been deleted';

export interface PromptsState {
	promptsByFolder: Record<string, CloudNoteListEntry[]>;
	currentPrompt: CloudNote | null;
	currentPromptETag: string | null;
	loading: boolean;
	error: string | null;
	saveVersion: number;
	lastDeletedId: string | null;
	remotelyDeletedPromptId: string | null;
}

/** Where notes already read are kept between visits and while offline. */
export interface NotesCache {
	getFolderNotes(folderId: string): Promise<CloudNoteListEntry[] | null>;
	/** The folder's cached list is recent enough that no call is needed. */
	isFolderFresh(folderId: string): Promise<boolean>;
	getNote(id: string): Promise<CloudNote | null>;
	putNote(note: CloudNote): Promise<void>;
	deleteNote(id: string): Promise<void>;
}

export const noNotesCache: NotesCache = {
	getFolderNotes: async () => null,
	isFolderFresh: async () => false,
	getNote: async () => null,
	putNote: async () => {},
	deleteNote: async () => {}
};

export interface PromptsDeps {
	fetchFolderNotes: (folderId: string) => Promise<ApiResult<CloudNoteListEntry[]>>;
	fetchNote: (id: string) => Promise<ApiResult<CloudNote>>;
	cache: NotesCache;
	online: () => boolean;
}

export interface LoadPromptOptions {
	navigation?: boolean;
	/** Answers false once the caller no longer wants this note (it moved on). */
	canAdopt?: () => boolean;
}

export type LoadedPrompt = { prompt: CloudNote; etag: string | null } | null;

const initial: PromptsState = {
	promptsByFolder: {},
	currentPrompt: null,
	currentPromptETag: null,
	loading: false,
	error: null,
	saveVersion: 0,
	lastDeletedId: null,
	remotelyDeletedPromptId: null
};

const newestFirst = (a: CloudNoteListEntry, b: CloudNoteListEntry) =>
	(Date.parse(b.updated_at) || 0) - (Date.parse(a.updated_at) || 0);

const withMirror = (note: CloudNote): CloudNote => ({
	...note,
	is_mirror: note.is_mirror ?? false
});

export function createPromptsStore(deps: PromptsDeps) {
	const store = writable<PromptsState>(initial);
	const state = () => get(store);
	const patch = (fields: Partial<PromptsState>) => store.update((s) => ({ ...s, ...fields }));

	let generation = 0;
	let loadCounter = 0;
	let target: { id: string; navigation: boolean } | null = null;
	let latest: { id: string; number: number; promise: Promise<LoadedPrompt> } | null = null;

	async function loadForFolder(folderId: string, force = false): Promise<void> {
		const mine = generation;
		patch({ loading: true, error: null });
		const cached = await deps.cache.getFolderNotes(folderId);
		if (mine !== generation) return;
		const lastDeleted = state().lastDeletedId;
		if (cached && cached.length > 0) {
			const fresh = await deps.cache.isFolderFresh(folderId);
			if (mine !== generation) return;
			store.update((s) => ({
				...s,
				promptsByFolder: {
					...s.promptsByFolder,
					[folderId]: cached.filter((n) => n.id !== lastDeleted)
				},
				loading: deps.online() && !fresh
			}));
			if (fresh && !force) return;
		}
		if (!deps.online()) {
			patch({ loading: false });
			return;
		}
		const result = await deps.fetchFolderNotes(folderId);
		if (mine !== generation) return;
		if (!result.data) {
			if (cached && cached.length > 0) patch({ loading: false });
			else
				store.update((s) => ({
					...s,
					promptsByFolder: { ...s.promptsByFolder, [folderId]: [] },
					loading: false,
					error: result.error?.message ?? 'Failed to load notes'
				}));
			return;
		}
		const lastDeletedNow = state().lastDeletedId;
		const list = result.data
			.filter((n) => !n.deleted_at && n.id !== lastDeletedNow)
			.sort(newestFirst);
		store.update((s) => ({
			...s,
			promptsByFolder: { ...s.promptsByFolder, [folderId]: list },
			loading: false,
			error: null
		}));
	}

	function loadPrompt(id: string, options: LoadPromptOptions = {}): Promise<LoadedPrompt> {
		const canAdopt = options.canAdopt ?? (() => true);
		if (!canAdopt()) return Promise.resolve(null);
		if (!options.navigation && target?.navigation && target.id !== id) {
			return Promise.resolve(null);
		}
		const number = ++loadCounter;
		if (options.navigation) target = null;
		const promise = runLoad(id, number, options, canAdopt);
		latest = { id, number, promise };
		return promise;
	}

	async function runLoad(
		id: string,
		number: number,
		options: LoadPromptOptions,
		canAdopt: () => boolean
	): Promise<LoadedPrompt> {
		const s0 = state();
		if (id === s0.lastDeletedId) {
			patch({ error: NOTE_DELETED, loading: false });
			return null;
		}
		if (s0.remotelyDeletedPromptId !== null && s0.remotelyDeletedPromptId !== id) {
			patch({ remotelyDeletedPromptId: null });
		}
		target = {
			id,
			navigation: options.navigation ?? (target?.id === id ? target.navigation : false)
		};
		const leave = beginDocumentLeave('cloud', id);
		try {
			patch({ loading: true, error: null });
			const cachedNote = await deps.cache.getNote(id);
			const cached = cachedNote ? withMirror(cachedNote) : null;
			// Answers what this load should answer when it is no longer the one that counts.
			const superseded = (): Promise<LoadedPrompt> | LoadedPrompt | undefined => {
				if (!canAdopt()) return null;
				// Leaving the page forgets the latest load: every running one then answers nothing.
				if (!latest) return null;
				if (latest.number !== number) return latest.id === id ? latest.promise : null;
				return undefined;
			};
			let overtaken = superseded();
			if (overtaken !== undefined) return overtaken;

			const online = deps.online();
			if (cached && (!online || state().currentPrompt?.id === id)) {
				await leave.ready;
				overtaken = superseded();
				if (overtaken !== undefined) return overtaken;
				patch({ currentPrompt: cached, currentPromptETag: null, loading: online, error: null });
			}
			if (!online) {
				patch({ loading: false, ...(cached ? {} : { error: NOTE_NOT_AVAILABLE_OFFLINE }) });
				return cached ? { prompt: cached, etag: null } : null;
			}

			const result = await deps.fetchNote(id);
			await leave.ready;
			overtaken = superseded();
			if (overtaken !== undefined) return overtaken;

			if (!result.data) {
				if (result.status === 404) {
					if (cached) {
						addBreadcrumb({
							category: 'cache',
							level: 'info',
							message: '404 for cached prompt',
							data: { promptId: id, cachedFolderId: cached.folder_id }
						});
					}
					void deps.cache.deleteNote(id).catch(() => {});
					if (state().currentPrompt?.id === id) {
						patch({ loading: false, error: null, remotelyDeletedPromptId: id });
					} else {
						patch({ currentPrompt: null, loading: false, error: NOTE_NOT_FOUND });
					}
					return null;
				}
				if (cached) {
					patch({ currentPrompt: cached, currentPromptETag: null, loading: false, error: null });
					return { prompt: cached, etag: null };
				}
				patch({ loading: false, error: result.error?.message ?? 'Failed to load note' });
				return null;
			}

			const prompt = withMirror(result.data);
			const etag = result.headers.get('ETag');
			patch({ currentPrompt: prompt, currentPromptETag: etag, loading: false, error: null });
			deps.cache
				.putNote(prompt)
				.catch((error) =>
					console.error('[Prompts] Failed to update cache after loadPrompt:', error)
				);
			return { prompt, etag };
		} finally {
			leave.cancel();
			if (latest?.number === number) target = null;
		}
	}

	function clearCurrentPrompt(): void {
		target = null;
		latest = null;
		loadCounter += 1;
		patch({ currentPrompt: null, currentPromptETag: null, remotelyDeletedPromptId: null });
	}

	function reset(): void {
		clearCurrentPrompt();
		generation += 1;
		store.set(initial);
	}

	return {
		subscribe: store.subscribe,
		loadForFolder,
		loadPrompt,
		clearCurrentPrompt,
		reset
	};
}

export type PromptsStore = ReturnType<typeof createPromptsStore>;

export const promptsStore: PromptsStore = createPromptsStore({
	fetchFolderNotes: (folderId) =>
		fetchFolderNotes(folderId) as Promise<ApiResult<CloudNoteListEntry[]>>,
	fetchNote,
	cache: offlineNotesCache,
	online: () => typeof navigator === 'undefined' || navigator.onLine !== false
});

/** The notes of the folder the page has selected, newest change first. */
export const promptsInSelectedFolder: Readable<CloudNoteListEntry[]> = derived(
	[promptsStore, selectedFolder],
	([$prompts, $folder]) => ($folder ? ($prompts.promptsByFolder[$folder.id] ?? []) : [])
);

export function isRemotelyDeleted(s: PromptsState, id: string | null | undefined): boolean {
	return s.remotelyDeletedPromptId !== null && s.remotelyDeletedPromptId === id;
}

/** The entry after `id` in its folder's list, else the one before. */
export function nextNoteInFolder(
	s: PromptsState,
	id: string,
	folderId: string
): CloudNoteListEntry | undefined {
	const list = s.promptsByFolder[folderId] ?? [];
	const at = list.findIndex((n) => n.id === id);
	if (at < 0) return undefined;
	return list[at + 1] ?? list[at - 1];
}
