/**
 * What the end-to-end tests reach of the cloud side while the page runs under WebDriver (the
 * root layout offers it only then): the session, the stores, the stream and the offline queue.
 */
import { get } from 'svelte/store';
import { auth } from './session/auth';
import { getClientId } from './session/clientId';
import { apiClient } from './api/apiClient';
import { foldersStore } from './stores/folders';
import { syncService } from './sync/syncService';
import { offlineQueue } from './offline/offlineQueue';

export function session() {
	const state = get(auth);
	return {
		loading: state.loading,
		email: state.user?.email ?? null,
		userId: state.user?.id ?? null,
		hasBackendUser: state.backendUser !== null,
		streamConnected: syncService.connected(),
		clientId: getClientId()
	};
}

export const loadFolders = (spaceId: string) => foldersStore.loadForSpace(spaceId);

/** The folder names of a loaded space, as the store holds them now. */
export const folderNames = (spaceId: string) =>
	(get(foldersStore).foldersBySpace[spaceId] ?? []).map((folder) => folder.name);

/** A change of a note through the API client, as the cloud editor would send it. */
export async function patchNote(noteId: string, etag: string, patch: Record<string, unknown>) {
	const result = await apiClient.patchWithETag(
		`/api/prompts/${encodeURIComponent(noteId)}`,
		etag,
		patch
	);
	return { status: result.status, queued: result.queued === true, error: result.error };
}

export async function queued() {
	return (await offlineQueue.getAll()).map(({ url, method, subject, headers }) => ({
		url,
		method,
		subject,
		headers
	}));
}

/** A change kept for another user, to show that it waits for that user. */
export const enqueueFor = (subject: string, url: string, method: string, body: string) =>
	offlineQueue.enqueue(url, method, { 'Content-Type': 'application/json' }, body, subject);

export const signOut = () => auth.signOut();

/** A password sign-in without the dialog, for tests about what follows it. */
export async function signIn(email: string, password: string) {
	const { error } = await auth.signIn(email, password);
	return error?.message ?? null;
}

const loadOffline = () =>
	Promise.all([import('./offline/offlineSync'), import('./offline/offlineSearch')]);

/** The offline copy's state: the sync store's value and the cache's record counts. */
export async function offlineState() {
	const [{ offlineSync }] = await loadOffline();
	const { offlineCache } = await import('./offline/offlineCache');
	const state = get(offlineSync);
	return {
		isInitialized: state.isInitialized,
		isSyncing: state.isSyncing,
		lastSyncTime: state.lastSyncTime,
		error: state.error,
		stage: state.syncProgress.stage,
		message: state.syncProgress.message,
		counts: await offlineCache.getStats()
	};
}

export async function offlineDeltaSync() {
	const [{ offlineSync }] = await loadOffline();
	return offlineSync.performDeltaSync();
}

/**
 * An offline search as the cloud pages run it when the service cannot be reached: inside the
 * cloud workspace, which the tests' page (the local editor) is not; it is left again afterwards.
 */
export async function offlineSearchFor(query: string, spaceId: string | null = null) {
	const [, { offlineSearch }] = await loadOffline();
	const workspace = await import('./offline/cloudWorkspace');
	const was = workspace.isCloudWorkspaceActive();
	workspace.setCloudWorkspaceActive(true);
	try {
		await offlineSearch.init();
		return offlineSearch
			.search(query, spaceId)
			.map(({ id, title, folder_name, space_name, is_approximate }) => ({
				id,
				title,
				folder_name,
				space_name,
				is_approximate
			}));
	} finally {
		workspace.setCloudWorkspaceActive(was);
	}
}

export async function offlineCachedNote(id: string) {
	const [{ offlineSync }] = await loadOffline();
	return offlineSync.getCachedPrompt(id);
}

/** Every stored value of the two databases as the profile keeps them, keys described, not read. */
export async function rawOfflineValues() {
	const { readRawDatabase } = await import('./offline/rawDatabases');
	return {
		cache: await readRawDatabase('tevra-offline-cache'),
		keys: await readRawDatabase('tevra-keys')
	};
}

export async function apiCacheNames() {
	return typeof caches === 'undefined' ? [] : caches.keys();
}

export const loadOfflineBench = () => import('./offline/offlineBench');
