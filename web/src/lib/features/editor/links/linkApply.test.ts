import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { applyLink, readLinkDialogStart, removeLink } from './linkApply';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

function open(markdown: string) {
	const parsed = markdownToEditorHtml(markdown);
	editor = headlessEditor(parsed.html);
	return { editor, context: parsed.context };
}

/** Selects the first occurrence of `text` (or puts the caret at its start when `caret`). */
function select(e: Editor, text: string, caret = false) {
	let at = -1;
	e.state.doc.descendants((node, pos) => {
		if (at === -1 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
		return at === -1;
	});
	if (at === -1) throw new Error(`no "${text}"`);
	e.view.dispatch(
		e.state.tr.setSelection(TextSelection.create(e.state.doc, at, caret ? at : at + text.length))
	);
}

function run(
	markdown: string,
	target: string,
	url: string,
	typed = '',
	display = '',
	caret = false
) {
	const { editor: e, context } = open(markdown);
	select(e, target, caret);
	const start = readLinkDialogStart(e);
	const result = applyLink(e, {
		selection: start.selection,
		url,
		typedText: typed,
		displayText: display || start.selectedText || url
	});
	return { result, markdown: editorHtmlToMarkdown(e.getHTML(), context) };
}

describe('applying the link dialog', () => {
	it.each([
		// Inside a link: a retyped text replaces the whole link and keeps its other marks.
		[
			'See **[old text](a.md)** now.\n',
			'old',
			'b.md',
			'New words',
			'See [**New words**](b.md) now.\n'
		],
		// Inside a link without new text: only the address changes.
		[
			'See [old text](a.md) now.\n',
			'old',
			'https://tevra.app',
			'',
			'See [old text](https://tevra.app) now.\n'
		],
		// The same text typed again counts as no new text.
		['See [old text](a.md) now.\n', 'text', 'c.md', 'old text', 'See [old text](c.md) now.\n'],
		// No link: the selection reads as the display text and gets the link.
		['Plain *words* here.\n', 'words', 'x.md', '', 'Plain [*words*](x.md) here.\n'],
		// No link, other text typed: it replaces the selection with the selection's marks.
		['Plain **words** here.\n', 'words', 'x.md', 'Other', 'Plain [**Other**](x.md) here.\n']
	])('%j: %s -> %s', (markdown, target, url, typed, expected) => {
		expect(run(markdown, target, url, typed).markdown).toBe(expected);
	});

	it('inserts the display text at a caret outside links', () => {
		const { markdown } = run('Before after.\n', 'after', './Plan.md', '', 'Plan', true);
		expect(markdown).toBe('Before [Plan](./Plan.md)after.\n');
	});

	it('reads the link the caret is in, whole', () => {
		const { editor: e } = open('One [two three](t.md) four.\n');
		select(e, 'three', true);
		expect(readLinkDialogStart(e).link).toMatchObject({ href: 't.md', text: 'two three' });
	});

	it('writes no script address and leaves the note as it was', () => {
		const { result, markdown } = run('Plain words.\n', 'words', 'javascript:alert(1)');
		expect(result).toBe('refused');
		expect(markdown).toBe('Plain words.\n');
	});

	it('takes the link off the whole link', () => {
		const { editor: e, context } = open('A **[bold link](a.md)** here.\n');
		select(e, 'link', true);
		expect(removeLink(e, readLinkDialogStart(e).selection)).toBe(true);
		expect(editorHtmlToMarkdown(e.getHTML(), context)).toBe('A **bold link** here.\n');
	});
});
