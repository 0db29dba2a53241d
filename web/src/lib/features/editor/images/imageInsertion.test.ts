import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorHtmlToMarkdown } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { createImageInsertion, IMAGE_MESSAGES, type ImageSaver } from './imageInsertion';

const file = (name: string, type: string) =>
	Object.assign(new File([new Uint8Array([7])], name, { type }), {
		arrayBuffer: async () => new Uint8Array([7]).buffer
	});

describe('image insertion', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
		vi.restoreAllMocks();
	});

	function setUp(save: ImageSaver) {
		editor = headlessEditor('<p>Body</p>');
		editor.commands.setTextSelection(5);
		let generation = 1;
		const toasts = { show: vi.fn() };
		const images = createImageInsertion({
			editor: () => editor,
			documentGeneration: () => generation,
			save,
			toasts,
			optimise: async (source) => ({ ...source, verdict: 'passthrough' })
		});
		return {
			images,
			toasts,
			bump: () => (generation += 1),
			markdown: () => editorHtmlToMarkdown(editor!.getHTML())
		};
	}

	it.each([
		['a pasted TIFF', file('scan.tiff', 'image/tiff'), 'paste', IMAGE_MESSAGES.pasteUnsupported],
		['a dropped text file', file('a.txt', 'text/plain'), 'drop', IMAGE_MESSAGES.insertUnsupported]
	] as const)('refuses %s without saving', async (_name, input, origin, message) => {
		const save = vi.fn<ImageSaver>();
		const { images, toasts, markdown } = setUp(save);
		expect(await images.insertImageFile(input, origin)).toBe(false);
		expect(toasts.show).toHaveBeenCalledWith(message, 'error');
		expect(save).not.toHaveBeenCalled();
		expect(markdown()).toBe('Body\n');
	});

	it.each([
		[
			'answers no source',
			async (): Promise<string | null> => null,
			'paste',
			IMAGE_MESSAGES.pasteFailed
		],
		[
			'throws',
			async (): Promise<string | null> => Promise.reject(new Error('disk full')),
			'drop',
			IMAGE_MESSAGES.insertFailed
		]
	] as const)('places nothing when the saver %s', async (_name, save, origin, message) => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { images, toasts, markdown } = setUp(save);
		expect(await images.insertImageFile(file('a.png', 'image/png'), origin)).toBe(false);
		expect(toasts.show).toHaveBeenCalledWith(message, 'error');
		expect(markdown()).toBe('Body\n');
	});

	it('does not place a picture into a document that changed while it was saved', async () => {
		let finish: (src: string) => void = () => {};
		const { images, bump, markdown } = setUp(() => new Promise((resolve) => (finish = resolve)));
		const done = images.insertImageFile(file('a.png', 'image/png'), 'paste');
		await vi.waitFor(() => expect(finish).not.toBe(undefined));
		await new Promise((r) => setTimeout(r, 0));
		bump();
		finish('./a.assets/img-1.png');
		expect(await done).toBe(false);
		expect(markdown()).toBe('Body\n');
	});

	it('copies a picked path and refuses a picked file that is no picture', async () => {
		const save = vi.fn<ImageSaver>(async () => './a.assets/img-2.jpg');
		const { images, toasts, markdown } = setUp(save);
		expect(await images.insertImagePath('/home/u/notes.txt')).toBe(false);
		expect(toasts.show).toHaveBeenCalledWith(IMAGE_MESSAGES.insertUnsupported, 'error');
		expect(save).not.toHaveBeenCalled();
		expect(await images.insertImagePath('/home/u/Photo.JPG')).toBe(true);
		expect(save).toHaveBeenCalledWith({ kind: 'path', path: '/home/u/Photo.JPG' });
		expect(markdown()).toBe('Body![](./a.assets/img-2.jpg)\n');
	});
});
