/**
 * Creating the editor of a note. The editor library draws its document three times while it
 * starts (once bare, once more for its plugins and again for its node views), so the note goes
 * in only once the editor is set up: the long note is drawn once, and the undo history starts
 * empty as it would have.
 */
import { createDocument, Editor } from '@tiptap/core';
import { EditorState, Selection } from '@tiptap/pm/state';
import { editorExtensions } from '../extensions';

export interface NoteEditorOptions {
	element: HTMLElement;
	/** The editor's HTML of the note. */
	content: string;
	editable?: boolean;
	/** Runs before the note goes in, so that node views find what the page gives them (storage). */
	prepare?: (editor: Editor) => void;
}

export function createNoteEditor({
	element,
	content,
	editable = true,
	prepare
}: NoteEditorOptions): Editor {
	const editor = new Editor({ element, extensions: editorExtensions(), content: '', editable });
	prepare?.(editor);
	const doc = createDocument(content, editor.schema);
	const { state } = editor.view;
	editor.view.updateState(
		EditorState.create({ doc, plugins: state.plugins, selection: Selection.atStart(doc) })
	);
	return editor;
}
