import { fireEvent, render } from '@testing-library/svelte';
import { TextSelection } from '@tiptap/pm/state';
import { createRawSnippet } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { headlessEditor } from '../document/testing';
import EditorToolbar from './EditorToolbar.svelte';
import { TOOLBAR_HIDDEN_KEY } from './visibility';

const children = createRawSnippet(() => ({ render: () => '<div class="editor-host"></div>' }));

describe('EditorToolbar', () => {
	afterEach(() => localStorage.clear());

	it('acts on mousedown, shows pressed states, and hides and shows itself', async () => {
		const editor = headlessEditor('<p>one word</p>');
		const oninsertimage = vi.fn();
		const onlink = vi.fn();
		const view = render(EditorToolbar, {
			editor,
			canInsertImages: true,
			oninsertimage,
			onlink,
			children
		});
		const button = (cls: string) => view.container.querySelector<HTMLElement>(`.${cls}`);
		await vi.waitFor(() => expect(button('custom-bold-btn')).not.toBeNull(), { timeout: 2000 });

		editor.view.dispatch(
			editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 5, 9))
		);
		expect(button('custom-bold-btn')!.getAttribute('aria-pressed')).toBe('false');
		await fireEvent.mouseDown(button('custom-bold-btn')!);
		expect(editor.getHTML()).toContain('<strong>word</strong>');
		expect(button('custom-bold-btn')!.classList.contains('active')).toBe(true);
		expect(button('custom-bold-btn')!.getAttribute('aria-pressed')).toBe('true');
		// A mouse click after the press does not act twice; a keyboard click (no detail) acts.
		await fireEvent.click(button('custom-bold-btn')!, { detail: 1 });
		expect(editor.getHTML()).toContain('<strong>word</strong>');
		await fireEvent.click(button('custom-italic-btn')!, { detail: 0 });
		expect(editor.getHTML()).toContain('<strong><em>word</em></strong>');

		await fireEvent.mouseDown(button('custom-image-btn')!);
		expect(oninsertimage).toHaveBeenCalledTimes(1);
		await fireEvent.mouseDown(button('custom-link-btn')!);
		expect(onlink).toHaveBeenCalledTimes(1);

		await fireEvent.mouseDown(button('custom-toggle-btn')!);
		expect(view.container.querySelector('.tipex-wrapper')!.classList).toContain('toolbar-hidden');
		expect(localStorage.getItem(TOOLBAR_HIDDEN_KEY)).toBe('true');
		await fireEvent.click(button('floating-toolbar-toggle')!);
		expect(view.container.querySelector('.tipex-wrapper')!.classList).not.toContain(
			'toolbar-hidden'
		);
		expect(localStorage.getItem(TOOLBAR_HIDDEN_KEY)).toBe('false');
		expect(button('floating-toolbar-toggle')).toBeNull();
		editor.destroy();
	});

	it('starts hidden when hidden before, and a read-only editor takes no formatting', async () => {
		localStorage.setItem(TOOLBAR_HIDDEN_KEY, 'true');
		const editor = headlessEditor('<p>one word</p>', false);
		const view = render(EditorToolbar, { editor, canInsertImages: true, children });
		expect(view.container.querySelector('.floating-toolbar-toggle')).not.toBeNull();
		const bold = () => view.container.querySelector<HTMLElement>('.custom-bold-btn');
		await vi.waitFor(() => expect(bold()).not.toBeNull(), { timeout: 2000 });
		// Read-only: no image button is offered.
		expect(view.container.querySelector('.custom-image-btn')).toBeNull();
		editor.commands.selectAll();
		await fireEvent.mouseDown(bold()!);
		expect(editor.getHTML()).not.toContain('<strong>');
		editor.destroy();
	});
});
