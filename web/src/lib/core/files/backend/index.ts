/**
 * `fileSystemBackend`: the page's one interface to the disk. Inside the desktop program it
 * forwards to the native backend, loaded on first use; in a plain browser the page has no disk
 * access yet and every operation answers that it is unsupported.
 */
import { isDesktopApp } from '$lib/platform/bridge';
import type { NativeFileSystemBackend } from './nativeBackend';

type Operations = NativeFileSystemBackend;

/** Exposed only while the native backend is active. */
const DESKTOP_ONLY = new Set([
	'readFolderGitignore',
	'watchFolder',
	'unwatchFolder',
	'onWatchEvent',
	'rescanChangedPaths',
	'saveLocalImage',
	'readImageBytes'
]);

export class UnsupportedOperationError extends Error {
	constructor(name: string) {
		super(
			DESKTOP_ONLY.has(name)
				? `fileSystemBackend: the active backend does not implement ${name} — it is exposed only when the native backend is active`
				: `fileSystemBackend: ${name} is unsupported outside the desktop app`
		);
		this.name = 'UnsupportedOperationError';
	}
}

let active: Promise<Partial<Operations>> | null = null;
let loaded: Partial<Operations> | null = null;

function backend(): Promise<Partial<Operations>> {
	active ??= (
		isDesktopApp()
			? import('./nativeBackend').then((module) => module.nativeFileSystemBackend)
			: Promise.resolve({})
	).then((chosen) => (loaded = chosen));
	return active;
}

function forward<K extends keyof Operations>(name: K): Operations[K] {
	return (async (...args: unknown[]) => {
		// Once loaded, the operation starts in the caller's turn: a search's scan then reaches
		// the native side before the page redraws for the search's start.
		const chosen = loaded ?? (await backend());
		const operation = chosen[name] as ((...a: unknown[]) => unknown) | undefined;
		if (!operation) throw new UnsupportedOperationError(name);
		return operation(...args);
	}) as unknown as Operations[K];
}

const names = [
	'getFilePath',
	'getFolderPath',
	'directoryExists',
	'directoryIsEmpty',
	'readFolderGitignore',
	'removeFolder',
	'closeAllFolders',
	'pickFile',
	'openFileByPath',
	'pickFolder',
	'addFolder',
	'reconcileFileIdentities',
	'rescanFolder',
	'rescanChangedPaths',
	'pickDirectory',
	'pickFileForImport',
	'scanFolderForImport',
	'watchFolder',
	'unwatchFolder',
	'onWatchEvent',
	'registerLocalSearch',
	'removeLocalSearch',
	'clearLocalSearch',
	'scanLocalContent',
	'localSearchHeads',
	'localSearchLinks',
	'localSearchBaseline',
	'readImageBytes',
	'saveLocalImage',
	'readFile',
	'writeFile',
	'readNoteBytes',
	'convertToUtf8',
	'checkFileModified',
	'restoreFile',
	'relocateFile',
	'renameFile',
	'moveFile',
	'trashFile',
	'revealFile',
	'saveFileAs',
	'saveContentToNewFile',
	'createFileInFolder',
	'createStandaloneFile',
	'createSubfolder',
	'importDroppedFiles',
	'renameFolder',
	'moveFolder',
	'trashFolder'
] as const satisfies readonly (keyof Operations)[];

type Forwarded = Pick<Operations, (typeof names)[number]>;

export const fileSystemBackend: Forwarded & {
	readonly isSupported: boolean;
	readonly isFilePickerSupported: boolean;
	readonly isImportDirectoryPickerSupported: boolean;
	getFolderFingerprint: Operations['getFolderFingerprint'];
} = {
	...(Object.fromEntries(names.map((name) => [name, forward(name)])) as Forwarded),
	get isSupported() {
		return isDesktopApp();
	},
	get isFilePickerSupported() {
		return isDesktopApp();
	},
	get isImportDirectoryPickerSupported() {
		return isDesktopApp();
	},
	/** Null where the active backend cannot fingerprint a folder. */
	async getFolderFingerprint(folderId: string, excludedPaths: string[] = []) {
		const chosen = await backend();
		return chosen.getFolderFingerprint
			? chosen.getFolderFingerprint(folderId, excludedPaths)
			: null;
	}
};

/** For tests: choose the backend again on the next call. */
export function resetFileSystemBackend(): void {
	active = null;
}

export {
	LocalSearchResetError,
	LOCAL_SEARCH_RESET_MESSAGE,
	localSearchRegistrySize
} from './search';
export type * from './types';
