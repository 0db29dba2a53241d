import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import {
	markdownToEditorHtml,
	emptyEditorContext,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import {
	createEditorContentController,
	messages,
	type ConversionRefusal
} from './editorContentController';
import { fakeStore, type FakeStore } from './fakeStore';
import { headlessEditor } from './testing';

/** The page around the controller: its state, its editor and its store subscription. */
function page(options: { reading?: boolean } = {}) {
	const store = fakeStore();
	const toasts: { message: string; tag?: string }[] = [];
	const state = {
		content: '',
		html: '',
		context: emptyEditorContext() as EditorContext,
		reading: options.reading ?? false,
		refusal: null as ConversionRefusal | null,
		editor: null as Editor | null,
		transactions: 0
	};
	const scroller = { scrollTop: 0, scrollHeight: 10000, clientHeight: 500 } as HTMLElement;
	const controller = createEditorContentController({
		editor: () => state.editor,
		content: () => state.content,
		setContent: (text) => void (state.content = text),
		setHtmlContent: (html) => void (state.html = html),
		editorContext: () => state.context,
		setEditorContext: (context) => void (state.context = context),
		parseEditorDocument: (text) => markdownToEditorHtml(text),
		adoptEditorDocument: (parsed) => {
			state.context = parsed.context;
			return parsed.html;
		},
		autosavePaused: () => false,
		isViewingVersion: () => false,
		isReadingMode: () => state.reading,
		onConversionRefusalChange: (refusal) => void (state.refusal = refusal),
		scrollContainer: () => scroller,
		store,
		toasts: { show: (message, _kind, o) => void toasts.push({ message, tag: o?.tag }) }
	});
	store.onContent = (text) => controller.syncLocalStoreContent(text);
	const mountEditor = () => {
		const editor = headlessEditor(state.html);
		editor.on('update', ({ transaction }) =>
			controller.handleEditorUpdate({ editor, transaction })
		);
		editor.on('transaction', () => void state.transactions++);
		state.editor = editor;
		controller.captureFirstMountSettleSpelling();
		return editor;
	};
	return { store, toasts, state, controller, scroller, mountEditor };
}

let editors: Editor[] = [];
afterEach(() => {
	for (const e of editors) e.destroy();
	editors = [];
});

function openNote(text: string, reading = false) {
	const p = page({ reading });
	p.store.open('file-1', text);
	if (!reading) editors.push(p.mountEditor());
	return p;
}

function typeAtEnd(editor: Editor, text: string): void {
	editor.view.dispatch(editor.state.tr.insertText(text, editor.state.doc.content.size - 1));
}

const flushMicrotasks = () => new Promise((r) => setTimeout(r, 0));

describe('opening and absorbing', { timeout: 60_000 }, () => {
	const spelledDifferently = 'Setext title\n============\n\n+ plus\n+ bullets\n\n__bold__ text.\n';

	it('writes nothing for a note the editor spells differently until the user types', async () => {
		const p = openNote(spelledDifferently, true);
		const editor = p.mountEditor();
		editors.push(editor);
		p.state.reading = false;
		// A change that is not the user's own (no history) is the editor's spelling, absorbed.
		editor.view.dispatch(editor.state.tr.setMeta('addToHistory', false).insertText(''));
		editor.view.dispatch(
			editor.state.tr
				.setMeta('addToHistory', false)
				.setNodeMarkup(0, undefined, editor.state.doc.firstChild!.attrs)
		);
		await flushMicrotasks();
		expect(p.store.updates).toEqual([]);
		expect(p.store.hasUnsavedChanges).toBe(false);
		await p.store.autosave();
		expect(p.store.writes).toEqual([]);

		typeAtEnd(editor, '!');
		expect(p.store.hasUnsavedChanges).toBe(true);
		await p.store.autosave();
		// Only the typed letter is new: every block keeps the author's spelling, the typed-in one
		// too.
		expect(p.store.writes).toEqual([
			'Setext title\n============\n\n+ plus\n+ bullets\n\n__bold__ text.!\n'
		]);
	});

	it('does not import the echo of its own save', async () => {
		const p = openNote('One.\n\nTwo.\n');
		const editor = p.state.editor!;
		typeAtEnd(editor, ' more');
		const before = editor.state.doc;
		await p.store.autosave();
		expect(p.store.disk).toBe('One.\n\nTwo. more\n');
		p.controller.syncLocalStoreContent(p.store.disk);
		expect(editor.state.doc).toBe(before);
	});
});

describe('outside changes', () => {
	it('apply as one diffed transaction that keeps undo, selection and scroll', () => {
		const p = openNote('First paragraph.\n\nSecond paragraph.\n\nThird paragraph.\n');
		const editor = p.state.editor!;
		editor.view.dispatch(
			editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 3, 7))
		);
		p.scroller.scrollTop = 1200;
		const transactions = p.state.transactions;
		p.store.open(
			'file-1',
			'First paragraph.\n\nSecond paragraph, changed outside.\n\nThird paragraph.\n'
		);
		expect(p.state.transactions - transactions).toBe(1);
		expect(editor.state.doc.textContent).toContain('changed outside');
		expect([editor.state.selection.from, editor.state.selection.to]).toEqual([3, 7]);
		expect(p.scroller.scrollTop).toBe(1200);
		expect(p.store.updates).toEqual([]);
		editor.commands.undo();
		expect(editor.state.doc.textContent).not.toContain('changed outside');
	});
});

describe('refusals keep the text', { timeout: 60_000 }, () => {
	function refuseLive(p: ReturnType<typeof page>) {
		const editor = p.state.editor!;
		// A preserved block whose source the context does not hold cannot be written back.
		editor.commands.insertContentAt(editor.state.doc.content.size, {
			type: 'durableBlock',
			attrs: { tokenIds: '99' }
		});
		typeAtEnd(editor, 'typed');
		return editor;
	}

	it('a live document that cannot be converted is not saved, and leaving is refused', async () => {
		const p = openNote('Text.\n');
		const editor = refuseLive(p);
		expect(p.controller.flushEditorBuffer(true)).toBe(false);
		expect(p.state.refusal).toEqual({
			surface: 'live-buffer',
			blocksVisibleDocumentEditing: false
		});
		expect(p.toasts.at(-1)).toEqual({ message: messages.liveRefused, tag: 'serializer-refusal' });
		await p.store.autosave();
		expect(p.store.writes).toEqual([]);
		expect(editor.state.doc.textContent).toContain('typed');

		p.store.open('file-1', 'Changed outside.\n');
		expect(p.toasts.at(-1)!.message).toBe(messages.changedWhileRefused);
		expect(editor.state.doc.textContent).toContain('typed');
	});

	it('a note the loader cannot render opens read-only and is never saved', async () => {
		const p = page();
		p.store.open('file-1', '*'.repeat(5000) + 'a' + '*'.repeat(5000) + '\n');
		expect(p.state.refusal?.blocksVisibleDocumentEditing).toBe(true);
		expect(p.toasts.at(-1)).toEqual({ message: messages.cannotOpen, tag: 'serializer-refusal' });
		await p.store.autosave();
		expect(p.store.writes).toEqual([]);
		expect(p.store.updates).toEqual([]);
	}, 60000);
});

describe('reading-view task toggles', () => {
	it('change exactly one byte of a CRLF file', async () => {
		const text = '# Tasks\r\n\r\n- [X] done\r\n- [ ] open\r\n';
		const p = openNote(text, true);
		const offset = text.replace(/\r\n/g, '\n').indexOf('[X]') + 1;
		await p.controller.applyLocalTaskToggle(offset, text, 'task');
		expect(p.store.writes).toEqual(['# Tasks\r\n\r\n- [ ] done\r\n- [ ] open\r\n']);
	});

	it('two quick toggles of one file both land', async () => {
		const text = '- [ ] a\n- [ ] b\n';
		const p = openNote(text, true);
		const first = p.controller.applyLocalTaskToggle(3, text, 'task');
		const second = p.controller.applyLocalTaskToggle(11, text, 'task');
		await Promise.all([first, second]);
		expect(p.store.disk).toBe('- [x] a\n- [x] b\n');
		expect(p.toasts).toEqual([]);
	});

	it.each([
		[
			'the text changed',
			(s: FakeStore): void => void (s.currentContent = 'other\n'),
			messages.taskFileChanged
		],
		[
			'other changes are unsaved',
			(s: FakeStore): void => void (s.hasUnsavedChanges = true),
			messages.taskOtherChanges
		]
	])('refuse when %s', async (_name, arrange, message) => {
		const text = '- [ ] a\n';
		const p = openNote(text, true);
		arrange(p.store);
		await p.controller.applyLocalTaskToggle(3, text, 'task');
		expect(p.toasts.at(-1)!.message).toBe(message);
		expect(p.store.writes).toEqual([]);
	});

	it('refuse an offset that holds no checkbox', async () => {
		const text = '- [ ] a\n';
		const p = openNote(text, true);
		await p.controller.applyLocalTaskToggle(6, text, 'task');
		expect(p.toasts.at(-1)!.message).toBe(messages.taskFileChanged);
	});
});

describe('a read-only note', () => {
	it('keeps the typed text when its save fails', async () => {
		const p = openNote('Text.\n');
		p.store.failSaves = true;
		typeAtEnd(p.state.editor!, ' typed');
		await expect(p.store.autosave()).rejects.toThrow('Failed to save file');
		expect(p.store.disk).toBe('Text.\n');
		expect(p.store.currentContent).toBe('Text. typed\n');
		expect(p.state.editor!.state.doc.textContent).toBe('Text. typed');
	});
});

/** jsdom has no ClipboardEvent; the editor only reads the event's type here. */
const pasteEvent = () => new Event('paste') as ClipboardEvent;

describe('pasted preserved blocks', () => {
	it('take fresh ids in the note they are pasted into, keeping their sources', async () => {
		const a = openNote('Note A.\n\n<!-- secret of A -->\n');
		const b = openNote('Note B.\n\n<!-- kept by B -->\n\nEnd.\n');
		const editorA = a.state.editor!;
		editorA.storage.durableBlock.getBlockSource = (id: number) =>
			a.state.context.durableBlocks.get(id);
		const editorB = b.state.editor!;
		editorB.storage.durableBlock.registerPastedSources = (sources: string[]) =>
			b.controller.registerPastedBlocks(sources);
		const { dom } = editorA.view.serializeForClipboard(
			editorA.state.doc.slice(0, editorA.state.doc.content.size)
		);
		editorB.commands.focus('end');
		editorB.view.pasteHTML(dom.innerHTML, pasteEvent());
		b.controller.flushEditorBuffer();
		await b.store.autosave();
		expect(b.store.disk).toContain('<!-- kept by B -->');
		expect(b.store.disk).toContain('<!-- secret of A -->');
		expect(b.store.disk.indexOf('<!-- kept by B -->')).toBeLessThan(
			b.store.disk.indexOf('<!-- secret of A -->')
		);
	});

	it('are left out when they arrive without their sources', () => {
		const b = openNote('Note B.\n\n<!-- kept by B -->\n\nEnd.\n');
		const editorB = b.state.editor!;
		editorB.commands.focus('end');
		editorB.view.pasteHTML(
			'<div data-durable-block="" data-token-ids="0">chip</div><p>text</p>',
			pasteEvent()
		);
		let chips = 0;
		editorB.state.doc.descendants((node) => void (node.type.name === 'durableBlock' && chips++));
		expect(chips).toBe(1);
		expect(editorB.state.doc.textContent).toContain('text');
	});
});
