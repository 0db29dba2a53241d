import { fireEvent, render } from '@testing-library/svelte';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import type { Editor } from '@tiptap/core';
import type { LinkNote } from '$lib/core/cloud/notes/linkNotes';
import { headlessEditor } from '../document/testing';
import LinkModal from './LinkModal.svelte';
import { fileLinkUrl, linkDialogFiles, wikiLinkCandidates } from './linkCandidates';

function file(relativePath: string, folderId: string | null = 'F', id = relativePath): LocalFile {
	return {
		id,
		folderId,
		name: relativePath.split('/').pop() as string,
		relativePath,
		absolutePath: `/w/${relativePath}`,
		lastModified: 1,
		lastSynced: 1,
		status: 'synced'
	};
}

describe('file links', () => {
	it.each([
		['a/x.md', 'b/y.md', '../b/y.md'],
		['x.md', 'y.md', './y.md'],
		['a/x.md', 'a/c/y.md', './c/y.md'],
		['a/b/x.md', 'y.md', '../../y.md'],
		['x.md', 'My Notes/a (1)#2.md', './My%20Notes/a%20%281%29%232.md']
	])('from %s to %s is %s', (from, to, expected) => {
		expect(fileLinkUrl(from, to)).toBe(expected);
	});

	it('lists the other files of the folder, filtered and ranked by name', () => {
		const files = [
			file('a/x.md'),
			file('zeta/plan.md'),
			file('alpha/roadmap-plan.md'),
			file('b/y.md'),
			file('elsewhere.md', 'G'),
			{ ...file('gone.md'), status: 'missing' as const }
		];
		const note = { id: 'a/x.md', folderId: 'F' };
		const paths = (filter: string) =>
			linkDialogFiles(files, note, filter).map((f) => f.relativePath);
		expect(paths('')).toEqual(['alpha/roadmap-plan.md', 'b/y.md', 'zeta/plan.md']);
		expect(paths('PLAN')).toEqual(['zeta/plan.md', 'alpha/roadmap-plan.md']);
		expect(paths('zeta')).toEqual(['zeta/plan.md']);
		expect(linkDialogFiles(files, { id: 'x', folderId: null }, '')).toEqual([]);
	});

	it('suggests wiki-link targets: the shortest text that reaches each file, at most 15', () => {
		const files = [file('a/plan.md'), file('b/plan.md'), file('notes.md'), file('other.md', 'G')];
		const shown = wikiLinkCandidates(files, 'F', 'plan').map((c) => c.target);
		expect(shown).toEqual(['plan', 'b/plan']);
		expect(wikiLinkCandidates(files, 'F', '').map((c) => c.target)).toEqual([
			'notes',
			'other',
			'plan',
			'b/plan'
		]);
		const many = Array.from({ length: 20 }, (_, i) => file(`n${i}.md`));
		expect(wikiLinkCandidates(many, 'F', 'n')).toHaveLength(15);
	});
});

describe('LinkModal', () => {
	// The test document has no modal dialogs of its own.
	beforeAll(() => {
		HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
			this.setAttribute('open', '');
		};
		HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
			this.removeAttribute('open');
		};
	});

	// Closing the dialog focuses the editor, whose view then syncs its selection on a timer: an
	// editor left alive would meet that timer after the test document is gone.
	const editors: Editor[] = [];
	afterEach(() => {
		for (const editor of editors.splice(0)) editor.destroy();
	});

	function setup(markdown: string, from: number, to: number) {
		const parsed = markdownToEditorHtml(markdown);
		const editor = headlessEditor(parsed.html);
		editors.push(editor);
		editor.view.dispatch(
			editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to))
		);
		const onopen = vi.fn();
		const onclose = vi.fn();
		const files = [file('a/x.md'), file('b/y.md'), file('b/z.md')];
		const view = render(LinkModal, {
			editor,
			note: { id: 'a/x.md', folderId: 'F', relativePath: 'a/x.md' },
			files,
			onopen,
			onclose
		});
		const markdownNow = () => editorHtmlToMarkdown(editor.getHTML(), parsed.context);
		const button = (name: string) =>
			[...view.container.querySelectorAll('button')].find((b) => b.textContent!.trim() === name)!;
		return { editor, view, onopen, onclose, markdownNow, button };
	}

	it('links the selection to a file of the folder chosen in the File tab', async () => {
		const t = setup('Read the plan today.\n', 10, 14);
		await t.view.component.open();
		expect(t.onopen).toHaveBeenCalled();
		expect(t.view.container.querySelector('h2')!.textContent).toBe('Insert Link');
		expect(t.button('Insert').hasAttribute('disabled')).toBe(true);
		await fireEvent.click(t.button('File'));
		await fireEvent.input(t.view.container.querySelector('input[placeholder="Search files..."]')!, {
			target: { value: 'nothing' }
		});
		expect(t.view.container.textContent).toContain('No files match "nothing"');
		await fireEvent.input(t.view.container.querySelector('input[placeholder="Search files..."]')!, {
			target: { value: 'y' }
		});
		await fireEvent.click(t.view.container.querySelector('[role=option]')!);
		expect(t.view.container.querySelector('.chosen')!.textContent).toBe('Path: ../b/y.md');
		await fireEvent.click(t.button('Insert'));
		expect(t.markdownNow()).toBe('Read the [plan](../b/y.md) today.\n');
		expect(t.onclose).toHaveBeenCalled();
		expect(t.view.container.querySelector('dialog')).toBeNull();
	});

	it('edits the link the caret is in: File tab for a relative link, Remove takes it off', async () => {
		const t = setup('See [the plan](../b/y.md) now.\n', 7, 7);
		await t.view.component.open();
		expect(t.view.container.querySelector('h2')!.textContent).toBe('Edit Link');
		expect(t.view.container.querySelector('[role=tab][aria-selected=true]')!.textContent).toBe(
			'File'
		);
		await fireEvent.click(t.button('Remove'));
		expect(t.markdownNow()).toBe('See the plan now.\n');
	});

	it('takes an address in the External tab, Enter confirming, with the typed text', async () => {
		const t = setup('Plain words.\n', 7, 7);
		await t.view.component.open();
		const [url, text] = [...t.view.container.querySelectorAll('input')];
		expect(text!.getAttribute('placeholder')).toBe('Link text');
		await fireEvent.input(text!, { target: { value: 'Tevra' } });
		await fireEvent.input(url!, { target: { value: 'https://tevra.app' } });
		await fireEvent.keyDown(url!, { key: 'Enter' });
		expect(t.markdownNow()).toBe('Plain [Tevra](https://tevra.app)words.\n');
	});

	describe('Note tab', () => {
		function cloudSetup(markdown: string, from: number, to: number) {
			const parsed = markdownToEditorHtml(markdown);
			const editor = headlessEditor(parsed.html);
			editors.push(editor);
			editor.view.dispatch(
				editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to))
			);
			let answer!: (notes: LinkNote[]) => void;
			const loadNotes = vi.fn(
				(currentId: string | null) =>
					new Promise<LinkNote[]>((resolve) => {
						answer = (notes) => resolve(notes.filter((n) => n.id !== currentId));
					})
			);
			const view = render(LinkModal, {
				editor,
				note: null,
				files: [],
				cloudNoteId: 'me',
				loadNotes
			});
			const button = (name: string) =>
				[...view.container.querySelectorAll('button')].find((b) => b.textContent!.trim() === name)!;
			const filter = (value: string) =>
				fireEvent.input(view.container.querySelector('input[placeholder="Search notes..."]')!, {
					target: { value }
				});
			return {
				view,
				loadNotes,
				answer: (notes: LinkNote[]) => answer(notes),
				button,
				filter,
				markdownNow: () => editorHtmlToMarkdown(editor.getHTML(), parsed.context)
			};
		}

		const notes: LinkNote[] = [
			{ id: 'me', title: 'This note', place: 'Personal', folderName: 'Inbox' },
			{ id: 'n1', title: 'Roadmap', place: 'Acme', folderName: 'Plans' },
			{ id: 'n2', title: 'Groceries', place: 'Personal', folderName: 'Home' }
		];

		it('loads the notes once, filters by title or folder and links a chosen one', async () => {
			const t = cloudSetup('Read the plan today.\n', 10, 14);
			await t.view.component.open();
			expect(t.button('File')).toBeUndefined();
			await fireEvent.click(t.button('Note'));
			expect(t.view.container.textContent).toContain('Loading notes...');
			t.answer(notes);
			await vi.waitFor(() =>
				expect(t.view.container.querySelectorAll('[role=option]')).toHaveLength(2)
			);
			expect(t.view.container.textContent).not.toContain('This note');
			expect(t.view.container.querySelector('[role=option] .path')!.textContent).toBe(
				'Acme / Plans'
			);
			await t.filter('zzz');
			expect(t.view.container.textContent).toContain('No notes match "zzz"');
			await t.filter('home');
			await fireEvent.click(t.view.container.querySelector('[role=option]')!);
			expect(t.view.container.querySelector('.chosen')!.textContent).toBe('Link: note://n2');
			await fireEvent.click(t.button('External'));
			await fireEvent.click(t.button('Note'));
			expect(t.loadNotes).toHaveBeenCalledTimes(1);
			expect(t.loadNotes).toHaveBeenCalledWith('me');
			await t.filter('road');
			await fireEvent.click(t.view.container.querySelector('[role=option]')!);
			await fireEvent.click(t.button('Insert'));
			expect(t.markdownNow()).toBe('Read the [plan](note://n1) today.\n');
		});

		it('opens on the Note tab for a note link and says when there are no notes', async () => {
			const t = cloudSetup('See [it](note://n1) now.\n', 6, 6);
			await t.view.component.open();
			expect(t.view.container.querySelector('[role=tab][aria-selected=true]')!.textContent).toBe(
				'Note'
			);
			t.answer([]);
			await vi.waitFor(() => expect(t.view.container.textContent).toContain('No notes found'));
		});
	});
});
