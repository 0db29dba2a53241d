import { render } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { runFormattingAction } from './actions';
import { classifyToolbarButton, type PageButtonKind } from './buttonKinds';
import { createRebuildCounter, createToolbarInjector, injectToolbar } from './injection';
import ShellController from './ShellController.svelte';

const facts = (over: Partial<Record<'className' | 'text' | 'ariaLabel' | 'title', string>>) => ({
	className: 'tipex-edit-button',
	text: '',
	ariaLabel: '',
	title: '',
	...over
});

describe('button classification', () => {
	it.each([
		[{ className: 'tipex-edit-button custom-bold-btn', ariaLabel: 'Italic' }, 'bold'],
		[{ text: 'H2' }, 'h2'],
		[{ ariaLabel: 'Heading 3' }, 'h3'],
		[{ text: ' B ' }, 'bold'],
		[{ text: 'I' }, 'italic'],
		[{ text: 'U' }, 'underline'],
		[{ ariaLabel: 'Strike' }, 'strike'],
		[{ ariaLabel: 'Code block' }, 'codeblock'],
		[{ ariaLabel: 'Inline code' }, 'code'],
		[{ ariaLabel: 'Horizontal rule' }, 'hr'],
		[{ ariaLabel: 'Insert divider' }, 'hr'],
		[{ ariaLabel: 'Task list' }, 'checkbox'],
		[{ ariaLabel: 'Unordered list' }, 'bullet'],
		[{ ariaLabel: 'Ordered list' }, 'numbered'],
		[{ ariaLabel: 'Numbered list' }, 'numbered'],
		[{ ariaLabel: 'Blockquote' }, 'quote'],
		[{ ariaLabel: 'Edit link' }, 'link'],
		[{ ariaLabel: 'Insert table' }, 'table'],
		[{ ariaLabel: 'Align center' }, 'align'],
		[{ ariaLabel: 'Copy to clipboard' }, 'copy'],
		[{ title: 'Download' }, 'download'],
		[{ ariaLabel: 'Something else' }, null],
		// Words inside other words are not the word.
		[{ ariaLabel: 'Barcode' }, null]
	] as const)('%o is %s', (over, kind) => {
		expect(classifyToolbarButton(facts(over))).toBe(kind);
	});
});

describe('toolbar injection', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
		document.body.innerHTML = '';
	});

	function drawnController(withLinkButton = true): HTMLElement {
		editor = headlessEditor('<p>text</p>');
		const view = render(ShellController, { editor, withLinkButton });
		return view.container.querySelector('.tipex-controller') as HTMLElement;
	}

	const order = (controller: HTMLElement) =>
		Array.from(controller.querySelectorAll('button')).map(
			(b) => b.dataset.buttonType ?? b.getAttribute('aria-label')
		);

	it('swaps the page buttons for its own, moves them and adds the toggle and image button', () => {
		const controller = drawnController();
		const wired: PageButtonKind[] = [];
		const options = {
			wide: true,
			touch: false,
			imageButton: true,
			wire: (_b: HTMLElement, k: PageButtonKind) => void wired.push(k)
		};
		expect(injectToolbar(controller, options)).toBe(true);
		expect(order(controller)).toEqual([
			'toggle',
			'Heading 1',
			'Heading 2',
			'Heading 3',
			'Paragraph',
			'bold',
			'italic',
			'Strike',
			'code',
			'bullet',
			'numbered',
			'checkbox',
			'link',
			'quote',
			'codeblock',
			'hr',
			'image',
			'Undo',
			'Redo'
		]);
		// The group of lists holds the image button; the toggle stands before the first group.
		const image = controller.querySelector('.custom-image-btn')!;
		expect(image.parentElement).toBe(
			controller.querySelector('.custom-numbered-btn')!.parentElement
		);
		expect(image.getAttribute('aria-label')).toBe('Insert image');
		expect(controller.firstElementChild!.classList.contains('custom-toggle-btn')).toBe(true);
		expect(controller.querySelector('.custom-toggle-btn')!.getAttribute('title')).toBe(
			'Hide toolbar'
		);
		expect(wired.sort()).toEqual(
			[
				'bold',
				'bullet',
				'checkbox',
				'code',
				'codeblock',
				'hr',
				'image',
				'italic',
				'link',
				'numbered',
				'quote',
				'toggle'
			].sort()
		);
		// Already injected: nothing changes.
		expect(injectToolbar(controller, options)).toBe(false);
		expect(controller.querySelectorAll('.custom-toggle-btn')).toHaveLength(1);
	});

	it('keeps titles as data on narrow windows and leaves out the image button when told', () => {
		const controller = drawnController(false);
		injectToolbar(controller, { wide: false, touch: false, imageButton: false, wire: () => {} });
		expect(controller.querySelector('.custom-image-btn')).toBeNull();
		expect(controller.querySelector('.custom-link-btn')).toBeNull();
		expect(controller.querySelectorAll('button[title]')).toHaveLength(0);
		expect((controller.querySelector('.custom-bold-btn') as HTMLElement).dataset.title).toBe(
			'Bold'
		);
		expect(controller.querySelector('.custom-toggle-btn')!.getAttribute('title')).toBeNull();
	});

	it('counts redraws within two seconds and gives up at the fifth', () => {
		const counter = createRebuildCounter();
		expect([0, 100, 500, 1999].map((t) => counter.record(t))).toEqual([false, false, false, false]);
		expect(counter.record(1999)).toBe(true);
		const again = createRebuildCounter();
		expect([0, 100, 500, 1999, 2000, 2100].map((t) => again.record(t))).toEqual([
			false,
			false,
			false,
			false,
			false,
			false
		]);
	});

	it('re-injects after the shell redraws and stops when the redraws do not end', async () => {
		vi.useFakeTimers();
		try {
			const wrapper = document.createElement('div');
			document.body.appendChild(wrapper);
			const draw = () => {
				wrapper.innerHTML =
					'<div class="tipex-controller"><div><button aria-label="Bold">B</button></div></div>';
			};
			draw();
			const log = vi.fn();
			let clock = 0;
			const injector = createToolbarInjector({
				wrapper,
				inject: (c) =>
					injectToolbar(c, { wide: true, touch: false, imageButton: false, wire: () => {} }),
				now: () => clock,
				log
			});
			await vi.advanceTimersByTimeAsync(500);
			expect(wrapper.querySelector('.custom-toggle-btn')).not.toBeNull();
			for (let round = 0; round < 4; round++) {
				clock += 100;
				draw();
				await vi.advanceTimersByTimeAsync(200);
				expect(wrapper.querySelector('.custom-toggle-btn')).not.toBeNull();
			}
			expect(log).not.toHaveBeenCalled();
			clock += 100;
			draw();
			await vi.advanceTimersByTimeAsync(200);
			expect(log).toHaveBeenCalledWith('toolbar-injection-gave-up');
			expect(injector.gaveUp).toBe(true);
			expect(wrapper.querySelector('.custom-toggle-btn')).toBeNull();
			injector.destroy();
		} finally {
			vi.useRealTimers();
		}
	});
});

describe('toolbar actions', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});

	function editorOf(markdown: string, select: (doc: Editor['state']['doc']) => [number, number]) {
		const parsed = markdownToEditorHtml(markdown);
		editor = headlessEditor(parsed.html);
		const [from, to] = select(editor.state.doc);
		editor.view.dispatch(
			editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to))
		);
		return () => editorHtmlToMarkdown(editor!.getHTML(), parsed.context);
	}

	/** The positions of a word in the document. */
	const word =
		(w: string) =>
		(doc: Editor['state']['doc']): [number, number] => {
			let at = -1;
			doc.descendants((node, pos) => {
				if (at < 0 && node.isText && node.text!.includes(w)) at = pos + node.text!.indexOf(w);
			});
			return [at, at + w.length];
		};
	const caretAfter =
		(w: string) =>
		(doc: Editor['state']['doc']): [number, number] => {
			const [, end] = word(w)(doc);
			return [end, end];
		};

	it.each([
		['bold on a word', 'one word two\n', word('word'), 'bold', 'one **word** two\n'],
		['italic on a word', 'one word two\n', word('word'), 'italic', 'one *word* two\n'],
		['code on a word', 'one word two\n', word('word'), 'code', 'one `word` two\n'],
		['bullet list', 'item\n', caretAfter('item'), 'bullet', '- item\n'],
		['numbered list', 'item\n', caretAfter('item'), 'numbered', '1. item\n'],
		['quote', 'said\n', caretAfter('said'), 'quote', '> said\n'],
		[
			'checkbox on a written line adds a task after it',
			'Plan\n',
			caretAfter('Plan'),
			'checkbox',
			'Plan\n\n- [ ]\n'
		],
		[
			'checkbox in a bullet list makes it a task list',
			'- a\n- b\n',
			caretAfter('a'),
			'checkbox',
			'- [ ] a\n- [ ] b\n'
		],
		[
			'checkbox inside a task list lifts the item out',
			'- [ ] a\n',
			caretAfter('a'),
			'checkbox',
			'a\n'
		],
		['checkbox in a numbered list', '1. a\n', caretAfter('a'), 'checkbox', '- [ ] a\n'],
		[
			'rule after a written line',
			'Above\n\nBelow\n',
			caretAfter('Abo'),
			'hr',
			'Above\n\n---\n\nBelow\n'
		]
	] as const)('%s', (_name, markdown, select, kind, expected) => {
		const markdownOf = editorOf(markdown, select);
		expect(runFormattingAction(editor!, kind)).toBe(true);
		expect(markdownOf()).toBe(expected);
	});

	it('puts a rule in place of an empty line', () => {
		const markdownOf = editorOf('Above\n\nBelow\n', caretAfter('Above'));
		editor!.commands.splitBlock();
		expect(runFormattingAction(editor!, 'hr')).toBe(true);
		expect(markdownOf()).toBe('Above\n\n---\n\nBelow\n');
	});
});
