/**
 * Swiping the narrow sidebar away: a touch on the panel that travels left more than 50 px while
 * straying less than 100 px up or down closes it, once per 300 ms, and the touch does nothing
 * else (no scroll, no click on the row it began on). Closing removes the panel, so no pick of a
 * row can follow the swipe.
 */
export const SWIPE_MIN_DX = 50;
export const SWIPE_MAX_DY = 100;
export const SWIPE_GAP_MS = 300;

export interface SwipeOptions {
	/** Whether the panel lies over the page now (a narrow window, the panel open). */
	active: () => boolean;
	close: () => void;
	now?: () => number;
}

/** The gesture's state: one finger followed from its start until it lifts or swipes. */
export function swipeTracker(options: SwipeOptions) {
	const now = options.now ?? (() => performance.now());
	let start: { x: number; y: number } | null = null;
	let lastSwipeAt = -Infinity;
	return {
		start(x: number, y: number, fingers: number) {
			start = fingers === 1 && options.active() ? { x, y } : null;
		},
		/** Answers true when this move closed the panel (its default action is then prevented). */
		move(x: number, y: number): boolean {
			if (start === null) return false;
			const dx = x - start.x;
			const dy = Math.abs(y - start.y);
			if (dy >= SWIPE_MAX_DY) {
				start = null;
				return false;
			}
			if (dx >= -SWIPE_MIN_DX) return false;
			start = null;
			const at = now();
			if (at - lastSwipeAt < SWIPE_GAP_MS || !options.active()) return false;
			lastSwipeAt = at;
			options.close();
			return true;
		},
		end() {
			start = null;
		}
	};
}

export type SwipeTracker = ReturnType<typeof swipeTracker>;

/**
 * Follows touches on the panel with a tracker that outlives it (the panel reopened at once still
 * waits out the gap); moves are listened to actively so a swipe can stop a scroll.
 */
export function swipeToClose(node: HTMLElement, tracker: SwipeTracker) {
	const onStart = (event: TouchEvent) => {
		const touch = event.touches[0];
		if (touch) tracker.start(touch.clientX, touch.clientY, event.touches.length);
	};
	const onMove = (event: TouchEvent) => {
		const touch = event.touches[0];
		if (touch && tracker.move(touch.clientX, touch.clientY) && event.cancelable)
			event.preventDefault();
	};
	const onEnd = () => tracker.end();
	node.addEventListener('touchstart', onStart, { passive: true });
	node.addEventListener('touchmove', onMove, { passive: false });
	node.addEventListener('touchend', onEnd);
	node.addEventListener('touchcancel', onEnd);
	return {
		destroy() {
			node.removeEventListener('touchstart', onStart);
			node.removeEventListener('touchmove', onMove);
			node.removeEventListener('touchend', onEnd);
			node.removeEventListener('touchcancel', onEnd);
		}
	};
}
