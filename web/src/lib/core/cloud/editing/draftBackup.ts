/**
 * Unsaved cloud note text kept in local storage, so that a crash, a closed window or a reload
 * does not lose it. A draft names the note, the revision it was written against and the user
 * who wrote it; it is offered back only when all three still match.
 */

export const DRAFT_KEY_PREFIX = 'draft-backup-';
export const DRAFT_MAX_AGE_MS = 24 * 60 * 60 * 1000;

export interface Draft {
	promptId: string;
	content: string;
	title: string;
	description: string;
	timestamp: number;
	serverETag: string | null;
	userId: string | null;
}

export interface DraftBackupDeps {
	storage: () => Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | null;
	now: () => number;
	userId: () => string | null;
}

export function createDraftBackup(deps: DraftBackupDeps) {
	const key = (id: string) => DRAFT_KEY_PREFIX + id;

	function read(id: string): Draft | null {
		const storage = deps.storage();
		if (!storage) return null;
		let raw: string | null;
		try {
			raw = storage.getItem(key(id));
		} catch (error) {
			console.warn('[DraftBackup] Failed to read draft:', error);
			return null;
		}
		if (raw === null) return null;
		try {
			const draft = JSON.parse(raw) as Draft;
			if (!draft || typeof draft.content !== 'string') return null;
			return draft;
		} catch (error) {
			console.warn('[DraftBackup] Unreadable draft:', error);
			return null;
		}
	}

	/**
	 * Writes the draft and reads it back; answers true only when the stored copy is the text
	 * given, so a caller may tell the user the text is safe.
	 */
	function saveDraft(
		id: string,
		content: string,
		title: string,
		description: string,
		etag: string | null
	): boolean {
		const storage = deps.storage();
		if (!storage) return false;
		const draft: Draft = {
			promptId: id,
			content,
			title,
			description,
			timestamp: deps.now(),
			serverETag: etag,
			userId: deps.userId()
		};
		try {
			storage.setItem(key(id), JSON.stringify(draft));
		} catch (error) {
			console.warn('[DraftBackup] Failed to save draft:', error);
			return false;
		}
		const back = read(id);
		return back !== null && back.content === content && back.title === title;
	}

	/** The note's draft; an expired one is deleted and counts as none. */
	function getDraft(id: string): Draft | null {
		const draft = read(id);
		if (!draft) return null;
		if (deps.now() - draft.timestamp > DRAFT_MAX_AGE_MS) {
			clearDraft(id);
			return null;
		}
		return draft;
	}

	function clearDraft(id: string): void {
		try {
			deps.storage()?.removeItem(key(id));
		} catch (error) {
			console.warn('[DraftBackup] Failed to clear draft:', error);
		}
	}

	function hasDraftChanges(id: string, content: string, title: string): boolean {
		const draft = getDraft(id);
		return draft !== null && (draft.content !== content || draft.title !== title);
	}

	return { saveDraft, getDraft, clearDraft, hasDraftChanges };
}

export type DraftBackup = ReturnType<typeof createDraftBackup>;

export type DraftDecision =
	| { action: 'none' }
	| { action: 'restore'; draft: Draft }
	| {
			action: 'delete';
			reason: 'active-mirror' | 'other-note' | 'other-user' | 'stale-etag' | 'same-as-note';
	  };

export interface OpenedNote {
	id: string;
	title: string;
	description: string;
	content: string;
	etag: string | null;
	/** A mirror of a shared local file whose share is active: it is edited on its computer. */
	activeMirror: boolean;
}

/** What opening a note does with the draft found under its id. */
export function decideDraftOnOpen(
	draft: Draft | null,
	note: OpenedNote,
	userId: string | null
): DraftDecision {
	if (!draft || !(draft.timestamp > 0)) return { action: 'none' };
	if (note.activeMirror) return { action: 'delete', reason: 'active-mirror' };
	if (draft.promptId !== note.id) return { action: 'delete', reason: 'other-note' };
	// Nobody known yet (the session is still being read): keep the draft for a later open.
	if (userId === null) return { action: 'none' };
	// A draft without a user, or another user's, is never shown to this one.
	if (!draft.userId || draft.userId !== userId) return { action: 'delete', reason: 'other-user' };
	if (draft.serverETag !== note.etag) return { action: 'delete', reason: 'stale-etag' };
	const differs =
		draft.content !== note.content ||
		draft.title !== note.title ||
		draft.description !== note.description;
	const blankUntitled =
		note.content.trim() === '' && (note.title.trim() === '' || note.title === 'Untitled Note');
	if (differs && !blankUntitled) return { action: 'restore', draft };
	return { action: 'delete', reason: 'same-as-note' };
}
