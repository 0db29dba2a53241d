/**
 * The page side of the HTML frame registry: registers a document with the native side, shows the
 * answered frame URL, closes registrations it no longer needs (one after another, so an old token
 * is always closed before a new one opens), and re-serves a document that reloads itself, up to a
 * limit, so a document that reloads forever cannot spin.
 */
import { isDesktopApp } from '$lib/platform/bridge/platform';
import type {
	HtmlFrameCloseArgs,
	HtmlFrameOpenArgs
} from '$lib/platform/bridge/commands.generated';

export type HtmlFrameMode = 'scheme' | 'srcdoc';

export const RELOAD_LIMIT = 3;
export const RELOAD_WINDOW_MS = 10_000;

export function htmlFrameMode(): HtmlFrameMode {
	return isDesktopApp() ? 'scheme' : 'srcdoc';
}

export function newFrameToken(): string {
	const bytes = crypto.getRandomValues(new Uint8Array(16));
	return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** The native frame registry; tests hand in their own. */
export interface FrameRegistry {
	open(args: HtmlFrameOpenArgs): Promise<string>;
	close(args: HtmlFrameCloseArgs): Promise<unknown>;
}

// The command client is loaded on first use.
const commands = () => import('$lib/platform/bridge/commands.generated');
const nativeRegistry: FrameRegistry = {
	open: async (args) => (await commands()).htmlFrameOpen(args),
	close: async (args) => (await commands()).htmlFrameClose(args)
};

export async function openHtmlFrame(
	html: string,
	directory: string | null,
	registry: FrameRegistry = nativeRegistry
): Promise<{ token: string; src: string }> {
	const token = newFrameToken();
	const args: HtmlFrameOpenArgs = { token, html };
	if (directory !== null) args.directory = directory;
	const src = await registry.open(args);
	return { token, src };
}

export async function closeHtmlFrame(
	token: string,
	registry: FrameRegistry = nativeRegistry
): Promise<void> {
	try {
		await registry.close({ token });
	} catch {
		// The registry evicts what the page fails to close.
	}
}

/** The folder a frame's neighbour images come from, or null without an absolute path. */
export function frameDirectory(absolutePath: string | null | undefined): string | null {
	if (!absolutePath) return null;
	const windows = /^(?:[a-z]:[\\/]|\\\\)/i.test(absolutePath);
	const last = windows
		? Math.max(absolutePath.lastIndexOf('/'), absolutePath.lastIndexOf('\\'))
		: absolutePath.lastIndexOf('/');
	if (last === -1) return null;
	const directory = windows && last === 2 ? absolutePath.slice(0, 3) : absolutePath.slice(0, last);
	return directory === '' ? '/' : directory;
}

export interface FrameDocumentRequest {
	identity: string;
	html: string;
	directory: string | null;
}

export interface HtmlFrameController {
	update(document: FrameDocumentRequest | null): void;
	destroy(): void;
}

export function createHtmlFrameController(
	onSrc: (src: string | null) => void,
	onError: () => void,
	frameWindow: () => Window | null | undefined,
	win: Window = window,
	registry: FrameRegistry = nativeRegistry
): HtmlFrameController {
	let identity: string | null = null;
	let html: string | null = null;
	let directory: string | null = null;
	let token: string | null = null;
	let reloadTimes: number[] = [];
	let generation = 0;
	let destroyed = false;
	let closeChain: Promise<void> = Promise.resolve();

	const closeShown = () => {
		const shown = token;
		token = null;
		if (shown !== null) closeChain = closeChain.then(() => closeHtmlFrame(shown, registry));
	};

	const fail = (message: string, error: unknown) => {
		console.error(message, error);
		identity = null;
		html = null;
		onError();
	};

	const open = (text: string, folder: string | null, after: Promise<void>) => {
		const gen = ++generation;
		const current = () => !destroyed && generation === gen;
		void after.then(async () => {
			if (!current()) return;
			let opened: { token: string; src: string };
			try {
				opened = await openHtmlFrame(text, folder, registry);
			} catch (error) {
				if (current()) fail('[html-frame] could not open the frame document:', error);
				return;
			}
			if (!current()) {
				closeChain = closeChain.then(() => closeHtmlFrame(opened.token, registry));
				return;
			}
			token = opened.token;
			onSrc(opened.src);
		});
	};

	const onMessage = (event: MessageEvent) => {
		const data = event.data as { type?: unknown; token?: unknown } | null;
		if (data === null || typeof data !== 'object' || data.type !== 'tv-frame-spent') return;
		if (destroyed || token === null || data.token !== token || html === null) return;
		const frame = frameWindow();
		if (!frame || event.source !== frame) return;
		const now = Date.now();
		reloadTimes = reloadTimes.filter((time) => now - time < RELOAD_WINDOW_MS);
		const text = html;
		closeShown();
		onSrc(null);
		if (reloadTimes.length >= RELOAD_LIMIT) {
			generation++;
			fail(
				'[html-frame] stopped serving a document that keeps reloading itself:',
				new Error(`the frame reloaded itself more than ${RELOAD_LIMIT} times in 10 s`)
			);
			return;
		}
		reloadTimes.push(now);
		open(text, directory, closeChain);
	};

	win.addEventListener('message', onMessage);

	return {
		update(next) {
			if (destroyed || (next?.identity ?? null) === identity) return;
			identity = next?.identity ?? null;
			html = next?.html ?? null;
			directory = next?.directory ?? null;
			reloadTimes = [];
			closeShown();
			onSrc(null);
			if (next === null) {
				generation++;
				return;
			}
			open(next.html, next.directory, closeChain);
		},
		destroy() {
			if (destroyed) return;
			destroyed = true;
			generation++;
			win.removeEventListener('message', onMessage);
			closeShown();
		}
	};
}
