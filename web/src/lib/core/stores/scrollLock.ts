/**
 * One counted lock on the page body's scrolling, shared by every modal. The first lock hides the
 * body's overflow and pads its right side by the width of the scroll bar that disappears, so the
 * page does not jump sideways; the last unlock puts both back. Modals that open over each other
 * therefore never unlock the page while one of them is still shown.
 *
 * Hiding the body's overflow does not hold the panes of the page, which scroll by themselves: a
 * wheel over a modal's backdrop would still reach the pane behind it, through the modal's place in
 * the document or the compositor's own scrolling. So while the lock is held, a wheel turn scrolls
 * only what can still scroll inside a modal, and nothing else.
 */
import type { Action } from 'svelte/action';

let holders = 0;
/** The modals holding the lock that said which element they are. */
const owners = new Set<Element>();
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
	// Not passive, and caught before any pane sees it, so that it can be refused.
	window.addEventListener('wheel', refuseWheelBehindModals, { capture: true, passive: false });
}

function unlock(): void {
	window.removeEventListener('wheel', refuseWheelBehindModals, { capture: true });
	if (!saved) return;
	document.body.style.overflow = saved.overflow;
	document.body.style.paddingRight = saved.paddingRight;
	saved = null;
}

/** Whether `el` can still scroll the way the wheel turns. */
function scrollsToward(el: Element, event: WheelEvent): boolean {
	const style = getComputedStyle(el);
	const scrolls = (overflow: string) => overflow === 'auto' || overflow === 'scroll';
	if (event.deltaY !== 0 && scrolls(style.overflowY)) {
		const room = event.deltaY < 0 ? el.scrollTop : el.scrollHeight - el.clientHeight - el.scrollTop;
		if (room >= 1) return true;
	}
	if (event.deltaX !== 0 && scrolls(style.overflowX)) {
		const room = event.deltaX < 0 ? el.scrollLeft : el.scrollWidth - el.clientWidth - el.scrollLeft;
		if (room >= 1) return true;
	}
	return false;
}

/**
 * Lets a wheel turn through only when something between its target and the modal that holds the
 * target can scroll that way; a turn that would otherwise chain to what lies behind is refused too.
 */
function refuseWheelBehindModals(event: WheelEvent): void {
	const target = event.target instanceof Element ? event.target : null;
	const owner = target && [...owners].find((modal) => modal.contains(target));
	if (owner) {
		for (let el: Element | null = target; el; el = el === owner ? null : el.parentElement) {
			if (scrollsToward(el, event)) return;
		}
	}
	event.preventDefault();
}

/**
 * Locks the page's scrolling behind a modal; `modal`, when given, may still scroll inside. Answers
 * the release, which counts once however often it is called.
 */
export function lockBodyScroll(modal?: Element): () => void {
	if (modal) owners.add(modal);
	if (holders++ === 0) lock();
	let released = false;
	return () => {
		if (released) return;
		released = true;
		if (modal) owners.delete(modal);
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
export const holdBodyScroll: Action = (modal) => ({ destroy: lockBodyScroll(modal) });
