/**
 * `cloudSaveController`: how an open cloud note reaches the service while others may save it
 * too. It keeps the note as last seen, the text being edited and the text the edits started
 * from; it arms the autosave, saves under the ETag it last saw, merges or asks when the service
 * answers 409, opens a breaker after ten conflicts in a row, keeps drafts of text a failure could
 * lose, and takes in changes announced by the live stream. It knows no component: the page hands
 * it the text and gives it a way to show text in the editor.
 */
import { get, writable, type Readable } from 'svelte/store';
import { normalizeForComparison } from '$lib/core/markdown/roundtrip';
import type { CloudNote } from '../notes/cloudNote';
import type { DraftBackup } from './draftBackup';
import { saveState, saveStateLabel, type SaveStateStore } from './saveState';
import { threeWayMerge } from './threeWayMerge';

export const AUTOSAVE_DELAY_MS = 2000;
export const ONLINE_RETRY_DELAY_MS = 1000;
export const INITIAL_WINDOW_MS = 500;
export const BREAKER_LIMIT = 10;
export const MAX_NOTE_CHARACTERS = 819_200;
export const UNTITLED = 'Untitled Note';
export const CONFLICT_SESSION_KEY = 'tv_conflict_modal';
export const RESOLVE_TIMEOUT_MS = 10_000;
export const PERSISTENT_RELOAD_DELAY_MS = 1500;
export const SWAP_SETTLE_MS = 100;

export const MESSAGES = {
	breaker: 'Unable to save. Please refresh the page.',
	autosaveFailed: 'Failed to auto-save',
	merged: 'Merged changes from another editor',
	mergedNotShown: 'Merged changes were saved, but the editor could not be updated',
	updated: 'Note was updated.',
	overLimit: 'Note exceeds 800KB limit and will not be saved. Please reduce content size.',
	keptMine: 'Your changes saved (server overwritten)',
	conflictPersists: 'Conflict persists. Refreshing page - your changes are saved locally.',
	conflictPersistsUnsaved:
		'Conflict persists, and your text could not be kept on this computer. Copy it before you leave this note.',
	saveFailed: 'Failed to save. Please try again.',
	resolveError: 'Error resolving conflict. Your changes are saved locally. Please refresh.',
	resolveErrorUnsaved:
		'Error resolving conflict, and your text could not be kept on this computer. Copy it before you leave this note.'
} as const;

export interface SaveBody {
	title: string;
	description: string;
	content: string;
}

export interface UpdateAnswer {
	success: boolean;
	prompt?: CloudNote | null;
	etag?: string | null;
	conflict?: boolean;
	remotelyDeleted?: boolean;
	error?: { message: string } | null;
}

/** A fresh read of one note; 'gone' when the service says it no longer exists for this user. */
export type FetchAnswer = { prompt: CloudNote; etag: string | null } | 'gone' | null;

export interface OutsideEvent {
	id?: string;
	client_id?: string | null;
}

export interface ConflictState {
	serverContent: string;
	localContent: string;
	serverSaveCount: number;
	localSaveCount: number;
	resolving: boolean;
	/** Set when a resolution could not keep the text anywhere: the dialog must say so. */
	notSaved: string | null;
}

export interface CloudSaveDeps {
	updatePrompt(id: string, etag: string, body: SaveBody): Promise<UpdateAnswer>;
	fetchPrompt(id: string): Promise<FetchAnswer>;
	drafts: DraftBackup;
	logAutosave(event: string, fields: Record<string, unknown>): void;
	toast: {
		error(message: string, options?: { persistent?: boolean; tag?: string }): void;
		info(message: string, duration: number): void;
		success(message: string): void;
		warning(message: string): void;
		dismiss(tag: string): void;
	};
	online(): boolean;
	clientId(): string;
	noteSelfWrite(id: string): void;
	isRecentSelfWrite(id: string): boolean;
	/** Puts text into the editor, keeping its place; answers whether the document took it. */
	showInEditor(text: string): Promise<boolean>;
	/** The editor's own spelling of what it shows, serialised afresh. */
	serializeEditor(): string | null;
	/** Drops this editor and opens the note afresh (the desktop form of a page reload). */
	reopenNote(): void;
	reloadVersions(): void;
	session: Pick<Storage, 'setItem' | 'removeItem'> | null;
	saveState?: SaveStateStore;
	now?: () => number;
}

export interface ControllerState {
	dirty: boolean;
	saving: boolean;
	stopped: boolean;
	paused: boolean;
	overLimit: boolean;
	remotelyDeleted: boolean;
	conflict: ConflictState | null;
	content: string;
	title: string;
	description: string;
	etag: string | null;
}

type PauseReason = 'swap' | 'conflict' | 'version' | 'outside';

const trimmedTitle = (title: string) => title.trim() || UNTITLED;
const same = (a: string, b: string) => normalizeForComparison(a) === normalizeForComparison(b);
const timeOf = (value: unknown) => (typeof value === 'string' ? Date.parse(value) || 0 : 0);

export function createCloudSaveController(
	initialNote: CloudNote,
	initialEtag: string | null,
	deps: CloudSaveDeps,
	options: { mirror?: boolean; readOnly?: boolean } = {}
) {
	const id = initialNote.id;
	const now = deps.now ?? (() => Date.now());
	const states = deps.saveState ?? saveState;
	const mirror = options.mirror === true;

	let note: CloudNote = initialNote;
	let etag = initialEtag;
	let content = initialNote.content ?? '';
	let title = initialNote.title ?? '';
	let description = initialNote.description ?? '';
	let baseContent = content;
	let localSaveCount = initialNote.save_count ?? 0;
	let serverSaveCount = localSaveCount;
	let saving = false;
	let timer: ReturnType<typeof setTimeout> | null = null;
	let onlineTimer: ReturnType<typeof setTimeout> | null = null;
	const pauses = new Set<PauseReason>();
	let stopped = false;
	let consecutiveConflicts = 0;
	let retrying409 = false;
	let inFlight: SaveBody | null = null;
	let contentFromCloudUpdate = false;
	let authoredEdit = false;
	let initialWindow = true;
	let remotelyDeleted = false;
	let versionShown = false;
	let refusalActive = false;
	let deleting = false;
	let destroyed = false;
	// The user chose the service's text: nothing of this editor's may be saved or kept any more.
	let abandoned = false;
	let overLimitToastShown = false;
	let pendingEvent: OutsideEvent | null = null;
	let conflict: ConflictState | null = null;

	const initialTimer = setTimeout(() => {
		initialWindow = false;
		evaluate();
	}, INITIAL_WINDOW_MS);

	const view = writable<ControllerState>(snapshot());

	function snapshot(): ControllerState {
		return {
			dirty: isDirty(),
			saving,
			stopped,
			paused: pauses.size > 0,
			overLimit: content.length > MAX_NOTE_CHARACTERS,
			remotelyDeleted,
			conflict,
			content,
			title,
			description,
			etag
		};
	}

	function isDirty(): boolean {
		if (versionShown) return false;
		const titleChanged = mirror ? title !== note.title : trimmedTitle(title) !== note.title;
		const descriptionChanged = mirror
			? description !== (note.description ?? '')
			: description.trim() !== (note.description ?? '');
		return titleChanged || descriptionChanged || authoredEdit || !same(content, note.content ?? '');
	}

	const log = (event: string, fields: Record<string, unknown> = {}) =>
		deps.logAutosave(event, { promptId: id, ...fields });

	function publish(): void {
		if (destroyed) return;
		const s = snapshot();
		view.set(s);
		states.show(
			id,
			saveStateLabel({
				online: deps.online(),
				saving,
				stopped,
				overLimit: s.overLimit,
				dirty: s.dirty
			}),
			stopped ? MESSAGES.breaker : s.overLimit ? MESSAGES.overLimit : ''
		);
	}

	function withdraw(): void {
		if (timer !== null) clearTimeout(timer);
		timer = null;
	}

	/** Why no autosave may be armed now; null when one may. */
	function scheduleBlocker(): string | null {
		if (options.readOnly) return 'read-only';
		if (mirror) return 'mirror';
		if (!etag) return 'no-etag';
		if (pauses.size > 0) return 'paused';
		if (stopped) return 'stopped';
		if (contentFromCloudUpdate) return 'outside-update';
		if (!isDirty()) return 'clean';
		if (content.length > MAX_NOTE_CHARACTERS) return 'over-limit';
		if (saving) return 'saving';
		if (timer !== null) return 'scheduled';
		if (!deps.online()) return 'offline';
		if (initialWindow) return 'initial-window';
		if (remotelyDeleted) return 'remotely-deleted';
		return null;
	}

	function checkLimit(): void {
		const over = content.length > MAX_NOTE_CHARACTERS;
		if (over && !overLimitToastShown) {
			overLimitToastShown = true;
			deps.toast.error(MESSAGES.overLimit, { persistent: true, tag: `note-limit-${id}` });
		} else if (!over && overLimitToastShown) {
			overLimitToastShown = false;
			deps.toast.dismiss(`note-limit-${id}`);
		}
	}

	/** Re-reads every input of the schedule; called after anything that may change one. */
	function evaluate(): void {
		if (destroyed) return;
		checkLimit();
		if (scheduleBlocker() === null) {
			timer = setTimeout(() => {
				if (saving || timer === null) return;
				timer = null;
				if (!deps.online()) {
					log('skipped-offline');
					publish();
					return;
				}
				void handleAutoSave();
			}, AUTOSAVE_DELAY_MS);
		}
		replayIfIdle();
		publish();
	}

	function bodyToSave(): SaveBody {
		return { title: trimmedTitle(title), description: description.trim(), content };
	}

	function adoptSaved(saved: CloudNote | null | undefined, sent: SaveBody, newEtag: string | null) {
		note = {
			...note,
			...(saved
				? {
						save_count: saved.save_count,
						updated_at: saved.updated_at,
						last_edited_at: saved.last_edited_at,
						last_edited_by: saved.last_edited_by
					}
				: {}),
			title: sent.title,
			description: sent.description,
			content: sent.content
		};
		if (newEtag) etag = newEtag;
		localSaveCount = serverSaveCount = note.save_count ?? localSaveCount;
		baseContent = sent.content;
		deps.noteSelfWrite(id);
	}

	function openConflict(serverNote: CloudNote, serverEtag: string | null, event: string): void {
		log(event);
		pauses.add('conflict');
		withdraw();
		serverSaveCount = serverNote.save_count ?? serverSaveCount;
		if (serverEtag) etag = serverEtag;
		conflict = {
			serverContent: serverNote.content ?? '',
			localContent: content,
			serverSaveCount,
			localSaveCount,
			resolving: false,
			notSaved: null
		};
		try {
			deps.session?.setItem(CONFLICT_SESSION_KEY, 'true');
		} catch {
			// the key only tells other code the dialog is open
		}
	}

	function closeConflict(): void {
		conflict = null;
		try {
			deps.session?.removeItem(CONFLICT_SESSION_KEY);
		} catch {
			// as above
		}
		pauses.delete('conflict');
	}

	/** Shows merged or outside text, then takes the editor's spelling of it back. */
	async function reflect(text: string): Promise<boolean> {
		pauses.add('swap');
		publish();
		let applied = false;
		try {
			applied = await deps.showInEditor(text);
		} catch {
			applied = false;
		}
		contentFromCloudUpdate = true;
		if (!applied) {
			console.warn(
				'[editor] reflectMergedInEditor did not apply the merged document; releasing the autosave pause'
			);
			pauses.delete('swap');
			evaluate();
			return false;
		}
		await new Promise((resolve) => setTimeout(resolve, SWAP_SETTLE_MS));
		if (destroyed) return true;
		const spelled = deps.serializeEditor();
		if (spelled !== null && spelled !== (note.content ?? '')) {
			content = spelled;
			note = { ...note, content: spelled };
		}
		pauses.delete('swap');
		evaluate();
		return true;
	}

	async function showMerged(text: string): Promise<void> {
		const shown = await reflect(text);
		if (shown) deps.toast.info(MESSAGES.merged, 3000);
		else deps.toast.warning(MESSAGES.mergedNotShown);
	}

	async function handleConflict(started: number): Promise<void> {
		consecutiveConflicts += 1;
		if (consecutiveConflicts >= BREAKER_LIMIT) {
			console.error(
				`[409 Circuit Breaker] ${consecutiveConflicts} consecutive conflicts - stopping autosave. Note ID: ${id}`
			);
			log('circuit-breaker', { count: consecutiveConflicts });
			deps.toast.error(MESSAGES.breaker);
			stopped = true;
			return;
		}
		log('conflict-409-detected', { count: consecutiveConflicts });
		retrying409 = true;
		const fresh = await deps.fetchPrompt(id);
		if (destroyed) return;
		if (!fresh || fresh === 'gone' || !fresh.etag) {
			log('recovery-fetch-failed');
			return;
		}
		const server = fresh.prompt;
		const serverText = server.content ?? '';
		const mine = bodyToSave();
		const merge = threeWayMerge(baseContent, content, serverText);
		if (
			!merge.clean ||
			server.title !== mine.title ||
			(server.description ?? '') !== mine.description
		) {
			openConflict(server, fresh.etag, 'conflict-409-modal');
			return;
		}
		if (same(merge.merged, serverText)) {
			log('conflict-409-converged');
			etag = fresh.etag;
			note = server;
			content = merge.merged;
			baseContent = serverText;
			localSaveCount = serverSaveCount = server.save_count ?? localSaveCount;
			authoredEdit = false;
			consecutiveConflicts = 0;
			return;
		}
		log('conflict-409-automerge');
		etag = fresh.etag;
		const body = { ...mine, content: merge.merged };
		const answer = await deps.updatePrompt(id, fresh.etag, body);
		if (destroyed) return;
		if (answer.success) {
			adoptSaved(answer.prompt, body, answer.etag ?? null);
			content = merge.merged;
			authoredEdit = false;
			consecutiveConflicts = 0;
			deps.drafts.clearDraft(id);
			log('success', { durationMs: now() - started, newETag: etag, merged: true });
			await showMerged(merge.merged);
		} else if (answer.remotelyDeleted) {
			markRemotelyDeleted();
		} else {
			openConflict(server, fresh.etag, 'conflict-409-automerge-failed');
		}
	}

	function markRemotelyDeleted(): void {
		log('remote-deleted');
		remotelyDeleted = true;
		withdraw();
	}

	async function handleAutoSave(): Promise<void> {
		if (abandoned) return;
		if (mirror) {
			withdraw();
			return;
		}
		if (remotelyDeleted) {
			log('skipped', { reason: 'remotely-deleted' });
			return;
		}
		const skip = (reason: string) => {
			log('skipped', { reason });
			withdraw();
			publish();
		};
		if (pauses.size > 0) return skip('paused');
		if (stopped) return skip('circuit-breaker-stopped');
		if (content.length > MAX_NOTE_CHARACTERS) return skip('over-limit');
		if (content.trim() === '') return skip('empty');
		if (saving) return skip('already-saving');
		if (!etag) return skip('no-etag');
		const body = bodyToSave();
		if (
			body.title === note.title &&
			body.description === (note.description ?? '') &&
			same(body.content, note.content ?? '')
		) {
			authoredEdit = false;
			return skip('content-identical-after-normalization');
		}

		const started = now();
		saving = true;
		withdraw();
		inFlight = body;
		log('start', { etag });
		publish();
		try {
			const answer = await deps.updatePrompt(id, etag, body);
			if (destroyed) return;
			if (answer.success) {
				consecutiveConflicts = 0;
				stopped = false;
				adoptSaved(answer.prompt, body, answer.etag ?? etag);
				log('success', { durationMs: now() - started, newETag: etag });
				const changedMeanwhile =
					content !== body.content ||
					trimmedTitle(title) !== body.title ||
					description.trim() !== body.description;
				if (changedMeanwhile && !versionShown) {
					deps.drafts.saveDraft(id, content, title, description, etag);
				} else {
					authoredEdit = false;
					deps.drafts.clearDraft(id);
				}
			} else if (answer.conflict) {
				await handleConflict(started);
			} else if (answer.remotelyDeleted) {
				markRemotelyDeleted();
			} else {
				const message = answer.error?.message || '';
				log('error', { message, durationMs: now() - started });
				deps.toast.error(message || MESSAGES.autosaveFailed);
			}
		} catch (error) {
			log('unexpected-error', { message: error instanceof Error ? error.message : String(error) });
		} finally {
			saving = false;
			inFlight = null;
			retrying409 = false;
			withdraw();
			evaluate();
		}
	}

	/** Saves text merged from an outside change; answers whether it was saved. */
	async function tryAutoMerge(serverContent: string, serverEtag: string): Promise<boolean> {
		if (content.trim() === '') return false;
		const merge = threeWayMerge(baseContent, content, serverContent);
		if (!merge.clean) return false;
		const body = { ...bodyToSave(), content: merge.merged };
		const answer = await deps.updatePrompt(id, serverEtag, body);
		if (destroyed || !answer.success) return false;
		adoptSaved(answer.prompt, body, answer.etag ?? serverEtag);
		content = merge.merged;
		authoredEdit = false;
		consecutiveConflicts = 0;
		deps.drafts.clearDraft(id);
		await showMerged(merge.merged);
		return true;
	}

	function busy(): boolean {
		return saving || pauses.size > 0 || retrying409 || refusalActive;
	}

	function replayIfIdle(): void {
		if (pendingEvent === null || busy()) return;
		const event = pendingEvent;
		pendingEvent = null;
		queueMicrotask(() => void handleOutsideUpdate(event, true));
	}

	async function handleOutsideUpdate(event: OutsideEvent, forced = false): Promise<void> {
		if (destroyed || event.id !== id || deleting) return;
		if (event.client_id && event.client_id === deps.clientId()) return;
		if (!forced && !event.client_id && deps.isRecentSelfWrite(id)) return;
		if (busy()) {
			pendingEvent = event;
			return;
		}
		if (!isDirty()) {
			const fresh = await deps.fetchPrompt(id);
			if (destroyed || !fresh || fresh === 'gone') return;
			const server = fresh.prompt;
			const newer = timeOf(server.updated_at) > timeOf(note.updated_at);
			if ((server.save_count ?? 0) <= localSaveCount) {
				if (newer) {
					if (title === note.title || mirror || options.readOnly) title = server.title;
					if (description === (note.description ?? '') || mirror || options.readOnly)
						description = server.description ?? '';
					note = {
						...note,
						title: server.title,
						description: server.description,
						updated_at: server.updated_at
					};
					if (fresh.etag) etag = fresh.etag;
				}
				evaluate();
				return;
			}
			if (!newer) {
				console.warn('[PromptEditor] Ignoring stale update for note', id);
				return;
			}
			const textChanged = !same(server.content ?? '', content);
			note = server;
			content = server.content ?? '';
			title = server.title;
			description = server.description ?? '';
			baseContent = content;
			localSaveCount = serverSaveCount = server.save_count ?? localSaveCount;
			if (fresh.etag) etag = fresh.etag;
			if (textChanged) await reflect(content);
			deps.reloadVersions();
			if (textChanged) deps.toast.info(MESSAGES.updated, 5000);
			evaluate();
			return;
		}
		pauses.add('outside');
		withdraw();
		publish();
		try {
			const fresh = await deps.fetchPrompt(id);
			if (destroyed) return;
			if (fresh === 'gone') {
				deps.reopenNote();
				return;
			}
			if (!fresh || !fresh.etag) return;
			const server = fresh.prompt;
			if (
				(server.save_count ?? 0) <= localSaveCount ||
				timeOf(server.updated_at) <= timeOf(note.updated_at)
			) {
				return;
			}
			pauses.delete('outside');
			const merged = await tryAutoMerge(server.content ?? '', fresh.etag);
			if (!merged && !destroyed) openConflict(server, fresh.etag, 'outside-update-conflict');
		} finally {
			pauses.delete('outside');
			evaluate();
		}
	}

	function onConflictResolving(): boolean {
		if (!conflict || conflict.resolving) return false;
		const resolving = { ...conflict, resolving: true };
		conflict = resolving;
		// The choice gets its buttons back if the resolution hangs.
		setTimeout(() => {
			if (conflict === resolving) {
				conflict = { ...resolving, resolving: false };
				publish();
			}
		}, RESOLVE_TIMEOUT_MS);
		publish();
		return true;
	}

	function useServerVersion(): void {
		if (!onConflictResolving()) return;
		abandoned = true;
		withdraw();
		deps.drafts.clearDraft(id);
		closeConflict();
		publish();
		deps.reopenNote();
	}

	async function keepMyChanges(): Promise<void> {
		if (!onConflictResolving() || !conflict) return;
		const local = conflict.localContent;
		const body = { title: trimmedTitle(title), description: description.trim(), content: local };
		const keepDraft = () => deps.drafts.saveDraft(id, local, title, description, etag);
		try {
			const fresh = await deps.fetchPrompt(id);
			if (destroyed) return;
			const freshEtag = fresh && fresh !== 'gone' ? fresh.etag : null;
			const answer: UpdateAnswer = freshEtag
				? await deps.updatePrompt(id, freshEtag, body)
				: { success: false, error: { message: MESSAGES.saveFailed } };
			if (destroyed) return;
			if (answer.success) {
				adoptSaved(answer.prompt, body, answer.etag ?? freshEtag);
				content = local;
				authoredEdit = false;
				closeConflict();
				consecutiveConflicts = 0;
				stopped = false;
				deps.drafts.clearDraft(id);
				deps.toast.success(MESSAGES.keptMine);
			} else if (answer.conflict) {
				if (keepDraft()) {
					deps.toast.error(MESSAGES.conflictPersists);
					closeConflict();
					setTimeout(() => deps.reopenNote(), PERSISTENT_RELOAD_DELAY_MS);
				} else {
					// Nowhere to keep the text: the dialog stays, with the text, and says so.
					conflict = { ...conflict!, resolving: false, notSaved: MESSAGES.conflictPersistsUnsaved };
				}
			} else {
				deps.toast.error(answer.error?.message || MESSAGES.saveFailed);
				closeConflict();
			}
		} catch {
			if (keepDraft()) {
				deps.toast.error(MESSAGES.resolveError);
				closeConflict();
			} else if (conflict) {
				conflict = { ...conflict, resolving: false, notSaved: MESSAGES.resolveErrorUnsaved };
			}
		} finally {
			evaluate();
		}
	}

	function dismissConflict(): void {
		if (!conflict || conflict.resolving) return;
		closeConflict();
		evaluate();
	}

	function onOnline(): void {
		publish();
		if (saving || pauses.size > 0 || !etag || !isDirty()) return;
		log('online-trigger');
		if (onlineTimer !== null) clearTimeout(onlineTimer);
		onlineTimer = setTimeout(() => {
			onlineTimer = null;
			if (isDirty() && deps.online()) void handleAutoSave();
		}, ONLINE_RETRY_DELAY_MS);
	}

	function onOffline(): void {
		withdraw();
		publish();
	}

	/** The editor's text, title or description changed; `authored` when the user made it. */
	function edit(change: Partial<SaveBody>, authored = false): void {
		if (change.content !== undefined) content = change.content;
		if (change.title !== undefined) title = change.title;
		if (change.description !== undefined) description = change.description;
		if (authored) {
			authoredEdit = true;
			contentFromCloudUpdate = false;
		}
		evaluate();
	}

	/** Writes a draft of unsaved text (a leave, a timer); answers whether it was kept. */
	function writeDraft(): boolean {
		if (abandoned || mirror || versionShown || !isDirty()) return false;
		const ok = deps.drafts.saveDraft(id, content, title, description, etag);
		if (ok) log('draft-saved');
		return ok;
	}

	function destroy(): void {
		destroyed = true;
		withdraw();
		clearTimeout(initialTimer);
		if (onlineTimer !== null) clearTimeout(onlineTimer);
		if (conflict) closeConflict();
		states.clear();
	}

	return {
		subscribe: view.subscribe as Readable<ControllerState>['subscribe'],
		edit,
		handleAutoSave,
		tryAutoMerge,
		handleOutsideUpdate,
		useServerVersion,
		keepMyChanges,
		dismissConflict,
		onOnline,
		onOffline,
		writeDraft,
		destroy,
		/**
		 * A change saved beside the body (the front matter) moved the note to a new revision;
		 * the next save goes under it.
		 */
		adoptEtag(next: string) {
			etag = next;
			evaluate();
		},
		setBaseContent(text: string) {
			baseContent = text;
		},
		setVersionShown(shown: boolean) {
			versionShown = shown;
			if (shown) pauses.add('version');
			else {
				pauses.delete('version');
				stopped = false;
			}
			evaluate();
		},
		setRefusalActive(active: boolean) {
			refusalActive = active;
			evaluate();
		},
		setDeleting(value: boolean) {
			deleting = value;
		},
		resetConflictBreaker() {
			consecutiveConflicts = 0;
		},
		isRetrying409: () => retrying409,
		inFlightSaveCarries(body: SaveBody): boolean {
			return (
				inFlight !== null &&
				inFlight.content === body.content &&
				inFlight.title === trimmedTitle(body.title) &&
				inFlight.description === body.description.trim()
			);
		},
		/** Why no autosave may be armed now; for tests and diagnostics. */
		scheduleBlocker,
		scheduled: () => timer !== null,
		current: () => get(view)
	};
}

export type CloudSaveController = ReturnType<typeof createCloudSaveController>;
