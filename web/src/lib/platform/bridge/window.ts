import { listen, type UnlistenFn } from './ipc';
import * as native from './commands.generated';

/** The event under which the native side reports focus changes of the page's window. */
export const FOCUS_CHANGED_EVENT = 'tv://focus-changed';

/** The event under which the native side asks a listening page whether its window may close. */
export const CLOSE_REQUESTED_EVENT = 'tv://close-requested';

export type WindowTheme = 'light' | 'dark';

export interface CloseRequestedEvent {
	/** Keeps the window open; the handler then closes it itself when it is done. */
	preventDefault(): void;
	readonly defaultPrevented: boolean;
}

/** Asks the page's window to close, as its close button would. */
export async function closeWindow(): Promise<void> {
	await native.windowClose();
}

/** Destroys the page's window at once, without a close request. */
export async function destroyWindow(): Promise<void> {
	await native.windowDestroy();
}

export async function minimizeWindow(): Promise<void> {
	await native.windowMinimize();
}

export async function unminimizeWindow(): Promise<void> {
	await native.windowUnminimize();
}

/** Brings the page's window to the front and gives it the keyboard focus. */
export async function focusWindow(): Promise<void> {
	await native.windowSetFocus();
}

export async function setWindowTitle(title: string): Promise<void> {
	await native.windowSetTitle({ value: title });
}

/** Sets the native window's theme; null follows the system. */
export async function setWindowTheme(theme: WindowTheme | null): Promise<void> {
	await native.windowSetTheme({ value: theme });
}

export function windowIsMinimized(): Promise<boolean> {
	return native.windowIsMinimized();
}

/** Calls the handler with {payload: focused} whenever the page's window gains or loses focus. */
export function onFocusChanged(
	handler: (event: { payload: boolean }) => void
): Promise<UnlistenFn> {
	return listen<boolean>(FOCUS_CHANGED_EVENT, (event) => handler({ payload: event.payload }));
}

/** Scales the page's web view; 1 is the natural size. */
export async function setWebviewZoom(factor: number): Promise<void> {
	await native.webviewSetWebviewZoom({ value: factor });
}

/**
 * While a page listens, a close request leaves the window open until the handler has run; the
 * window is then destroyed unless the handler called `preventDefault`.
 */
export function onCloseRequested(
	handler: (event: CloseRequestedEvent) => void | Promise<void>
): Promise<UnlistenFn> {
	return listen(CLOSE_REQUESTED_EVENT, async () => {
		let prevented = false;
		const event: CloseRequestedEvent = {
			preventDefault: () => {
				prevented = true;
			},
			get defaultPrevented() {
				return prevented;
			}
		};
		try {
			await handler(event);
		} finally {
			if (!prevented) await destroyWindow();
		}
	});
}
