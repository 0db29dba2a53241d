/**
 * Connects the close guard to the note the local editor page shows: while the page publishes
 * its close protection, the window's close requests go through a handler made from it; when
 * the page goes away, its handler goes too and the native side stops holding the window.
 */
import { get } from 'svelte/store';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { CLOSE_PROTECTION_UNAVAILABLE, closeProtection } from './closeProtection';
import { loadWindowApi } from '$lib/platform/window/access';
import { sessionDiagnostics } from '$lib/features/diagnostics';
import { ensureWindowCloseListener, setWindowCloseHandler } from './closeGuard';
import { createCloseRequestHandler } from './quitPrompts';

export function installEditorCloseGuard(): () => void {
	let removeHandler: (() => void) | null = null;
	const unsubscribe = closeProtection.subscribe((protection) => {
		removeHandler?.();
		removeHandler = null;
		if (!protection) return;
		const windowApi = loadWindowApi();
		const handler = createCloseRequestHandler({
			window: {
				close: async () => (await windowApi).closeWindow(),
				unminimize: async () => (await windowApi).unminimizeWindow(),
				setFocus: async () => (await windowApi).focusWindow()
			},
			protection: () => protection.editorState?.() ?? null,
			prepare: () => protection.prepare(),
			dirty: () => protection.dirty(),
			fileName: () => protection.fileName(),
			settle: () => protection.settle(),
			markClose: () => {
				protection.markCloseRequested();
				sessionDiagnostics.markCloseRequested();
			},
			confirmQuit: (message, quitting) => protection.confirm(message, quitting)
		});
		removeHandler = setWindowCloseHandler(handler);
		ensureWindowCloseListener().catch((error) => {
			const stillShown = get(closeProtection) === protection;
			reportInitFailure(
				'window-close',
				error,
				stillShown ? CLOSE_PROTECTION_UNAVAILABLE : undefined
			);
		});
	});
	return () => {
		unsubscribe();
		removeHandler?.();
		removeHandler = null;
	};
}
