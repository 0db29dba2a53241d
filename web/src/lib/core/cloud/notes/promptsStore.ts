/**
 * `promptsStore`: the working set of the cloud pages — the notes of each folder opened so far
 * and the open note with its ETag. It reads through a `NotesCache` first — the signed-in user's
 * encrypted offline copy — so that the cloud pages work offline; `noNotesCache` holds nothing, for
 * callers that want every read to go to the service. Its own changes show at once; their echoes
 * in the live stream are ignored for 3 s, while other devices' changes refresh the note from the
 * service (one refresh job per note). The notes API calls its notes "prompts"; the names keep it.
 */
import { derived, get, writable, type Readable } from 'svelte/store';
import { addBreadcrumb, captureMessage } from '$lib/core/errors/errorReporter';
import { beginDocumentLeave } from '$lib/core/stores/documentTransition';
import {
	createNote,
	deleteNote,
	fetchFolderNotes,
	fetchNote,
	moveNoteToFolder,
	restoreNote,
	updateNote
} from '../api/endpoints';
import type { ApiError, ApiResult, QueueOptions } from '../api/apiClient';
import { isOwnClientId } from '../session/clientId';
import { syncService, type LiveEvent, type LiveEventName } from '../sync/syncService';
import { expandedFoldersStore } from '../stores/expandedFolders';
import { foldersStore, selectedFolder } from '../stores/folders';
import { recentNotesStore, recentTeamNotesStore } from '../stores/recentNotes';
import { offlineNotesCache } from '../offline/offlineNotesCache';
import { toListProjection, type CloudNote, type CloudNoteListEntry } from './cloudNote';
import { forgetSelfWrites, isRecentSelfWrite, noteSelfWrite } from './selfWrites';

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

/** Whose cache a step writes to: a step taken for one user never lands in another's copy. */
export interface NotesIdentity {
	userId: string | null;
	epoch: number;
}

/** Where notes already read are kept between visits and while offline. */
export interface NotesCache {
	getFolderNotes(folderId: string): Promise<CloudNoteListEntry[] | null>;
	/** The folder's cached list is recent enough that no call is needed. */
	isFolderFresh(folderId: string): Promise<boolean>;
	getNote(id: string): Promise<CloudNote | null>;
	putNote(note: CloudNote): Promise<void>;
	/** Keeps a note the live stream announced, when it differs from the kept copy. */
	saveServerNote(note: CloudNote): Promise<void>;
	setShared(id: string, isShared: boolean): Promise<void>;
	deleteNote(id: string): Promise<void>;
	identity(): NotesIdentity;
}

export const noNotesCache: NotesCache = {
	getFolderNotes: async () => null,
	isFolderFresh: async () => false,
	getNote: async () => null,
	putNote: async () => {},
	saveServerNote: async () => {},
	setShared: async () => {},
	deleteNote: async () => {},
	identity: () => ({ userId: 'anyone', epoch: 0 })
};

type Live = (event: LiveEvent) => void;

export interface PromptsDeps {
	fetchFolderNotes: (folderId: string) => Promise<ApiResult<CloudNoteListEntry[]>>;
	fetchNote: (id: string) => Promise<ApiResult<CloudNote>>;
	createNote?: (
		folderId: string,
		body: NoteBody,
		queue?: QueueOptions
	) => Promise<ApiResult<CloudNote>>;
	updateNote?: (
		id: string,
		etag: string,
		patch: Record<string, unknown>
	) => Promise<ApiResult<CloudNote>>;
	moveNoteToFolder?: (id: string, etag: string, folderId: string) => Promise<ApiResult<CloudNote>>;
	deleteNote?: (id: string) => Promise<ApiResult<unknown>>;
	restoreNote?: (id: string) => Promise<ApiResult<CloudNote>>;
	cache: NotesCache;
	online: () => boolean;
	/** The live stream's subscription; a store without one follows nothing. */
	live?: {
		on(name: LiveEventName, handler: Live): void;
		off(name: LiveEventName, handler: Live): void;
	};
	isOwnClientId?: (id: string | null | undefined) => boolean;
	/** The folders open in the tree, reloaded after the stream reconnects. */
	expandedFolders?: () => Iterable<string>;
	/** A moved note's new folder, told to the recent lists. */
	movedInRecents?: (id: string, folderId: string) => void;
	now?: () => number;
}

export interface NoteBody {
	title: string;
	content: string;
	description?: string;
	[key: string]: unknown;
}

export interface LoadPromptOptions {
	navigation?: boolean;
	/** Answers false once the caller no longer wants this note (it moved on). */
	canAdopt?: () => boolean;
}

export interface CreatePromptOptions {
	skipOfflineQueue?: boolean;
	/** Answers false once the caller has moved on: the note is then only adopted. */
	isCurrent?: () => boolean;
	isSameAccount?: (userId: string | null) => boolean;
}

export type LoadedPrompt = { prompt: CloudNote; etag: string | null } | null;

export type CreateResult =
	| { success: true; prompt: CloudNote }
	| { success: false; error: ApiError; status: number }
	| { success: false; error: null; prompt?: CloudNote; stale?: true };

export type UpdateResult =
	| { success: true; prompt: CloudNote; etag: string | null; conflict: false }
	| { success: false; error: string | null; conflict: boolean; remotelyDeleted?: true };

export type MoveResult =
	| { success: true; prompt: CloudNote; conflict: false }
	| { success: false; error: ApiError; conflict: boolean };

export const VERSION_CONFLICT = 'Version conflict: Someone else edited this prompt';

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

/** The mirror flag: the note's own, else the previous copy's, else false. */
const withMirror = (note: CloudNote, previous?: { is_mirror?: boolean } | null): CloudNote => ({
	...note,
	is_mirror: note.is_mirror ?? previous?.is_mirror ?? false
});

const messageOf = (error: ApiError | null | undefined, fallback: string) =>
	error?.message || fallback;

const isConflict = (result: ApiResult<unknown>) =>
	result.status === 409 ||
	result.error?.error === 'version_conflict' ||
	/conflict/i.test(result.error?.message ?? '');

const withoutNote = (lists: Record<string, CloudNoteListEntry[]>, id: string, keep?: string) => {
	const next: Record<string, CloudNoteListEntry[]> = {};
	for (const [folderId, list] of Object.entries(lists))
		next[folderId] = folderId === keep ? list : list.filter((n) => n.id !== id);
	return next;
};

const unanswered = <T>(status: number): ApiResult<T> => ({
	data: null,
	error: { error: 'request_failed', message: 'Request failed' },
	headers: new Headers(),
	status
});

export function createPromptsStore(deps: PromptsDeps) {
	const store = writable<PromptsState>(initial);
	const state = () => get(store);
	const patch = (fields: Partial<PromptsState>) => store.update((s) => ({ ...s, ...fields }));
	const now = deps.now ?? Date.now;

	let generation = 0;
	let loadCounter = 0;
	let target: { id: string; navigation: boolean } | null = null;
	let latest: { id: string; number: number; promise: Promise<LoadedPrompt> } | null = null;
	let subscriptions: Array<() => void> = [];

	interface Taken {
		generation: number;
		/** Null where only the store's life counts (a call given no identity). */
		identity: NotesIdentity | null;
	}
	const take = (): Taken => {
		const identity = deps.cache.identity();
		return { generation, identity: identity.userId ? identity : null };
	};
	const sameIdentity = (a: NotesIdentity, b: NotesIdentity) =>
		!!a.userId && a.userId === b.userId && a.epoch === b.epoch;
	/** The step still belongs to the same user, cache and store life it began in. */
	const valid = (taken: Taken) =>
		taken.generation === generation &&
		(taken.identity === null || sameIdentity(taken.identity, deps.cache.identity()));

	const markSelf = (id: string | undefined) => {
		if (id) noteSelfWrite(id, now());
	};

	// A note's cache writes run in the order they were asked for: a copy written after a load
	// must not land after the delete that followed it and bring the note back.
	const cacheTails = new Map<string, Promise<unknown>>();
	function cacheStep(id: string, step: () => Promise<void>): Promise<void> {
		const run = (cacheTails.get(id) ?? Promise.resolve()).catch(() => {}).then(step);
		cacheTails.set(id, run);
		void run
			.catch(() => {})
			.finally(() => {
				if (cacheTails.get(id) === run) cacheTails.delete(id);
			});
		return run;
	}
	const cache = {
		put: (note: CloudNote) => cacheStep(note.id, () => deps.cache.putNote(note)),
		saveServer: (note: CloudNote) => cacheStep(note.id, () => deps.cache.saveServerNote(note)),
		remove: (id: string) => cacheStep(id, () => deps.cache.deleteNote(id)),
		setShared: (id: string, shared: boolean) =>
			cacheStep(id, () => deps.cache.setShared(id, shared))
	};

	const listed = (id: string) => {
		for (const list of Object.values(state().promptsByFolder)) {
			const found = list.find((n) => n.id === id);
			if (found) return found;
		}
		return undefined;
	};

	async function loadForFolder(
		folderId: string,
		force = false,
		identity?: NotesIdentity | null
	): Promise<void> {
		const taken: Taken = { generation, identity: identity ?? null };
		if (identity && !valid(taken)) return;
		const mine = taken.generation;
		patch({ loading: true, error: null });
		const cached = await deps.cache.getFolderNotes(folderId);
		if (!valid(taken)) {
			if (mine === generation) patch({ loading: false });
			return;
		}
		const lastDeleted = state().lastDeletedId;
		if (cached && cached.length > 0) {
			const fresh = await deps.cache.isFolderFresh(folderId);
			if (!valid(taken)) return;
			if (lastDeleted && cached.some((n) => n.id === lastDeleted)) {
				captureMessage('Cache inconsistency: deleted prompt still in cache', {
					level: 'warning',
					tags: { cache_issue: 'stale_deleted_prompt' },
					extra: { folderId, promptId: lastDeleted }
				});
			}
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
		if (!valid(taken)) return;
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
					void cache.remove(id).catch(() => {});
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
			cache
				.put(prompt)
				.catch((error) =>
					console.error('[Prompts] Failed to update cache after loadPrompt:', error)
				);
			return { prompt, etag };
		} finally {
			leave.cancel();
			if (latest?.number === number) target = null;
		}
	}

	// ── this page's changes ────────────────────────────────────────────────────────────────

	const keepInCache = (note: CloudNote, failure: string) =>
		cache.put(note).catch((error) => console.error(failure, error));

	function putFirst(s: PromptsState, folderId: string, note: CloudNote, always: boolean) {
		const list = s.promptsByFolder[folderId];
		if (!list && !always) return s.promptsByFolder;
		const entry = toListProjection(note);
		return {
			...s.promptsByFolder,
			[folderId]: [entry, ...(list ?? []).filter((n) => n.id !== note.id)]
		};
	}

	async function createPrompt(
		folderId: string,
		body: NoteBody,
		options: CreatePromptOptions = {}
	): Promise<CreateResult> {
		const taken = take();
		const send = deps.createNote ?? createNote;
		const result = await send(
			folderId,
			body,
			options.skipOfflineQueue ? { skipOfflineQueue: true } : undefined
		);
		markSelf(result.data?.id);
		if (options.isCurrent && !options.isCurrent()) {
			if (
				result.data &&
				!result.error &&
				options.isSameAccount?.(taken.identity?.userId ?? null) &&
				valid(taken)
			)
				await adoptCreatedPrompt(result.data, taken.identity);
			return {
				success: false,
				error: null,
				...(result.data ? { prompt: result.data } : {}),
				stale: true
			};
		}
		if (result.queued && !result.data) return { success: false, error: null };
		if (!result.data) {
			const error = result.error ?? { error: 'request_failed', message: 'Failed to create note' };
			patch({ error: error.message });
			return { success: false, error, status: result.status };
		}
		const note = withMirror(result.data);
		store.update((s) => ({
			...s,
			promptsByFolder: putFirst(s, note.folder_id || folderId, note, true),
			currentPrompt: note,
			currentPromptETag: result.headers.get('ETag'),
			error: null,
			saveVersion: s.saveVersion + 1,
			remotelyDeletedPromptId: null
		}));
		void keepInCache(note, '[Prompts] Failed to update cache after create:');
		return { success: true, prompt: note };
	}

	async function adoptCreatedPrompt(
		note: CloudNote,
		identity: NotesIdentity | null
	): Promise<void> {
		if (!valid({ generation, identity })) return;
		const adopted = withMirror(note);
		store.update((s) => {
			const list = s.promptsByFolder[adopted.folder_id];
			if (!list || list.some((n) => n.id === adopted.id)) return s;
			return { ...s, promptsByFolder: putFirst(s, adopted.folder_id, adopted, false) };
		});
		await keepInCache(adopted, '[Prompts] Failed to update cache after create:');
	}

	async function adoptMovedPrompt(
		note: CloudNote,
		etag: string | null,
		identity: NotesIdentity | null,
		previous?: { is_mirror?: boolean } | null,
		reveal = false
	): Promise<CloudNote | null> {
		if (!valid({ generation, identity })) return null;
		const open = state().currentPrompt;
		const moved = withMirror(
			note,
			open?.id === note.id ? open : (previous ?? listed(note.id) ?? null)
		);
		store.update((s) => {
			const lists = withoutNote(s.promptsByFolder, moved.id);
			const shown = { ...s, promptsByFolder: lists };
			const isOpen = s.currentPrompt?.id === moved.id;
			return {
				...s,
				promptsByFolder: putFirst(shown, moved.folder_id, moved, reveal),
				...(isOpen ? { currentPrompt: moved, currentPromptETag: etag } : {}),
				error: null
			};
		});
		deps.movedInRecents?.(moved.id, moved.folder_id);
		await keepInCache(moved, '[Prompts] Failed to update cache after a move:');
		return moved;
	}

	async function updatePrompt(
		id: string,
		etag: string,
		changes: Record<string, unknown>
	): Promise<UpdateResult> {
		markSelf(id);
		const result = await (deps.updateNote ?? updateNote)(id, etag, changes);
		markSelf(id);
		if (result.queued && !result.data) return { success: false, error: null, conflict: false };
		if (!result.data) {
			if (isConflict(result) || /modified/.test(result.error?.error ?? '')) {
				patch({ error: VERSION_CONFLICT });
				return { success: false, error: VERSION_CONFLICT, conflict: true };
			}
			if (result.status === 404) {
				patch({ error: null, remotelyDeletedPromptId: id });
				return { success: false, error: null, conflict: false, remotelyDeleted: true };
			}
			const message = messageOf(result.error, 'Failed to save note');
			patch({ error: message });
			return { success: false, error: message, conflict: false };
		}
		const s0 = state();
		const open = s0.currentPrompt?.id === id ? s0.currentPrompt : null;
		let answer = result.data;
		if (open && answer.metadata && !answer.metadata.frontmatter && open.metadata?.frontmatter)
			answer = {
				...answer,
				metadata: { ...answer.metadata, frontmatter: open.metadata.frontmatter }
			};
		const note = withMirror(answer, open ?? listed(id));
		const newEtag = result.headers.get('ETag');
		store.update((s) => {
			const lists: Record<string, CloudNoteListEntry[]> = {};
			for (const [folderId, list] of Object.entries(s.promptsByFolder))
				lists[folderId] = list.map((n) => (n.id === id ? toListProjection(note) : n));
			return {
				...s,
				promptsByFolder: lists,
				...(s.currentPrompt?.id === id ? { currentPrompt: note, currentPromptETag: newEtag } : {}),
				error: null,
				saveVersion: s.saveVersion + 1
			};
		});
		void keepInCache(note, '[Prompts] Failed to update cache after update:');
		return { success: true, prompt: note, etag: newEtag, conflict: false };
	}

	async function movePromptToFolder(id: string, targetFolderId: string): Promise<MoveResult> {
		const taken = take();
		let found: CloudNoteListEntry | undefined;
		let from: string | undefined;
		for (const [folderId, list] of Object.entries(state().promptsByFolder)) {
			found = list.find((n) => n.id === id);
			if (found) {
				from = folderId;
				break;
			}
		}
		if (!found)
			return {
				success: false,
				error: { error: 'not_found', message: 'Prompt not found' },
				conflict: false
			};
		if (from === targetFolderId)
			return {
				success: false,
				error: { error: 'same_folder', message: 'Prompt is already in this folder' },
				conflict: false
			};
		const open = state().currentPrompt;
		let etag = open?.id === id ? state().currentPromptETag : null;
		if (!etag) {
			const fresh = await deps.fetchNote(id);
			if (!fresh.data)
				return {
					success: false,
					error: fresh.error ?? { error: 'request_failed', message: 'Failed to fetch prompt' },
					conflict: false
				};
			etag = fresh.headers.get('ETag');
		}
		if (!etag)
			return {
				success: false,
				error: { error: 'no_etag', message: 'Could not get ETag for prompt' },
				conflict: false
			};
		markSelf(id);
		const result = await (
			deps.moveNoteToFolder ?? ((n, e, f) => moveNoteToFolder(n, e, f, { skipOfflineQueue: true }))
		)(id, etag, targetFolderId);
		markSelf(id);
		if (!result.data) {
			const error = result.error ?? { error: 'request_failed', message: 'Failed to move note' };
			return { success: false, error, conflict: isConflict(result) };
		}
		const moved = await adoptMovedPrompt(
			result.data,
			result.headers.get('ETag'),
			taken.identity,
			found,
			true
		);
		return { success: true, prompt: moved ?? result.data, conflict: false };
	}

	async function deletePrompt(id: string): Promise<{ success: boolean; error: string | null }> {
		markSelf(id);
		const result = await (deps.deleteNote ?? ((n) => deleteNote(n)))(id);
		markSelf(id);
		if (result.error) {
			const message = messageOf(result.error, 'Failed to delete note');
			patch({ error: message });
			return { success: false, error: message };
		}
		// A queued delete counts as done: the note leaves the page now and the queue sends it later.
		store.update((s) => ({
			...s,
			promptsByFolder: withoutNote(s.promptsByFolder, id),
			...(s.currentPrompt?.id === id ? { currentPrompt: null, currentPromptETag: null } : {}),
			error: null,
			lastDeletedId: id
		}));
		await cache
			.remove(id)
			.catch((error) => console.error('[Prompts] Failed to update cache after delete:', error));
		return { success: true, error: null };
	}

	async function restorePrompt(
		id: string,
		folderId: string
	): Promise<{ success: true; prompt: CloudNote } | { success: false; error: string | null }> {
		const taken = take();
		markSelf(id);
		const result = await (deps.restoreNote ?? restoreNote)(id);
		markSelf(id);
		if (!valid(taken)) return { success: false, error: null };
		if (!result.data) {
			const message = messageOf(result.error, 'Failed to restore note');
			patch({ error: message });
			return { success: false, error: message };
		}
		const note = withMirror(result.data, listed(id));
		store.update((s) => ({
			...s,
			promptsByFolder: putFirst(s, folderId, note, true),
			error: null,
			lastDeletedId: s.lastDeletedId === id ? null : s.lastDeletedId
		}));
		return { success: true, prompt: note };
	}

	function forgetDeletedPrompt(id: string, identity: NotesIdentity): void {
		if (!valid({ generation, identity })) return;
		store.update((s) => ({
			...s,
			promptsByFolder: withoutNote(s.promptsByFolder, id),
			lastDeletedId: id,
			...(s.currentPrompt?.id === id ? { remotelyDeletedPromptId: id } : {})
		}));
		void cache.remove(id).catch(() => {});
	}

	function setCurrentPrompt(note: CloudNote, etag: string | null, identity: NotesIdentity): void {
		if (!valid({ generation, identity })) return;
		const open = state().currentPrompt;
		const current = withMirror(note, open?.id === note.id ? open : null);
		patch({ currentPrompt: current, currentPromptETag: etag });
		void keepInCache(current, '[Prompts] Failed to update cache after loadPrompt:');
	}

	function updateShareStatus(id: string, isShared: boolean, identity: NotesIdentity): void {
		if (!valid({ generation, identity })) return;
		store.update((s) => {
			const lists: Record<string, CloudNoteListEntry[]> = {};
			for (const [folderId, list] of Object.entries(s.promptsByFolder))
				lists[folderId] = list.map((n) => (n.id === id ? { ...n, is_shared: isShared } : n));
			const open =
				s.currentPrompt?.id === id ? { ...s.currentPrompt, is_shared: isShared } : s.currentPrompt;
			return { ...s, promptsByFolder: lists, currentPrompt: open };
		});
		void cache
			.setShared(id, isShared)
			.catch((error) => console.error('[Prompts] Failed to update cached share flag:', error));
	}

	// ── other devices' changes ─────────────────────────────────────────────────────────────

	interface RefreshJob extends Taken {
		folderId: string | undefined;
		pending: boolean;
		promise: Promise<void>;
	}
	const jobs = new Map<string, RefreshJob>();

	const foldersHolding = (id: string) =>
		Object.entries(state().promptsByFolder)
			.filter(([, list]) => list.some((n) => n.id === id))
			.map(([folderId]) => folderId);

	/** Fetches a note another device changed and puts it where it now belongs. */
	function refreshNote(id: string, folderId: string | undefined): Promise<void> {
		const taken = take();
		const running = jobs.get(id);
		if (
			running &&
			running.generation === taken.generation &&
			(running.identity === taken.identity ||
				(!!running.identity && !!taken.identity && sameIdentity(running.identity, taken.identity)))
		) {
			running.folderId = folderId ?? running.folderId;
			running.pending = true;
			return running.promise;
		}
		const job: RefreshJob = { ...taken, folderId, pending: true, promise: Promise.resolve() };
		job.promise = (async () => {
			try {
				while (job.pending && valid(job)) {
					job.pending = false;
					await refreshOnce(id, job);
				}
			} finally {
				if (jobs.get(id) === job) jobs.delete(id);
			}
		})();
		jobs.set(id, job);
		return job.promise;
	}

	async function refreshOnce(id: string, job: RefreshJob): Promise<void> {
		let result: ApiResult<CloudNote>;
		try {
			result = await deps.fetchNote(id);
		} catch {
			result = unanswered(0);
		}
		if (!valid(job)) return;
		if (!result.data) {
			if (result.status === 403 || result.status === 404) {
				store.update((s) => ({ ...s, promptsByFolder: withoutNote(s.promptsByFolder, id) }));
				await cache.remove(id).catch(() => {});
				return;
			}
			const reload = new Set(foldersHolding(id));
			if (job.folderId && state().promptsByFolder[job.folderId]) reload.add(job.folderId);
			for (const folderId of reload) await loadForFolder(folderId, true, job.identity);
			return;
		}
		const note = withMirror(result.data, listed(id));
		if (note.deleted_at) await cache.remove(id).catch(() => {});
		else
			await cache
				.saveServer(note)
				.catch((error) => console.error('[PromptsStore] Failed to cache SSE note:', error));
		if (!valid(job)) return;
		const removed = !!note.deleted_at || id === state().lastDeletedId;
		const own = state().promptsByFolder[note.folder_id];
		const missingFromOwn = !removed && !!own && !own.some((n) => n.id === id);
		store.update((s) => {
			const lists = withoutNote(s.promptsByFolder, id, removed ? undefined : note.folder_id);
			const home = lists[note.folder_id];
			if (!removed && home?.some((n) => n.id === id))
				lists[note.folder_id] = home
					.map((n) => (n.id === id ? toListProjection(note) : n))
					.sort(newestFirst);
			return { ...s, promptsByFolder: lists };
		});
		if (missingFromOwn) await loadForFolder(note.folder_id, true, job.identity);
	}

	const ownEcho = (event: LiveEvent) =>
		(deps.isOwnClientId ?? isOwnClientId)(event.client_id) || isRecentSelfWrite(event.id, now());

	function onChanged(event: LiveEvent): void {
		if (ownEcho(event) || !event.folder_id) {
			console.debug('[PromptsStore] Skipped live event:', event.type, event.id);
			return;
		}
		if (event.id) void refreshNote(event.id, event.folder_id);
		else if (state().promptsByFolder[event.folder_id])
			void loadForFolder(event.folder_id, true, deps.cache.identity());
	}

	function onDeleted(event: LiveEvent): void {
		if (ownEcho(event) || !event.id) {
			console.debug('[PromptsStore] Skipped live event:', event.type, event.id);
			return;
		}
		const id = event.id;
		store.update((s) => ({
			...s,
			promptsByFolder: withoutNote(s.promptsByFolder, id),
			...(s.currentPrompt?.id === id ? { remotelyDeletedPromptId: id } : {})
		}));
		void cache.remove(id).catch(() => {});
	}

	function onReconnected(): void {
		const identity = deps.cache.identity();
		const loaded = state().promptsByFolder;
		for (const folderId of deps.expandedFolders?.() ?? [])
			if (loaded[folderId]) void loadForFolder(folderId, true, identity);
	}

	function initializeSync(): void {
		if (subscriptions.length > 0 || !deps.live) return;
		const live = deps.live;
		const handlers: Array<[LiveEventName, Live]> = [
			['prompt_created', onChanged],
			['prompt_updated', onChanged],
			['prompt_deleted', onDeleted],
			['reconnected', onReconnected]
		];
		for (const [name, handler] of handlers) live.on(name, handler);
		subscriptions = handlers.map(
			([name, handler]) =>
				() =>
					live.off(name, handler)
		);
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
		for (const unsubscribe of subscriptions) unsubscribe();
		subscriptions = [];
		jobs.clear();
		forgetSelfWrites();
		store.set(initial);
	}

	return {
		subscribe: store.subscribe,
		loadForFolder,
		loadPrompt,
		createPrompt,
		adoptCreatedPrompt,
		adoptMovedPrompt,
		forgetDeletedPrompt,
		updatePrompt,
		deletePrompt,
		restorePrompt,
		movePromptToFolder,
		clearCurrentPrompt,
		setCurrentPrompt,
		updateShareStatus,
		initializeSync,
		reset,
		/** The identity a caller takes before a step it checks afterwards. */
		identity: () => deps.cache.identity()
	};
}

export type PromptsStore = ReturnType<typeof createPromptsStore>;

export const promptsStore: PromptsStore = createPromptsStore({
	fetchFolderNotes: (folderId) =>
		fetchFolderNotes(folderId) as Promise<ApiResult<CloudNoteListEntry[]>>,
	fetchNote,
	cache: offlineNotesCache,
	online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
	live: syncService,
	expandedFolders: () => get(expandedFoldersStore),
	movedInRecents: (id, folderId) => {
		const name = foldersStore.getFolderName(folderId) ?? '';
		recentNotesStore.updateFolderInPlace(id, folderId, name);
		recentTeamNotesStore.updateFolderInPlace(id, folderId, name);
	}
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
