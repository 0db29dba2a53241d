/**
 * Page-wide state the editor header owns: its measured height (the editor places its toolbar
 * under it) and focus mode, which hides the navigation bar and the formatting toolbar.
 */
import { get, writable } from 'svelte/store';
import { uiStore } from '$lib/core/stores/uiStore';

export const DEFAULT_HEADER_HEIGHT = 64;

/** The header's current height in CSS pixels. */
export const promptHeaderHeight = writable(DEFAULT_HEADER_HEIGHT);

// Page-wide: one header and one focus mode serve every note the page shows.
const focusMode = writable(false);
let navbarHiddenBefore = false;

/** True while focus mode is on; the toolbar hides itself while it is. */
export const editorFocusMode = { subscribe: focusMode.subscribe };

/** Enters or leaves focus mode; leaving shows the navigation bar only if it was shown before. */
export function toggleEditorFocusMode(): void {
	if (!get(focusMode)) {
		navbarHiddenBefore = get(uiStore).navbarHidden;
		uiStore.hideNavbar();
		focusMode.set(true);
		return;
	}
	if (!navbarHiddenBefore) uiStore.showNavbar();
	focusMode.set(false);
}
