import { notePagePainted } from '$lib/core/stores/pageReady';
import { isRecoveryParamExpired, RECOVERY_PARAM } from './chunkRecovery';

/**
 * The root layout's half of the boot handshake: the boot page shows the splash and arms a
 * load-time failsafe; once the application has mounted, this takes both down again.
 */

/** Query parameters that only carry a reload's reason and must not outlive it. */
const BOOT_QUERY_PARAMS = ['_reload', '_cleared'] as const;

declare global {
	interface Window {
		__tvHideSplash?: () => void;
		__pwaSignalReady?: () => void;
		__pwaClearCacheAndReload?: () => void;
	}
}

/**
 * The URL without the boot-only query parameters and without an expired recovery marker, or
 * null when there is nothing to remove.
 */
export function withoutBootParams(href: string, now: number = Date.now()): string | null {
	const url = new URL(href);
	let removed = false;
	for (const name of BOOT_QUERY_PARAMS) {
		if (!url.searchParams.has(name)) continue;
		url.searchParams.delete(name);
		removed = true;
	}
	if (url.searchParams.has(RECOVERY_PARAM)) {
		if (isRecoveryParamExpired(url.searchParams.get(RECOVERY_PARAM), now)) {
			url.searchParams.delete(RECOVERY_PARAM);
			removed = true;
		}
	}
	return removed ? url.href : null;
}

export function hideSplash(win: Window = window): void {
	if (typeof win.__tvHideSplash === 'function') win.__tvHideSplash();
}

/** Disarms the failsafe; it is not defined on a development server, where none is armed. */
export function signalReady(win: Window = window): void {
	if (typeof win.__pwaSignalReady === 'function') win.__pwaSignalReady();
}

/**
 * Drops the boot-only parameters in place. The router's own history state is kept so that back
 * and forward still work, and no navigation (and so no load) runs.
 */
export function cleanBootUrl(win: Window = window, now: number = Date.now()): void {
	const cleaned = withoutBootParams(win.location.href, now);
	if (cleaned !== null) win.history.replaceState(win.history.state, '', cleaned);
}

/** The performance entry of the first frame drawn after the page mounted (for the benches). */
export const PAINTED_MARK = 'tevra-painted';

/**
 * Marks the page as mounted; end-to-end tests wait for this attribute. Once the next frame is on
 * the screen, a performance mark says when.
 */
export function markReady(win: Window = window): void {
	win.document.documentElement.dataset.tvReady = '1';
	win.requestAnimationFrame?.(() =>
		win.requestAnimationFrame(() => {
			notePagePainted();
			try {
				win.performance.mark(PAINTED_MARK);
			} catch {
				// a page without the performance timeline has nothing to measure
			}
		})
	);
}
