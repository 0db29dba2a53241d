/**
 * What the page last accepted from disk for each opened file, the local snapshots the store
 * writes, and handing texts to the content search. An outside change is snapshotted before it is
 * adopted, so a text the user saw is never lost to another program's write.
 */
import { resolveHistoryRoute, readGitIndexVersion } from '$lib/core/versions/routing';
import {
	localFilesDb as db,
	isSnapshotWorthy,
	type LocalFile,
	type SnapshotSource
} from '$lib/core/files/db';
import { isExcludedPath, isReadOnlyKind } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { Records } from './records';
import type { Shared } from './state';

export const ACCEPTED_MAX_UNITS = 1048576;
export const GIT_DELETE_TAG = 'local-history-git-delete';
export const GIT_DELETE_TEXT =
	'This file now uses Git history. Its versions cannot be deleted here';
export const VERSION_GONE = 'That version is no longer available';
export const DELETE_FAILED = 'Could not delete that version';
export const EDIT_NOTICE_KEY = 'desktop-local-file-sidebar-change';

/** A text read from the disk: `stable` when the file did not change while it was read. */
export interface DiskText {
	content: string;
	lastModified: number;
	stable: boolean;
}

/** Reads the records (a file's kind and folder rules); stamps a record edited in the page. */
export type AcceptedContext = Shared & { records: Records };

export function acceptedOperations(ctx: AcceptedContext) {
	const memory = () => ctx.memory;

	function rootOf(file: LocalFile): string | null {
		if (!file.absolutePath) return null;
		if (file.folderId === null)
			return file.absolutePath.slice(0, file.absolutePath.lastIndexOf('/')) || '/';
		const depth = file.relativePath.split('/').length;
		const parts = file.absolutePath.split('/');
		return parts.slice(0, parts.length - depth).join('/') || '/';
	}

	async function historyIsGit(file: LocalFile): Promise<boolean> {
		const root = rootOf(file);
		if (!file.absolutePath || !root) return false;
		return (await resolveHistoryRoute(file.absolutePath, [root])).engine === 'git';
	}

	function isExcluded(file: LocalFile): boolean {
		if (file.folderId === null) return false;
		return isExcludedPath(file.relativePath, ctx.records.excludedOf(file.folderId));
	}

	/** Keeps a snapshot of a text: never blank text, read-only kinds or files with git history. */
	async function storeSnapshot(
		file: LocalFile,
		content: string,
		source: SnapshotSource
	): Promise<void> {
		if (!isSnapshotWorthy(content) || isReadOnlyKind(file.name)) return;
		if (await historyIsGit(file)) return;
		const snapshot = { fileId: file.id, content, timestamp: Date.now(), source };
		const coalesced = source === 'autosave-overwrite' || source === 'external-adoption';
		await auxiliary('snapshot write', () =>
			coalesced ? db.putSnapshotCoalesced(snapshot) : db.putSnapshot(snapshot)
		);
	}

	async function indexText(fileId: string, content: string, mtime: number): Promise<void> {
		const file = ctx.records.file(fileId);
		memory().bumpIndexVersion(fileId);
		if (!file || file.name.toLowerCase().endsWith('.html') || isExcluded(file)) return;
		try {
			await ctx.backend.registerLocalSearch([fileId], [{ id: fileId, content, mtime }]);
		} catch (error) {
			console.warn('[LocalFilesStore] indexing a file failed:', error);
		}
	}

	function mayAccept(file: LocalFile | null): file is LocalFile {
		return (
			file !== null &&
			file.lastOpenedAt !== undefined &&
			file.status !== 'missing' &&
			!file.name.toLowerCase().endsWith('.html') &&
			!isReadOnlyKind(file.name) &&
			!isExcluded(file)
		);
	}

	/** Records the accepted git state instead of a text; answers whether the file is git's. */
	async function acceptForGit(file: LocalFile, read: DiskText, sequence: number): Promise<boolean> {
		if (!file.absolutePath) return false;
		const root = rootOf(file);
		if (!root) return false;
		const route = await resolveHistoryRoute(file.absolutePath, [root]);
		if (route.engine !== 'git') return false;
		const indexVersion = await readGitIndexVersion(route.repoRoot);
		await db.updateFileAcceptedGitMtime(file.id, read.lastModified, () => true, {
			repoRoot: route.repoRoot,
			path: route.relPath,
			indexVersion
		});
		await db.removeLastAccepted(file.id, () => true, sequence);
		return true;
	}

	async function writeRow(fileId: string, read: DiskText, sequence: number, onlyIfAbsent = false) {
		if (read.content.length > ACCEPTED_MAX_UNITS) {
			await db.removeLastAccepted(fileId, () => true, sequence);
			return;
		}
		await db.putLastAccepted(
			{ fileId, content: read.content, mtime: read.lastModified, utf16Units: read.content.length },
			onlyIfAbsent,
			() => true,
			sequence
		);
	}

	/**
	 * Takes a newer disk text as the accepted one, keeping the replaced one as a snapshot. A text
	 * the page wrote itself keeps none: the write kept the disk text it replaced already, as an
	 * overwritten version (and any outside text before it), so the accepted text it replaces is
	 * no outside change.
	 */
	async function adoptDiskText(
		fileId: string,
		read: DiskText,
		indexVersion: number,
		written = false
	): Promise<void> {
		const file = ctx.records.file(fileId) ?? (await db.getFile(fileId));
		if (!read.stable || !mayAccept(file) || memory().indexVersion(fileId) !== indexVersion) return;
		const sequence = db.reserveAcceptedSequence(fileId);
		try {
			await auxiliary('last accepted write', async () => {
				if (await acceptForGit(file, read, sequence)) return;
				const row = await db.getLastAccepted(fileId);
				if (!row) return writeRow(fileId, read, sequence, true);
				if (read.content.length > ACCEPTED_MAX_UNITS) {
					if (!written) await storeSnapshot(file, row.content, 'external-adoption');
					await db.removeLastAccepted(fileId, () => true, sequence);
					return;
				}
				if (row.content === read.content && row.mtime === read.lastModified) return;
				if (row.content !== read.content && !written)
					await storeSnapshot(file, row.content, 'external-adoption');
				await writeRow(fileId, read, sequence);
			});
		} finally {
			db.settleAcceptedSequence(fileId, sequence);
		}
	}

	/**
	 * After a read, save or reload: the text becomes the accepted one (in the background).
	 * `written` marks a text the page has just written itself.
	 */
	function acceptAfterRead(fileId: string, read: DiskText, written = false): void {
		const indexVersion = memory().indexVersion(fileId);
		const previous = memory().acceptance.get(fileId) ?? Promise.resolve();
		const work = previous
			.then(async () => {
				const file = ctx.records.file(fileId) ?? (await db.getFile(fileId));
				if (!read.stable || !mayAccept(file)) return;
				const row = await auxiliary('accepted read baseline', () => db.getLastAccepted(fileId));
				if (row === null) {
					const sequence = db.reserveAcceptedSequence(fileId);
					try {
						await auxiliary('last accepted write', async () => {
							if (await acceptForGit(file, read, sequence)) return;
							await writeRow(fileId, read, sequence);
						});
					} finally {
						db.settleAcceptedSequence(fileId, sequence);
					}
					return;
				}
				await adoptDiskText(fileId, read, indexVersion, written);
			})
			.catch((error) => console.warn('[LocalFilesStore] background acceptance failed:', error));
		memory().acceptance.set(fileId, work);
		void work.finally(() => {
			if (memory().acceptance.get(fileId) === work) memory().acceptance.delete(fileId);
		});
	}

	/** Before a write replaces the disk text: an accepted text the disk no longer holds is kept. */
	async function observeBeforeVersion(fileId: string, diskText: string): Promise<void> {
		const file = ctx.records.file(fileId);
		if (!file) return;
		await auxiliary('observed external before-version', async () => {
			const row = await db.getLastAccepted(fileId);
			if (row && row.content !== diskText)
				await storeSnapshot(file, row.content, 'external-adoption');
		});
	}

	/** At start, files opened before whose disk text changed while the page was closed. */
	async function launchAdoption(fileIds: string[]): Promise<void> {
		if (fileIds.length === 0) return;
		const heads = await ctx.backend.localSearchHeads(fileIds).catch(() => []);
		for (const head of heads) {
			try {
				const row = await db.getLastAcceptedMetadata(head.id);
				if (row && row.mtime === head.lastModified && row.utf16Units === head.utf16Units) continue;
				const read = await ctx.backend.readFile(head.id);
				if (read) await adoptDiskText(head.id, read, memory().indexVersion(head.id));
			} catch (error) {
				console.warn('[LocalFilesStore] launch adoption failed:', error);
			}
		}
	}

	async function markEditedInApp(fileId: string): Promise<void> {
		const now = Date.now();
		const file = ctx.records.file(fileId);
		if (file && (file.editedInAppAt ?? 0) >= now) return;
		ctx.records.patchFile(fileId, { editedInAppAt: now });
		try {
			await db.updateFileSidebarMetadata(fileId, now);
			globalThis.localStorage?.setItem(
				EDIT_NOTICE_KEY,
				JSON.stringify({ id: fileId, nonce: crypto.randomUUID() })
			);
		} catch (error) {
			console.warn('[LocalFilesStore] edit metadata failed:', error);
		}
	}

	async function listFileSnapshots(fileId: string) {
		try {
			return await db.listSnapshots(fileId);
		} catch (error) {
			console.error('[LocalFilesStore] listSnapshots failed:', error);
			return [];
		}
	}

	async function getFileSnapshotContent(
		fileId: string,
		snapshotId: number
	): Promise<string | null> {
		try {
			const snapshot = await db.getSnapshot(snapshotId);
			return snapshot && snapshot.fileId === fileId ? snapshot.content : null;
		} catch (error) {
			console.error('[LocalFilesStore] getSnapshot failed:', error);
			return null;
		}
	}

	async function deleteFileSnapshot(fileId: string, snapshotId: number): Promise<boolean> {
		try {
			const file = ctx.records.file(fileId) ?? (await db.getFile(fileId));
			if (!file?.absolutePath) {
				ctx.notices.show(VERSION_GONE, 'error');
				return false;
			}
			if (await historyIsGit(file)) {
				ctx.notices.show(GIT_DELETE_TEXT, 'info', undefined, undefined, GIT_DELETE_TAG);
				return false;
			}
			if (!(await db.deleteSnapshot(snapshotId, fileId))) {
				ctx.notices.show(VERSION_GONE, 'error');
				return false;
			}
			return true;
		} catch (error) {
			console.error('[LocalFilesStore] deleteSnapshot failed:', error);
			ctx.notices.show(DELETE_FAILED, 'error');
			return false;
		}
	}

	return {
		internal: {
			storeSnapshot,
			indexText,
			acceptAfterRead,
			adoptDiskText,
			observeBeforeVersion,
			launchAdoption,
			markEditedInApp,
			historyIsGit
		},
		listFileSnapshots,
		getFileSnapshotContent,
		deleteFileSnapshot
	};
}

export type AcceptedOperations = ReturnType<typeof acceptedOperations>;
