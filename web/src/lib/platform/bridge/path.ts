import { invoke } from './ipc';

/** The user's folders that the native side can name. */
export type BaseDirectory =
	| 'home'
	| 'desktop'
	| 'document'
	| 'download'
	| 'picture'
	| 'audio'
	| 'video'
	| 'template'
	| 'public'
	| 'config'
	| 'data'
	| 'localData'
	| 'cache'
	| 'temp'
	| 'appConfig'
	| 'appData'
	| 'appLocalData'
	| 'appCache'
	| 'appLog';

/** The folder's path, with `path` joined to it when given. Rejects when the folder is unknown. */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
	return invoke<string>('plugin:path|resolve_directory', { directory, path: path ?? null });
}

/** The user's download folder. */
export function downloadDir(): Promise<string> {
	return resolveDirectory('download');
}

/** The parts joined with the system's separator and normalised ("." for nothing). */
export function join(...paths: string[]): Promise<string> {
	return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
	return invoke<string>('plugin:path|dirname', { path });
}

export function basename(path: string, ext?: string): Promise<string> {
	return invoke<string>('plugin:path|basename', { path, ext: ext ?? null });
}
