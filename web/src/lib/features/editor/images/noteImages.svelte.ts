/**
 * Pictures in one editor: pasted, dropped or picked, saved beside the note and placed; and
 * drawn again when their files change on disk. The paste and drop handlers take text and
 * markdown files too, so they come on and off the editor together.
 */
import type { Editor } from '@tiptap/core';
import { isDesktopApp, readImage } from '$lib/platform/bridge';
import type { ImageResolveContext } from '$lib/core/render/imageSources';
import { localFilesStore } from '$lib/core/workspace/store';
import type { EditorToasts } from '../document/localStore';
import type { NoteDocument } from '../document/noteDocument.svelte';
import type { NoteView } from '../noteView';
import { attachPasteHandler } from '../toolbar/paste';
import { refreshImageViews } from '../views/inlineViews';
import { attachDropHandler } from './drop';
import {
	createImageInsertion,
	type ImageInsertion,
	type ImagePayload,
	type NoteImageStore
} from './imageInsertion';
import { pickImagePath } from './imagePick';

export interface NoteImagesHost extends Pick<NoteView, 'file'> {
	document: NoteDocument;
	/** Saves a picture beside the note; answers the source to write, or null. */
	saveImage(): ((notePath: string, payload: ImagePayload) => Promise<string | null>) | undefined;
	/** A note that is no file keeps its pictures here. */
	imageStore(): NoteImageStore | undefined;
	toasts: EditorToasts;
}

export class NoteImages {
	/** Files are dragged over the editor. */
	dropTarget = $state(false);
	/** Where the note's pictures are read from. */
	readonly context: ImageResolveContext | null;
	/** Whether pictures can be saved for this note. */
	readonly canSave: boolean;
	readonly #insertion: ImageInsertion;
	readonly #host: NoteImagesHost;

	constructor(host: NoteImagesHost) {
		this.#host = host;
		const doc = host.document;
		this.context = $derived.by((): ImageResolveContext | null => {
			const stored = host.imageStore();
			if (stored) return stored.context;
			const file = host.file();
			return file ? { mode: 'local', absolutePath: file.absolutePath } : null;
		});
		this.canSave = $derived(!!host.imageStore() || (!!host.file() && !!host.saveImage()));
		this.#insertion = createImageInsertion({
			editor: () => doc.editor,
			documentGeneration: () => doc.generation,
			save: (payload) => {
				const stored = host.imageStore();
				if (stored) return stored.save(payload);
				const file = host.file();
				const saveImage = host.saveImage();
				return file && saveImage ? saveImage(file.absolutePath, payload) : Promise.resolve(null);
			},
			toasts: host.toasts
		});

		// A picture rewritten on disk gets a new versioned address, so the editor shows the new
		// bytes, as the reading view does.
		$effect(() => {
			const shown = doc.shown;
			if (!shown || this.context?.mode !== 'local') return;
			return localFilesStore.onAssetChange(() => {
				if (!shown.isDestroyed) refreshImageViews(shown.storage.markdownImage);
			});
		});
	}

	/** The image button: one picture through the open dialog, placed at the caret. */
	async insertPicked(): Promise<void> {
		const stored = this.#host.imageStore();
		if (stored) {
			const file = await stored.pickFile();
			if (file) await this.#insertion.insertImageFile(file, 'pick');
			return;
		}
		const path = await pickImagePath();
		if (path) await this.#insertion.insertImagePath(path);
	}

	/** Puts the paste and drop handlers on a new editor; answers the function that takes them off. */
	attach(editor: Editor): () => void {
		const { document: doc, toasts } = this.#host;
		const images = this.#insertion;
		const canSave = () => this.canSave;
		const detachPaste = attachPasteHandler({
			editor,
			canSaveImages: canSave,
			images,
			context: () => doc.context,
			setContext: (next) => (doc.context = next),
			flushBuffer: () => doc.controller.flushEditorBuffer(true),
			toasts,
			readClipboardImage: isDesktopApp() ? readImage : undefined,
			fitPastedText: (text) => {
				const fit = this.#host.imageStore()?.fitPastedText;
				return fit ? fit(text) : { text, truncated: false };
			}
		});
		const detachDrop = attachDropHandler({
			editor,
			canSaveImages: canSave,
			images,
			importMarkdown: (text) => doc.controller.importMarkdownContent(text),
			onDragState: (over) => (this.dropTarget = over)
		});
		return () => {
			detachPaste();
			detachDrop();
		};
	}
}
