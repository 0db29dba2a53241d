/**
 * The native host's page interface, as the desktop shell installs it at document start in the
 * top frame. Nothing outside `$lib/platform/bridge` touches it.
 */

/** An event pushed by the native side (`file:open`, `fs:change`, `fs:scan-progress`, ...). */
export interface DesktopEvent<T = unknown> {
	event: string;
	/** The subscription's number. */
	id: number;
	payload: T;
}

export interface InvokeOptions {
	headers?: Record<string, string>;
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface NativeBridge {
	invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<unknown>;
	transformCallback(callback: (data: unknown) => void, once?: boolean): number;
	unregisterCallback(id: number): void;
	listen(event: string, handler: (event: DesktopEvent) => void): number;
	unlisten(event: string, id: number): void;
	convertFileSrc(path: string, protocol?: string): string;
	/** Invocations sent and not yet answered (a bridge of an older host may lack it). */
	pendingCount?(): number;
}

/** Written by the native side before the page's own scripts run; never written by the page. */
export interface LaunchRecord {
	deliberatePreviousExit: boolean;
	afterAppliedUpdate: boolean;
	id: string;
}

declare global {
	interface Window {
		readonly __TEVRA_IPC__?: NativeBridge;
		readonly __TEVRA_LAUNCH__?: LaunchRecord;
		readonly __TV_IS_WINDOWS__?: boolean;
	}
}

export const BRIDGE_GLOBAL = '__TEVRA_IPC__';

/** Raised when a native operation is asked for outside the desktop host. */
export class DesktopUnavailableError extends Error {
	constructor(operation: string) {
		super(`${operation} is only available in the desktop app`);
		this.name = 'DesktopUnavailableError';
	}
}

/** The page's global object, where the native side puts its globals; absent outside a page. */
export function pageGlobal(): Partial<Window> | null {
	return typeof globalThis === 'undefined' || globalThis === null
		? null
		: (globalThis as unknown as Partial<Window>);
}

export function bridgeOrNull(): NativeBridge | null {
	const scope = pageGlobal();
	if (!scope || !(BRIDGE_GLOBAL in scope)) return null;
	return scope.__TEVRA_IPC__ ?? null;
}

export function requireBridge(operation: string): NativeBridge {
	const bridge = bridgeOrNull();
	if (!bridge) throw new DesktopUnavailableError(operation);
	return bridge;
}
