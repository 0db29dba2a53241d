/**
 * A stand-in for the local files store in editor tests: it keeps the text, the dirty flag and
 * the disk's text, and records every call the editor makes.
 */
import type {
	CurrentBuffer,
	FlushSaveOptions,
	LocalEditorStore,
	UpdateContentOptions
} from './localStore';

export interface FakeStore extends LocalEditorStore {
	disk: string;
	writes: string[];
	updates: { text: string; options: UpdateContentOptions }[];
	currentContent: string | null;
	hasUnsavedChanges: boolean;
	editorBufferPending: boolean;
	currentFileId: string | null;
	/** Makes the next saves fail (a read-only file). */
	failSaves: boolean;
	/** Called when `currentContent` changes, as the page's subscription would. */
	onContent: ((text: string) => void) | null;
	open(id: string, text: string): void;
	/** Runs the autosave that the store's timer would run. */
	autosave(): Promise<unknown>;
}

export function fakeStore(): FakeStore {
	let flusher: ((notify?: boolean) => boolean) | null = null;
	let discarder: (() => void) | null = null;
	const store: FakeStore = {
		disk: '',
		writes: [],
		updates: [],
		currentContent: null,
		hasUnsavedChanges: false,
		editorBufferPending: false,
		currentFileId: null,
		failSaves: false,
		onContent: null,
		open(id, text) {
			store.currentFileId = id;
			store.disk = text;
			store.currentContent = text;
			store.hasUnsavedChanges = false;
			store.onContent?.(text);
		},
		registerEditorBufferFlusher(flush, discard) {
			flusher = flush;
			discarder = discard;
			return () => {
				if (flusher === flush) flusher = null;
				if (discarder === discard) discarder = null;
			};
		},
		markEditorBufferPending() {
			store.editorBufferPending = true;
			store.hasUnsavedChanges = true;
		},
		readCurrentBuffer(): CurrentBuffer | null {
			if (flusher && !flusher()) return null;
			return {
				currentFileId: store.currentFileId,
				currentContent: store.currentContent ?? '',
				hasUnsavedChanges: store.hasUnsavedChanges
			};
		},
		updateContent(text, options = {}) {
			store.updates.push({ text, options });
			if (text !== store.currentContent) store.hasUnsavedChanges = true;
			store.currentContent = text;
			store.onContent?.(text);
		},
		finishEditorBufferFlush(clean) {
			store.editorBufferPending = false;
			if (clean && store.currentContent === store.disk) store.hasUnsavedChanges = false;
		},
		async flushSave(options: FlushSaveOptions = {}) {
			if (flusher && !flusher(true)) return false;
			if (!store.hasUnsavedChanges || store.currentContent === null) return true;
			if (options.expectedPriorContent !== undefined && store.disk !== options.expectedPriorContent)
				return false;
			await Promise.resolve();
			if (store.failSaves) throw new Error('Failed to save file');
			store.disk = store.currentContent;
			store.writes.push(store.disk);
			store.hasUnsavedChanges = false;
			return true;
		},
		autosave() {
			return store.flushSave();
		},
		normalizeContentForComparison: (text) => text.replace(/\r\n/g, '\n').replace(/\s+$/, ''),
		state: () => ({
			currentFileId: store.currentFileId,
			currentContent: store.currentContent,
			hasUnsavedChanges: store.hasUnsavedChanges,
			editorBufferPending: store.editorBufferPending
		})
	};
	return store;
}
