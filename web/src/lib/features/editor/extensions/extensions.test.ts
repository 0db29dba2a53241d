import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { dataBlockFence, maxRows } from '$lib/core/markdown/shared/dataBlock';
import { setImageSourceResolver } from '$lib/core/render/imageSources';
import { headlessEditor, selectCellCheckbox } from '../document/testing';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
	setImageSourceResolver(null);
});

function open(markdown: string): Editor {
	editor = headlessEditor(markdownToEditorHtml(markdown).html);
	return editor;
}

/** Puts the caret right after the first occurrence of a text. */
function caretAfter(e: Editor, text: string): number {
	let at = -1;
	e.state.doc.descendants((node, pos) => {
		if (at < 0 && node.isText && node.text!.includes(text))
			at = pos + node.text!.indexOf(text) + text.length;
		return at < 0;
	});
	e.view.dispatch(e.state.tr.setSelection(TextSelection.create(e.state.doc, at)));
	return at;
}

function orderedLists(e: Editor): { delimiter: string; depth: number }[] {
	const out: { delimiter: string; depth: number }[] = [];
	e.state.doc.descendants((node, pos) => {
		if (node.type.name === 'orderedList')
			out.push({ delimiter: node.attrs.delimiter ?? '.', depth: e.state.doc.resolve(pos).depth });
		return true;
	});
	return out;
}

describe('ordered lists keep their delimiter', () => {
	it('sinking an item of a ")" list nests it in a ")" list', () => {
		const e = open('1) one\n2) two\n3) three\n');
		caretAfter(e, 'two');
		expect(e.commands.sinkListItem('listItem')).toBe(true);
		expect(orderedLists(e)).toEqual([
			{ delimiter: ')', depth: 0 },
			{ delimiter: ')', depth: 2 }
		]);
	});

	it('a bullet list turned ordered inside a ")" list takes ")"', () => {
		const e = open('1) one\n   - inner\n2) two\n');
		caretAfter(e, 'inner');
		expect(e.commands.toggleOrderedList()).toBe(true);
		expect(orderedLists(e).map((l) => l.delimiter)).toEqual([')', ')']);
	});

	it('lifting an item keeps the outer delimiter', () => {
		const e = open('1) one\n   1) inner\n2) two\n');
		caretAfter(e, 'inner');
		expect(e.commands.liftListItem('listItem')).toBe(true);
		expect(orderedLists(e).map((l) => l.delimiter)).toEqual([')']);
	});
});

describe('space-only code', () => {
	it('becomes real spaces when the code mark is removed', () => {
		const e = open('a `   ` b\n');
		let from = -1;
		e.state.doc.descendants((node, pos) => {
			if (node.isText && node.text!.includes('\uE000')) from = pos;
			return from < 0;
		});
		expect(from).toBeGreaterThan(0);
		e.chain()
			.setTextSelection({ from, to: from + 1 })
			.unsetMark('code')
			.run();
		expect(e.state.doc.textContent).not.toContain('\uE000');
		expect(e.state.doc.textContent).toBe('a   b');
	});
});

describe('suggestion triggers', () => {
	function type(e: Editor, text: string): void {
		const { from, to } = e.state.selection;
		const handled = e.view.someProp('handleTextInput', (f) =>
			f(e.view, from, to, text, () => e.state.tr.insertText(text, from, to))
		);
		if (!handled) e.view.dispatch(e.state.tr.insertText(text, from, to));
	}

	it.each([
		['"[[" in text asks for wiki links', 'a [', '[', 'wikilink-suggest', true],
		['"[[" in inline code does not', 'a `code [` b', '[', 'wikilink-suggest', false],
		['"/data" after a blank asks for data blocks', 'note /dat', 'a', 'datablock-suggest', true],
		['"/data" right after a letter does not', 'note/dat', 'a', 'datablock-suggest', false]
	])('%s', async (_name, markdown, typed, event, expected) => {
		const e = open(markdown + '\n');
		caretAfter(e, markdown.includes('`') ? 'code [' : markdown);
		const seen = vi.fn();
		e.view.dom.addEventListener(event, seen);
		type(e, typed);
		await Promise.resolve();
		expect(seen).toHaveBeenCalledTimes(expected ? 1 : 0);
	});
});

describe('the Save As key', () => {
	it('leaves the selected text as it is: Ctrl+Shift+S belongs to Save As, not to strike-through', () => {
		const e = open('Buy abc today\n');
		e.commands.selectAll();
		const key = { key: 'S', code: 'KeyS', keyCode: 83, ctrlKey: true, shiftKey: true };
		const event = new KeyboardEvent('keydown', { ...key, bubbles: true, cancelable: true });
		e.view.dom.dispatchEvent(event);
		expect(e.getHTML()).not.toMatch(/<s>/);
		// The page's own Save As still hears it, and the browser does nothing with it.
		expect(event.defaultPrevented).toBe(true);
	});
});

describe('table checkboxes', () => {
	const table = '| a | b |\n|---|---|\n| [x] | y |\n';

	it('toggle with Space and stay where markdown reads them', () => {
		const e = open(table);
		const pos = selectCellCheckbox(e);
		e.commands.keyboardShortcut('Space');
		expect(e.state.doc.nodeAt(pos)!.attrs.marker).toBe('[ ]');
	});

	it('are labelled by their cell, again when the cell is edited', () => {
		const e = open('Intro\n\n| a | b |\n|---|---|\n| [x] one | y |\n| [ ] two | z |\n');
		const labels = () =>
			Array.from(e.view.dom.querySelectorAll('span[data-type="cellCheckbox"] input')).map((box) =>
				box.getAttribute('aria-label')
			);
		expect(labels()).toEqual([expect.stringContaining('one'), expect.stringContaining('two')]);
		caretAfter(e, 'two');
		e.view.dispatch(e.state.tr.insertText('s'));
		expect(labels()[1]).toContain('twos');
		expect(labels()[0]).toContain('one');
	});

	it('turn back into text outside a cell', () => {
		const e = open(table);
		let box = null as ReturnType<typeof e.state.doc.nodeAt>;
		e.state.doc.descendants((node) => {
			if (node.type.name === 'cellCheckbox') box = node;
			return !box;
		});
		e.commands.setContent(
			{ type: 'doc', content: [{ type: 'paragraph', content: [box!.toJSON()] }] },
			true
		);
		expect(e.state.doc.textContent).toBe('[x]');
		let boxes = 0;
		e.state.doc.descendants((node) => void (node.type.name === 'cellCheckbox' && boxes++));
		expect(boxes).toBe(0);
	});
});

describe('data block form', { timeout: 60_000 }, () => {
	it('disables "+ Row" at the row limit and names it', () => {
		const rows = Array.from({ length: maxRows }, (_, i) => [i]);
		const e = open(dataBlockFence({ type: 'table', columns: ['a'], rows }) + '\n');
		const add = Array.from(e.view.dom.querySelectorAll('.tv-data-add button')).find(
			(b) => b.textContent === '+ Row'
		) as HTMLButtonElement;
		expect(add.disabled).toBe(true);
		expect(add.title).toBe('Limit reached (max 5000)');
		expect(add.parentElement!.textContent).toContain('Limit reached (max 5000)');
	}, 60000);

	it('writes an added point back into the configuration', () => {
		const e = open(dataBlockFence({ type: 'bar', data: [{ label: 'A', value: 1 }] }) + '\n');
		const add = Array.from(e.view.dom.querySelectorAll('.tv-data-add button')).find(
			(b) => b.textContent === '+ Add point'
		) as HTMLButtonElement;
		add.click();
		let config = '';
		e.state.doc.descendants(
			(node) => void (node.type.name === 'dataBlock' && (config = node.attrs.config))
		);
		expect(config).toContain('label: New');
	});
});

describe('images', () => {
	it('a remote image stays a chip and is never resolved', async () => {
		const resolver = vi.fn(async (src: string) => ({
			ok: true as const,
			assetSrc: 'asset://localhost/' + src
		}));
		setImageSourceResolver(resolver);
		const e = headlessEditor('');
		editor = e;
		e.storage.markdownImage.context = { mode: 'local', absolutePath: '/n/a.md' };
		e.commands.setContent(
			markdownToEditorHtml('![a](https://x.org/a.png) ![b](pics/b.png)\n').html
		);
		await new Promise((r) => setTimeout(r, 0));
		expect(resolver).toHaveBeenCalled();
		expect(resolver.mock.calls.every((call) => call[0] === 'pics/b.png')).toBe(true);
		const chips = e.view.dom.querySelectorAll('.markdown-image-chip');
		expect(chips[0]!.textContent).toBe('![a](https://x.org/a.png)');
		expect(e.view.dom.querySelectorAll('img:not(.ProseMirror-separator)').length).toBe(1);
	});
});
