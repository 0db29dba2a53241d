/**
 * The local files store as the editor and the file page see it: the calls they make, and the
 * open note's state read now.
 */
import { get, type Readable } from 'svelte/store';
import type { LocalEditorStore } from '../document/localStore';
import type { LocalFilesStore } from '$lib/core/workspace/store';
import type { SettleTarget } from '$lib/features/shell/settle';
import type { NoteStore } from './noteActions';

export function editorStoreOf(store: LocalFilesStore): LocalEditorStore & {
	subscribe: LocalFilesStore['openNote']['subscribe'];
} {
	return {
		subscribe: store.openNote.subscribe,
		registerEditorBufferFlusher: store.registerEditorBufferFlusher,
		markEditorBufferPending: store.markEditorBufferPending,
		readCurrentBuffer: store.readCurrentBuffer,
		updateContent: store.updateContent,
		finishEditorBufferFlush: store.finishEditorBufferFlush,
		flushSave: store.flushSave,
		normalizeContentForComparison: store.normalizeContentForComparison,
		state: () => get(store.openNote)
	};
}

/** The open note with what the file page does to it: read its buffer, save, close. */
export function noteStoreOf(store: LocalFilesStore): NoteStore {
	return {
		subscribe: store.openNote.subscribe,
		readCurrentBuffer: store.readCurrentBuffer,
		flushSave: store.flushSave,
		closeCurrentFile: store.closeCurrentFile
	};
}

/**
 * What settling flushes: the editor's buffer first (refused when it cannot be read), then the
 * save; a save that fails with the changes still unsaved is an error, not a busy save.
 */
export function settleTargetOf(
	store: Pick<NoteStore, 'readCurrentBuffer' | 'flushSave'> &
		Readable<{ hasUnsavedChanges: boolean }>
): SettleTarget {
	return {
		async flush() {
			if (!store.readCurrentBuffer()) return false;
			const saved = await store.flushSave();
			if (!saved && get(store).hasUnsavedChanges) throw new Error('the save failed');
			return true;
		},
		hasUnsavedChanges: () => get(store).hasUnsavedChanges
	};
}
