import { fireEvent, render } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';
import { tick } from 'svelte';
import { writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { fakeStore } from './document/fakeStore';
import type { NoteEditorStoreState } from './document/localStore';
import NoteEditor from './NoteEditor.svelte';

/** The fake store as the page sees it: subscribable, announcing each new text. */
function readableStore() {
	const store = fakeStore();
	const state = writable<NoteEditorStoreState>({
		currentFileId: null,
		currentContent: '',
		hasUnsavedChanges: false
	});
	const publish = () =>
		state.set({
			currentFileId: store.currentFileId,
			currentContent: store.currentContent ?? '',
			hasUnsavedChanges: store.hasUnsavedChanges
		});
	store.onContent = publish;
	return Object.assign(store, { subscribe: state.subscribe, publish });
}

describe('NoteEditor', () => {
	it('finds in the reading view and then in the editor', async () => {
		const store = readableStore();
		store.open('f1', '# Title\n\nAlpha one, alpha\ntwo.\n\nLast alpha.\n');
		const file = { id: 'f1', name: 'a.md', absolutePath: '/n/a.md' };
		const view = render(NoteEditor, { store, file, mode: 'reading', findRequest: 0 });
		await tick();
		await view.rerender({ store, file, mode: 'reading', findRequest: 1 });
		const input = view.getByRole('textbox', { name: 'Find in note' }) as HTMLInputElement;
		await fireEvent.input(input, { target: { value: 'alpha' } });
		const count = () => view.container.querySelector('.find-count')?.textContent;
		await vi.waitFor(() => expect(count()).toBe('3 matches'));
		expect(view.container.querySelectorAll('.note-content mark.search-highlight')).toHaveLength(3);
		await fireEvent.input(input, { target: { value: 'alpha two' } });
		await vi.waitFor(() => expect(count()).toBe('1 match'));

		await view.rerender({ store, file, mode: 'editing', findRequest: 1 });
		await vi.waitFor(() =>
			expect(view.container.querySelectorAll('.ProseMirror .search-highlight')).toHaveLength(1)
		);
		expect(count()).toBe('1 match');
	});

	it('reads a note, then edits it and hands the edit to the store', async () => {
		const store = readableStore();
		store.open('f1', '# Title\n\nBody text.\n');
		const file = { id: 'f1', name: 'a.md', absolutePath: '/n/a.md' };
		const view = render(NoteEditor, { store, file, mode: 'reading' });
		await tick();
		expect(view.container.querySelector('.note-content h1')?.textContent).toBe('Title');

		await view.rerender({ store, file, mode: 'editing' });
		await tick();
		const editable = view.container.querySelector('.ProseMirror') as HTMLElement;
		expect(editable.textContent).toContain('Body text.');
		expect(store.updates).toEqual([]);
		expect(store.hasUnsavedChanges).toBe(false);

		const editor = (editable as HTMLElement & { editor: Editor }).editor;
		editor.view.dispatch(editor.state.tr.insertText(' More.', editor.state.doc.content.size - 1));
		expect(store.hasUnsavedChanges).toBe(true);
		await store.autosave();
		expect(store.writes).toEqual(['# Title\n\nBody text. More.\n']);
	});
});
