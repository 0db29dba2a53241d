/**
 * The editor's paste, ahead of the editor's own: pictures are saved beside the note, a copied
 * comment becomes a comment chip, and text that reads as markdown is rendered as the note would
 * render it (or kept as it is inside code). Everything else is the editor's own paste.
 */
import type { Editor } from '@tiptap/core';
import type { ResolvedPos } from '@tiptap/pm/model';
import {
	commentOnlySliceHtml,
	looksLikeMarkdown,
	pasteMarkdownToHtml,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import type { EditorToasts } from '../document/localStore';
import { IMAGE_MESSAGES, type ImageInsertion } from '../images/imageInsertion';

export const PASTE_MESSAGES = {
	malformed:
		'Could not paste: the markdown appears to be malformed (e.g., broken table or nested code fences).',
	failed: 'Could not paste content. Please check the formatting.'
} as const;

export type PasteDecision =
	| { kind: 'image'; file: File }
	/** Nothing the web view can read: the picture another program copied, read natively. */
	| { kind: 'clipboard-image' }
	| { kind: 'comment'; html: string }
	| { kind: 'markdown'; text: string; blockLevel: boolean }
	| { kind: 'code-text'; text: string }
	/** Consumed and dropped: the editor's pending text could not be written first. */
	| { kind: 'swallow' }
	/** The editor's own paste. */
	| { kind: 'default' };

export interface PasteFacts {
	/** The first clipboard file with an image type, when pictures can be saved here. */
	imageFile: File | null;
	/** Pictures can be saved here and the desktop's clipboard can be read for one. */
	canReadClipboardImage?: boolean;
	html: string;
	text: string;
	inCode: boolean;
	blockLevel: boolean;
	/** Writes the editor's pending text; false when it cannot be. */
	flushBuffer: () => boolean;
	/** The part of the text the note has room for; null when there is none. */
	fitText?: (text: string) => { text: string; truncated: boolean } | null;
}

export function decidePaste(facts: PasteFacts): PasteDecision {
	if (facts.imageFile) return { kind: 'image', file: facts.imageFile };
	// A picture copied in another program reaches the web view as a paste with no data at all,
	// and its own paste would put in an address that lives only as long as the page.
	if (facts.canReadClipboardImage && !facts.html && !facts.text) return { kind: 'clipboard-image' };
	if (!facts.inCode && facts.html) {
		const chip = commentOnlySliceHtml(facts.html);
		if (chip !== null) return { kind: 'comment', html: chip };
	}
	if (!facts.text) return { kind: 'default' };
	if (!facts.flushBuffer()) return { kind: 'swallow' };
	const fit = facts.fitText ? facts.fitText(facts.text) : { text: facts.text, truncated: false };
	if (fit === null) return { kind: 'swallow' };
	// Cut text is put in by this handler: the editor's own paste would take the whole clipboard.
	if (!fit.truncated && !looksLikeMarkdown(fit.text, facts.html, facts.blockLevel))
		return { kind: 'default' };
	return facts.inCode
		? { kind: 'code-text', text: fit.text }
		: { kind: 'markdown', text: fit.text, blockLevel: facts.blockLevel };
}

function inCodeAt($pos: ResolvedPos): boolean {
	return !!$pos.parent.type.spec.code || $pos.marks().some((m) => m.type.name === 'code');
}

/** Whether every ancestor below the top level is entered at its first (or last) child. */
function atTopLevelEdge($pos: ResolvedPos, end: boolean): boolean {
	if ($pos.depth < 1 || $pos.parentOffset !== (end ? $pos.parent.content.size : 0)) return false;
	for (let depth = 1; depth < $pos.depth; depth++) {
		const index = $pos.index(depth);
		if (index !== (end ? $pos.node(depth).childCount - 1 : 0)) return false;
	}
	return true;
}

export function pasteContext(editor: Editor): { inCode: boolean; blockLevel: boolean } {
	const { $from, $to, empty } = editor.state.selection;
	const inCode = inCodeAt($from) || inCodeAt($to);
	const blockLevel = empty
		? $from.depth === 1 && $from.parent.type.name === 'paragraph' && $from.parent.content.size === 0
		: atTopLevelEdge($from, false) && atTopLevelEdge($to, true);
	return { inCode, blockLevel };
}

export interface PasteHandlerOptions {
	editor: Editor;
	/** Whether pictures can be saved for this note. */
	canSaveImages: () => boolean;
	images: ImageInsertion;
	context: () => EditorContext;
	setContext: (next: EditorContext) => void;
	flushBuffer: () => boolean;
	toasts: EditorToasts;
	/** The picture on the desktop's clipboard as PNG bytes, null without one; absent in a browser. */
	readClipboardImage?: () => Promise<Uint8Array | null>;
	/** The part of pasted text the note has room for; null when there is none. */
	fitPastedText?: (text: string) => { text: string; truncated: boolean } | null;
}

function firstImageFile(data: DataTransfer | null): File | null {
	for (const item of Array.from(data?.items ?? []))
		if (item.kind === 'file' && item.type.toLowerCase().startsWith('image/')) {
			const file = item.getAsFile();
			if (file) return file;
		}
	return null;
}

/** Inserts converted markdown; a failure restores the context and tells the user. */
function insertMarkdown(options: PasteHandlerOptions, text: string, blockLevel: boolean): void {
	const { editor } = options;
	const previous = options.context();
	const before = editor.state.doc;
	try {
		const pasted = pasteMarkdownToHtml(text, previous, blockLevel);
		options.setContext(pasted.context);
		editor.chain().focus().insertContent(pasted.html).run();
	} catch (error) {
		if (editor.state.doc.eq(before)) options.setContext(previous);
		console.error('[PromptEditor] Paste failed:', error);
		const invalid = /invalid/i.test(error instanceof Error ? error.message : String(error));
		options.toasts.show(invalid ? PASTE_MESSAGES.malformed : PASTE_MESSAGES.failed, 'error', {
			duration: 5000
		});
	}
}

/** Reads the desktop's clipboard picture and puts it in as a pasted one; nothing without one. */
async function pasteClipboardImage(options: PasteHandlerOptions): Promise<void> {
	let bytes: Uint8Array | null;
	try {
		bytes = (await options.readClipboardImage?.()) ?? null;
	} catch (error) {
		console.error('[PromptEditor]', IMAGE_MESSAGES.pasteFailed, error);
		options.toasts.show(IMAGE_MESSAGES.pasteFailed, 'error');
		return;
	}
	if (bytes && bytes.length > 0) await options.images.insertImageBytes(bytes, 'image/png');
}

/** Listens, capturing, on the editor's element; answers the function that stops it. */
export function attachPasteHandler(options: PasteHandlerOptions): () => void {
	const { editor } = options;
	const onPaste = (event: ClipboardEvent) => {
		if (!editor.isEditable || editor.isDestroyed) return;
		const data = event.clipboardData;
		const canSaveImages = options.canSaveImages();
		const decision = decidePaste({
			imageFile: canSaveImages ? firstImageFile(data) : null,
			canReadClipboardImage: canSaveImages && options.readClipboardImage !== undefined,
			html: data?.getData('text/html') ?? '',
			text: data?.getData('text/plain') ?? '',
			...pasteContext(editor),
			flushBuffer: options.flushBuffer,
			fitText: options.fitPastedText
		});
		if (decision.kind === 'default') return;
		event.preventDefault();
		event.stopPropagation();
		switch (decision.kind) {
			case 'image':
				void options.images.insertImageFile(decision.file, 'paste');
				break;
			case 'clipboard-image':
				void pasteClipboardImage(options);
				break;
			case 'comment':
				editor.chain().focus().insertContent(decision.html).run();
				break;
			case 'code-text':
				// As typed: the code's own text, in the block or mark the caret stands in.
				editor.view.dispatch(editor.state.tr.insertText(decision.text).scrollIntoView());
				break;
			case 'markdown':
				insertMarkdown(options, decision.text, decision.blockLevel);
				break;
		}
	};
	editor.view.dom.addEventListener('paste', onPaste, true);
	return () => editor.view.dom.removeEventListener('paste', onPaste, true);
}
