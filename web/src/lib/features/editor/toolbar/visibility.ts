/** Whether the formatting toolbar is hidden, kept across sessions; shown unless hidden on purpose. */
export const TOOLBAR_HIDDEN_KEY = 'prompt-editor-toolbar-hidden';

export function readToolbarHidden(): boolean {
	try {
		return localStorage.getItem(TOOLBAR_HIDDEN_KEY) === 'true';
	} catch {
		return false;
	}
}

export function storeToolbarHidden(hidden: boolean): void {
	try {
		localStorage.setItem(TOOLBAR_HIDDEN_KEY, hidden ? 'true' : 'false');
	} catch {
		// Storage refused (private mode, quota): the choice lasts for this page only.
	}
}
