/**
 * The page's half of closing the window: one window-wide close listener, one replaceable close
 * handler, and the native guard flag (`set_window_close_guard`) kept equal to whether a handler
 * is in place, so the native close watchdog never destroys a window whose page is still saving.
 * On the web nothing here registers or invokes anything.
 */
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { isDesktopApp } from '$lib/platform/bridge/platform';
import type { CloseRequestedEvent } from '$lib/platform/bridge/window';
import { loadWindowApi } from '$lib/platform/window/access';

export type CloseHandler = (event: CloseRequestedEvent) => void | Promise<void>;

let handler: CloseHandler | null = null;
let removeListener: (() => void) | null = null;
let pendingInstall: Promise<(() => void) | undefined> | null = null;
let installGeneration = 0;
let nativeGuard = false;
let syncing: Promise<void> | null = null;

async function runGuardSync(): Promise<void> {
	const { setWindowCloseGuard } = await import('$lib/platform/bridge/commands.generated');
	while (nativeGuard !== (handler !== null)) {
		const active = handler !== null;
		try {
			await setWindowCloseGuard({ active });
			nativeGuard = active;
		} catch (error) {
			if (active) reportInitFailure('window-close', error);
			else console.error('[window-close] Could not update native guard state', error);
			return;
		}
	}
}

/** Converges the native flag on the handler state; a running sync picks later changes up. */
function syncGuard(): void {
	if (!isDesktopApp() || syncing) return;
	const running = runGuardSync().finally(() => {
		if (syncing === running) syncing = null;
	});
	syncing = running;
}

/** Puts the handler in place; the remover clears it only while it is still this one. */
export function setWindowCloseHandler(next: CloseHandler): () => void {
	handler = next;
	syncGuard();
	return () => {
		if (handler !== next) return;
		handler = null;
		syncGuard();
	};
}

/** Installs the window-wide close listener once; answers its remover (nothing on the web). */
export function ensureWindowCloseListener(): Promise<(() => void) | undefined> {
	if (!isDesktopApp()) return Promise.resolve(undefined);
	if (removeListener) return Promise.resolve(removeListener);
	if (pendingInstall) return pendingInstall;
	const generation = ++installGeneration;
	const install = (async () => {
		const api = await loadWindowApi();
		const unlisten = await api.onCloseRequested((event) => handler?.(event));
		if (generation !== installGeneration) {
			unlisten();
			return undefined;
		}
		const remove = () => {
			if (removeListener !== remove) return;
			removeListener = null;
			installGeneration += 1;
			unlisten();
		};
		removeListener = remove;
		return remove;
	})();
	const settled = install.finally(() => {
		if (pendingInstall === settled) pendingInstall = null;
	});
	pendingInstall = settled;
	return settled;
}

/** Whether the native side currently holds the window open for the page (for tests). */
export function nativeCloseGuard(): boolean {
	return nativeGuard;
}
