/**
 * Putting the caret of the shown editor after a piece of its text, for end-to-end tests under
 * WebDriver. A selection set on the page from outside reaches the editor only when it next reads
 * the page's selection, so keys sent straight after such a selection could land at the previous
 * caret; a selection dispatched through the editor is its state before the next key arrives.
 */
import type { Editor } from '@tiptap/core';
import type { Node as ProseMirrorNode } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';

/** The editor's element carries the editor that draws it. */
type EditorElement = HTMLElement & { editor?: Editor };

const SHOWN_EDITOR = '.tipex-editor-section:not([hidden]) .ProseMirror[contenteditable="true"]';

/** The document position just after the first occurrence of `text` inside one text block. */
export function positionAfterText(doc: ProseMirrorNode, text: string): number | null {
	let found: number | null = null;
	doc.descendants((block, blockPos) => {
		if (found !== null) return false;
		if (!block.isTextblock) return true;
		// The block's text with each inline node that is not text standing in for as many
		// characters as its size, so an index into it is an offset from the block's start.
		let flat = '';
		block.forEach((child) => {
			flat += child.isText ? (child.text ?? '') : '\ufffc'.repeat(child.nodeSize);
		});
		const at = flat.indexOf(text);
		if (at >= 0) found = blockPos + 1 + at + text.length;
		return false;
	});
	return found;
}

/**
 * Selects the place after `text` in the shown editor and gives the editor the keyboard; answers
 * the caret's position once a frame has been drawn, or null when no editor holds that text.
 */
export async function placeCaretAfter(root: Document, text: string): Promise<number | null> {
	const editor = root.querySelector<EditorElement>(SHOWN_EDITOR)?.editor;
	if (!editor || editor.isDestroyed) return null;
	const pos = positionAfterText(editor.state.doc, text);
	if (pos === null) return null;
	const { view } = editor;
	view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
	view.focus();
	await new Promise((resolve) => requestAnimationFrame(resolve));
	return editor.isDestroyed ? null : view.state.selection.head;
}
