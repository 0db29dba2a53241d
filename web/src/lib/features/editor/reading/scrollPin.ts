/**
 * Keeps a block where the reader saw it while the other view lays itself out: images load and
 * diagrams draw after the switch, which would push the block away. The pin holds for a few
 * seconds at most, and lets go as soon as the user scrolls.
 */
import { findAnchor, type BlockAnchor } from './blockAnchors';

export interface Located {
	element: Element;
	viewportOffset: number;
}

/** The first of the anchors found again under `root`. */
export function locateAnchor(root: Element, anchors: readonly BlockAnchor[]): Located | null {
	for (const anchor of anchors) {
		const element = findAnchor(root, anchor);
		if (element) return { element, viewportOffset: anchor.viewportOffset };
	}
	return null;
}

/** The scroll offset that puts the element `viewportOffset` below the container's top (clamped). */
export function scrollTopToShow(container: Element, located: Located): number {
	const top =
		located.element.getBoundingClientRect().top -
		container.getBoundingClientRect().top +
		container.scrollTop;
	const max = Math.max(0, container.scrollHeight - container.clientHeight);
	return Math.min(max, Math.max(0, Math.round(top - located.viewportOffset)));
}

const USER_SCROLL = ['wheel', 'touchmove', 'keydown', 'pointerdown'] as const;

/** Pins the element in place for at most `limitMs`; answers a function that lets go. */
export function pinScroll(container: HTMLElement, located: Located, limitMs = 3000): () => void {
	let stopped = false;
	const started = performance.now();
	const apply = () => {
		const top = scrollTopToShow(container, located);
		if (Math.abs(container.scrollTop - top) >= 1) container.scrollTop = top;
	};
	const stop = () => {
		stopped = true;
		for (const type of USER_SCROLL) window.removeEventListener(type, stop, true);
	};
	for (const type of USER_SCROLL) window.addEventListener(type, stop, true);
	apply();
	const frame = () => {
		if (stopped) return;
		if (performance.now() - started > limitMs || !located.element.isConnected) return stop();
		apply();
		requestAnimationFrame(frame);
	};
	requestAnimationFrame(frame);
	return stop;
}
