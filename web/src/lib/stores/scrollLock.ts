/**
 * One counted lock on the page body's scrolling, shared by every modal. The first lock hides the
 * body's overflow and pads its right side by the width of the scroll bar that disappears, so the
 * page does not jump sideways; the last unlock puts both back. Modals that open over each other
 * therefore never unlock the page while one of them is still shown.
 */
import type { Action } from 'svelte/action';

let holders = 0;
let saved: { overflow: string; paddingRight: string } | null = null;

function lock(): void {
	const body = document.body;
	const scrollBar = Math.max(0, window.innerWidth - document.documentElement.clientWidth);
	saved = { overflow: body.style.overflow, paddingRight: body.style.paddingRight };
	body.style.overflow = 'hidden';
	if (scrollBar > 0) {
		const padding = parseFloat(getComputedStyle(body).paddingRight) || 0;
		body.style.paddingRight = `${padding + scrollBar}px`;
	}
}

function unlock(): void {
	if (!saved) return;
	document.body.style.overflow = saved.overflow;
	document.body.style.paddingRight = saved.paddingRight;
	saved = null;
}

/** Locks the body's scrolling; answers the release, which counts once however often it is called. */
export function lockBodyScroll(): () => void {
	if (holders++ === 0) lock();
	let released = false;
	return () => {
		if (released) return;
		released = true;
		if (--holders === 0) unlock();
	};
}

/** How many modals hold the lock (for tests). */
export function bodyScrollLocks(): number {
	return holders;
}

/**
 * The lock as an action on a modal's outermost element: held from the moment the modal is
 * shown until it goes, however it goes.
 */
export const holdBodyScroll: Action = () => ({ destroy: lockBodyScroll() });
