/**
 * The offline index names each result's space and organisation; this hands it the spaces and
 * organisations, loading them first when nothing has loaded them yet.
 */
import { get } from 'svelte/store';
import { organizationsStore } from '../orgs/organizationsStore';
import { spacesStore } from '../stores/spaces';
import { offlineSearch } from '../offline/offlineSearch';

export async function prepareOfflineSearch(): Promise<void> {
	const spaces = get(spacesStore);
	if (spaces.spaces.length === 0 && !spaces.loading) await spacesStore.load();
	const organizations = get(organizationsStore);
	if (!organizations.loaded && !organizations.loading) await organizationsStore.load();
	const loaded = get(spacesStore).spaces;
	if (loaded.length > 0)
		offlineSearch.setSpacesFromData(loaded, get(organizationsStore).organizations);
}
