import { pathBasename, pathDirname, pathJoin, pathResolveDirectory } from './commands.generated';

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
	return pathResolveDirectory({ directory, path: path ?? null });
}

/** The user's download folder. */
export function downloadDir(): Promise<string> {
	return resolveDirectory('download');
}

/** The parts joined with the system's separator and normalised ("." for nothing). */
export function join(...paths: string[]): Promise<string> {
	return pathJoin({ paths });
}

export function dirname(path: string): Promise<string> {
	return pathDirname({ path });
}

export function basename(path: string, ext?: string): Promise<string> {
	return pathBasename({ path, ext: ext ?? null });
}
