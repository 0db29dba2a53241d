/**
 * The folders of each loaded space. Deleted folders (in the trash) are not listed. Changes made
 * elsewhere arrive on the live stream and reload every loaded space.
 */
import { derived, get, writable } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import {
	createSpaceFolder,
	deleteFolder as apiDeleteFolder,
	fetchSpaceFolders,
	moveFolder as apiMoveFolder,
	restoreFolder as apiRestoreFolder,
	updateFolder as apiUpdateFolder,
	type Folder
} from '../api/endpoints';
import type { ApiError } from '../api/apiClient';
import { isOwnClientId } from '../session/clientId';
import { syncService, type LiveEvent } from '../sync/syncService';
import { selectedSpace } from './spaces';

export interface FoldersState {
	foldersBySpace: Record<string, Folder[]>;
	selectedFolderId: string | null;
	loading: boolean;
	error: string | null;
}

export type FolderResult =
	| { success: true; folder: Folder }
	| { success: true; queued: true }
	| { success: false; error: ApiError | null };

const initial: FoldersState = {
	foldersBySpace: {},
	selectedFolderId: null,
	loading: false,
	error: null
};

/** The ids of `folderId`'s sub-folders at every depth. */
export function descendantIds(folderId: string, folders: readonly Folder[]): Set<string> {
	const found = new Set<string>();
	const walk = (parent: string) => {
		for (const folder of folders) {
			if (folder.parent_id === parent && !found.has(folder.id)) {
				found.add(folder.id);
				walk(folder.id);
			}
		}
	};
	walk(folderId);
	return found;
}

function createFoldersStore() {
	const store = writable<FoldersState>(initial);
	const loads = new Map<string, Promise<void>>();
	let generation = 0;
	let subscribed = false;

	const state = () => get(store);

	function fail(error: ApiError | null): FolderResult {
		store.update((s) => ({ ...s, loading: false, error: error?.message ?? s.error }));
		return { success: false, error };
	}

	function spaceOf(folderId: string): string | undefined {
		for (const [spaceId, folders] of Object.entries(state().foldersBySpace)) {
			if (folders.some((folder) => folder.id === folderId)) return spaceId;
		}
		return undefined;
	}

	function loadForSpace(spaceId: string): Promise<void> {
		const running = loads.get(spaceId);
		if (running) return running;
		const mine = generation;
		const attempt = (async () => {
			store.update((s) => ({ ...s, loading: true, error: null }));
			const result = await fetchSpaceFolders(spaceId);
			if (mine !== generation) return;
			if (result.error || !Array.isArray(result.data)) {
				store.update((s) => ({ ...s, loading: false, error: result.error?.message ?? s.error }));
				return;
			}
			const live = result.data.filter((folder) => !folder.deleted_at);
			store.update((s) => ({
				...s,
				foldersBySpace: { ...s.foldersBySpace, [spaceId]: live },
				loading: false
			}));
		})().finally(() => {
			if (loads.get(spaceId) === attempt) loads.delete(spaceId);
		});
		loads.set(spaceId, attempt);
		return attempt;
	}

	async function reloadAllSpaces(): Promise<void> {
		await Promise.all(Object.keys(state().foldersBySpace).map(loadForSpace));
	}

	function onRemoteChange(event: LiveEvent): void {
		if (isOwnClientId(event.client_id)) return;
		void reloadAllSpaces();
	}

	return {
		subscribe: store.subscribe,
		loadForSpace,
		reloadAllSpaces,

		async createFolder(
			spaceId: string,
			body: { name: string; parent_id?: string | null }
		): Promise<FolderResult> {
			const result = await createSpaceFolder(spaceId, body);
			if (!result.data) return fail(result.error);
			const folder = result.data;
			store.update((s) => ({
				...s,
				foldersBySpace: {
					...s.foldersBySpace,
					[spaceId]: [...(s.foldersBySpace[spaceId] ?? []), folder]
				},
				selectedFolderId: folder.id
			}));
			return { success: true, folder };
		},

		async updateFolder(folderId: string, patch: Record<string, unknown>): Promise<FolderResult> {
			const result = await apiUpdateFolder(folderId, patch);
			if (!result.data) return fail(result.error);
			const folder = result.data;
			const spaceId = spaceOf(folderId);
			if (spaceId) {
				store.update((s) => ({
					...s,
					foldersBySpace: {
						...s.foldersBySpace,
						[spaceId]: s.foldersBySpace[spaceId]!.map((f) => (f.id === folderId ? folder : f))
					}
				}));
			}
			return { success: true, folder };
		},

		async deleteFolder(folderId: string): Promise<{ success: boolean; error: ApiError | null }> {
			const spaceId = spaceOf(folderId);
			const gone = spaceId
				? descendantIds(folderId, state().foldersBySpace[spaceId]!)
				: new Set<string>();
			gone.add(folderId);
			const result = await apiDeleteFolder(folderId);
			if (result.error) {
				fail(result.error);
				return { success: false, error: result.error };
			}
			store.update((s) => ({
				...s,
				foldersBySpace: spaceId
					? {
							...s.foldersBySpace,
							[spaceId]: (s.foldersBySpace[spaceId] ?? []).filter((f) => !gone.has(f.id))
						}
					: s.foldersBySpace,
				selectedFolderId:
					s.selectedFolderId && gone.has(s.selectedFolderId) ? null : s.selectedFolderId
			}));
			return { success: true, error: null };
		},

		async restoreFolder(folderId: string, spaceId: string): Promise<FolderResult> {
			const result = await apiRestoreFolder(folderId);
			if (result.queued) return { success: true, queued: true };
			if (!result.data) return fail(result.error);
			await loadForSpace(spaceId);
			return { success: true, folder: result.data };
		},

		async moveFolder(folderId: string, targetParentId: string | null): Promise<FolderResult> {
			const spaceId = spaceOf(folderId);
			const result = await apiMoveFolder(folderId, targetParentId);
			if (!result.data) return fail(result.error);
			if (spaceId) await loadForSpace(spaceId);
			return { success: true, folder: result.data };
		},

		selectFolder(id: string | null): void {
			store.update((s) => ({ ...s, selectedFolderId: id }));
		},
		getSpaceIdForFolder: (folderId: string) => spaceOf(folderId),
		getFolderName(folderId: string): string | undefined {
			for (const folders of Object.values(state().foldersBySpace)) {
				const folder = folders.find((f) => f.id === folderId);
				if (folder) return folder.name;
			}
			return undefined;
		},

		/** Follows other pages' folder changes; once per page life, a reset keeps it. */
		initializeSync(): void {
			if (subscribed) return;
			subscribed = true;
			for (const name of [
				'folder_created',
				'folder_updated',
				'folder_deleted',
				'permission_updated'
			] as const) {
				syncService.on(name, onRemoteChange);
			}
			syncService.on('reconnected', () => void reloadAllSpaces());
		},

		reset(): void {
			generation += 1;
			loads.clear();
			store.set(initial);
		}
	};
}

export const foldersStore = createFoldersStore();

export const foldersInSelectedSpace = derived(
	[foldersStore, selectedSpace],
	([$folders, $space]) => ($space ? ($folders.foldersBySpace[$space.id] ?? []) : [])
);

export const selectedFolder = derived(foldersStore, ($folders) => {
	if (!$folders.selectedFolderId) return null;
	for (const folders of Object.values($folders.foldersBySpace)) {
		const folder = folders.find((f) => f.id === $folders.selectedFolderId);
		if (folder) return folder;
	}
	return null;
});

registerPerfListStore('folders', () =>
	countListStrings(Object.values(get(foldersStore).foldersBySpace).flat())
);
