/**
 * The interface zoom: one factor for the whole page, kept in local storage and applied to the
 * web view. Changed from the View menu and the settings page, applied once at start by the root
 * layout. A factor the web view refuses is rolled back, so the store never claims a zoom the
 * page does not have.
 */
import { get, writable, type Readable } from 'svelte/store';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { isDesktopApp } from '$lib/platform/bridge/platform';
import { loadWindowApi } from '$lib/platform/window/access';

export const MIN_INTERFACE_ZOOM = 0.5;
export const MAX_INTERFACE_ZOOM = 2;
export const DEFAULT_INTERFACE_ZOOM = 1;
export const INTERFACE_ZOOM_STEP = 0.1;
export const INTERFACE_ZOOM_KEY = 'interface-zoom';

/** Within 0.5 .. 2; anything that is not a finite number is 1. Not rounded. */
export function clampZoom(factor: number): number {
	if (!Number.isFinite(factor)) return DEFAULT_INTERFACE_ZOOM;
	return Math.min(MAX_INTERFACE_ZOOM, Math.max(MIN_INTERFACE_ZOOM, factor));
}

/** The factor as a whole percentage, halves rounded up. */
export function zoomPercent(factor: number): number {
	return Math.round(factor * 100);
}

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

export function readStoredZoom(): number {
	const stored = storage()?.getItem(INTERFACE_ZOOM_KEY);
	if (stored === null || stored === undefined) return DEFAULT_INTERFACE_ZOOM;
	return clampZoom(Number.parseFloat(stored));
}

function storeZoom(factor: number): void {
	try {
		storage()?.setItem(INTERFACE_ZOOM_KEY, String(factor));
	} catch {
		// A full or refused storage only loses the preference for the next start.
	}
}

const factor = writable(readStoredZoom());

/** The current factor (read-only to others). */
export const interfaceZoom: Readable<number> = { subscribe: factor.subscribe };

let applications: Promise<void> = Promise.resolve();

/**
 * Sets the web view's zoom to the store's factor, after every earlier application settled (a
 * failed one does not stop the ones behind it). Nothing outside the desktop app.
 */
function applyZoom(): Promise<void> {
	if (!isDesktopApp()) return Promise.resolve();
	const run = applications.then(async () => {
		const api = await loadWindowApi();
		await api.setWebviewZoom(get(factor));
	});
	applications = run.catch(() => {});
	return run;
}

async function changeZoom(next: number): Promise<void> {
	const wanted = clampZoom(next);
	const old = get(factor);
	factor.set(wanted);
	storeZoom(wanted);
	try {
		await applyZoom();
	} catch (error) {
		// A later change owns the store by now; only this change's own factor is taken back.
		if (get(factor) === wanted) {
			factor.set(old);
			storeZoom(old);
		}
		// Reported, not shown: the zoom simply stays where it was.
		reportInitFailure('interface-zoom-update', error);
	}
}

export function zoomIn(): Promise<void> {
	return changeZoom(get(factor) + INTERFACE_ZOOM_STEP);
}

export function zoomOut(): Promise<void> {
	return changeZoom(get(factor) - INTERFACE_ZOOM_STEP);
}

export function resetZoom(): Promise<void> {
	return changeZoom(DEFAULT_INTERFACE_ZOOM);
}

/** The root layout's start step: applies the stored factor; never rejects. */
export async function applyStoredZoom(): Promise<void> {
	try {
		await applyZoom();
	} catch (error) {
		reportInitFailure('interface-zoom', error);
	}
}
