/**
 * Reading or editing, per file: a note opens for reading; "Edit mode" switches it to the
 * editor, and the choice holds for that file while the page lives.
 */
import { derived, writable, type Readable } from 'svelte/store';

export type EditorMode = 'reading' | 'editing';

export const DEFAULT_EDITOR_MODE: EditorMode = 'reading';

function createEditorModes() {
	const modes = writable<ReadonlyMap<string, EditorMode>>(new Map());
	return {
		subscribe: modes.subscribe,
		/** The file's mode as a store. */
		modeOf(fileId: string): Readable<EditorMode> {
			return derived(modes, ($modes) => $modes.get(fileId) ?? DEFAULT_EDITOR_MODE);
		},
		set(fileId: string, mode: EditorMode): void {
			modes.update(($modes) => {
				if (($modes.get(fileId) ?? DEFAULT_EDITOR_MODE) === mode) return $modes;
				const next = new Map($modes);
				if (mode === DEFAULT_EDITOR_MODE) next.delete(fileId);
				else next.set(fileId, mode);
				return next;
			});
		},
		/** A file gone from the workspace forgets its mode. */
		forget(fileId: string): void {
			modes.update(($modes) => {
				if (!$modes.has(fileId)) return $modes;
				const next = new Map($modes);
				next.delete(fileId);
				return next;
			});
		}
	};
}

// Page-wide: a file's mode outlives its editor, which is made anew each time the note opens.
export const editorModes = createEditorModes();
