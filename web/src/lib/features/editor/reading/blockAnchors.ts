/**
 * Blocks found again across the two views of a note. The reading view and the editor draw the
 * same document with different markup, so a block is named by what both share: its tag, its
 * nesting among blocks, the start of its text and which of the blocks alike it is.
 */

export interface BlockAnchor {
	tagName: string;
	/** Index among the root's elements of that tag. */
	ordinal: number;
	/** Whitespace-collapsed text, at most 60 characters. */
	text: string;
	/** Enclosing anchor-type elements. */
	depth: number;
	/** Index among the elements of the same tag, depth and text. */
	textOrdinal: number;
	/** Distance of the block's top from the scroll container's top, in pixels. */
	viewportOffset: number;
}

const ANCHOR_SELECTOR = 'h1, h2, h3, h4, h5, h6, p, li, blockquote, pre, td, th';

/** The anchor-type elements under `root`, in document order, none inside an SVG. */
export function anchorElements(root: Element): Element[] {
	return Array.from(root.querySelectorAll(ANCHOR_SELECTOR)).filter((el) => !el.closest('svg'));
}

export function anchorText(element: Element): string {
	return (element.textContent ?? '').replace(/\s+/g, ' ').trim().slice(0, 60);
}

function depthOf(element: Element, root: Element): number {
	let depth = 0;
	for (let el = element.parentElement; el && el !== root; el = el.parentElement)
		if (el.matches(ANCHOR_SELECTOR)) depth++;
	return depth;
}

/** The nearest anchor-type element holding `node` (itself included), within `root`. */
export function blockOf(node: Node, root: Element): Element | null {
	const start = node instanceof Element ? node : node.parentElement;
	const block = start?.closest(ANCHOR_SELECTOR);
	return block && root.contains(block) && !block.closest('svg') ? block : null;
}

/** The anchor of one block (its viewport offset measured against `container`). */
export function anchorOf(element: Element, root: Element, container?: Element | null): BlockAnchor {
	const tagName = element.tagName.toLowerCase();
	const text = anchorText(element);
	const depth = depthOf(element, root);
	const alike = anchorElements(root).filter((el) => el.tagName === element.tagName);
	let textOrdinal = 0;
	for (const el of alike) {
		if (el === element) break;
		if (anchorText(el) === text && depthOf(el, root) === depth) textOrdinal++;
	}
	const top = element.getBoundingClientRect().top;
	const base = container ? container.getBoundingClientRect().top : 0;
	return {
		tagName,
		ordinal: alike.indexOf(element),
		text,
		depth,
		textOrdinal,
		viewportOffset: top - base
	};
}

/**
 * Up to `limit` anchors of the blocks in view, top to bottom: blocks above the visible area,
 * blocks without text and blocks in SVG are skipped.
 */
export function visibleAnchors(root: Element, container: Element, limit = 5): BlockAnchor[] {
	const view = container.getBoundingClientRect();
	const out: BlockAnchor[] = [];
	for (const element of anchorElements(root)) {
		const rect = element.getBoundingClientRect();
		if (rect.bottom <= view.top) continue;
		if (rect.top >= view.bottom) break;
		if (!anchorText(element)) continue;
		out.push(anchorOf(element, root, container));
		if (out.length >= limit) break;
	}
	return out;
}

/**
 * The block an anchor names under `root`: the textOrdinal-th element of its tag, depth and
 * text; else the element of its tag whose ordinal is nearest.
 */
export function findAnchor(root: Element, anchor: BlockAnchor): Element | null {
	const alike = anchorElements(root).filter((el) => el.tagName.toLowerCase() === anchor.tagName);
	const same = alike.filter(
		(el) => anchorText(el) === anchor.text && depthOf(el, root) === anchor.depth
	);
	if (same.length > 0) return same[Math.min(anchor.textOrdinal, same.length - 1)]!;
	if (alike.length === 0) return null;
	return alike[Math.min(Math.max(anchor.ordinal, 0), alike.length - 1)]!;
}

/** The character offset of a DOM point within a block's text. */
export function textOffsetIn(block: Element, node: Node, offset: number): number {
	const range = block.ownerDocument.createRange();
	range.selectNodeContents(block);
	try {
		range.setEnd(node, offset);
	} catch {
		return 0;
	}
	return range.toString().length;
}

/** The DOM point at a character offset of a block's text (clamped to its end). */
export function pointAt(block: Element, offset: number): { node: Node; offset: number } {
	const walker = block.ownerDocument.createTreeWalker(block, NodeFilter.SHOW_TEXT);
	let remaining = Math.max(0, offset);
	let last: Text | null = null;
	for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
		if (remaining <= node.data.length) return { node, offset: remaining };
		remaining -= node.data.length;
		last = node;
	}
	return last ? { node: last, offset: last.data.length } : { node: block, offset: 0 };
}
