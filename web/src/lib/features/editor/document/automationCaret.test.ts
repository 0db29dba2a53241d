import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { placeCaretAfter, positionAfterText } from './automationCaret';
import { headlessEditor } from './testing';

describe('the caret placed after a text for automation', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
		document.body.innerHTML = '';
	});

	it.each([
		['text split by a mark', 'Salt and pep', 'Salt and pep'],
		['text after a line break', 'to taste.', 'Salt and pepper￼to taste.'],
		['the second block', 'Second', 'Second']
	])('lands right after %s', (_, text, before) => {
		editor = headlessEditor(
			'<p>Salt <strong>and</strong> pepper<br>to taste.</p><p>Second one.</p>'
		);
		const pos = positionAfterText(editor.state.doc, text);
		expect(pos).not.toBeNull();
		const $pos = editor.state.doc.resolve(pos!);
		expect(editor.state.doc.textBetween($pos.start(), pos!, '', '￼')).toBe(before);
	});

	it('answers null for a text no block holds, or one across two blocks', () => {
		editor = headlessEditor('<p>One.</p><p>Two.</p>');
		expect(positionAfterText(editor.state.doc, 'Three')).toBeNull();
		expect(positionAfterText(editor.state.doc, 'One.Two.')).toBeNull();
	});

	it('dispatches the selection into the shown editor and focuses it', async () => {
		const section = document.createElement('div');
		section.className = 'tipex-editor-section';
		document.body.appendChild(section);
		editor = headlessEditor('<p>First line.</p><p>Second line.</p>');
		section.appendChild(editor.view.dom.parentElement!);
		const pos = await placeCaretAfter(document, 'Second');
		expect(pos).toBe(positionAfterText(editor.state.doc, 'Second'));
		expect(editor.state.selection.empty).toBe(true);
		expect(editor.view.hasFocus()).toBe(true);
		section.hidden = true;
		expect(await placeCaretAfter(document, 'First')).toBeNull();
	});
});
