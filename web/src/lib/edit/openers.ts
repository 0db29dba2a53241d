/**
 * Opening and creating notes from the edit pages: the native dialogs pick, the store makes the
 * record, and the route shows it. A file that already exists is never overwritten here.
 */
import { saveDialog } from '$lib/desktop/dialog';
import type { LocalFile } from '$lib/files/db';
import { editorTabs } from '$lib/tabs/editorTabs';
import { fileKind } from './fileKinds';

export interface OpenerStore {
	openStandaloneFile(): Promise<string | null>;
	createStandaloneFile(
		directoryPath: string,
		relativePath: string,
		options: { deferOpen?: boolean }
	): Promise<string | null>;
	markManuallyOpened(fileId: string): Promise<void>;
}

/** Shows a file in the current tab: every document opens through the tabs. */
export async function showFile(fileId: string): Promise<void> {
	await editorTabs.openDocument(fileId, { tab: 'current' });
}

/** "Open File…": the picked file's record, then its page. */
export async function openPickedFile(store: OpenerStore): Promise<void> {
	const id = await store.openStandaloneFile();
	if (id) await showFile(id);
}

/**
 * "New file": the save dialog names it and picks its folder, starting in `directory` (the open
 * note's) when there is one; it is created empty and opens in a new tab, so the note it was
 * started from stays open beside it.
 */
export async function createNewFile(
	store: OpenerStore,
	{ directory, pick = saveDialog }: { directory?: string | null; pick?: typeof saveDialog } = {}
): Promise<void> {
	const path = await pick({
		title: 'New file',
		defaultPath: directory ? `${directory.replace(/\/+$/, '')}/Untitled.md` : 'Untitled.md',
		filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }]
	});
	if (!path) return;
	const cut = path.lastIndexOf('/');
	// Opened by the tabs, not by the store: a note the store opened itself would take the
	// current tab's place.
	const id = await store.createStandaloneFile(path.slice(0, cut) || '/', path.slice(cut + 1), {
		deferOpen: true
	});
	if (id && (await editorTabs.openDocument(id, { tab: 'new' }))) await store.markManuallyOpened(id);
}

/**
 * The note a launch opens without tabs to restore: the most recently opened markdown file that
 * is still there.
 */
export function launchNote(files: readonly LocalFile[]): LocalFile | null {
	let best: LocalFile | null = null;
	for (const file of files) {
		if (file.status === 'missing' || fileKind(file.name) !== 'markdown') continue;
		if (file.lastOpenedAt === undefined) continue;
		if (!best || file.lastOpenedAt > (best.lastOpenedAt ?? 0)) best = file;
	}
	return best;
}
