/**
 * Files that reach the editor from outside: named on the command line of this start, or handed
 * over by a second start. The native side queues them until the page takes its pending list and
 * emits `file:open` afterwards; this module subscribes first, so that no path falls between the
 * two, and opens every path in turn. A path that exists but is no regular file (a folder, a FIFO,
 * a device) is never opened: it travels the same way, as `file:refused`, and gets a notice.
 */
import { focusWindow, preloadWindowApi } from './access';
import { listen } from '$lib/platform/bridge/ipc';
import {
	takePendingOpenFiles,
	takeRefusedOpenFiles
} from '$lib/platform/bridge/commands.generated';

export const FILE_OPEN_EVENT = 'file:open';
export const FILE_REFUSED_EVENT = 'file:refused';
export const FILE_OPEN_FAILURE_TAG = 'file-open-path';
export const UNSUPPORTED_FILE_MESSAGE =
	'Only Markdown (.md, .markdown) and HTML (.html, .htm) files can be opened';
export const OPEN_FAILED_MESSAGE = "Opening that file didn't work — try again";

export const notANoteMessage = (path: string) => `Not a note: ${path}`;

const OPENABLE_SUFFIXES = ['.md', '.markdown', '.html', '.htm'];

/** What opening needs from the editor and the page shell. */
export interface FileOpenHooks {
	/**
	 * Opens the path in a new tab, behind the current tab's leave guard; resolves once it is open
	 * or was refused (the refusing side has said why).
	 */
	openPath(path: string): Promise<void>;
	/** Shows an error toast. */
	showError(message: string): void;
	/** Logs "[tag] failed:" with the error, reports it and shows the message as an error toast. */
	reportFailure(tag: string, error: unknown, message: string): void;
}

/** A markdown or HTML file named without ".." components. */
export function isOpenablePath(path: string): boolean {
	if (!path) return false;
	const parts = path.split(/[\\/]/);
	if (parts.includes('..')) return false;
	const name = (parts[parts.length - 1] ?? '').toLowerCase();
	return OPENABLE_SUFFIXES.some((suffix) => name.endsWith(suffix));
}

async function openOne(path: string, hooks: FileOpenHooks): Promise<void> {
	if (!isOpenablePath(path)) {
		hooks.showError(UNSUPPORTED_FILE_MESSAGE);
		return;
	}
	try {
		// Brings the window forward for each file; a window that cannot be focused still opens it.
		await focusWindow();
		await hooks.openPath(path);
	} catch (error) {
		hooks.reportFailure(FILE_OPEN_FAILURE_TAG, error, OPEN_FAILED_MESSAGE);
	}
}

async function start(hooks: FileOpenHooks): Promise<void> {
	// One path at a time, in arrival order; a failed path does not stop the ones behind it.
	let queue: Promise<void> = Promise.resolve();
	// Loaded now, so that the first file's focus does not wait for it.
	await preloadWindowApi();
	const enqueue = (path: unknown) => {
		if (typeof path !== 'string') return;
		queue = queue.then(() => openOne(path, hooks));
	};
	// Refused paths are only named, in their turn among the opened ones.
	const refuse = (path: unknown) => {
		if (typeof path !== 'string') return;
		queue = queue.then(() => hooks.showError(notANoteMessage(path)));
	};
	await listen<unknown>(FILE_OPEN_EVENT, (event) => {
		if (Array.isArray(event.payload)) event.payload.forEach(enqueue);
	});
	await listen<unknown>(FILE_REFUSED_EVENT, (event) => {
		if (Array.isArray(event.payload)) event.payload.forEach(refuse);
	});
	// Only now: a path that arrives after the take is emitted, and heard.
	const pending = await takePendingOpenFiles();
	if (Array.isArray(pending)) pending.forEach(enqueue);
	const refused = await takeRefusedOpenFiles();
	if (Array.isArray(refused)) refused.forEach(refuse);
}

let started: Promise<void> | null = null;

/**
 * Starts the page's side once; later calls answer the same promise. Resolves when subscribed
 * and the pending list has been taken; rejects when either fails.
 */
export function initFileOpen(hooks: FileOpenHooks): Promise<void> {
	started ??= start(hooks);
	return started;
}
