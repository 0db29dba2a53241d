/**
 * The operations the store's groups call across each other. Each group fills in its part when
 * the store is assembled, so a group can call another without importing it.
 */
import type { LocalFile } from '$lib/core/files/db';
import type { FolderRefreshOptions } from './refresh';

export interface GuardedWriteResult {
	success: boolean;
	lastModified: number;
	conflict?: boolean;
	deferred?: boolean;
	missing?: boolean;
}

export interface DiskText {
	content: string;
	lastModified: number;
	stable: boolean;
}

export interface StoreOps {
	readCurrentBuffer(explicit?: boolean): unknown;
	saveCurrentFile(options?: {
		explicit?: boolean;
		expectedPriorContent?: string;
		background?: boolean;
	}): Promise<boolean>;
	flushSave(options?: { explicit?: boolean; expectedPriorContent?: string }): Promise<boolean>;
	scheduleAutosave(): void;
	cancelAutosave(): void;
	guardedWrite(
		fileId: string,
		text: string,
		source: 'autosave-overwrite' | 'link-repair' | 'restore',
		base?: string,
		strict?: boolean
	): Promise<GuardedWriteResult>;
	openFile(fileId: string, options?: OpenFileOptions): Promise<boolean>;
	reloadCurrentFile(options?: { announce?: boolean }): Promise<boolean>;
	checkExternalChanges(): Promise<ExternalCheck>;
	reportRefusedExternalChange(fileId: string, diskModified: number): void;
	holdForOutsideChange(fileId: string, diskModified: number, options?: { told?: boolean }): void;
	markOpenMissing(): Promise<void>;
	adoptCameBack(fileId: string, read: DiskText): Promise<'left-dirty' | 'left-clean'>;
	closeOpenFile(): void;
	acceptAfterRead(fileId: string, read: DiskText, written?: boolean): void;
	adoptDiskText(fileId: string, read: DiskText, indexVersion: number): Promise<void>;
	observeBeforeVersion(fileId: string, diskText: string): Promise<void>;
	storeSnapshot(
		file: LocalFile,
		content: string,
		source: 'autosave-overwrite' | 'external-adoption' | 'restore' | 'assets-rename' | 'link-repair'
	): Promise<void>;
	indexText(fileId: string, content: string, mtime: number): Promise<void>;
	markEditedInApp(fileId: string): Promise<void>;
	refreshFolder(folderId: string, options?: FolderRefreshOptions): Promise<void>;
	startWatch(folderId: string): void;
	stopWatch(folderId: string): Promise<void>;
	runLinkRepair(
		moves: { oldFile: LocalFile; newFile: LocalFile }[],
		before: LocalFile[],
		operation: 'rename' | 'move'
	): Promise<void>;
}

export interface OpenFileOptions {
	canAdopt?: () => boolean;
	onSuperseded?: () => void;
	skipFlush?: boolean;
	saved?: DiskText;
	preserveOnReadFailure?: boolean;
}

export interface ExternalCheck {
	changed: boolean;
	content?: string;
	lastModified?: number;
	missing?: boolean;
}
