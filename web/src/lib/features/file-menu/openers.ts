/**
 * Opening notes from the edit pages: the native dialog picks, the store makes the record, and
 * the route shows it.
 */
import type { LocalFile } from '$lib/core/files/db';
import { editorTabs } from '$lib/features/tabs/editorTabs';
import { fileKind } from '$lib/core/files/fileKinds';

export interface OpenerStore {
	openStandaloneFile(): Promise<string | null>;
}

/** Shows a file in the current tab: every document opens through the tabs. */
export async function showFile(fileId: string, { keepFocus = false } = {}): Promise<void> {
	await editorTabs.openDocument(fileId, { tab: 'current', keepFocus });
}

/** "Open File…": the picked file's record, then its page. */
export async function openPickedFile(store: OpenerStore): Promise<void> {
	const id = await store.openStandaloneFile();
	if (id) await showFile(id);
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
