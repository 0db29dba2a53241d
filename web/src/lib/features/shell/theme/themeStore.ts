/**
 * The user's colour theme: "light", "dark" or "system" (follow the operating system). The
 * choice persists in local storage "theme"; applying it sets the `dark` class on the root
 * element (every colour token switches with it), the "theme-color" meta and, in the desktop
 * app, the native window frame. The boot page applies the same rule before the first paint.
 */
import { writable } from 'svelte/store';
import { isDesktopApp } from '$lib/platform/bridge';
import { readStorage, writeStorage } from '$lib/core/stores/storage';
import { setWindowTheme } from '$lib/platform/window/access';

export type ThemeMode = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'theme';
export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';
export const THEME_COLOR: Record<ResolvedTheme, string> = { dark: '#000000', light: '#faf9f5' };

const CYCLE: Record<ThemeMode, ThemeMode> = { system: 'light', light: 'dark', dark: 'system' };

/** Only "light" and "dark" are taken as stored; anything else follows the system. */
export function parseThemeMode(stored: string | null | undefined): ThemeMode {
	return stored === 'light' || stored === 'dark' ? stored : 'system';
}

function darkSchemeQuery(): MediaQueryList | null {
	if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return null;
	return window.matchMedia(DARK_SCHEME_QUERY);
}

export function resolveTheme(mode: ThemeMode): ResolvedTheme {
	if (mode !== 'system') return mode;
	return darkSchemeQuery()?.matches ? 'dark' : 'light';
}

export function applyTheme(mode: ThemeMode): void {
	if (typeof document === 'undefined') return;
	const resolved = resolveTheme(mode);
	document.documentElement.classList.toggle('dark', resolved === 'dark');
	document
		.querySelector('meta[name="theme-color"]')
		?.setAttribute('content', THEME_COLOR[resolved]);
	// Not awaited: the latest request wins, and a failure is only logged.
	if (isDesktopApp()) void setWindowTheme(mode === 'system' ? null : resolved);
}

export function createThemeStore() {
	const store = writable<ThemeMode>(parseThemeMode(readStorage(THEME_STORAGE_KEY)));
	let current: ThemeMode = 'system';
	store.subscribe((mode) => (current = mode));
	let listening = false;

	function set(mode: ThemeMode): void {
		store.set(mode);
		writeStorage(THEME_STORAGE_KEY, mode);
		applyTheme(mode);
	}

	return {
		subscribe: store.subscribe,
		set,
		cycle: () => set(CYCLE[current]),
		/** Always lands on an explicit mode, the opposite of what is shown now. */
		toggle: () => set(resolveTheme(current) === 'dark' ? 'light' : 'dark'),
		init(): void {
			if (typeof window === 'undefined') return;
			applyTheme(current);
			if (listening) return;
			const query = darkSchemeQuery();
			if (!query) return;
			listening = true;
			query.addEventListener('change', () => {
				if (current === 'system') applyTheme('system');
			});
		}
	};
}

export const themeStore = createThemeStore();
export type ThemeStore = ReturnType<typeof createThemeStore>;
