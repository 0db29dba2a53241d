/** A headless editor of notes for tests and benchmarks. */
import { Editor } from '@tiptap/core';
import { editorExtensions } from './extensions';

export function headlessEditor(html = '', editable = true): Editor {
	const element = document.createElement('div');
	document.body.appendChild(element);
	return new Editor({ element, extensions: editorExtensions(), content: html, editable });
}
