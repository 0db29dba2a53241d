/**
 * The cloud location the desktop app returns to: every completed navigation in the cloud
 * workspace is remembered, so that the app bar's Cloud switch (and a finished sign-in) comes
 * back to the note or folder the user left. A stored value is used only when it is a path of
 * this page: an address that names another origin ("//host") or leads into the local editor or
 * the cloud entry page is ignored. In a browser all of this is switched off.
 */
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';

export const DESKTOP_CLOUD_RETURN_KEY = 'desktop-cloud-return';

// Any fixed origin will do: a relative value that resolves elsewhere names another site.
const LOCAL_BASE = 'http://tevra.invalid';

const under = (path: string, root: string) => path === root || path.startsWith(`${root}/`);

function outsideWorkspace(path: string): boolean {
	return under(path, '/edit') || under(path, '/cloud');
}

/** Path and query of a stored or given location, or null when it is not a workspace path. */
export function workspaceLocation(value: string | null | undefined): string | null {
	if (!value || !value.startsWith('/')) return null;
	let url: URL;
	try {
		url = new URL(value, LOCAL_BASE);
	} catch {
		return null;
	}
	if (url.origin !== LOCAL_BASE || outsideWorkspace(url.pathname)) return null;
	return url.pathname + url.search;
}

export function rememberCloudLocation(url: URL, desktop: boolean): void {
	if (!desktop || outsideWorkspace(url.pathname)) return;
	writeStorage(DESKTOP_CLOUD_RETURN_KEY, url.pathname + url.search);
}

export function readCloudLocation(desktop: boolean): string | null {
	return desktop ? workspaceLocation(readStorage(DESKTOP_CLOUD_RETURN_KEY)) : null;
}

export function clearCloudLocation(): void {
	removeStorage(DESKTOP_CLOUD_RETURN_KEY);
}

export interface ReturnNavigationDeps {
	desktop: () => boolean;
	/** Resolves when the navigation completed; rejects when it was refused. */
	navigate: (target: string) => Promise<void>;
	currentPath: () => string;
	/** Where the workspace starts when no location is remembered. */
	home: string;
}

/**
 * `gotoCloudWorkspace` flags the navigation it makes to a remembered location, so that the
 * workspace it lands in knows the user came back (and does not open a note of its own accord).
 * The flag outlives only a return that arrived; an older navigation settling late leaves a newer
 * one's flag alone.
 */
export function createReturnNavigation(deps: ReturnNavigationDeps) {
	let flag = false;
	let sequence = 0;

	async function gotoCloudWorkspace(): Promise<boolean> {
		const stored = readCloudLocation(deps.desktop());
		const target = stored ?? deps.home;
		let mine = -1;
		if (stored !== null) {
			flag = true;
			mine = ++sequence;
		}
		let done = true;
		try {
			await deps.navigate(target);
		} catch (error) {
			console.warn('[cloud] Could not return to the cloud workspace:', error);
			done = false;
		}
		if (mine === sequence && deps.currentPath() !== new URL(target, LOCAL_BASE).pathname) {
			flag = false;
		}
		return done;
	}

	function takeReturnNavigationFlag(): boolean {
		const was = flag;
		flag = false;
		return was;
	}

	return { gotoCloudWorkspace, takeReturnNavigationFlag };
}
