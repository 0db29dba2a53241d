/**
 * Pull for a folder kept in git: a fast-forward-only update from the repository's remote. The
 * open note is saved first when it lives in the same repository, autosave is held while git
 * writes, and afterwards the open note is reloaded (clean) or left with a warning (unsaved
 * edits). One pull per repository at a time; every failure ends in exactly one toast.
 */
import { get, writable, type Readable } from 'svelte/store';
import { parseCommandError } from '$lib/platform/bridge';
import {
	gitFetch,
	gitMergeFf,
	type GitFetchArgs,
	type GitMergeFfArgs
} from '$lib/platform/bridge/commands.generated';
import { localFilesStore, openNote, workspaceRecords } from '$lib/core/workspace/store';
import { toastStore } from '$lib/core/stores/toastStore';
import { parentDirectory, resolveFolderRepoRoot } from '$lib/core/versions/routing';

export const PULL_SAVE_FIRST_FAILED = 'Pull did not start: the open file could not be saved first.';
export const PULL_SAVE_AGAIN_FAILED =
	'Pull stopped before updating files: the open file could not be saved.';

const PULL_ERROR_TEXTS: Record<string, string> = {
	pull_diverged:
		'Pull stopped: this branch has commits the remote does not have, so it cannot be fast-forwarded. Nothing was changed.',
	pull_local_changes:
		'Pull stopped: it would overwrite local changes in this repository (uncommitted, or in a file git ignores). Commit or move them first. Nothing was changed.',
	pull_no_upstream: 'Pull stopped: the current branch has no upstream branch to pull from.',
	pull_detached_head:
		'Pull stopped: the repository is on a detached HEAD, so there is no branch to update.',
	pull_auth_failed:
		'Pull failed: the remote refused the credentials this app can use. It cannot ask for a password; a stored SSH key or credential helper is needed.',
	pull_network: 'Pull failed: the remote could not be reached.',
	git_timeout: 'Pull failed: git did not answer in time.',
	pull_hook_failed:
		'Pull stopped: a repository hook refused the update. Files may already have been written; check the repository.',
	pull_not_a_repository: 'This folder is no longer inside a git repository.',
	git_spawn_failed: 'Pull failed: git could not be started on this computer.'
};
const PULL_DEFAULT_TEXT = 'Pull failed. Run git pull in a terminal to see why.';

/** The toast text for a failed pull's error. */
export function pullErrorText(error: unknown): string {
	const type =
		error !== null && typeof error === 'object'
			? (error as Record<string, unknown>).error_type
			: undefined;
	return typeof type === 'string' && Object.hasOwn(PULL_ERROR_TEXTS, type)
		? PULL_ERROR_TEXTS[type]!
		: PULL_DEFAULT_TEXT;
}

export const pullWarningText = (name: string) =>
	`Pull updated ${name} while you had unsaved edits in it. Your edits are kept, and saving them replaces the pulled version, which stays in the repository's history.`;

interface OpenNoteView {
	currentFileId: string | null;
	lastKnownModified: number;
	hasUnsavedChanges: boolean;
}

interface OpenFileView extends OpenNoteView {
	files: readonly { id: string; name?: string; folderId: string | null }[];
}

/** What a pull needs of the local files store, its file backend and git. */
export interface PullDeps {
	state(): OpenFileView;
	getFolderPath(folderId: string, relativeDir?: string): Promise<string | null>;
	getFilePath(fileId: string): Promise<string | null>;
	flushSave(): Promise<boolean>;
	holdAutosave(): () => void;
	checkFileModified(
		fileId: string,
		lastKnownModified: number
	): Promise<{ status: string; lastModified?: number }>;
	/**
	 * Keeps the autosave off the pulled text until the user saves, as for any outside change,
	 * without the store's own notices of it: the pull's warning says it in the pull's words.
	 */
	holdOutsideChange(fileId: string, diskModified: number): void;
	/** The state after taking the editor's text, or null when it cannot be taken. */
	readCurrentBuffer(): OpenNoteView | null;
	reloadCurrentFile(): Promise<unknown>;
	resolveFolderRepoRoot(
		folderPath: string,
		roots: string[],
		options?: { throwOnError?: boolean }
	): Promise<string | null>;
	/** The two git steps of a pull: fetch, then a fast-forward merge. */
	git: {
		fetch(args: GitFetchArgs): Promise<unknown>;
		mergeFastForward(args: GitMergeFfArgs): Promise<unknown>;
	};
	showError(message: string): void;
	showWarning(message: string): void;
}

export interface FolderPuller {
	pullFolder(folderId: string, relativeDir: string): Promise<void>;
	pullingFolderIds: Readable<ReadonlySet<string>>;
}

class PullStop extends Error {}

export function createFolderPuller(deps: PullDeps): FolderPuller {
	const counts = new Map<string, number>();
	const inProgress = new Set<string>();
	const pulling = writable<ReadonlySet<string>>(new Set());
	const publish = () =>
		pulling.set(new Set([...counts].filter(([, n]) => n > 0).map(([id]) => id)));

	/** The open note when it lies in `repoRoot`, else null. */
	async function openNoteIn(repoRoot: string): Promise<{ fileId: string; name: string } | null> {
		const state = deps.state();
		const fileId = state.currentFileId;
		if (!fileId) return null;
		const path = await deps.getFilePath(fileId);
		if (!path) return null;
		const record = state.files.find((f) => f.id === fileId);
		const folderRoot = record?.folderId ? await deps.getFolderPath(record.folderId) : null;
		const directory = parentDirectory(path);
		let root: string | null;
		try {
			root = await deps.resolveFolderRepoRoot(directory, [folderRoot ?? directory], {
				throwOnError: true
			});
		} catch (error) {
			if (parseCommandError(error)?.errorType === 'path_not_found') return null;
			throw error;
		}
		return root === repoRoot ? { fileId, name: record?.name || 'the open file' } : null;
	}

	async function checkOpenNote(repoRoot: string): Promise<void> {
		const state = deps.state();
		if (!state.currentFileId || state.lastKnownModified === 0) return;
		const note = await openNoteIn(repoRoot);
		if (!note) return;
		const check = await deps.checkFileModified(note.fileId, state.lastKnownModified);
		if (check.status !== 'modified') return;
		const buffer = deps.readCurrentBuffer();
		const shown = buffer ?? deps.state();
		if (shown.currentFileId !== note.fileId) return;
		if (buffer && !buffer.hasUnsavedChanges) return void (await deps.reloadCurrentFile());
		// One message for one event: the watcher and the autosave, meeting the pulled text later,
		// would each tell of it again as a change made elsewhere.
		deps.holdOutsideChange(note.fileId, check.lastModified ?? 0);
		deps.showWarning(pullWarningText(note.name));
	}

	async function pullFolder(folderId: string, relativeDir: string): Promise<void> {
		const folderPath = await deps.getFolderPath(folderId, relativeDir).catch(() => null);
		const rootPath = await deps.getFolderPath(folderId, '').catch(() => null);
		if (!folderPath || !rootPath) return;
		const repoRoot = await deps.resolveFolderRepoRoot(folderPath, [rootPath]).catch(() => null);
		if (!repoRoot || inProgress.has(repoRoot)) return;
		inProgress.add(repoRoot);
		counts.set(folderId, (counts.get(folderId) ?? 0) + 1);
		publish();
		const args = { folderPath, roots: [rootPath] };
		try {
			if ((await openNoteIn(repoRoot)) && !(await deps.flushSave()))
				throw new PullStop(PULL_SAVE_FIRST_FAILED);
			await deps.git.fetch(args);
			const release = deps.holdAutosave();
			try {
				if ((await openNoteIn(repoRoot)) && !(await deps.flushSave()))
					throw new PullStop(PULL_SAVE_AGAIN_FAILED);
				await deps.git.mergeFastForward(args);
				try {
					await checkOpenNote(repoRoot);
				} catch (error) {
					console.error('[localFolderPull] open-file check after the pull failed:', error);
				}
			} finally {
				release();
			}
		} catch (error) {
			deps.showError(error instanceof PullStop ? error.message : pullErrorText(error));
		} finally {
			inProgress.delete(repoRoot);
			counts.set(folderId, Math.max((counts.get(folderId) ?? 0) - 1, 0));
			publish();
		}
	}

	return { pullFolder, pullingFolderIds: { subscribe: pulling.subscribe } };
}

const store = localFilesStore;

/** The page's puller over the local files store. */
const pagePuller = createFolderPuller({
	state: () => ({ ...get(openNote), files: get(workspaceRecords).files }),
	getFolderPath: (folderId, relativeDir = '') =>
		store.context.backend.getFolderPath(folderId, relativeDir),
	getFilePath: (fileId) => store.context.backend.getFilePath(fileId).catch(() => null),
	flushSave: () => store.flushSave(),
	holdAutosave: () => store.holdAutosave(),
	checkFileModified: (fileId, known) => store.context.backend.checkFileModified(fileId, known),
	readCurrentBuffer: () => store.readCurrentBuffer(),
	reloadCurrentFile: () => store.reloadCurrentFile(),
	holdOutsideChange: (fileId, diskModified) =>
		store.holdForOutsideChange(fileId, diskModified, { told: true }),
	resolveFolderRepoRoot,
	git: { fetch: gitFetch, mergeFastForward: gitMergeFf },
	showError: (message) => void toastStore.error(message),
	showWarning: (message) => void toastStore.warning(message)
});

export const pullFolder = pagePuller.pullFolder;
export const pullingFolderIds = pagePuller.pullingFolderIds;
