/**
 * When the editor's suggestion popups stay open, read from the editor's state alone: the
 * wiki-link popup while the caret is after its "[[" in the same text block, before any "]]" and
 * outside code; the data-block popup while "/data" stands right before the caret at a word start.
 */
import type { EditorState } from '@tiptap/pm/state';

export const DATA_BLOCK_CHOICES = [
	{ type: 'bar', label: 'Bar chart', hint: 'values as vertical bars' },
	{ type: 'line', label: 'Line chart', hint: 'values as a trend line' },
	{ type: 'area', label: 'Area chart', hint: 'filled trend line' },
	{ type: 'table', label: 'Table', hint: 'rows and columns' }
] as const;

export type DataBlockChoice = (typeof DATA_BLOCK_CHOICES)[number]['type'];

function touchesCode(state: EditorState, from: number, to: number): boolean {
	const $from = state.doc.resolve(from);
	if ($from.parent.type.spec.code) return true;
	const code = state.schema.marks.code;
	return !!code && state.doc.rangeHasMark(from, Math.max(to, from + 1), code);
}

/**
 * The query of an open wiki-link popup started at `from` (the first "["): the text between
 * "[[" and the caret; null when the popup must close.
 */
export function wikiLinkQuery(state: EditorState, from: number): string | null {
	const { selection } = state;
	if (!selection.empty) return null;
	const caret = selection.from;
	if (caret < from + 2 || from < 0 || from > state.doc.content.size) return null;
	const $from = state.doc.resolve(from);
	const $caret = selection.$from;
	if (!$caret.parent.isTextblock || $from.parent !== $caret.parent) return null;
	const text = state.doc.textBetween(from, caret, undefined, '\uFFFC');
	if (!text.startsWith('[[')) return null;
	const query = text.slice(2);
	if (query.includes(']]') || query.includes('\uFFFC')) return null;
	if (touchesCode(state, from, caret)) return null;
	return query;
}

/** Whether the data-block popup started at `from` (the "/") stays open. */
export function dataBlockStillTyped(state: EditorState, from: number): boolean {
	const { selection } = state;
	if (!selection.empty || selection.from !== from + 5) return false;
	const $caret = selection.$from;
	if (!$caret.parent.isTextblock || $caret.parentOffset < 5) return false;
	const before = $caret.parent.textBetween(0, $caret.parentOffset, undefined, '\uFFFC');
	if (!before.endsWith('/data')) return false;
	const start = before.length - 5;
	if (start > 0 && !/\s/.test(before[start - 1]!)) return false;
	return !touchesCode(state, from, from + 5);
}
