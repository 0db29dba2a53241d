/**
 * Files dropped on the editor: a picture is saved beside the note and placed where it was
 * dropped (followed through edits made while it is saved); a markdown file dropped on an empty
 * editor becomes the note's text. Anything else is left alone.
 */
import type { Editor } from '@tiptap/core';
import { Selection } from '@tiptap/pm/state';
import { trackPosition } from './dropTracker';
import { imageNode, type ImageInsertion, type ImagePlacement } from './imageInsertion';
import { isImageFile, isMarkdownFile } from './imageTypes';

export interface DropHandlerOptions {
	editor: Editor;
	canSaveImages: () => boolean;
	inputsLocked?: () => boolean;
	images: ImageInsertion;
	/** Replaces the note's text by a dropped markdown file's. */
	importMarkdown: (text: string) => void;
	/** Shows or clears the drop state. */
	onDragState?: (over: boolean) => void;
	readText?: (file: File) => Promise<string>;
}

/** Whether a picture may stand at a position. */
function holdsImage(editor: Editor, pos: number): boolean {
	const type = editor.schema.nodes.markdownImage;
	if (!type || pos < 0 || pos > editor.state.doc.content.size) return false;
	const $pos = editor.state.doc.resolve(pos);
	return $pos.parent.inlineContent && $pos.parent.canReplaceWith($pos.index(), $pos.index(), type);
}

function insertAt(editor: Editor, pos: number, src: string): boolean {
	return editor.chain().focus().insertContentAt(pos, imageNode(src)).run();
}

/**
 * At the tracked drop point when a picture may stand there, else at the caret or the nearest
 * place a caret may stand; a failed insertion at the drop point falls back to the caret.
 */
export function placeAtDropPoint(position: () => number | null): ImagePlacement {
	return (editor, src) => {
		const dropped = position();
		if (dropped !== null && holdsImage(editor, dropped)) {
			const before = editor.state.doc;
			try {
				if (insertAt(editor, dropped, src)) return true;
			} catch (error) {
				if (!editor.state.doc.eq(before)) throw error;
			}
		}
		let caret = editor.state.selection.from;
		if (!holdsImage(editor, caret)) {
			const near = Selection.near(editor.state.doc.resolve(caret));
			caret = near.from;
			if (!holdsImage(editor, caret)) return false;
		}
		return insertAt(editor, caret, src);
	};
}

const hasFiles = (event: DragEvent) =>
	Array.from(event.dataTransfer?.types ?? []).includes('Files');

export function attachDropHandler(options: DropHandlerOptions): () => void {
	const { editor, images } = options;
	const dom = editor.view.dom;
	const readText = options.readText ?? ((file: File) => file.text());
	const canSave = () => editor.isEditable && !editor.isDestroyed && options.canSaveImages();
	const locked = () => options.inputsLocked?.() ?? false;

	const onDragOver = (event: DragEvent) => {
		if (!hasFiles(event)) return;
		event.preventDefault();
		const welcome = !locked() && (canSave() || (editor.isEditable && editor.isEmpty));
		if (event.dataTransfer) event.dataTransfer.dropEffect = welcome ? 'copy' : 'none';
		options.onDragState?.(true);
	};
	const onDragLeave = (event: DragEvent) => {
		if (!dom.contains(event.relatedTarget as Node | null)) options.onDragState?.(false);
	};
	const onDrop = (event: DragEvent) => {
		if (!hasFiles(event)) return;
		options.onDragState?.(false);
		event.preventDefault();
		event.stopPropagation();
		if (locked() || !editor.isEditable) return;
		const files = Array.from(event.dataTransfer?.files ?? []);
		const markdown = files.find(isMarkdownFile);
		if (!markdown && canSave()) {
			const picture = files.find(isImageFile);
			if (!picture) return;
			const at = editor.view.posAtCoords({ left: event.clientX, top: event.clientY });
			const tracker = trackPosition(editor, at?.pos ?? editor.state.selection.from);
			void images
				.insertImageFile(picture, 'drop', placeAtDropPoint(tracker.position))
				.finally(() => tracker.remove());
			return;
		}
		if (markdown && editor.isEmpty)
			void readText(markdown).then(
				(text) => {
					if (editor.isDestroyed || !editor.isEmpty) return;
					options.importMarkdown(text);
					editor.commands.focus('end');
				},
				(error) => console.error('[Drop] Could not read the dropped file:', error)
			);
	};

	dom.addEventListener('dragover', onDragOver, true);
	dom.addEventListener('dragleave', onDragLeave, true);
	dom.addEventListener('drop', onDrop, true);
	return () => {
		dom.removeEventListener('dragover', onDragOver, true);
		dom.removeEventListener('dragleave', onDragLeave, true);
		dom.removeEventListener('drop', onDrop, true);
	};
}
