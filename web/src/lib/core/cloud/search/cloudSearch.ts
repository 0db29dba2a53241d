/**
 * The cloud search wired to the page: the notes API client, the signed-in session, the user's
 * offline cache and index, and the spaces and organisations the workspace has loaded.
 */
import { get } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import { registerUserScopedReset } from '$lib/core/stores/userScopedResets';
import { apiClient } from '../api/apiClient';
import { fetchNote } from '../api/endpoints';
import { offlineCache } from '../offline/offlineCache';
import { offlineSearch } from '../offline/offlineSearch';
import { organizationsStore } from '../orgs/organizationsStore';
import { auth } from '../session/auth';
import { signInClient } from '../session/client';
import { getClientId } from '../session/clientId';
import { currentAccessToken } from '../session/current';
import { foldersInSelectedSpace, spacesStore } from '../stores';
import { createListAllFolders } from './listAllFolders';
import { prepareOfflineSearch } from './prepareOfflineSearch';
import { createSearchNotes } from './searchNotes';
import { createSearchStore } from './searchStore';

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;
const userId = () => get(auth).user?.id ?? null;

export const searchNotes = createSearchNotes({
	get: (path, init) => apiClient.get(path, init),
	clientId: getClientId,
	async refreshSession() {
		const client = await signInClient();
		if (!client) return null;
		const { data } = await client.auth.refreshSession();
		return data.session?.access_token ?? null;
	},
	goToSignIn() {
		void import('$app/navigation').then(({ goto }) => goto('/auth/login'));
	},
	userId,
	watchUser: (changed) => auth.subscribe(() => changed()),
	online,
	cache: offlineCache,
	index: offlineSearch,
	prepareOfflineSearch,
	spaces: () => get(spacesStore).spaces,
	organizations: () => get(organizationsStore).organizations,
	now: () => Date.now()
});

export const listAllFolders = createListAllFolders({
	online,
	userId,
	accessToken: currentAccessToken,
	get: (path, init) => apiClient.get(path, init),
	cache: offlineCache
});

export const searchStore = createSearchStore({
	searchNotes,
	fetchNote,
	foldersInSelectedSpace: () => get(foldersInSelectedSpace),
	userId
});

registerPerfListStore('searchResults', () => countListStrings(searchStore.current().results));
registerUserScopedReset(() => searchStore.clear());

export { prepareOfflineSearch };
export { OFFLINE_SEARCH_NOTICE, type SearchOutcome, type SearchResult } from './searchNotes';
export { parseSearchFilters, stripSearchFilters, SEARCH_FILTERS } from './filters';
