/**
 * The native window frame follows the page's theme. Requests are not awaited by the caller and
 * the latest one wins: an earlier request still loading the window interface gives up.
 */
import type { WindowTheme } from '$lib/desktop';

let latest = 0;

/** Sets the frame's theme; null follows the system. A failure is only logged. */
export async function setNativeWindowTheme(theme: WindowTheme | null): Promise<void> {
	const request = ++latest;
	try {
		const { setWindowTheme } = await import('$lib/desktop/window');
		if (request !== latest) return;
		await setWindowTheme(theme);
	} catch (error) {
		console.warn('[theme] could not set the window theme:', error);
	}
}
