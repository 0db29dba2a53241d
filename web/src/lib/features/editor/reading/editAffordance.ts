/**
 * The small "Edit" button a click in the reading view offers: a plain click on text (not a drag,
 * not on anything that acts on its own) asks whether to start editing right there.
 */
import { blockOf, anchorOf, textOffsetIn, type BlockAnchor } from './blockAnchors';

const INTERACTIVE =
	'a, button, input, select, textarea, label, summary, [role="button"], [contenteditable="true"], [contenteditable=""]';

/** Whether a press and release count as a click: at most 5 px apart. */
export function isPlainClick(
	down: { x: number; y: number },
	up: { x: number; y: number }
): boolean {
	return Math.hypot(up.x - down.x, up.y - down.y) <= 5;
}

/** Whether the target acts on a click itself, so no "Edit" button is offered. */
export function isInteractiveTarget(target: EventTarget | null): boolean {
	const el =
		target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
	return !!el?.closest(INTERACTIVE);
}

const BUTTON_WIDTH = 64;
const BUTTON_HEIGHT = 32;

/**
 * The button's top-left corner: 12 px right of and 44 px above the pointer, below it when there
 * is no room above, always 8 px inside the window.
 */
export function editButtonPosition(
	pointer: { x: number; y: number },
	view: { width: number; height: number },
	size = { width: BUTTON_WIDTH, height: BUTTON_HEIGHT }
): { left: number; top: number } {
	let top = pointer.y - 44;
	if (top < 8) top = pointer.y + 12;
	const left = Math.min(Math.max(pointer.x + 12, 8), view.width - 8 - size.width);
	top = Math.min(Math.max(top, 8), view.height - 8 - size.height);
	return { left: Math.max(8, left), top };
}

/**
 * Where a click in the reading view asks the caret to go: a block of the body and a character
 * in it, or a character of the front matter's text.
 */
export type ClickedPlace = { anchor: BlockAnchor; offset: number } | { frontmatterOffset: number };

type CaretDocument = Document & {
	caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
	caretRangeFromPoint?: (x: number, y: number) => Range | null;
};

/** The DOM point under the pointer, as the engine offers it. */
export function caretPointAt(x: number, y: number): { node: Node; offset: number } | null {
	const doc = document as CaretDocument;
	if (doc.caretPositionFromPoint) {
		const pos = doc.caretPositionFromPoint(x, y);
		if (pos) return { node: pos.offsetNode, offset: pos.offset };
	}
	const range = doc.caretRangeFromPoint?.(x, y);
	return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

/** The block and character a DOM point inside the reading body names, or null. */
export function clickedPlace(
	root: Element,
	point: { node: Node; offset: number }
): ClickedPlace | null {
	const block = blockOf(point.node, root);
	if (!block) return null;
	return { anchor: anchorOf(block, root), offset: textOffsetIn(block, point.node, point.offset) };
}
