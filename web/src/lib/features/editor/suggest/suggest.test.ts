import { render } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import EditorSuggestions from './EditorSuggestions.svelte';
import { dataBlockStillTyped, wikiLinkQuery } from './suggestRules';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

/** An editor of `markdown` with the caret after the first `marker`; answers the marker's position. */
function at(markdown: string, marker: string, caretAfter = marker) {
	const parsed = markdownToEditorHtml(markdown);
	editor = headlessEditor(parsed.html);
	let start = -1;
	let caret = -1;
	editor.state.doc.descendants((node, pos) => {
		if (!node.isText) return true;
		const text = node.text!;
		if (start === -1 && text.includes(marker)) start = pos + text.indexOf(marker);
		if (caret === -1 && text.includes(caretAfter))
			caret = pos + text.indexOf(caretAfter) + caretAfter.length;
		return true;
	});
	editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, caret)));
	return { e: editor, start, context: parsed.context };
}

describe('when the popups stay open', () => {
	it.each([
		['Link [[pla here.\n', '[[', '[[pla', 'pla'],
		['Link [[ here.\n', '[[', '[[', ''],
		// A caret before "[[" closes it.
		['Link [[plan here.\n', '[[', 'Link', null],
		// Inside inline code nothing opens.
		['Link `[[plan` here.\n', '[[', '[[plan', null]
	])('%j with the caret after %j…', (markdown, marker, caret, expected) => {
		const { e, start } = at(markdown, marker, caret);
		expect(wikiLinkQuery(e.state, start)).toBe(expected);
	});

	it('closes once "]]" is typed after "[["', () => {
		const { e, start } = at('Link [[plan here.\n', '[[', '[[plan');
		e.view.dispatch(e.state.tr.insertText(']]'));
		expect(wikiLinkQuery(e.state, start)).toBeNull();
	});

	it.each([
		['/data\n', '/data', true],
		['Some /data\n', '/data', true],
		['Some/data\n', '/data', false],
		['Some `/data`\n', '/data', false]
	])('%j keeps the data-block popup: %s', (markdown, marker, expected) => {
		const { e, start } = at(markdown, marker);
		expect(dataBlockStillTyped(e.state, start)).toBe(expected);
	});
});

function file(relativePath: string): LocalFile {
	return {
		id: relativePath,
		folderId: 'F',
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/w/${relativePath}`,
		lastModified: 1,
		lastSynced: 1,
		status: 'synced'
	};
}

describe('EditorSuggestions', () => {
	const key = (e: Editor, name: string) =>
		e.view.dom.dispatchEvent(
			new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true })
		);

	it('turns "[[" and a chosen file into a wiki link', async () => {
		const { e, start, context } = at('See [[ro now.\n', '[[', '[[ro');
		const files = [file('plans/roadmap.md'), file('other.md')];
		const view = render(EditorSuggestions, { editor: e, box: null, files, folderId: 'F' });
		e.view.dom.dispatchEvent(new CustomEvent('wikilink-suggest', { detail: { from: start } }));
		await expect.poll(() => view.container.querySelectorAll('[role=option]').length).toBe(1);
		expect(view.container.querySelector('[role=option]')!.textContent).toContain('roadmap');
		key(e, 'Enter');
		expect(editorHtmlToMarkdown(e.getHTML(), context)).toBe('See [[roadmap]] now.\n');
		await expect.poll(() => view.container.querySelector('[data-suggestions]')).toBeNull();
	});

	it('offers the four data blocks and inserts the chosen one in place of "/data"', async () => {
		const { e, start } = at('Chart /data\n', '/data');
		const view = render(EditorSuggestions, { editor: e, box: null, files: [], folderId: null });
		e.view.dom.dispatchEvent(new CustomEvent('datablock-suggest', { detail: { from: start } }));
		await expect
			.poll(() => [...view.container.querySelectorAll('.label')].map((l) => l.textContent))
			.toEqual(['Bar chart', 'Line chart', 'Area chart', 'Table']);
		key(e, 'ArrowDown');
		key(e, 'ArrowUp');
		key(e, 'ArrowUp');
		key(e, 'Tab');
		let types: string[] = [];
		e.state.doc.descendants(
			(node) => void (node.type.name === 'dataBlock' && types.push(node.attrs.config))
		);
		expect(types).toHaveLength(1);
		expect(types[0]).toContain('table');
		expect(e.state.doc.textContent).not.toContain('/data');
		types = [];
		key(e, 'Escape');
	});
});
