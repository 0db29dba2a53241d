/**
 * The note editor's store, for a cloud note: the editor writes its text here as it does to the
 * local files store, and this hands every change to the cloud save controller. Unlike a local
 * note, whose buffer is serialised only when a save needs it, a cloud note is serialised after
 * every update (one serialisation for the updates of one task), so the controller always holds
 * the current text for the merge, the draft and the size limit.
 */
import { writable } from 'svelte/store';
import { normalizeForComparison } from '$lib/core/markdown/roundtrip';
import type {
	CurrentBuffer,
	NoteEditorStore,
	NoteEditorStoreState
} from '$lib/features/editor/document/localStore';

export interface CloudEditorSink {
	/** The editor's text changed; `authored` when the user made the change. */
	onText(text: string, authored: boolean): void;
	/** Ctrl+S: save now. */
	saveNow(): Promise<unknown>;
}

export function createCloudEditorStore(noteId: string, text: string, sink: CloudEditorSink) {
	let state: NoteEditorStoreState & { editorBufferPending: boolean } = {
		currentFileId: noteId,
		currentContent: text,
		hasUnsavedChanges: false,
		editorBufferPending: false
	};
	const value = writable<NoteEditorStoreState>(state);
	let flusher: ((notify?: boolean) => boolean) | null = null;
	let flushQueued = false;

	const publish = (fields: Partial<typeof state>) => {
		state = { ...state, ...fields };
		value.set(state);
	};

	function flush(): boolean {
		flushQueued = false;
		return flusher ? flusher() : true;
	}

	const store: NoteEditorStore & {
		/** Puts outside text into the editor, as a changed file enters a local note. */
		showText(text: string): void;
		/** Serialises any pending update; answers the editor's text. */
		currentText(): string;
		setDirty(dirty: boolean): void;
	} = {
		subscribe: value.subscribe,
		registerEditorBufferFlusher(flush, discard) {
			flusher = flush;
			void discard;
			return () => {
				if (flusher === flush) flusher = null;
			};
		},
		markEditorBufferPending() {
			state = { ...state, editorBufferPending: true };
			if (flushQueued) return;
			flushQueued = true;
			queueMicrotask(() => {
				if (flushQueued) flush();
			});
		},
		readCurrentBuffer(): CurrentBuffer | null {
			if (!flush()) return null;
			return {
				currentFileId: state.currentFileId,
				currentContent: state.currentContent,
				hasUnsavedChanges: state.hasUnsavedChanges
			};
		},
		updateContent(next, options = {}) {
			// Not published: the editor already shows this text, and a store value is what it imports.
			state = { ...state, currentContent: next };
			sink.onText(next, options.userEdit === true);
		},
		finishEditorBufferFlush() {
			state = { ...state, editorBufferPending: false };
		},
		async flushSave() {
			if (!flush()) return false;
			return sink.saveNow();
		},
		normalizeContentForComparison: normalizeForComparison,
		state: () => state,
		showText(next) {
			publish({ currentContent: next });
		},
		currentText() {
			flush();
			return state.currentContent;
		},
		setDirty(dirty) {
			if (dirty !== state.hasUnsavedChanges) publish({ hasUnsavedChanges: dirty });
		}
	};
	return store;
}

export type CloudEditorStore = ReturnType<typeof createCloudEditorStore>;
