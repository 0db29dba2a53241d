/**
 * One editor's copy of the note: its text, the editor's HTML of it with the context the round
 * trip keeps beside that HTML, the refusal that holds it read-only, and the TipTap editor once
 * one is made. The content controller moves text between the store and the editor through these
 * fields, so every part of one editor reads the same copy and no two editors share one.
 */
import type { Editor } from '@tiptap/core';
import {
	emptyEditorContext,
	markdownToEditorHtml,
	type EditorContext
} from '$lib/core/markdown/roundtrip';
import {
	createEditorContentController,
	type ConversionRefusal,
	type EditorContentController
} from './editorContentController';
import type { EditorToasts, NoteEditorStore, NoteEditorStoreState } from './localStore';
import type { NoteView } from '../noteView';
import { createNoteEditor } from './noteEditor';

export interface NoteDocumentHost extends Pick<NoteView, 'mode' | 'previewing' | 'scroller'> {
	store: NoteEditorStore;
	toasts: EditorToasts;
}

export interface EditorMount {
	/** Gives the node views what the page owns (see `createNoteEditor`'s `prepare`). */
	prepare(editor: Editor): void;
	/** Adds the page's handlers to the new editor; answers the function that takes them off. */
	attach(editor: Editor): () => void;
}

export class NoteDocument {
	content = $state('');
	html = $state('');
	context: EditorContext = $state.raw(emptyEditorContext());
	/** The context's front matter, followed by the front-matter panel. */
	frontmatter = $state('');
	refusal = $state<ConversionRefusal | null>(null);
	/** The store's value as it last published it. */
	storeState = $state<NoteEditorStoreState | null>(null);
	/** The editor, for the parts of the page that follow it (the toolbar). */
	shown = $state.raw<Editor | null>(null);
	/** The same editor, for code that must not follow it. */
	editor: Editor | null = null;
	/**
	 * Changes whenever the shown document or its editability changes: a picture saved meanwhile
	 * is not placed into a document it was not meant for.
	 */
	generation = 0;
	readonly store: NoteEditorStore;
	readonly controller: EditorContentController;
	readonly #host: NoteDocumentHost;
	#detach: (() => void) | null = null;

	constructor(host: NoteDocumentHost) {
		this.#host = host;
		this.store = host.store;
		this.controller = createEditorContentController({
			editor: () => this.editor,
			content: () => this.content,
			setContent: (text) => (this.content = text),
			setHtmlContent: (html) => (this.html = html),
			editorContext: () => this.context,
			setEditorContext: (next) => {
				this.context = next;
				this.frontmatter = next.frontmatter;
			},
			parseEditorDocument: (text) => markdownToEditorHtml(text),
			adoptEditorDocument: (parsed) => {
				this.generation += 1;
				this.context = parsed.context;
				this.frontmatter = parsed.context.frontmatter;
				return parsed.html;
			},
			autosavePaused: () => false,
			isViewingVersion: () => host.previewing(),
			isReadingMode: () => host.mode() === 'reading',
			onConversionRefusalChange: (next) => {
				this.refusal = next;
				this.applyEditable();
			},
			scrollContainer: () => host.scroller(),
			store: host.store,
			toasts: host.toasts
		});
	}

	/** Editable only in the editing view, and not while a refusal blocks editing the document. */
	editable(): boolean {
		return (
			this.#host.mode() === 'editing' &&
			!this.refusal?.blocksVisibleDocumentEditing &&
			!this.#host.previewing()
		);
	}

	/** Gives the editor the editability `editable` answers now; the document counts as another. */
	applyEditable(): void {
		this.generation += 1;
		this.editor?.setEditable(this.editable(), false);
	}

	/** Makes the editor over `element` with the note's HTML and hands it edits to the controller. */
	mount(element: HTMLElement, { prepare, attach }: EditorMount): Editor {
		const instance = createNoteEditor({
			element,
			content: this.html,
			editable: this.editable(),
			prepare: (created) => {
				const blocks = created.storage.durableBlock;
				blocks.getBlockSource = (id: number) => this.context.durableBlocks.get(id);
				blocks.isLossyHtmlBlock = (id: number) => this.context.lossyHtmlBlockIds?.has(id) ?? false;
				blocks.registerPastedSources = (sources: string[]) =>
					this.controller.registerPastedBlocks(sources);
				prepare(created);
			}
		});
		instance.on('update', ({ transaction }) =>
			this.controller.handleEditorUpdate({ editor: instance, transaction })
		);
		this.#detach = attach(instance);
		this.generation += 1;
		this.editor = instance;
		this.shown = instance;
		this.controller.captureFirstMountSettleSpelling();
		return instance;
	}

	/** Takes the editor's text into the store, then takes the editor down. */
	destroyEditor(): void {
		if (!this.editor) return;
		this.store.readCurrentBuffer();
		this.#detach?.();
		this.#detach = null;
		this.generation += 1;
		this.editor.destroy();
		this.editor = null;
		this.shown = null;
	}

	/** The panel's text as the note's front matter; the controller writes it with the note. */
	saveFrontmatter(block: string): void {
		this.controller.applyLocalFrontmatterEdit(block);
		this.frontmatter = this.context.frontmatter;
	}

	/** Follows the store: the open note's text comes in. Answers the function that stops it. */
	followStore(file: () => { id: string } | null): () => void {
		return this.store.subscribe((state) => {
			this.storeState = state;
			const shown = file();
			if (shown && state.currentFileId === shown.id)
				this.controller.syncLocalStoreContent(state.currentContent);
		});
	}
}
