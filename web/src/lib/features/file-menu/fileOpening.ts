/**
 * Notes handed to the program from outside (`tevra note.md`, or a second start naming a file)
 * open in the editor, each in a tab of its own: the store takes the path as a standalone file
 * unless a watched folder holds it. Opening goes through the tabs, so that the open note's
 * leave guard runs before the record is even made.
 */
import { initFileOpen, type FileOpenHooks } from '$lib/platform/window/file-open';
import { localFilesStore } from '$lib/core/workspace/store';
import { editorTabs } from '$lib/features/tabs/editorTabs';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import { toastStore } from '$lib/core/stores/toastStore';

export interface ExternalFileOpener {
	init(): Promise<boolean>;
	openExternalFile(path: string, options: { deferOpen?: boolean }): Promise<string | null>;
	markManuallyOpened(fileId: string): Promise<void>;
}

/** Opens a document through the tabs: a file id, or a resolver asked after the leave guard. */
export type OpenInTabs = (
	resolver: () => Promise<string | undefined>,
	options: { tab: 'new' }
) => Promise<boolean>;

/**
 * Opens one path in a new tab: the record is made (or found) only once the current note may
 * be left, and the route opens it, so that the note is read once, by the page that shows it.
 * Several paths in a row each get a tab; none replaces the one before.
 */
export async function openExternalPath(
	path: string,
	store: ExternalFileOpener,
	open: OpenInTabs
): Promise<void> {
	let fileId: string | null = null;
	const opened = await open(
		async () => {
			await store.init();
			fileId = await store.openExternalFile(path, { deferOpen: true });
			return fileId ?? undefined;
		},
		{ tab: 'new' }
	);
	if (opened && fileId) await store.markManuallyOpened(fileId);
}

export function fileOpenHooks(): FileOpenHooks {
	return {
		openPath: (path) =>
			openExternalPath(path, localFilesStore, (resolver, options) =>
				editorTabs.openDocument(resolver, options)
			),
		showError: (message) => void toastStore.error(message),
		reportFailure: (tag, error, message) => reportInitFailure(tag, error, message)
	};
}

/** Starts listening for outside files; resolves once the pending ones are taken. */
export function startFileOpen(): Promise<void> {
	return initFileOpen(fileOpenHooks());
}
