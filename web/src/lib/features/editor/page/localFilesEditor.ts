/**
 * The local files store as the editor sees it: the calls the editor makes, and the store's
 * value read now.
 */
import { get } from 'svelte/store';
import type { LocalEditorStore } from '../document/localStore';
import type { LocalFilesStore } from '$lib/core/workspace/store';
import type { SettleTarget } from '$lib/features/shell/settle';

export function editorStoreOf(store: LocalFilesStore): LocalEditorStore & {
	subscribe: LocalFilesStore['subscribe'];
} {
	return {
		subscribe: store.subscribe,
		registerEditorBufferFlusher: store.registerEditorBufferFlusher,
		markEditorBufferPending: store.markEditorBufferPending,
		readCurrentBuffer: store.readCurrentBuffer,
		updateContent: store.updateContent,
		finishEditorBufferFlush: store.finishEditorBufferFlush,
		flushSave: store.flushSave,
		normalizeContentForComparison: store.normalizeContentForComparison,
		state: () => get(store)
	};
}

/**
 * What settling flushes: the editor's buffer first (refused when it cannot be read), then the
 * save; a save that fails with the changes still unsaved is an error, not a busy save.
 */
export function settleTargetOf(
	store: Pick<LocalFilesStore, 'readCurrentBuffer' | 'flushSave' | 'subscribe'>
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
