/**
 * Work that only matters once the user can see an element (a picture resolved through the
 * native side, a code block highlighted): run when the element comes within a screen or so of
 * the view, not when a long note is drawn. One observer serves every caller. Where the engine
 * has no intersection observer the work runs at once.
 */

/** How far from the view an element counts as near: about two screens. */
const MARGIN = '1500px 0px';

let observer: IntersectionObserver | null = null;
const waiting = new Map<Element, Array<() => void>>();

function shared(): IntersectionObserver | null {
	if (typeof IntersectionObserver === 'undefined') return null;
	observer ??= new IntersectionObserver(
		(entries) => {
			for (const entry of entries) {
				if (!entry.isIntersecting) continue;
				const runs = waiting.get(entry.target);
				waiting.delete(entry.target);
				observer!.unobserve(entry.target);
				for (const run of runs ?? []) run();
			}
		},
		{ rootMargin: MARGIN }
	);
	return observer;
}

/** Runs `run` once `element` is near the view; answers a function that cancels it. */
export function whenNearView(element: Element, run: () => void): () => void {
	const watcher = shared();
	if (!watcher) {
		run();
		return () => {};
	}
	const runs = waiting.get(element);
	if (runs) runs.push(run);
	else {
		waiting.set(element, [run]);
		watcher.observe(element);
	}
	return () => {
		const left = waiting.get(element)?.filter((r) => r !== run);
		if (!left || left.length > 0) {
			if (left) waiting.set(element, left);
			return;
		}
		waiting.delete(element);
		watcher.unobserve(element);
	};
}

/** Lets go of elements taken out of the page before they came near the view. */
export function forgetDetached(): void {
	for (const element of Array.from(waiting.keys()))
		if (!element.isConnected) {
			waiting.delete(element);
			observer?.unobserve(element);
		}
}
