import type { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	editorHtmlToMarkdown,
	markdownToEditorHtml,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { createImageInsertion, type ImageSaver } from '../images/imageInsertion';
import {
	attachPasteHandler,
	decidePaste,
	pasteContext,
	PASTE_MESSAGES,
	type PasteFacts
} from './paste';

const facts = (over: Partial<PasteFacts>): PasteFacts => ({
	imageFile: null,
	html: '',
	text: '',
	inCode: false,
	blockLevel: true,
	flushBuffer: () => true,
	...over
});
// The test DOM's files cannot read themselves; the web view's can.
const picture = Object.assign(
	new File([new Uint8Array([1, 2, 3])], 'shot.png', { type: 'image/png' }),
	{
		arrayBuffer: async () => new Uint8Array([1, 2, 3]).buffer
	}
);
const commentSlice = '<p data-pm-slice="1 1 []"><!-- note to self --></p>';

describe('the paste decision', () => {
	it.each([
		['a picture first, even with text', { imageFile: picture, text: '# Title' }, 'image'],
		[
			'a copied comment outside code',
			{ html: commentSlice, text: '<!-- note to self -->' },
			'comment'
		],
		[
			'a copied comment inside code is text',
			{ html: commentSlice, text: 'plain', inCode: true },
			'default'
		],
		['no text: the editor pastes', { html: '<b>x</b>' }, 'default'],
		['markdown outside code', { text: '- [ ] task' }, 'markdown'],
		['markdown in code is kept as text', { text: '- [ ] task', inCode: true }, 'code-text'],
		['prose', { text: 'just words' }, 'default'],
		['an unwritable buffer swallows', { text: '# Title', flushBuffer: () => false }, 'swallow'],
		[
			'an unwritable buffer swallows prose too',
			{ text: 'words', flushBuffer: () => false },
			'swallow'
		],
		// Inline HTML elements count as markdown only at block level without clipboard HTML.
		['HTML tags at block level', { text: 'a <b>b</b>' }, 'markdown'],
		['HTML tags inside a line', { text: 'a <b>b</b>', blockLevel: false }, 'default'],
		[
			'nothing the web view can read: the clipboard’s picture',
			{ canReadClipboardImage: true },
			'clipboard-image'
		],
		[
			'text wins over the clipboard’s picture',
			{ canReadClipboardImage: true, text: 'words' },
			'default'
		],
		['no clipboard to read: the editor pastes', {}, 'default']
	] as const)('%s', (_name, over, kind) => {
		expect(decidePaste(facts(over)).kind).toBe(kind);
	});
});

describe('the paste decision in a note with a size limit', () => {
	const room = (left: number) => (text: string) =>
		left <= 0 ? null : { text: text.slice(0, left), truncated: text.length > left };

	it.each([
		['no room refuses the paste', { text: 'words', fitText: room(0) }, { kind: 'swallow' }],
		[
			'prose that fits is the editor’s own paste',
			{ text: 'words', fitText: room(10) },
			{
				kind: 'default'
			}
		],
		// The editor's own paste would put in the whole clipboard: cut text goes in here.
		[
			'cut prose is put in as the cut text',
			{ text: 'just words', fitText: room(4) },
			{ kind: 'markdown', text: 'just', blockLevel: true }
		],
		[
			'cut text in code stays text',
			{ text: '- [ ] task', inCode: true, fitText: room(3) },
			{ kind: 'code-text', text: '- [' }
		],
		['a picture is no text to fit', { imageFile: picture, fitText: room(0) }, { kind: 'image' }]
	] as const)('%s', (_name, over, expected) => {
		expect(decidePaste(facts(over))).toMatchObject(expected);
	});
});

describe('pasting into the editor', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});

	function setUp(
		markdown: string,
		flushBuffer = () => true,
		readClipboardImage?: () => Promise<Uint8Array | null>
	) {
		const parsed = markdownToEditorHtml(markdown);
		let context: EditorContext = parsed.context;
		editor = headlessEditor(parsed.html);
		const toasts = { show: vi.fn() };
		const save = vi.fn<ImageSaver>(async () => './a.assets/img-1.png');
		const images = createImageInsertion({
			editor: () => editor,
			documentGeneration: () => 1,
			save,
			toasts,
			optimise: async (source) => ({ ...source, verdict: 'passthrough' })
		});
		const detach = attachPasteHandler({
			editor,
			canSaveImages: () => true,
			images,
			context: () => context,
			setContext: (next) => (context = next),
			flushBuffer,
			toasts,
			readClipboardImage
		});
		const markdownOf = () => editorHtmlToMarkdown(editor!.getHTML(), context);
		return { toasts, save, detach, markdownOf };
	}

	function caretAt(text: string, offset = text.length) {
		let at = -1;
		editor!.state.doc.descendants((node, pos) => {
			if (at < 0 && node.isText && node.text!.includes(text))
				at = pos + node.text!.indexOf(text) + offset;
		});
		editor!.view.dispatch(
			editor!.state.tr.setSelection(TextSelection.create(editor!.state.doc, at))
		);
	}

	function paste(data: Record<string, string>, files: File[] = []) {
		const event = Object.assign(new Event('paste', { bubbles: true, cancelable: true }), {
			clipboardData: {
				getData: (type: string) => data[type] ?? '',
				items: files.map((file) => ({ kind: 'file', type: file.type, getAsFile: () => file }))
			}
		});
		editor!.view.dom.dispatchEvent(event);
		return event.defaultPrevented;
	}

	it('renders pasted markdown, and keeps it as text inside a code block', () => {
		const { markdownOf } = setUp('Before\n\n```\ncode\n```\n');
		caretAt('code');
		expect(paste({ 'text/plain': '- [ ] task' })).toBe(true);
		expect(markdownOf()).toBe('Before\n\n```\ncode- [ ] task\n```\n');
		caretAt('Before');
		expect(paste({ 'text/plain': '- [ ] task' })).toBe(true);
		expect(markdownOf()).toBe('Before\n\n- [ ] task\n\n```\ncode- [ ] task\n```\n');
	});

	it('tells block-level pastes from pastes inside a line', () => {
		setUp('One two\n\n- item\n');
		caretAt('One', 0);
		expect(pasteContext(editor!)).toEqual({ inCode: false, blockLevel: false });
		editor!.commands.setTextSelection({ from: 1, to: 8 });
		expect(pasteContext(editor!).blockLevel).toBe(true);
		editor!.commands.setTextSelection({ from: 1, to: 5 });
		expect(pasteContext(editor!).blockLevel).toBe(false);
	});

	it('swallows a paste while the pending text cannot be written, and does nothing read-only', () => {
		const { markdownOf } = setUp('Body\n', () => false);
		caretAt('Body');
		expect(paste({ 'text/plain': '# Title' })).toBe(true);
		expect(markdownOf()).toBe('Body\n');
		editor!.setEditable(false);
		expect(paste({ 'text/plain': '# Title' })).toBe(false);
	});

	it('says why when the converted markdown cannot go in, and keeps the note', () => {
		const { markdownOf, toasts } = setUp('Body\n');
		caretAt('Body');
		const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(editor!, 'chain').mockImplementation(() => {
			throw new Error('Invalid content for node paragraph');
		});
		expect(paste({ 'text/plain': '# Title' })).toBe(true);
		expect(toasts.show).toHaveBeenCalledWith(PASTE_MESSAGES.malformed, 'error', { duration: 5000 });
		expect(spy).toHaveBeenCalled();
		expect(markdownOf()).toBe('Body\n');
	});

	it('saves a pasted picture and places it at the caret', async () => {
		const { save, markdownOf } = setUp('Body\n');
		caretAt('Body');
		expect(paste({ 'text/plain': 'ignored' }, [picture])).toBe(true);
		await vi.waitFor(() => expect(markdownOf()).toBe('Body![](./a.assets/img-1.png)\n'));
		expect(save).toHaveBeenCalledWith({
			kind: 'bytes',
			bytes: new Uint8Array([1, 2, 3]),
			extension: 'png'
		});
	});

	it.each([
		[
			'is saved and placed like a pasted one',
			new Uint8Array([9, 8, 7]),
			'Body![](./a.assets/img-1.png)\n',
			1
		],
		['leaves the note alone when there is none', null, 'Body\n', 0]
	] as const)(
		'a picture another program copied, which reaches the page as an empty paste, %s',
		async (_case, clipboard, expected, saves) => {
			const read = vi.fn(async () => (clipboard ? new Uint8Array(clipboard) : null));
			const { save, markdownOf } = setUp('Body\n', () => true, read);
			caretAt('Body');
			expect(paste({})).toBe(true);
			await vi.waitFor(() => expect(read).toHaveBeenCalled());
			await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(saves));
			expect(markdownOf()).toBe(expected);
			if (clipboard)
				expect(save).toHaveBeenCalledWith({ kind: 'bytes', bytes: clipboard, extension: 'png' });
		}
	);
});
