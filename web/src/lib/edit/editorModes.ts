/** Reading or editing, per page: notes open for reading; "Edit mode" switches to the editor. */
import { writable } from 'svelte/store';

export type EditorMode = 'reading' | 'editing';

export const editorModes = writable<EditorMode>('reading');
