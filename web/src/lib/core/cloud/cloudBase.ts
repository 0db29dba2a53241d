/**
 * Where the page reaches the maker's cloud service (install signal, feedback). The address is
 * fixed when the page is built (VITE_TEVRA_CLOUD_URL). A page driven by WebDriver never talks to
 * it: there the tests name a loopback fake in local storage, and without one nothing is sent.
 */
const env = import.meta.env as Record<string, string | undefined>;

export const CLOUD_BASE_OVERRIDE_KEY = 'tv-cloud-base-url';
export const DEFAULT_CLOUD_BASE_URL = 'https://cloud.tevra.app';

function isLoopback(address: string): boolean {
	try {
		const url = new URL(address);
		return url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname);
	} catch {
		return false;
	}
}

/** The base address without a trailing slash, or null when nothing may be sent. */
export function cloudBaseUrl(win: Window | undefined = globalThis.window): string | null {
	if (win?.navigator?.webdriver === true) {
		let override: string | null = null;
		try {
			override = win.localStorage.getItem(CLOUD_BASE_OVERRIDE_KEY);
		} catch {
			return null;
		}
		return override && isLoopback(override) ? override.replace(/\/+$/, '') : null;
	}
	const configured = env.VITE_TEVRA_CLOUD_URL || DEFAULT_CLOUD_BASE_URL;
	return configured.replace(/\/+$/, '');
}
