/**
 * What the file page does to its open note: settling the saves before an action, switching
 * between reading and editing, and closing the note. The store and the page's ways out are
 * handed in, so that the rules can be run without a page.
 */
import { get, type Readable } from 'svelte/store';
import type { OpenNoteState } from '$lib/core/workspace/store';
import { editorModes, type EditorMode } from './editorModes';
import { settleTargetOf } from './localFilesEditor';
import { settleMessage, settleSaves, type SettleOutcome } from '$lib/features/shell/settle';

export interface NoteStore extends Readable<OpenNoteState> {
	readCurrentBuffer(explicit?: boolean): OpenNoteState | null;
	flushSave(options?: { explicit?: boolean }): Promise<boolean>;
	closeCurrentFile(): boolean;
}

export interface NoteActionsOptions {
	store: NoteStore;
	showError(message: string): void;
	/** Leaves the closed note: its tab, or the next file, or the empty editor. */
	leave(fileId: string): Promise<void> | void;
}

export function noteActions({ store, showError, leave }: NoteActionsOptions) {
	let switching = false;

	/** Settles the open note's saves; anything but "clean" is reported unless `quiet`. */
	async function settle(action: string, quiet = false): Promise<SettleOutcome> {
		const outcome = await settleSaves(settleTargetOf(store));
		if (outcome !== 'clean' && !quiet) {
			const message = settleMessage(outcome, action, get(store).syncStatus === 'missing');
			if (message) showError(message);
		}
		return outcome;
	}

	/**
	 * Editing is immediate; reading first needs the editor's buffer, then saves, and goes back
	 * to editing when that save failed with the changes still there. One switch at a time.
	 */
	async function switchMode(fileId: string, next: EditorMode): Promise<void> {
		if (switching) return;
		switching = true;
		try {
			if (next === 'editing') {
				editorModes.set(fileId, 'editing');
				return;
			}
			if (!store.readCurrentBuffer()) return;
			editorModes.set(fileId, 'reading');
			const saved = await store.flushSave();
			const s = get(store);
			if (!saved && s.hasUnsavedChanges && s.syncStatus !== 'missing')
				editorModes.set(fileId, 'editing');
		} finally {
			switching = false;
		}
	}

	/**
	 * Closes the note once its saves settle; `excluded`: the file left its folder's scope, and
	 * a save still running then is not worth a message.
	 */
	async function closeNote(fileId: string, { excluded = false } = {}): Promise<boolean> {
		const outcome = await settle('close the note', true);
		if (outcome !== 'clean') {
			if (!(excluded && outcome === 'busy')) {
				const message = settleMessage(
					outcome,
					'close the note',
					get(store).syncStatus === 'missing'
				);
				if (message) showError(message);
			}
			return false;
		}
		if (!store.closeCurrentFile()) return false;
		await leave(fileId);
		return true;
	}

	return { settle, switchMode, closeNote };
}
