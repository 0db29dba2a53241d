/** What the native backend's modules share: the database and the own-write register. */
import { localFilesDb, type DiskHandle } from '../db';
import { OwnWriteRegister } from './ownWrites';
import { normalizeWindowsPath } from './paths';

export const db = localFilesDb;
export const ownWrites = new OwnWriteRegister();

/** The anchor of a handle: its path, normalised; none for another kind of handle. */
export function anchorOf(handle: DiskHandle | null | undefined): string | null {
	if (!handle || handle.kind !== 'path' || typeof handle.path !== 'string') return null;
	return normalizeWindowsPath(handle.path);
}

export async function fileAnchor(fileId: string): Promise<string | null> {
	return anchorOf(await db.getFileHandle(fileId));
}

export async function folderAnchor(folderId: string): Promise<string | null> {
	return anchorOf(await db.getFolderHandle(folderId));
}
