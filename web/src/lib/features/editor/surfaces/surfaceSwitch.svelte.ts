/**
 * Reading and editing, and the way between them. The editor is made on the first switch to
 * editing and then kept, hidden and read-only while the note is read, so that switching back is
 * immediate; every switch keeps the reader's place.
 */
import { untrack } from 'svelte';
import type { Editor } from '@tiptap/core';
import type { NoteDocument } from '../document/noteDocument.svelte';
import type { NoteView } from '../noteView';
import type { ClickedPlace } from '../reading/editAffordance';
import { markTipsShown } from '../reading/editorTips';
import { PlaceKeeper, keyboardTaken } from './placeKeeping';

export interface SurfaceSwitchHost extends Pick<NoteView, 'mode' | 'editorHost' | 'scroller'> {
	document: NoteDocument;
	/** Makes the editor over its element (see `NoteDocument.mount`). */
	mountEditor(element: HTMLElement): Editor;
	focusFrontmatter(offset: number): void;
	/** Switches the note to editing, the page's way. */
	requestEditing(): void;
	desktop: boolean;
}

export class SurfaceSwitch {
	/** From the first switch to editing on, the editor's section is drawn. */
	editorWanted = $state(false);
	/** Counts the reading view's drawings of the note or of a past version. */
	readingRevision = $state(0);
	#readingBody: HTMLElement | null = null;
	readonly #place: PlaceKeeper;
	readonly #host: SurfaceSwitchHost;

	constructor(host: SurfaceSwitchHost) {
		this.#host = host;
		this.#place = new PlaceKeeper(host.scroller, host.focusFrontmatter);
		const doc = host.document;
		let lastMode = untrack(() => host.mode());

		// The blocks in view are noted before the other view replaces them.
		$effect.pre(() => {
			const next = host.mode();
			untrack(() => {
				if (next === lastMode) return;
				const root = lastMode === 'reading' ? this.#readingBody : (doc.editor?.view.dom ?? null);
				lastMode = next;
				this.#place.leave(root);
				if (next === 'reading') this.#place.clicked = null;
				// The tip about starting to edit has done its work once the user edits.
				else if (host.desktop) markTipsShown(localStorage, [1]);
			});
		});

		$effect(() => {
			const mode = host.mode();
			if (mode === 'editing') this.editorWanted = true;
			// Only editing follows the editor's element: reading has no editor to make.
			const element = mode === 'editing' ? host.editorHost() : undefined;
			if (element && !doc.editor) this.#makeEditor(element);
			else if (doc.editor && doc.editor.isEditable !== doc.editable()) {
				const editor = doc.editor;
				if (mode === 'reading') doc.store.readCurrentBuffer();
				doc.applyEditable();
				if (mode === 'editing')
					requestAnimationFrame(() => {
						if (!editor.isDestroyed) this.#place.enterEditor(editor);
					});
			}
		});
	}

	/** After each drawing of the note in the reading view. */
	readingRendered(body: HTMLElement): void {
		this.#readingBody = body;
		this.readingRevision += 1;
		if (this.#place.waiting) this.#place.keep(body);
	}

	/** "Edit" in the reading view, at the clicked place when there is one. */
	startEditingAt(place: ClickedPlace | null): void {
		this.#place.clicked = place;
		this.#host.requestEditing();
	}

	#makeEditor(element: HTMLElement): void {
		const editor = this.#host.mountEditor(element);
		// The new editor takes the keyboard once it is laid out, unless the keyboard went somewhere
		// by then. The check runs in the same frame as the focus, never a frame ahead.
		requestAnimationFrame(() => {
			if (editor.isDestroyed) return;
			if (!this.#place.enterEditor(editor) && !keyboardTaken(element)) editor.view.focus();
		});
	}
}
