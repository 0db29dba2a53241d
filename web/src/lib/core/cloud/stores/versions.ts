/** The saved versions of cloud notes, and the diff between two of them. */
import { get, writable } from 'svelte/store';
import { addBreadcrumb } from '$lib/core/errors/errorReporter';
import { toastStore } from '$lib/core/stores/toastStore';
import {
	countListStrings,
	registerPerfListStore,
	registerPerfMapStore
} from '$lib/core/perf/memory';
import { versionsApi, type Version, type VersionsApiError } from '../api/endpoints';

export interface VersionsState {
	versionsByPrompt: Record<string, Version[]>;
	diffData: unknown;
	loading: boolean;
	error: string | null;
}

const initial: VersionsState = {
	versionsByPrompt: {},
	diffData: null,
	loading: false,
	error: null
};

const messageOf = (error: unknown, fallback: string) =>
	(error as Partial<VersionsApiError> | null)?.message || fallback;

function createVersionsStore() {
	const store = writable<VersionsState>(initial);

	async function loadVersions(noteId: string): Promise<void> {
		store.update((s) => ({ ...s, loading: true }));
		try {
			const versions = await versionsApi.list(noteId);
			store.update((s) => ({
				...s,
				versionsByPrompt: {
					...s.versionsByPrompt,
					[noteId]: Array.isArray(versions) ? versions : []
				},
				loading: false,
				error: null
			}));
		} catch (error) {
			store.update((s) => ({
				...s,
				versionsByPrompt: { ...s.versionsByPrompt, [noteId]: [] },
				loading: false,
				error: messageOf(error, 'Failed to load versions')
			}));
			// A note that is gone has no versions to speak of; that is no failure to show.
			if ((error as Partial<VersionsApiError>)?.status === 404) {
				addBreadcrumb({
					category: 'versions',
					level: 'info',
					message: 'Versions 404: prompt not found',
					data: { promptId: noteId }
				});
			} else {
				toastStore.error('Failed to load versions');
			}
		}
	}

	return {
		subscribe: store.subscribe,
		loadVersions,

		async createVersion(noteId: string): Promise<Version | null> {
			store.update((s) => ({ ...s, loading: true }));
			try {
				const version = await versionsApi.create(noteId);
				store.update((s) => ({ ...s, loading: false }));
				// Numbers start at 0 on the server; people count from 1.
				toastStore.success(`Version ${version.version_number + 1} created`);
				return version;
			} catch (error) {
				toastStore.error('Failed to create version');
				store.update((s) => ({
					...s,
					loading: false,
					error: messageOf(error, 'Failed to create version')
				}));
				return null;
			}
		},

		async deleteVersion(noteId: string, versionId: string): Promise<void> {
			try {
				await versionsApi.delete(noteId, versionId);
				await loadVersions(noteId);
			} catch (error) {
				toastStore.error(messageOf(error, 'Failed to delete version'));
			}
		},

		async restoreVersion(noteId: string, versionId: string): Promise<void> {
			try {
				await versionsApi.restore(noteId, versionId);
				await loadVersions(noteId);
				toastStore.success('Version restored');
			} catch (error) {
				toastStore.error(messageOf(error, 'Failed to restore version'));
			}
		},

		async loadDiff(noteId: string, fromVersionId: string, toVersionId: string): Promise<unknown> {
			store.update((s) => ({ ...s, loading: true }));
			try {
				const diff = await versionsApi.diff(noteId, fromVersionId, toVersionId);
				store.update((s) => ({ ...s, diffData: diff, loading: false }));
				return diff;
			} catch (error) {
				store.update((s) => ({
					...s,
					loading: false,
					error: messageOf(error, 'Failed to load diff')
				}));
				toastStore.error('Failed to load diff');
				return null;
			}
		},

		reset(): void {
			store.set(initial);
		}
	};
}

export const versionsStore = createVersionsStore();

registerPerfMapStore('versions', () => get(versionsStore).versionsByPrompt);
registerPerfListStore('versionsDiff', () => {
	const diff = get(versionsStore).diffData;
	return countListStrings(diff === null || diff === undefined ? [] : [diff]);
});
