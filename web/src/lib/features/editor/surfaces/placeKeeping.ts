/**
 * The reader's place across a switch between reading and editing: the blocks in view before the
 * switch are found again in the other view and put back at the same height, and "Edit" at a
 * clicked word puts the caret on that character.
 */
import type { Editor } from '@tiptap/core';
import { findAnchor, pointAt, visibleAnchors, type BlockAnchor } from '../reading/blockAnchors';
import type { ClickedPlace } from '../reading/editAffordance';
import { locateAnchor, pinScroll } from '../reading/scrollPin';

export class PlaceKeeper {
	/** Where "Edit" was clicked, until the editor shows. */
	clicked: ClickedPlace | null = null;
	#anchors: BlockAnchor[] = [];
	#releasePin: (() => void) | null = null;
	readonly #scroller: () => HTMLElement | null;
	readonly #focusFrontmatter: (offset: number) => void;

	constructor(scroller: () => HTMLElement | null, focusFrontmatter: (offset: number) => void) {
		this.#scroller = scroller;
		this.#focusFrontmatter = focusFrontmatter;
	}

	/** Notes the blocks in view of the view being left (its root, if it was drawn). */
	leave(root: Element | null): void {
		const scroller = this.#scroller();
		this.#anchors = root && scroller ? visibleAnchors(root, scroller) : [];
	}

	/** Whether blocks noted at a switch still wait for the other view. */
	get waiting(): boolean {
		return this.#anchors.length > 0;
	}

	/** Puts the noted blocks back at their height in the view now shown under `root`. */
	keep(root: Element): void {
		const anchors = this.#anchors;
		this.#anchors = [];
		const scroller = this.#scroller();
		const located = anchors.length > 0 && scroller ? locateAnchor(root, anchors) : null;
		this.#releasePin?.();
		this.#releasePin = located && scroller ? pinScroll(scroller, located) : null;
	}

	/** Restores the place in a shown editor; answers whether the caret was placed. */
	enterEditor(editor: Editor): boolean {
		this.keep(editor.view.dom);
		const place = this.clicked;
		this.clicked = null;
		if (!place) return false;
		if ('frontmatterOffset' in place) {
			this.#focusFrontmatter(place.frontmatterOffset);
			return true;
		}
		const block = findAnchor(editor.view.dom, place.anchor);
		if (!block) return false;
		const point = pointAt(block, place.offset);
		try {
			const pos = editor.view.posAtDOM(point.node, point.offset);
			editor.commands.setTextSelection(pos);
		} catch {
			return false;
		}
		editor.view.focus();
		return true;
	}
}

/**
 * Whether the keyboard went somewhere since the editor was made: into the editor itself (a
 * click or a caret put there, which focusing would overwrite with the editor's own selection
 * while the caret's change is still on its way to it), or into a text field outside it (the
 * find bar, whose typing and Escape would land in the note).
 */
export function keyboardTaken(host: HTMLElement): boolean {
	const active = document.activeElement;
	if (!(active instanceof HTMLElement) || active === document.body) return false;
	if (host.contains(active)) return true;
	return active.isContentEditable || active.matches('input, textarea, select');
}
