import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorHtmlToMarkdown } from '$lib/core/markdown/roundtrip';
import { PASTE_REFUSED, PASTE_TRUNCATED } from '$lib/core/cloud/images/pasteRoom';
import { headlessEditor } from '$lib/features/editor/document/testing';
import { cloudPasteText, createCloudImageInsertion, pickCloudImageFile } from './cloudImages';

const file = (name: string, type: string) =>
	Object.assign(new File([new Uint8Array([7])], name, { type }), {
		arrayBuffer: async () => new Uint8Array([7]).buffer
	});

describe('cloud image insertion', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});

	function setUp(answer: () => Promise<Response>) {
		editor = headlessEditor('<p>Body</p>');
		editor.commands.setTextSelection(5);
		const fetch = vi.fn(answer);
		const toasts = { show: vi.fn() };
		const images = createCloudImageInsertion({
			editor: () => editor,
			documentGeneration: () => 1,
			toasts,
			note: () => ({ id: 'n1', title: 'My: note' }),
			upload: {
				baseUrl: () => 'http://svc',
				accessToken: () => 'tok',
				fetch: fetch as unknown as typeof globalThis.fetch,
				newId: () => 'u1'
			},
			optimise: async (source) => ({ ...source, verdict: 'passthrough' })
		});
		return { images, toasts, fetch, markdown: () => editorHtmlToMarkdown(editor!.getHTML()) };
	}

	it('uploads a pasted picture and writes the path beside the note', async () => {
		const { images, markdown, fetch } = setUp(
			async () => new Response(JSON.stringify({ file_name: 'img-u1.png' }), { status: 201 })
		);
		expect(await images.insertImageFile(file('a.png', 'image/png'), 'paste')).toBe(true);
		expect(fetch).toHaveBeenCalledOnce();
		// The serializer escapes the space; the resolver decodes it again.
		expect(markdown()).toBe('Body![](./My-%20note.assets/img-u1.png)\n');
	});

	it.each([
		['a TIFF', file('scan.tiff', 'image/tiff'), 'Could not paste image: unsupported image type', 0],
		['a refused upload', file('a.png', 'image/png'), 'Only images can be uploaded', 1]
	])('%s is refused with its message and nothing is placed', async (_, input, message, calls) => {
		const { images, toasts, markdown, fetch } = setUp(
			async () =>
				new Response(JSON.stringify({ message: 'Only images can be uploaded' }), { status: 415 })
		);
		expect(await images.insertImageFile(input, 'paste')).toBe(false);
		expect(toasts.show).toHaveBeenCalledWith(message, 'error');
		expect(fetch).toHaveBeenCalledTimes(calls);
		expect(markdown()).toBe('Body\n');
	});
});

describe('cloud paste', () => {
	it.each([
		[0, 'abc', 'abc', []],
		[737_279, 'abc', 'a', [PASTE_TRUNCATED]],
		[737_280, 'abc', null, [PASTE_REFUSED]]
	])('at %i characters', async (length, text, pasted, warnings) => {
		const warn = vi.fn();
		expect(cloudPasteText(text, length, warn)?.text ?? null).toBe(pasted);
		await Promise.resolve();
		expect(warn.mock.calls.map(([m]) => m)).toEqual(warnings);
	});
});

describe('picking a picture', () => {
	it('gives up after five minutes without an answer and leaves no input behind', async () => {
		vi.useFakeTimers();
		const click = vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(() => {});
		const picked = pickCloudImageFile(document);
		const input = document.querySelector('input[type=file]') as HTMLInputElement;
		expect(input.accept).toBe('image/png,image/jpeg,image/webp,image/gif');
		vi.advanceTimersByTime(300_000);
		expect(await picked).toBeNull();
		expect(document.querySelector('input[type=file]')).toBeNull();
		click.mockRestore();
		vi.useRealTimers();
	});
});
