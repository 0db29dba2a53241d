/**
 * `nativeFileSystemBackend`: the desktop program's way to the disk. Loaded only inside the
 * desktop program, by the `fileSystemBackend` facade. The file and folder operations that change
 * notes join it with the file-operation module.
 */
import { addFolder, pickFolder } from '../folderAdd';
import { openFileByPath, pickFile, reconcileFileIdentities } from '../identity';
import { rescanFolder } from '../rescan';
import {
	closeAllFolders,
	directoryExists,
	directoryIsEmpty,
	getFilePath,
	getFolderFingerprint,
	getFolderPath,
	readFolderGitignore,
	removeFolder
} from './folders';
import { readImageBytes, saveLocalImage } from './images';
import { pickDirectory, pickFileForImport, scanFolderForImport } from './importPickers';
import {
	clearLocalSearch,
	localSearchBaseline,
	localSearchHeads,
	localSearchLinks,
	registerLocalSearch,
	removeLocalSearch,
	scanLocalContent
} from './search';
import { onWatchEvent, unwatchFolder, watchFolder } from './watch';

export const nativeFileSystemBackend = {
	getFilePath,
	getFolderPath,
	directoryExists,
	directoryIsEmpty,
	readFolderGitignore,
	getFolderFingerprint,
	removeFolder,
	closeAllFolders,
	pickFile,
	openFileByPath,
	pickFolder,
	addFolder,
	reconcileFileIdentities,
	rescanFolder,
	pickDirectory,
	pickFileForImport,
	scanFolderForImport,
	watchFolder,
	unwatchFolder,
	onWatchEvent,
	registerLocalSearch,
	removeLocalSearch,
	clearLocalSearch,
	scanLocalContent,
	localSearchHeads,
	localSearchLinks,
	localSearchBaseline,
	readImageBytes,
	saveLocalImage
};

export type NativeFileSystemBackend = typeof nativeFileSystemBackend;
