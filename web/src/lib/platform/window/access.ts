/**
 * One lazily loaded handle on the desktop shell's window interface, shared by the close guard,
 * the native menu commands, the file-open listener and the root layout. The web build never
 * loads it.
 */
import { isDesktopApp } from '$lib/platform/bridge/platform';

import type { WindowTheme } from '$lib/platform/bridge/window';

export type WindowApi = typeof import('$lib/platform/bridge/window');
export type { WindowTheme };

let windowApi: Promise<WindowApi> | null = null;

/** The shell's window interface, loaded once; a failed load is tried again by the next call. */
export function loadWindowApi(): Promise<WindowApi> {
	if (windowApi) return windowApi;
	const loading = import('$lib/platform/bridge/window');
	windowApi = loading;
	loading.catch(() => {
		if (windowApi === loading) windowApi = null;
	});
	return loading;
}

/** Loads the interface ahead of need; never rejects. */
export async function preloadWindowApi(): Promise<void> {
	try {
		await loadWindowApi();
	} catch (error) {
		console.warn('[native-window] Could not preload the window API:', error);
	}
}

/** Brings the window forward with the keyboard focus; never rejects. */
export async function focusWindow(): Promise<void> {
	try {
		const api = await loadWindowApi();
		await api.focusWindow();
	} catch (error) {
		console.warn('[native-window] Could not focus the window:', error);
	}
}

let themeRequests = 0;

/**
 * Gives the native window frame the page's theme (null follows the system). Only the latest of
 * quick successive calls reaches the window; never rejects.
 */
export async function setWindowTheme(theme: WindowTheme | null): Promise<void> {
	const request = ++themeRequests;
	if (!isDesktopApp()) return;
	try {
		const api = await loadWindowApi();
		if (request !== themeRequests) return;
		await api.setWindowTheme(theme);
	} catch (error) {
		console.warn('[native-window] Could not apply the theme to the native window:', error);
	}
}
