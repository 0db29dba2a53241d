/**
 * What the link dialog reads from the editor when it opens, and how it writes the link back.
 * The text keeps every other mark it carried (a bold link stays bold when its text is
 * retyped); an address the note may not hold (a script, a file: address) is never written.
 */
import type { Editor } from '@tiptap/core';
import { getMarkRange } from '@tiptap/core';
import type { Mark, MarkType } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import { isAllowedHref } from '$lib/core/markdown/shared/html';

export interface SavedSelection {
	from: number;
	to: number;
}

export interface LinkAtSelection {
	/** The whole link around the selection. */
	from: number;
	to: number;
	href: string;
	text: string;
}

export interface LinkDialogStart {
	selection: SavedSelection;
	selectedText: string;
	link: LinkAtSelection | null;
}

function linkType(editor: Editor): MarkType {
	const type = editor.schema.marks.link;
	if (!type) throw new Error('the editor has no link mark');
	return type;
}

/** The link the selection is in (its start, or the text right after a caret), or null. */
export function linkAtSelection(editor: Editor, selection: SavedSelection): LinkAtSelection | null {
	const type = linkType(editor);
	const { doc } = editor.state;
	const $from = doc.resolve(selection.from);
	const mark =
		type.isInSet($from.marks()) ?? type.isInSet($from.nodeAfter?.marks ?? []) ?? undefined;
	if (!mark) return null;
	const range = getMarkRange($from, type, mark.attrs);
	if (!range) return null;
	return {
		from: range.from,
		to: range.to,
		href: String(mark.attrs.href ?? ''),
		text: doc.textBetween(range.from, range.to, '')
	};
}

/** What the dialog starts from: the selection, its text and the link it is in. */
export function readLinkDialogStart(editor: Editor): LinkDialogStart {
	const { from, to } = editor.state.selection;
	const selection = { from, to };
	return {
		selection,
		selectedText: editor.state.doc.textBetween(from, to, ' '),
		link: linkAtSelection(editor, selection)
	};
}

/** The marks of the text at the start of a range, links left out. */
function marksOf(editor: Editor, from: number, to: number): readonly Mark[] {
	const { doc } = editor.state;
	let found: readonly Mark[] | null = null;
	if (to > from)
		doc.nodesBetween(from, to, (node) => {
			if (found === null && node.isText) found = node.marks;
			return found === null;
		});
	const marks = found ?? doc.resolve(from).marks();
	return marks.filter((m) => m.type !== linkType(editor));
}

export interface LinkApplication {
	selection: SavedSelection;
	url: string;
	/** The text the user typed in the dialog (blank when none). */
	typedText: string;
	/** The text shown when none was typed: the selection, a chosen file or note, or the URL. */
	displayText: string;
}

export type LinkApplyResult = 'applied' | 'unchanged' | 'refused';

/**
 * Writes the link: a retyped text replaces the whole link it is in, keeping its other marks;
 * otherwise the link gets the new address; a selection that already reads as the display text
 * gets the link; anything else is replaced by the display text carrying the link.
 */
export function applyLink(editor: Editor, request: LinkApplication): LinkApplyResult {
	const url = request.url.trim();
	if (url === '') return 'unchanged';
	if (!isAllowedHref(url)) return 'refused';
	const type = linkType(editor);
	const { state } = editor;
	const size = state.doc.content.size;
	const from = Math.min(request.selection.from, size);
	const to = Math.min(Math.max(request.selection.to, from), size);
	const typed = request.typedText.trim();
	const existing = linkAtSelection(editor, { from, to });
	const tr = state.tr;
	let end: number;
	if (existing) {
		const old = type.isInSet(state.doc.resolve(existing.from).nodeAfter?.marks ?? []);
		const mark = type.create({ ...(old?.attrs ?? {}), ...freshLinkAttrs(url, old) });
		if (typed !== '' && typed !== existing.text) {
			const marks = [...marksOf(editor, existing.from, existing.to), mark];
			tr.replaceWith(existing.from, existing.to, state.schema.text(typed, marks));
			end = existing.from + typed.length;
		} else {
			if (url === existing.href) return 'unchanged';
			tr.removeMark(existing.from, existing.to, type).addMark(existing.from, existing.to, mark);
			end = existing.to;
		}
	} else {
		const mark = type.create({ href: url });
		const selected = state.doc.textBetween(from, to, ' ');
		const display = typed !== '' ? typed : request.displayText;
		if (to > from && display === selected) {
			tr.addMark(from, to, mark);
			end = to;
		} else {
			const marks = [...marksOf(editor, from, to), mark];
			tr.replaceWith(from, to, state.schema.text(display, marks));
			end = from + display.length;
		}
	}
	tr.setSelection(TextSelection.create(tr.doc, Math.min(end, tr.doc.content.size)));
	tr.removeStoredMark(type);
	editor.view.dispatch(tr);
	editor.view.focus();
	return 'applied';
}

/**
 * A new address drops what tied the link to its old spelling (an autolink's angle brackets, a
 * reference definition), so the note is written with the address the user gave.
 */
function freshLinkAttrs(url: string, old: Mark | undefined): Record<string, unknown> {
	if (old && old.attrs.href === url) return {};
	return { href: url, autolink: null, reference: null, referenceHref: null };
}

/** Takes the link off the whole link the selection is in. */
export function removeLink(editor: Editor, selection: SavedSelection): boolean {
	const existing = linkAtSelection(editor, selection);
	if (!existing) return false;
	editor.view.dispatch(editor.state.tr.removeMark(existing.from, existing.to, linkType(editor)));
	editor.view.focus();
	return true;
}
