/**
 * What the parts of one note editor read of it: its mode, its note, whether a past version
 * stands in for the note, and where the note is drawn. The editor hands the same view to every
 * part, so they all follow one mode and one layout.
 */
import type { EditorMode } from './page/editorModes';

export interface NoteFile {
	id: string;
	name: string;
	absolutePath: string;
}

export interface NoteView {
	mode(): EditorMode;
	file(): NoteFile | null;
	/** A past version is shown in place of the note, read like the reading view. */
	previewing(): boolean;
	/** The pane the note scrolls in. */
	scroller(): HTMLElement | null;
	/** The reading view's section, while it is drawn. */
	readingSection(): HTMLElement | undefined;
	/** The element the editor is made over, once the editing section is drawn. */
	editorHost(): HTMLElement | undefined;
	/** Changes with every drawing of the reading view. */
	readingRevision(): number;
}
