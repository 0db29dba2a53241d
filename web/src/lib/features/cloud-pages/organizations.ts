/**
 * The organisations the user belongs to, read once per page life for the organisation pages.
 * The organisations store takes this place when it lands.
 */
import { writable } from 'svelte/store';
import { apiClient } from '$lib/core/cloud/api/apiClient';

export interface Organization {
	id: string;
	name: string;
	[key: string]: unknown;
}

export const organizations = writable<{ list: Organization[]; loaded: boolean }>({
	list: [],
	loaded: false
});

let loading: Promise<void> | null = null;

export function loadOrganizations(): Promise<void> {
	loading ??= apiClient.get<Organization[]>('/api/organizations').then((result) => {
		if (!Array.isArray(result.data)) {
			loading = null;
			organizations.set({ list: [], loaded: true });
			return;
		}
		organizations.set({ list: result.data, loaded: true });
	});
	return loading;
}
