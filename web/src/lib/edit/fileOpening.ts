/**
 * Notes handed to the program from outside (`tevra note.md`, or a second start naming a file)
 * open in the editor: the store takes the path as a standalone file unless a watched folder
 * holds it, and the page goes to its route. Opening goes through the router, so that the open
 * note's leave guard runs first.
 */
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { initFileOpen, type FileOpenHooks } from '$lib/desktop/file-open';
import { localFilesStore } from '$lib/files/store';
import { reportInitFailure } from '$lib/app/reportInitFailure';
import { toastStore } from '$lib/stores/toastStore';

export interface ExternalFileOpener {
	init(): Promise<boolean>;
	openExternalFile(path: string, options: { deferOpen?: boolean }): Promise<string | null>;
	markManuallyOpened(fileId: string): Promise<void>;
}

/**
 * Opens one path: the record is made (or found) first and the route opens it, so that the
 * note is read once, by the page that shows it.
 */
export async function openExternalPath(
	path: string,
	store: ExternalFileOpener,
	navigate: (fileId: string) => Promise<void>
): Promise<void> {
	await store.init();
	const fileId = await store.openExternalFile(path, { deferOpen: true });
	if (!fileId) return;
	await navigate(fileId);
	await store.markManuallyOpened(fileId);
}

export function fileOpenHooks(): FileOpenHooks {
	return {
		openPath: (path) =>
			openExternalPath(path, localFilesStore, (fileId) =>
				goto(resolve('/edit/[fileId]', { fileId }))
			),
		showError: (message) => void toastStore.error(message),
		reportFailure: (tag, error, message) => reportInitFailure(tag, error, message)
	};
}

/** Starts listening for outside files; resolves once the pending ones are taken. */
export function startFileOpen(): Promise<void> {
	return initFileOpen(fileOpenHooks());
}
