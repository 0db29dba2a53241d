/**
 * "New File" from the edit pages, the menu bar and the sidebar: the page's own dialog names the
 * note below a directory it starts in (the open note's, else the most recently opened note's,
 * else one the user picks), the store creates it empty, and it opens in a new tab so the note it
 * was started from stays open beside it. A file that already exists is never overwritten.
 */
import { get, writable, type Readable } from 'svelte/store';
import { openDialog } from '$lib/platform/bridge/dialog';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { NewFileResult } from '$lib/core/files/nameRules';
import { editorTabs } from '$lib/features/tabs/editorTabs';

/** Where the dialog starts: a directory on disk, and the tracked folder it lies in, if any. */
export interface NewFileAnchor {
	/** The absolute directory a standalone note is created in. */
	directory: string;
	/** How the dialog names that directory. */
	label: string;
	folder: { id: string; relativeDir: string } | null;
}

/** The dialog the workspace shows while a new note is being named; null while none is. */
export interface NewFileRequest {
	anchor: NewFileAnchor;
	answer: (result: NewFileResult | null) => void;
}

export const newFileRequest = writable<NewFileRequest | null>(null);

const dirname = (path: string) => {
	const cut = path.lastIndexOf('/');
	return cut <= 0 ? (cut === 0 ? '/' : '') : path.slice(0, cut);
};

/** The open note, else the most recently opened note still on disk. */
function anchorFile(files: readonly LocalFile[], openFileId: string | null): LocalFile | null {
	const open = openFileId === null ? null : files.find((f) => f.id === openFileId);
	if (open) return open;
	let best: LocalFile | null = null;
	for (const file of files) {
		if (file.status === 'missing' || file.lastOpenedAt === undefined) continue;
		if (!best || file.lastOpenedAt > (best.lastOpenedAt ?? 0)) best = file;
	}
	return best;
}

/** The directory the dialog starts in, from the store's records; null when no note gives one. */
export function newFileAnchor(
	files: readonly LocalFile[],
	folders: readonly Pick<LocalFolder, 'id' | 'name'>[],
	openFileId: string | null
): NewFileAnchor | null {
	const file = anchorFile(files, openFileId);
	if (!file) return null;
	const directory = file.absolutePath ? dirname(file.absolutePath) : '';
	if (file.folderId !== null) {
		const folder = folders.find((f) => f.id === file.folderId);
		if (folder) {
			const relativeDir = dirname(file.relativePath);
			return {
				directory,
				label: relativeDir ? `${folder.name}/${relativeDir}` : folder.name,
				folder: { id: folder.id, relativeDir }
			};
		}
	}
	return directory ? { directory, label: directory, folder: null } : null;
}

export interface NewFileStore {
	/** The records the dialog's starting directory is found among. */
	workspaceRecords: Readable<{ files: LocalFile[]; folders: LocalFolder[] }>;
	createStandaloneFile(
		directoryPath: string,
		relativePath: string,
		options: { deferOpen?: boolean }
	): Promise<string | null>;
	createFileInFolder(
		folderId: string,
		relativePath: string,
		options: { open?: boolean }
	): Promise<LocalFile | null>;
	markManuallyOpened(fileId: string): Promise<void>;
}

/** Shows the dialog and waits for its answer (null: cancelled). */
function askName(anchor: NewFileAnchor): Promise<NewFileResult | null> {
	// A second request while one is shown answers the first as cancelled.
	get(newFileRequest)?.answer(null);
	return new Promise((resolve) => {
		const request: NewFileRequest = {
			anchor,
			answer: (result) => {
				if (get(newFileRequest) === request) newFileRequest.set(null);
				resolve(result);
			}
		};
		newFileRequest.set(request);
	});
}

async function pickAnchor(pick: typeof openDialog): Promise<NewFileAnchor | null> {
	const picked = await pick({ title: 'Choose a folder for the new file', directory: true });
	const directory = Array.isArray(picked) ? picked[0] : picked;
	if (!directory) return null;
	const trimmed = directory.replace(/(.)\/+$/, '$1');
	return { directory: trimmed, label: trimmed, folder: null };
}

/** The whole flow; answers the created note's id, or null when nothing was created. */
export async function createNewFile(
	store: NewFileStore,
	{
		openFileId = null,
		pick = openDialog
	}: { openFileId?: string | null; pick?: typeof openDialog } = {}
): Promise<string | null> {
	const { files, folders } = get(store.workspaceRecords);
	const anchor = newFileAnchor(files, folders, openFileId) ?? (await pickAnchor(pick));
	if (!anchor) return null;
	const result = await askName(anchor);
	if (!result) return null;
	// Opened by the tabs, not by the store: a note the store opened itself would take the
	// current tab's place.
	const id =
		result.folderId !== null
			? ((await store.createFileInFolder(result.folderId, result.relativePath, { open: false }))
					?.id ?? null)
			: await store.createStandaloneFile(anchor.directory, result.relativePath, {
					deferOpen: true
				});
	if (!id || !(await editorTabs.openDocument(id, { tab: 'new' }))) return null;
	await store.markManuallyOpened(id);
	return id;
}
