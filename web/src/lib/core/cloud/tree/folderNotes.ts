/**
 * The notes of each folder as the tree and the add-note dialog read and change them. The names
 * are the notes store's own (`loadForFolder`, `movePromptToFolder`, `createPrompt`), so the
 * cached notes store can take this one's place without touching its users.
 */
import { get, writable } from 'svelte/store';
import { registerUserScopedReset } from '$lib/core/stores/userScopedResets';
import type { ApiError } from '../api/apiClient';
import { createNote, fetchFolderNotes, fetchNote, moveNoteToFolder } from '../api/endpoints';
import type { CloudNote } from '../notes/cloudNote';

/** A note as the tree lists it. */
export interface TreeNote {
	id: string;
	title: string;
	updated_at?: string;
	deleted_at?: string | null;
	[key: string]: unknown;
}

export interface FolderNotesState {
	notesByFolder: Record<string, TreeNote[]>;
	loading: Record<string, boolean>;
}

export type NoteResult =
	{ success: true; prompt: CloudNote | null } | { success: false; error: ApiError | null };

export interface FolderNotesSource {
	subscribe: (run: (state: FolderNotesState) => void) => () => void;
	loadForFolder(folderId: string, force?: boolean): Promise<void>;
	movePromptToFolder(noteId: string, folderId: string): Promise<NoteResult>;
	createPrompt(
		folderId: string,
		body: { title: string; content: string; [key: string]: unknown },
		options?: { skipOfflineQueue?: boolean }
	): Promise<NoteResult>;
}

export function createFolderNotesStore(): FolderNotesSource & { reset(): void } {
	const store = writable<FolderNotesState>({ notesByFolder: {}, loading: {} });
	let epoch = 0;

	const setFolder = (folderId: string, edit: (notes: TreeNote[]) => TreeNote[]) =>
		store.update((s) => ({
			...s,
			notesByFolder: { ...s.notesByFolder, [folderId]: edit(s.notesByFolder[folderId] ?? []) }
		}));

	return {
		subscribe: store.subscribe,

		async loadForFolder(folderId, force = false) {
			const state = get(store);
			if (!force && (state.notesByFolder[folderId] || state.loading[folderId])) return;
			const mine = epoch;
			store.update((s) => ({ ...s, loading: { ...s.loading, [folderId]: true } }));
			const result = await fetchFolderNotes(folderId);
			if (mine !== epoch) return;
			store.update((s) => ({ ...s, loading: { ...s.loading, [folderId]: false } }));
			if (Array.isArray(result.data))
				setFolder(folderId, () => (result.data as TreeNote[]).filter((n) => !n.deleted_at));
		},

		async movePromptToFolder(noteId, folderId) {
			// The move names the version it moves, so a note changed elsewhere is not moved blind.
			const current = await fetchNote(noteId);
			const etag = current.headers.get('ETag');
			if (!current.data || !etag) return { success: false, error: current.error };
			const result = await moveNoteToFolder(noteId, etag, folderId, { skipOfflineQueue: true });
			if (!result.data) return { success: false, error: result.error };
			const moved = result.data;
			store.update((s) => {
				const notesByFolder: Record<string, TreeNote[]> = {};
				for (const [id, notes] of Object.entries(s.notesByFolder))
					notesByFolder[id] = notes.filter((n) => n.id !== noteId);
				if (s.notesByFolder[folderId])
					notesByFolder[folderId] = [moved, ...notesByFolder[folderId]!];
				return { ...s, notesByFolder };
			});
			return { success: true, prompt: moved };
		},

		async createPrompt(folderId, body, options) {
			const result = await createNote(folderId, body, options);
			if (result.queued && !result.data) return { success: true, prompt: null };
			if (!result.data) return { success: false, error: result.error };
			const created = result.data;
			if (get(store).notesByFolder[folderId]) setFolder(folderId, (notes) => [created, ...notes]);
			return { success: true, prompt: created };
		},

		reset() {
			epoch += 1;
			store.set({ notesByFolder: {}, loading: {} });
		}
	};
}

export const folderNotesStore = createFolderNotesStore();
registerUserScopedReset(() => folderNotesStore.reset());
