/**
 * `nativeFileSystemBackend`: the desktop program's way to the disk. Loaded only inside the
 * desktop program, by the `fileSystemBackend` facade. The file and folder operations that change
 * notes come from the file-operation module.
 */
import { addFolder, pickFolder } from '../folderAdd';
import { openFileByPath, pickFile, reconcileFileIdentities } from '../identity';
import { rescanFolder, setAssetFollower } from '../rescan';
import { rescanChangedPaths } from '../scopedRescan';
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
import * as operations from './operations';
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
	rescanChangedPaths,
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
	saveLocalImage,
	readFile: operations.readFile,
	writeFile: operations.writeFile,
	readNoteBytes: operations.readNoteBytes,
	convertToUtf8: operations.convertToUtf8,
	checkFileModified: operations.checkFileModified,
	restoreFile: operations.restoreFile,
	relocateFile: operations.relocateFile,
	renameFile: operations.renameFile,
	moveFile: operations.moveFile,
	trashFile: operations.trashFile,
	revealFile: operations.revealFile,
	saveFileAs: operations.saveFileAs,
	saveContentToNewFile: operations.saveContentToNewFile,
	createFileInFolder: operations.createFileInFolder,
	createStandaloneFile: operations.createStandaloneFile,
	createSubfolder: operations.createSubfolder,
	importDroppedFiles: operations.importDroppedFiles,
	renameFolder: operations.renameFolder,
	moveFolder: operations.moveFolder,
	trashFolder: operations.trashFolder
};

// A note's asset folder follows it also when a rescan finds it moved by another program.
setAssetFollower((oldPath, newPath) => operations.followAssetsDirIfMoved(oldPath, newPath));

export type NativeFileSystemBackend = typeof nativeFileSystemBackend;
