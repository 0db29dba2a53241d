/** Keeps the keyboard inside a dialog: Tab and Shift+Tab cycle through its enabled controls. */
const FOCUSABLE =
	'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(root: HTMLElement): HTMLElement[] {
	return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hidden);
}

/** Moves the focus on a Tab inside `root`; answers whether it handled the key. */
export function cycleFocus(root: HTMLElement, event: KeyboardEvent): boolean {
	if (event.key !== 'Tab') return false;
	const items = focusableIn(root);
	if (items.length === 0) return false;
	event.preventDefault();
	const at = items.indexOf(document.activeElement as HTMLElement);
	const next = event.shiftKey ? (at <= 0 ? items.length - 1 : at - 1) : (at + 1) % items.length;
	items[next]!.focus();
	return true;
}
