/** A headless editor of notes for tests and benchmarks. */
import type { Editor } from '@tiptap/core';
import { createNoteEditor } from './noteEditor';

export function headlessEditor(html = '', editable = true): Editor {
	const element = document.createElement('div');
	document.body.appendChild(element);
	return createNoteEditor({ element, content: html, editable });
}
