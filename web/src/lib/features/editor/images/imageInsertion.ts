/**
 * Putting a picture into the note: checked, shrunk, saved beside the note by the saver, and only
 * then placed, if the editor still shows the same document. A failed save places nothing; a
 * saved picture that cannot be placed stays in the asset folder, and the user is told.
 */
import type { Editor } from '@tiptap/core';
import type { ImageResolveContext } from '$lib/core/render/imageSources';
import type { EditorToasts } from '../document/localStore';
import { ImageSaveRefusal } from '$lib/core/cloud/images/imageUpload';
import { imageExtension } from '$lib/core/files/scanConfig';
import { pastedImageExtension } from './imageTypes';
import { optimiseImage, type OptimisedImage, type SourceImage } from './optimiser';

export type ImagePayload =
	{ kind: 'bytes'; bytes: Uint8Array; extension: string } | { kind: 'path'; path: string };

/** Saves a picture for the note; answers the source to write, or null when it failed. */
export type ImageSaver = (payload: ImagePayload) => Promise<string | null>;

export type ImageOrigin = 'paste' | 'drop' | 'pick';

/**
 * Where a note that is no file keeps its pictures (a cloud note: on the notes service), and the
 * room its text has left for a paste.
 */
export interface NoteImageStore {
	/** Where the note's pictures are read from. */
	context: ImageResolveContext;
	save: ImageSaver;
	/** The image button: one picture file, or null when none was picked. */
	pickFile(): Promise<File | null>;
	/** The pasted text that fits, null when nothing may be pasted; says so when it cuts or refuses. */
	fitPastedText?(text: string): { text: string; truncated: boolean } | null;
}

export const IMAGE_MESSAGES = {
	pasteUnsupported: 'Could not paste image: unsupported image type',
	insertUnsupported: 'Could not insert image: unsupported image type',
	pasteFailed: 'Could not paste image',
	insertFailed: 'Could not insert image',
	notPlaced: 'Image saved, but it could not be placed in the note'
} as const;

export interface ImageInsertionOptions {
	editor: () => Editor | null;
	/** Changes whenever the shown document or its editability changes. */
	documentGeneration: () => number;
	save: ImageSaver;
	toasts: EditorToasts;
	optimise?: (source: SourceImage) => Promise<OptimisedImage>;
}

/**
 * Places the picture; answers false when it could not be placed. The default places it at the
 * start of the selection.
 */
export type ImagePlacement = (editor: Editor, src: string) => boolean;

export function imageNode(src: string) {
	return { type: 'markdownImage', attrs: { src, alt: '' } };
}

export const atSelection: ImagePlacement = (editor, src) =>
	editor.chain().focus().insertContentAt(editor.state.selection.from, imageNode(src)).run();

export function createImageInsertion({
	editor,
	documentGeneration,
	save,
	toasts,
	optimise = optimiseImage
}: ImageInsertionOptions) {
	const fail = (message: string, error?: unknown) => {
		if (error !== undefined) console.error('[PromptEditor]', message, error);
		toasts.show(message, 'error');
	};

	/** Saves, then places if the editor still shows the document it showed at the start. */
	async function saveAndPlace(
		payload: () => Promise<ImagePayload>,
		failed: string,
		place: ImagePlacement
	): Promise<boolean> {
		const generation = documentGeneration();
		let src: string | null;
		try {
			src = await save(await payload());
		} catch (error) {
			fail(error instanceof ImageSaveRefusal ? error.message : failed, error);
			return false;
		}
		if (src === null) {
			fail(failed);
			return false;
		}
		const current = editor();
		if (!current || current.isDestroyed || documentGeneration() !== generation) return false;
		let placed = false;
		try {
			placed = place(current, src);
		} catch (error) {
			console.error('[PromptEditor]', IMAGE_MESSAGES.notPlaced, error);
		}
		if (!placed) toasts.show(IMAGE_MESSAGES.notPlaced, 'warning');
		return placed;
	}

	/** A pasted or dropped picture, as a file or as bytes of a known type. */
	function insertPicture(
		type: string,
		name: string,
		read: () => Promise<Uint8Array>,
		origin: ImageOrigin,
		place: ImagePlacement
	): Promise<boolean> {
		const extension = pastedImageExtension(type, name);
		if (!extension) {
			fail(origin === 'paste' ? IMAGE_MESSAGES.pasteUnsupported : IMAGE_MESSAGES.insertUnsupported);
			return Promise.resolve(false);
		}
		const failed = origin === 'paste' ? IMAGE_MESSAGES.pasteFailed : IMAGE_MESSAGES.insertFailed;
		return saveAndPlace(
			async () => {
				const bytes = await read();
				const mimeType = type || `image/${extension}`;
				const optimised = await optimise({ bytes, mimeType, extension });
				return { kind: 'bytes', bytes: optimised.bytes, extension: optimised.extension };
			},
			failed,
			place
		);
	}

	/** A pasted or dropped picture file. */
	function insertImageFile(
		file: Blob & { name?: string },
		origin: ImageOrigin,
		place: ImagePlacement = atSelection
	): Promise<boolean> {
		const read = async () => new Uint8Array(await file.arrayBuffer());
		return insertPicture(file.type, file.name ?? '', read, origin, place);
	}

	/** A picture pasted as bytes of a media type (another program's copied image). */
	function insertImageBytes(bytes: Uint8Array, type: string): Promise<boolean> {
		return insertPicture(type, '', async () => bytes, 'paste', atSelection);
	}

	/** A picture picked on disk: the backend copies it as it is. */
	function insertImagePath(path: string): Promise<boolean> {
		if (imageExtension(path.split('/').pop() ?? '') === null) {
			fail(IMAGE_MESSAGES.insertUnsupported);
			return Promise.resolve(false);
		}
		return saveAndPlace(
			async () => ({ kind: 'path', path }),
			IMAGE_MESSAGES.insertFailed,
			atSelection
		);
	}

	return { insertImageFile, insertImageBytes, insertImagePath };
}

export type ImageInsertion = ReturnType<typeof createImageInsertion>;
