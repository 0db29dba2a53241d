/**
 * `listAllFolders`: every cloud folder the user can reach, for the command palette. From the
 * service when online, else from the user's offline cache; any failure, a change of user or an
 * abort answers an empty list.
 */
import type { ApiResult } from '../api/apiClient';
import type { Folder, Space } from '../api/endpoints';
import type { SearchCache } from './searchNotes';

export interface ListAllFoldersDeps {
	online(): boolean;
	userId(): string | null;
	accessToken(): string | null;
	get<T>(
		path: string,
		init: { signal?: AbortSignal; headers: Record<string, string> }
	): Promise<ApiResult<T>>;
	cache: Pick<SearchCache, 'getIdentity' | 'waitForStableIdentity' | 'getAllFolders'>;
}

export function createListAllFolders(deps: ListAllFoldersDeps) {
	async function fromService(signal?: AbortSignal): Promise<Folder[]> {
		const user = deps.userId();
		const token = deps.accessToken();
		if (!user || !token) return [];
		const init = { signal, headers: { Authorization: `Bearer ${token}` } };
		const spaces = await deps.get<Space[]>('/api/spaces', init);
		if (spaces.error || !Array.isArray(spaces.data)) return [];
		const lists = await Promise.all(
			spaces.data.map((space) =>
				deps.get<Folder[]>(`/api/spaces/${encodeURIComponent(space.id)}/folders`, init)
			)
		);
		if (signal?.aborted || deps.userId() !== user) return [];
		return lists.flatMap((list) => (!list.error && Array.isArray(list.data) ? list.data : []));
	}

	async function fromCache(): Promise<Folder[]> {
		const user = deps.userId();
		const mine = () => {
			const identity = deps.cache.getIdentity();
			return user !== null && identity.userId === user && deps.userId() === user;
		};
		if (!mine()) return [];
		if (!(await deps.cache.waitForStableIdentity()) || !mine()) return [];
		let folders: Folder[];
		try {
			folders = await deps.cache.getAllFolders();
		} catch {
			return [];
		}
		return mine() ? folders : [];
	}

	return async function listAllFolders(signal?: AbortSignal): Promise<Folder[]> {
		try {
			return deps.online() ? await fromService(signal) : await fromCache();
		} catch {
			return [];
		}
	};
}
