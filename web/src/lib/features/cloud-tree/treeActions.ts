/**
 * The tree's changes with their toasts: rename, delete with its undo, moves and the import of
 * dropped files. The component decides when; these say what is sent and what the user is told.
 */
import { get } from 'svelte/store';
import { toastStore } from '$lib/core/stores/toastStore';
import { writeText } from '$lib/platform/bridge';
import { currentCloudConfig } from '$lib/core/cloud/config';
import { currentAccessToken } from '$lib/core/cloud/session/current';
import { expandedFoldersStore, foldersStore } from '$lib/core/cloud/stores';
import {
	buildImportRequests,
	bulkImportNotes,
	importSummary
} from '$lib/core/cloud/tree/bulkImport';
import { exportFolder as runExport, saveBlob } from '$lib/core/cloud/tree/exportFolder';
import { readImportFile, UNSUPPORTED_FILES } from '$lib/core/cloud/tree/importFiles';
import { folderMoveRefusal } from '$lib/core/cloud/tree/moves';
import { folderNameProblem, type TreeFolder } from '$lib/core/cloud/tree/permissions';
import { showFolderUndoToast as showUndo } from '$lib/core/cloud/tree/undoDelete';
import { promptsStore } from '$lib/core/cloud/notes/promptsStore';
import type { DropReading } from '$lib/features/tree/dropReader';

let deleting = false;

export function showFolderUndoToast(
	message: string,
	folder: { id: string; name: string; spaceId: string },
	deletedAt: number
): void {
	showUndo(
		{
			now: () => Date.now(),
			restoreFolder: (id, spaceId) => foldersStore.restoreFolder(id, spaceId),
			showWithUndo: (text, undo, duration) => toastStore.showWithUndo(text, undo, duration),
			error: (text) => toastStore.error(text)
		},
		message,
		folder,
		deletedAt
	);
}

/** Answers false when the name is refused here (the form stays open with the message). */
export async function renameFolder(folder: TreeFolder, name: string): Promise<boolean> {
	const trimmed = name.trim();
	if (!trimmed || trimmed === folder.name) return true;
	const problem = folderNameProblem(trimmed);
	if (problem) {
		toastStore.error(problem);
		return false;
	}
	const result = await foldersStore.updateFolder(folder.id, { name: trimmed });
	if (result.success) toastStore.success('Folder renamed');
	else toastStore.error(result.error?.message || 'Failed to rename folder');
	return result.success;
}

export async function deleteFolder(folder: TreeFolder): Promise<void> {
	if (deleting) return;
	deleting = true;
	try {
		const deletedAt = Date.now();
		const result = await foldersStore.deleteFolder(folder.id);
		if (!result.success) {
			toastStore.error(result.error?.message || 'Failed to delete folder');
			return;
		}
		showFolderUndoToast(
			`Deleted "${folder.name}"`,
			{ id: folder.id, name: folder.name, spaceId: folder.space_id },
			deletedAt
		);
	} finally {
		deleting = false;
	}
}

export async function moveNote(noteId: string, title: string, target: TreeFolder): Promise<void> {
	const result = await promptsStore.movePromptToFolder(noteId, target.id);
	if (!result.success) {
		toastStore.error(result.error?.message || 'Failed to move note');
		return;
	}
	expandedFoldersStore.expand(target.id);
	toastStore.success(`Moved "${title}" to ${target.name}`);
}

export async function moveFolder(
	moved: TreeFolder | undefined,
	movedId: string,
	target: TreeFolder | null,
	sectionFolders: readonly TreeFolder[]
): Promise<void> {
	if (target && target.id === movedId) return;
	const name = moved?.name ?? 'Folder';
	if (target) {
		const refusal = folderMoveRefusal(movedId, target.id, sectionFolders);
		if (refusal) {
			toastStore.error(refusal);
			return;
		}
	} else if (moved && !moved.parent_id) return;
	const result = await foldersStore.moveFolder(movedId, target?.id ?? null);
	if (!result.success) {
		toastStore.error(result.error?.message || 'Failed to move folder');
		return;
	}
	toastStore.success(
		target ? `Moved "${name}" into ${target.name}` : `Moved "${name}" to root level`
	);
}

export type DroppedFilesOutcome =
	{ kind: 'done'; firstNoteId: string | null } | { kind: 'folder-dialog' } | { kind: 'refused' };

/** Plain dropped files become notes at once; a dropped directory goes to the add-note dialog. */
export async function importDroppedFiles(
	reading: DropReading,
	target: TreeFolder,
	openFolderDialog: (scan: {
		files: DropReading['files'];
		folderName: string;
		limitReached: boolean;
	}) => void
): Promise<DroppedFilesOutcome> {
	if (reading.files.length === 0) {
		toastStore.error(
			reading.directoryDrop ? 'No .md or .txt files found in this folder' : UNSUPPORTED_FILES
		);
		return { kind: 'refused' };
	}
	if (reading.directoryDrop) {
		openFolderDialog({
			files: reading.files,
			folderName: reading.folderName || target.name,
			limitReached: reading.limitReached
		});
		return { kind: 'folder-dialog' };
	}
	const valid: Array<{
		name: string;
		path: string;
		content: string;
		title: string;
		lastModified: number;
	}> = [];
	let skipped = 0;
	for (const entry of reading.files) {
		const read = await readImportFile(entry);
		if (read.ok) valid.push({ ...entry, content: read.content, title: read.title });
		else skipped += 1;
	}
	if (valid.length === 0) {
		toastStore.error('No valid files to import');
		return { kind: 'refused' };
	}
	const result = await bulkImportNotes(target.id, buildImportRequests(valid, 'file_import'));
	if (!result.ok) {
		toastStore.error(result.error || 'Failed to import notes');
		return { kind: 'refused' };
	}
	await afterBulkImport(target.id);
	const [first, ...rest] = importSummary(result, skipped, reading.limitReached);
	if (first) toastStore.success(first);
	for (const line of rest) toastStore.info(line);
	return { kind: 'done', firstNoteId: result.firstPromptId };
}

/** The imported notes join their folder's list and the offline copy. */
export async function afterBulkImport(folderId: string): Promise<void> {
	await promptsStore.loadForFolder(folderId, true);
	void import('$lib/core/cloud/offline/offlineSync').then((m) => m.offlineSync.performDeltaSync());
	expandedFoldersStore.expand(folderId);
}

export async function copyFolderId(folderId: string): Promise<void> {
	try {
		await writeText(folderId);
		toastStore.success('Folder ID copied');
	} catch {
		toastStore.error('Failed to copy folder ID');
	}
}

export async function exportFolder(folderId: string): Promise<void> {
	const result = await runExport(folderId, {
		baseUrl: () => currentCloudConfig()?.apiBaseUrl ?? null,
		token: currentAccessToken,
		fetch: (input, init) => fetch(input, init),
		save: saveBlob
	});
	if (!result) return;
	if (result.ok) toastStore.success(result.message);
	else toastStore.error(result.error || 'Failed to export folder');
}

export const expandedNow = () => new Set(get(expandedFoldersStore));
