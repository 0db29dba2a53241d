/**
 * What the editor uses of the local files store, and nothing more: the editor registers its
 * buffer flusher, tells the store when an edit is pending, hands it the text, and asks it to
 * save. The store owns the file, its dirty flag and its autosave.
 */
import type { Readable } from 'svelte/store';

export interface UpdateContentOptions {
	userEdit?: boolean;
	skipFormatOnlyCheck?: boolean;
	recoveredEditorBuffer?: boolean;
	fromEditorFlush?: boolean;
}

export interface FlushSaveOptions {
	explicit?: boolean;
	expectedPriorContent?: string;
}

export interface CurrentBuffer {
	currentFileId: string | null;
	currentContent: string;
	hasUnsavedChanges: boolean;
}

export interface EditorStoreState {
	currentFileId: string | null;
	currentContent: string | null;
	hasUnsavedChanges: boolean;
	/** Whether an edit is marked pending in the editor's buffer. */
	editorBufferPending: boolean;
}

export interface LocalEditorStore {
	registerEditorBufferFlusher(
		flush: (notify?: boolean) => boolean,
		discard: () => void
	): () => void;
	markEditorBufferPending(): void;
	/** The current text after flushing the editor's buffer; nothing when it could not be read. */
	readCurrentBuffer(force?: boolean): CurrentBuffer | null | undefined;
	updateContent(text: string, options?: UpdateContentOptions): void;
	finishEditorBufferFlush(clean?: boolean): void;
	flushSave(options?: FlushSaveOptions): Promise<unknown>;
	normalizeContentForComparison(text: string): string;
	state(): EditorStoreState;
}

/** What the editor follows of the store's value: the open note, its text and its times. */
export interface NoteEditorStoreState {
	currentFileId: string | null;
	currentContent: string;
	hasUnsavedChanges: boolean;
	externalChangeBeforeContent?: string | null;
	lastKnownModified?: number;
}

/** The store as a note editor takes it: its calls, and its value to subscribe to. */
export type NoteEditorStore = LocalEditorStore & Readable<NoteEditorStoreState>;

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export interface EditorToasts {
	show(message: string, kind: ToastKind, options?: { tag?: string; duration?: number }): void;
}
