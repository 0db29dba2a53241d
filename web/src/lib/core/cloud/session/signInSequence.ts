/**
 * What happens, in order, when a user is signed in and when the user goes away. Each row is
 * named; a row whose part of the page is not built yet stays in its place as a documented no-op,
 * so that the part that lands later fills in its row and the order never has to be argued again.
 */
import { promptsStore } from '../notes/promptsStore';
import { removeStorage } from '$lib/core/stores/storage';
import { uiStore } from '$lib/core/stores/uiStore';
import { runUserScopedResets } from '$lib/core/stores/userScopedResets';
import { currentCloudConfig } from '../config';
import { syncService } from '../sync/syncService';
import { foldersStore } from '../stores/folders';
import { recentNotesStore, recentTeamNotesStore } from '../stores/recentNotes';
import { spacesStore } from '../stores/spaces';
import { versionsStore } from '../stores/versions';
import { expandedFoldersStore } from '../stores/expandedFolders';

const loadOfflineSync = () => import('../offline/offlineSync').then((m) => m.offlineSync);

export interface SignInRow {
	/** Runs once the session and the backend record are in place; not awaited. */
	signedIn(userId: string): void | Promise<void>;
}

export interface ResetRow {
	reset(): void | Promise<void>;
}

/** The sign-in sequence: every event with a session runs these rows in this order. */
export const SIGN_IN_ORDER = [
	'live-stream',
	'cloud-notes',
	'recent-notes',
	'recent-team-notes',
	'folders',
	'offline-sync'
] as const;

/** When the user goes away (sign-out, a refresh that yields no session): in this order. */
export const RESET_ORDER = [
	'folders',
	'cloud-notes',
	'versions',
	'spaces',
	'user-scoped-resets',
	'recent-notes',
	'recent-team-notes',
	'expanded-folders',
	'create-note-dialog',
	'sidebar-keys',
	'offline-sync'
] as const;

export type SignInRowName = (typeof SIGN_IN_ORDER)[number];
export type ResetRowName = (typeof RESET_ORDER)[number];

/** The sidebar's remembered view and search of the cloud pages belong to the user. */
export const USER_SCOPED_KEYS = [
	'sidebar-view-mode',
	'folder-search-query',
	'web-sidebar-view-mode',
	'web-folder-search-query'
];

export const SIGN_IN_ROWS: Record<SignInRowName, SignInRow> = {
	'live-stream': {
		signedIn: () => {
			const api = currentCloudConfig()?.apiBaseUrl;
			if (api) syncService.start(api);
		}
	},
	'cloud-notes': { signedIn: () => promptsStore.initializeSync() },
	'recent-notes': { signedIn: () => recentNotesStore.initializeSync() },
	'recent-team-notes': { signedIn: () => recentTeamNotesStore.initializeSync() },
	folders: { signedIn: () => foldersStore.initializeSync() },
	// Opens the user's encrypted copy and downloads into it. Loaded here, not imported, so that
	// the search index stays out of the page's start.
	'offline-sync': { signedIn: (userId) => loadOfflineSync().then((sync) => sync.init(userId)) }
};

export const RESET_ROWS: Record<ResetRowName, ResetRow> = {
	folders: { reset: () => foldersStore.reset() },
	'cloud-notes': { reset: () => promptsStore.reset() },
	versions: { reset: () => versionsStore.reset() },
	spaces: { reset: () => spacesStore.reset() },
	'user-scoped-resets': { reset: () => runUserScopedResets() },
	'recent-notes': { reset: () => recentNotesStore.clear() },
	'recent-team-notes': { reset: () => recentTeamNotesStore.clear() },
	'expanded-folders': { reset: () => expandedFoldersStore.clear() },
	'create-note-dialog': { reset: () => uiStore.closeCreateNoteModal() },
	'sidebar-keys': { reset: () => USER_SCOPED_KEYS.forEach((key) => removeStorage(key)) },
	// Wipes the user's copy, its search index, the key, the cached API answers and the wake
	// callbacks.
	'offline-sync': { reset: () => loadOfflineSync().then((sync) => sync.clear()) }
};

/** Runs the sign-in rows in order; one that fails is logged and the rest still run. */
export function runSignInSequence(
	userId: string,
	rows: Partial<Record<SignInRowName, SignInRow>> = SIGN_IN_ROWS
): void {
	for (const name of SIGN_IN_ORDER) {
		try {
			const running = rows[name]?.signedIn(userId);
			if (running instanceof Promise)
				running.catch((error) => console.error(`[auth] ${name} failed at sign-in:`, error));
		} catch (error) {
			console.error(`[auth] ${name} failed at sign-in:`, error);
		}
	}
}

/** Every user-scoped store back to its start, in order; each step awaited. */
export async function resetUserScopedStores(
	rows: Partial<Record<ResetRowName, ResetRow>> = RESET_ROWS
): Promise<void> {
	for (const name of RESET_ORDER) await rows[name]?.reset();
}
