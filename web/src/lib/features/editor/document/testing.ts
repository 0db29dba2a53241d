/** A headless editor of notes for tests and benchmarks. */
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { createNoteEditor } from './noteEditor';

export function headlessEditor(html = '', editable = true): Editor {
	const element = document.createElement('div');
	document.body.appendChild(element);
	return createNoteEditor({ element, content: html, editable });
}

/** Puts the cursor on the first table cell checkbox of the document; answers its position. */
export function selectCellCheckbox(e: Editor): number {
	let pos = -1;
	e.state.doc.descendants((node, p) => {
		if (node.type.name === 'cellCheckbox') pos = p;
		return pos < 0;
	});
	e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, pos + 1)));
	return pos;
}
