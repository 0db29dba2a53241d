import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorHtmlToMarkdown } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { attachDropHandler, placeAtDropPoint } from './drop';
import { trackPosition } from './dropTracker';
import type { ImageInsertion } from './imageInsertion';

describe('dropping on the editor', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});
	const markdown = () => editorHtmlToMarkdown(editor!.getHTML());

	it('places a picture at the drop point even after text was typed above it', () => {
		editor = headlessEditor('<p>Top</p><p>Drop here</p>');
		const dropPoint = 10; // after "Drop" in the second paragraph
		const tracker = trackPosition(editor, dropPoint);
		editor.commands.insertContentAt(1, 'Typed meanwhile. ');
		editor.commands.setTextSelection(2);
		expect(placeAtDropPoint(tracker.position)(editor, 'a.assets/img-1.png')).toBe(true);
		tracker.remove();
		expect(markdown()).toBe('Typed meanwhile. Top\n\nDrop![](a.assets/img-1.png) here\n');
	});

	it('falls back to the caret when the drop point was deleted meanwhile', () => {
		editor = headlessEditor('<p>Keep</p><p>Gone soon</p>');
		const tracker = trackPosition(editor, 12);
		editor.commands.deleteRange({ from: 6, to: 17 });
		expect(tracker.position()).toBeNull();
		editor.commands.setTextSelection(3);
		expect(placeAtDropPoint(tracker.position)(editor, 'p.png')).toBe(true);
		tracker.remove();
		expect(markdown()).toBe('Ke![](p.png)ep\n');
	});

	function drop(files: File[]) {
		const event = Object.assign(new Event('drop', { bubbles: true, cancelable: true }), {
			dataTransfer: { types: ['Files'], files },
			clientX: 0,
			clientY: 0
		});
		editor!.view.dom.dispatchEvent(event);
		return event.defaultPrevented;
	}

	function attach(canSaveImages: boolean) {
		const importMarkdown = vi.fn((text: string) => editor!.commands.setContent(`<p>${text}</p>`));
		const images = { insertImageFile: vi.fn(), insertImagePath: vi.fn() };
		attachDropHandler({
			editor: editor!,
			canSaveImages: () => canSaveImages,
			images: images as unknown as ImageInsertion,
			importMarkdown,
			readText: async (file) => (file.name === 'notes.md' ? 'Imported text' : '')
		});
		return { importMarkdown, images };
	}

	const mdFile = new File(['x'], 'notes.md', { type: 'text/markdown' });

	it('imports a markdown file dropped on an empty editor, and not on a written one', async () => {
		editor = headlessEditor('');
		const { importMarkdown, images } = attach(true);
		expect(drop([mdFile])).toBe(true);
		await vi.waitFor(() => expect(importMarkdown).toHaveBeenCalledWith('Imported text'));
		expect(images.insertImageFile).not.toHaveBeenCalled();
		// Now the editor holds text: a second drop changes nothing.
		drop([mdFile]);
		await new Promise((r) => setTimeout(r, 10));
		expect(importMarkdown).toHaveBeenCalledTimes(1);
		expect(markdown()).toBe('Imported text\n');
	});

	it('takes no picture where none can be saved, nor in a read-only editor', () => {
		editor = headlessEditor('<p>Body</p>');
		const picture = new File(['x'], 'a.png', { type: 'image/png' });
		const { images } = attach(false);
		drop([picture]);
		editor.setEditable(false);
		drop([picture]);
		expect(images.insertImageFile).not.toHaveBeenCalled();
		expect(markdown()).toBe('Body\n');
	});
});
