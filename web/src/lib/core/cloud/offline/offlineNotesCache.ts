/**
 * The notes store's view of the signed-in user's encrypted copy. The sync module is loaded on
 * first use rather than imported, so that the search index it brings stays out of the page's
 * start; while nobody is signed in it holds nothing and every read answers empty.
 */
import type { CloudNote, CloudNoteListEntry } from '../notes/cloudNote';
import type { NotesCache, NotesIdentity } from '../notes/promptsStore';
import { offlineCache } from './offlineCache';
import type { OfflineSync } from './offlineSync';

export function createOfflineNotesCache(
	loadSync: () => Promise<OfflineSync>,
	identity: () => NotesIdentity
): NotesCache {
	return {
		identity,
		async getFolderNotes(folderId: string): Promise<CloudNoteListEntry[] | null> {
			const list = await (await loadSync()).getCachedPromptsForFolder(folderId);
			return list.length > 0 ? list : null;
		},
		async isFolderFresh(): Promise<boolean> {
			// The copy is downloaded whole, so every folder is as fresh as the last download.
			return (await loadSync()).isCacheFresh();
		},
		async getNote(id: string): Promise<CloudNote | null> {
			return (await loadSync()).getCachedPrompt(id);
		},
		async putNote(note: CloudNote): Promise<void> {
			const sync = await loadSync();
			await sync.updateCachedPrompt(note, sync.getSyncIdentity());
		},
		async saveServerNote(note: CloudNote): Promise<void> {
			const sync = await loadSync();
			await sync.saveCachedPromptOnly(note, sync.getSyncIdentity());
		},
		async setShared(id: string, isShared: boolean): Promise<void> {
			const sync = await loadSync();
			await sync.updateCachedPromptShareStatus(id, isShared, sync.getSyncIdentity());
		},
		async deleteNote(id: string): Promise<void> {
			const sync = await loadSync();
			await sync.deleteCachedPrompt(id, sync.getSyncIdentity());
		}
	};
}

export const offlineNotesCache: NotesCache = createOfflineNotesCache(
	() => import('./offlineSync').then((m) => m.offlineSync),
	() => offlineCache.getIdentity()
);
