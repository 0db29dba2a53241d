/**
 * `LocalFilesDb`: the page's records of tracked folders and files in IndexedDB. Each method is
 * one transaction, so it is atomic against the others and against other windows; the guarded
 * writes re-check in that transaction that nothing changed since the caller read the record.
 */
import { unwrap, type IDBPTransaction } from 'idb';
import { DatabaseConnection } from './connection';
import { planFavoriteOrder, type FavoriteOrderChange } from './favorites';
import { clearFoldAliases } from './foldObservers';
import { FolderRecordsCache } from './folderRecordsCache';
import { Generations, isMetadataOnlyChange, type WriteScope } from './generations';
import { mergeInTransaction, type MergeOptions } from './merge';
import {
	fileHandleKey,
	folderHandleKey,
	type DiskHandle,
	type FileSnapshot,
	type FolderFavorite,
	type LastAcceptedContent,
	type LastAcceptedMetadata,
	type LocalFile,
	type LocalFolder,
	type NewSnapshot
} from './records';
import {
	FILES,
	FOLDER_FAVORITES,
	FOLDERS,
	HANDLES,
	LAST_ACCEPTED,
	SNAPSHOTS,
	type LocalFilesDatabase,
	type LocalFilesSchema,
	type StoreName
} from './schema';
import { newestSnapshot, writeSnapshot } from './snapshots';

type WriteTx = IDBPTransaction<LocalFilesSchema, StoreName[], 'readwrite'>;

interface WriteContext {
	tx: WriteTx;
	/** A record of this folder changed. */
	touch(folderId: string | null, scope?: WriteScope): void;
	/** Give the transaction up: nothing it did is kept, and the method answers its fallback. */
	abort(): void;
	/**
	 * Names every file record this transaction stored (as stored) or deleted, so that the
	 * folder-records cache can follow it instead of being dropped.
	 */
	stored(records: LocalFile[], deletedIds?: string[]): void;
}

export const NOT_INITIALIZED = 'Database not initialized';
const ABORTED = 'IndexedDB transaction aborted';

export type SnapshotSummary = Omit<FileSnapshot, 'content'>;

export interface AcceptedGitState {
	repoRoot: string;
	indexVersion: string | null;
	path: string;
}

export class LocalFilesDb {
	readonly #connection: DatabaseConnection;
	readonly #generations = new Generations();
	#acceptedSequence = 0;
	readonly #latestAccepted = new Map<string, number>();
	readonly #folderRecords = new FolderRecordsCache();

	constructor(connection = new DatabaseConnection()) {
		this.#connection = connection;
	}

	/** Opens the database once; every method awaits it. */
	async ready(): Promise<void> {
		await this.#connection.ready();
	}

	/** Closes the connection (tests, and a page that is going away). */
	close(): void {
		this.#connection.close();
	}

	async #db(): Promise<LocalFilesDatabase | null> {
		await this.#connection.ready();
		return this.#connection.current;
	}

	async #read<T>(fallback: T, body: (db: LocalFilesDatabase) => Promise<T>): Promise<T> {
		const db = await this.#db();
		return db ? body(db) : fallback;
	}

	/**
	 * One read-write transaction. Writes to "files" count as in flight until the transaction
	 * settles, and bump the generations of the folders they touched.
	 */
	async #write<T>(
		stores: StoreName[],
		body: (ctx: WriteContext) => Promise<T>,
		options: { scope?: WriteScope; fallback?: T } = {}
	): Promise<T> {
		// Counted from the call on, so a caller never sees a generation that a requested write
		// is about to change.
		const scope = options.scope ?? 'scan';
		const writesFiles = stores.includes(FILES);
		const end = writesFiles ? this.#generations.begin(scope) : () => {};
		const endCached = writesFiles ? this.#folderRecords.beginWrite() : null;
		let stored: { records: LocalFile[]; deleted: string[] } | null = null;
		let committed = false;
		const touched: [string | null, WriteScope][] = [];
		try {
			const db = await this.#db();
			if (!db) throw new Error(NOT_INITIALIZED);
			const tx = db.transaction(stores, 'readwrite');
			let aborted = false;
			const ctx: WriteContext = {
				tx,
				touch: (folderId, s = scope) => touched.push([folderId, s]),
				stored: (records, deletedIds = []) => {
					stored ??= { records: [], deleted: [] };
					for (const record of records) stored.records.push({ ...record });
					for (const id of deletedIds) stored.deleted.push(id);
				},
				abort: () => {
					if (aborted) return;
					aborted = true;
					tx.abort();
				}
			};
			let result: T;
			try {
				result = await body(ctx);
			} catch (error) {
				ctx.abort();
				await tx.done.catch(() => {});
				throw error;
			}
			if (aborted) {
				await tx.done.catch(() => {});
				touched.length = 0;
				stored = { records: [], deleted: [] };
				committed = true;
				return options.fallback as T;
			}
			await tx.done.catch((error: unknown) => {
				throw (
					tx.error ??
					(error instanceof Error && error.name !== 'AbortError' ? error : new Error(ABORTED))
				);
			});
			committed = true;
			return result;
		} finally {
			for (const [folderId, s] of touched) this.#generations.bump(folderId, s);
			end();
			endCached?.(committed ? stored : null);
		}
	}

	// ---------------------------------------------------------------- folders

	async saveFolder(folder: LocalFolder, handle: DiskHandle): Promise<void> {
		await this.#write([FOLDERS, HANDLES], async ({ tx }) => {
			await tx.objectStore(FOLDERS).put(folder);
			await tx.objectStore(HANDLES).put({ id: folderHandleKey(folder.id), handle });
		});
		console.debug('[LocalFilesDb] Saved folder:', folder.name);
	}

	getAllFolders(): Promise<LocalFolder[]> {
		return this.#read([], (db) => db.getAll(FOLDERS));
	}

	getFolder(id: string): Promise<LocalFolder | null> {
		return this.#read(null, async (db) => (await db.get(FOLDERS, id)) ?? null);
	}

	getFolderHandle(folderId: string): Promise<DiskHandle | null> {
		return this.#read(
			null,
			async (db) => (await db.get(HANDLES, folderHandleKey(folderId)))?.handle ?? null
		);
	}

	/** Removes a folder with its favourites, files, handles, snapshots and last-accepted rows. */
	async removeFolder(folderId: string): Promise<void> {
		const removed = await this.#write(
			[FOLDERS, HANDLES, FILES, SNAPSHOTS, LAST_ACCEPTED, FOLDER_FAVORITES],
			async (ctx) => {
				const { tx } = ctx;
				let favorites = await tx.objectStore(FOLDER_FAVORITES).openCursor();
				while (favorites) {
					if (favorites.value.folderId === folderId) await favorites.delete();
					favorites = await favorites.continue();
				}
				await tx.objectStore(FOLDERS).delete(folderId);
				await tx.objectStore(HANDLES).delete(folderHandleKey(folderId));
				const ids = await tx.objectStore(FILES).index('folderId').getAllKeys(folderId);
				for (const id of ids) await deleteFileEverywhere(tx, id);
				if (ids.length) ctx.touch(folderId);
				return ids.length;
			}
		);
		console.debug(`[LocalFilesDb] Removed folder and ${removed} files`);
	}

	/** Deletes records left without their folder, and handles, snapshots and rows without records. */
	purgeOrphanFolderRecords(): Promise<{
		purgedFiles: number;
		purgedHandles: number;
		purgedSnapshots: number;
	}> {
		return this.#write([FOLDERS, HANDLES, FILES, SNAPSHOTS, LAST_ACCEPTED], async (ctx) => {
			const { tx } = ctx;
			const folderIds = new Set(await tx.objectStore(FOLDERS).getAllKeys());
			const fileIds = new Set<string>();
			let purgedFiles = 0;
			let files = await tx.objectStore(FILES).openCursor();
			while (files) {
				const { id, folderId } = files.value;
				if (folderId !== null && !folderIds.has(folderId)) {
					await files.delete();
					ctx.touch(folderId);
					purgedFiles += 1;
				} else {
					fileIds.add(id);
				}
				files = await files.continue();
			}
			let purgedHandles = 0;
			let handles = await tx.objectStore(HANDLES).openCursor();
			while (handles) {
				const key = handles.key;
				const stray =
					(key.startsWith('file-') && !fileIds.has(key.slice(5))) ||
					(key.startsWith('folder-') && !folderIds.has(key.slice(7)));
				if (stray) {
					await handles.delete();
					purgedHandles += 1;
				}
				handles = await handles.continue();
			}
			let purgedSnapshots = 0;
			let snapshots = await tx.objectStore(SNAPSHOTS).openCursor();
			while (snapshots) {
				if (!fileIds.has(snapshots.value.fileId)) {
					await snapshots.delete();
					purgedSnapshots += 1;
				}
				snapshots = await snapshots.continue();
			}
			let accepted = await tx.objectStore(LAST_ACCEPTED).openCursor();
			while (accepted) {
				if (!fileIds.has(accepted.key)) await accepted.delete();
				accepted = await accepted.continue();
			}
			if (purgedFiles || purgedHandles || purgedSnapshots) {
				console.info(
					`[LocalFilesDb] Purged ${purgedFiles} orphan file records (dead folderId) + ${purgedHandles} stray handles + ${purgedSnapshots} orphan snapshots`
				);
			}
			return { purgedFiles, purgedHandles, purgedSnapshots };
		});
	}

	hasAnyRecords(): Promise<boolean> {
		return this.#read(
			false,
			async (db) => (await db.count(FOLDERS)) > 0 || (await db.count(FILES)) > 0
		);
	}

	// ---------------------------------------------------------------- files: reads

	getFile(id: string): Promise<LocalFile | null> {
		return this.#read(null, async (db) => (await db.get(FILES, id)) ?? null);
	}

	/** The first record with this relative path. */
	getFileByPath(relativePath: string): Promise<LocalFile | null> {
		return this.#read(
			null,
			async (db) => (await db.getFromIndex(FILES, 'relativePath', relativePath)) ?? null
		);
	}

	getAllFiles(): Promise<LocalFile[]> {
		return this.#read([], (db) => db.getAll(FILES));
	}

	/**
	 * A folder's records. Rescans read them several times: a folder read before answers from
	 * memory, kept current by this window's writes (see `FolderRecordsCache`).
	 */
	async getFilesForFolder(folderId: string): Promise<LocalFile[]> {
		const db = await this.#db();
		if (!db) return [];
		const cached = this.#folderRecords.get(db, folderId);
		if (cached) return cached;
		const mark = this.#folderRecords.mark(db);
		let records: LocalFile[] | null = null;
		try {
			const tx = db.transaction(FILES);
			records = tx.store.indexNames.contains('folderId')
				? await tx.store.index('folderId').getAll(folderId)
				: (await tx.store.getAll()).filter((f) => f.folderId === folderId);
			return records;
		} finally {
			this.#folderRecords.put(mark, folderId, records);
		}
	}

	/** Keeps a watched folder's records at hand for its rescans, or stops doing so. */
	keepFolderRecordsWarm(folderId: string, keep: boolean): void {
		this.#folderRecords.keepWarm(
			folderId,
			keep ? () => void this.getFilesForFolder(folderId).catch(() => {}) : null
		);
	}

	getStandaloneFiles(): Promise<LocalFile[]> {
		return this.#read([], async (db) =>
			(await db.getAll(FILES)).filter((f) => f.folderId === null)
		);
	}

	getFileHandle(fileId: string): Promise<DiskHandle | null> {
		return this.#read(
			null,
			async (db) => (await db.get(HANDLES, fileHandleKey(fileId)))?.handle ?? null
		);
	}

	/** The handles of many records in one read. */
	getFileHandles(ids: string[]): Promise<Map<string, DiskHandle>> {
		return this.#read(new Map(), async (db) => {
			const tx = db.transaction(HANDLES);
			const found = new Map<string, DiskHandle>();
			const rows = await Promise.all(ids.map((id) => tx.store.get(fileHandleKey(id))));
			rows.forEach((row, i) => {
				if (row) found.set(ids[i] as string, row.handle);
			});
			return found;
		});
	}

	// ---------------------------------------------------------------- files: writes

	/**
	 * Stores a record with its handle. Favourites and edit times of a stored record win over the
	 * given ones (and are copied into `file`): saving a record never changes them.
	 */
	async saveFile(file: LocalFile, handle: DiskHandle): Promise<void> {
		await this.#write([FILES, HANDLES], async ({ tx, touch, stored: report }) => {
			if (file.status !== 'missing') delete file.missingSince;
			const stored = await tx.objectStore(FILES).get(file.id);
			if (stored) {
				for (const key of ['favoritedAt', 'editedInAppAt', 'favoriteRank'] as const) {
					if (stored[key] === undefined) delete file[key];
					else file[key] = stored[key];
				}
				if (stored.folderId !== file.folderId) touch(stored.folderId);
			}
			await tx.objectStore(FILES).put({ ...file });
			await tx.objectStore(HANDLES).put({ id: fileHandleKey(file.id), handle });
			touch(file.folderId);
			report([file]);
		});
	}

	/** Stores records that are new, with their handles, in one transaction (a folder just added). */
	async saveNewFiles(files: LocalFile[], handles: DiskHandle[]): Promise<void> {
		if (files.length === 0) return;
		await this.#write([FILES, HANDLES], async ({ tx, touch, stored }) => {
			// Plain requests: a promise per record would cost more than the writes themselves on a
			// folder of ten thousand notes; the transaction's end tells whether all of them landed.
			const fileStore = unwrap(tx.objectStore(FILES));
			const handleStore = unwrap(tx.objectStore(HANDLES));
			files.forEach((file, i) => {
				fileStore.put(file);
				handleStore.put({ id: fileHandleKey(file.id), handle: handles[i] as DiskHandle });
			});
			for (const folderId of new Set(files.map((f) => f.folderId))) touch(folderId);
			stored(files);
		});
	}

	/** Reads a record, lets `change` edit it (answer false: nothing to write), and writes it. */
	#patchFile(
		id: string,
		change: (file: LocalFile) => boolean | void,
		scope: WriteScope = 'scan'
	): Promise<LocalFile | null> {
		return this.#write(
			[FILES],
			async (ctx) => {
				const stored = await ctx.tx.objectStore(FILES).get(id);
				ctx.stored([]);
				if (!stored) return null;
				const next = { ...stored };
				if (change(next) === false) return stored;
				const s = scope === 'metadata' || isMetadataOnlyChange(stored, next) ? 'metadata' : 'scan';
				await ctx.tx.objectStore(FILES).put(next);
				ctx.touch(next.folderId, s);
				ctx.stored([next]);
				return next;
			},
			{ scope }
		);
	}

	async updateFileHandle(id: string, handle: DiskHandle): Promise<void> {
		await this.#write([FILES, HANDLES], async ({ tx, stored }) => {
			stored([]);
			if (await tx.objectStore(FILES).get(id)) {
				await tx.objectStore(HANDLES).put({ id: fileHandleKey(id), handle });
			}
		});
	}

	async updateFileStatus(id: string, status: LocalFile['status']): Promise<void> {
		const now = Date.now();
		await this.#patchFile(id, (file) => {
			file.status = status;
			if (status === 'missing') file.missingSince ??= now;
			else delete file.missingSince;
		});
	}

	async stampMissingSinceIfAbsent(id: string): Promise<void> {
		const now = Date.now();
		await this.#patchFile(id, (file) => {
			if (file.status !== 'missing' || file.missingSince !== undefined) return false;
			file.missingSince = now;
		});
	}

	async updateFileLastModified(id: string, mtime: number): Promise<void> {
		const now = Date.now();
		await this.#patchFile(id, (file) => {
			file.lastModified = mtime;
			file.contentModifiedAt = mtime;
			file.lastSynced = now;
		});
	}

	async updateFileAbsolutePath(id: string, path: string): Promise<void> {
		await this.#patchFile(id, (file) => {
			if (file.absolutePath === path) return false;
			file.absolutePath = path;
		});
	}

	async updateFileLastOpened(id: string, time: number): Promise<void> {
		await this.#patchFile(id, (file) => void (file.lastOpenedAt = time), 'metadata');
	}

	async updateFileManuallyOpened(id: string, time: number): Promise<void> {
		await this.#patchFile(id, (file) => void (file.manuallyOpenedAt = time), 'metadata');
	}

	async setFileHiddenByGitignore(id: string, hidden: boolean): Promise<void> {
		await this.#patchFile(id, (file) => {
			if ((file.hiddenByGitignore ?? false) === hidden) return false;
			file.hiddenByGitignore = hidden;
		});
	}

	/**
	 * Adopts a newer disk mtime, only while the stored record still has what the caller read.
	 * Answers the new record or null.
	 */
	adoptFileDiskMetadata(
		before: LocalFile,
		mtime: number,
		contentChanged: boolean
	): Promise<LocalFile | null> {
		const now = Date.now();
		return this.#write(
			[FILES],
			async ({ tx, touch, stored: report }) => {
				report([]);
				const stored = await tx.objectStore(FILES).get(before.id);
				if (
					!stored ||
					stored.lastModified !== before.lastModified ||
					stored.contentModifiedAt !== before.contentModifiedAt ||
					stored.relativePath !== before.relativePath ||
					stored.folderId !== before.folderId
				) {
					return null;
				}
				const next: LocalFile = {
					...stored,
					contentModifiedAt: contentChanged
						? mtime
						: (stored.contentModifiedAt ?? stored.lastModified ?? 0),
					lastModified: mtime,
					status: 'synced'
				};
				if (contentChanged) next.lastSynced = now;
				delete next.missingSince;
				await tx.objectStore(FILES).put(next);
				touch(next.folderId);
				report([next]);
				return next;
			},
			{ fallback: null }
		);
	}

	/**
	 * Keeps the size and inode a scan saw at records' paths, for records still at those paths;
	 * writes only what differs. They are what the scan itself saw, so the write does not count as
	 * a change a later scan could notice.
	 */
	async recordDiskIdentities(
		seen: { id: string; relativePath: string; size: number; inode: string }[]
	): Promise<void> {
		if (seen.length === 0) return;
		await this.#write(
			[FILES],
			async ({ tx, touch, stored: report }) => {
				const files = tx.objectStore(FILES);
				const changed: LocalFile[] = [];
				for (const entry of seen) {
					const stored = await files.get(entry.id);
					if (!stored || stored.relativePath !== entry.relativePath) continue;
					if (stored.size === entry.size && stored.inode === entry.inode) continue;
					const next = { ...stored, size: entry.size, inode: entry.inode };
					await files.put(next);
					touch(next.folderId);
					changed.push(next);
				}
				report(changed);
			},
			{ scope: 'metadata' }
		);
	}

	/**
	 * Applies a move found by a rescan, only while the stored record is still the one the
	 * rescan read, no other record of the folder holds the new path and `guard` still holds.
	 */
	applyFileMove(
		before: LocalFile,
		after: LocalFile,
		handle: DiskHandle,
		guard: () => boolean = () => true
	): Promise<LocalFile | null> {
		return this.#write(
			[FILES, HANDLES],
			async ({ tx, touch }) => {
				const files = tx.objectStore(FILES);
				const stored = await files.get(before.id);
				if (!stored || after.id !== stored.id) return null;
				const same = (
					[
						'id',
						'folderId',
						'name',
						'relativePath',
						'absolutePath',
						'lastModified',
						'contentModifiedAt',
						'lastSynced',
						'hiddenByGitignore'
					] as const
				).every((key) => stored[key] === before[key]);
				const statusOk =
					stored.status === before.status ||
					(stored.status === 'missing' && before.status !== 'missing');
				if (!same || !statusOk) return null;
				if (after.folderId !== null) {
					const taken = await files.index('folderId').getAll(after.folderId);
					if (taken.some((f) => f.id !== after.id && f.relativePath === after.relativePath))
						return null;
				}
				if (!guard()) return null;
				const next: LocalFile = { ...stored, ...after };
				for (const key of [
					'lastOpenedAt',
					'manuallyOpenedAt',
					'favoritedAt',
					'favoriteRank',
					'editedInAppAt'
				] as const) {
					if (stored[key] === undefined) delete next[key];
					else next[key] = stored[key];
				}
				if (next.status !== 'missing') delete next.missingSince;
				await files.put(next);
				await tx.objectStore(HANDLES).put({ id: fileHandleKey(next.id), handle });
				touch(stored.folderId);
				touch(next.folderId);
				return next;
			},
			{ fallback: null }
		);
	}

	/** Folds the records of one file into `kept`; answers the dropped ids, or null when a guard failed. */
	async mergeFileIdentities(
		kept: LocalFile,
		dropIds: string[],
		handle: DiskHandle,
		options: MergeOptions = {}
	): Promise<string[] | null> {
		const now = Date.now();
		const merged = await this.#write(
			[FILES, HANDLES, SNAPSHOTS, LAST_ACCEPTED],
			async (ctx) => {
				const outcome = await mergeInTransaction(ctx.tx, kept, dropIds, handle, options, now);
				if (!outcome) {
					ctx.abort();
					return null;
				}
				ctx.touch(outcome.record.folderId);
				for (const record of outcome.dropped) ctx.touch(record.folderId);
				Object.assign(kept, outcome.record);
				return outcome.dropped.map((record) => record.id);
			},
			{ fallback: null }
		);
		return merged;
	}

	/** Records the disk mtime (and repository state) of the content last accepted through git. */
	async updateFileAcceptedGitMtime(
		id: string,
		mtime: number,
		guard: () => boolean = () => true,
		acceptance?: AcceptedGitState
	): Promise<LocalFile | null> {
		return this.#patchFile(
			id,
			(file) => {
				if (!guard()) return false;
				file.acceptedGitMtime = mtime;
				if (acceptance) {
					file.acceptedGitRepoRoot = acceptance.repoRoot;
					file.acceptedGitPath = acceptance.path;
					if (acceptance.indexVersion === null) delete file.acceptedGitIndexVersion;
					else file.acceptedGitIndexVersion = acceptance.indexVersion;
				}
			},
			'metadata'
		);
	}

	async removeFile(id: string): Promise<void> {
		await this.#write([FILES, HANDLES, SNAPSHOTS, LAST_ACCEPTED], async (ctx) => {
			const stored = await ctx.tx.objectStore(FILES).get(id);
			await deleteFileEverywhere(ctx.tx, id);
			if (stored) ctx.touch(stored.folderId);
			ctx.stored([], [id]);
		});
	}

	/** Deletes each listed record only while it is still missing since the listed time. */
	async removeFilesIfUnbound(
		list: { id: string; missingSince: number | undefined }[]
	): Promise<string[]> {
		const removed = await this.#write(
			[FILES, HANDLES, SNAPSHOTS, LAST_ACCEPTED],
			async ({ tx, touch }) => {
				const ids: string[] = [];
				for (const { id, missingSince } of list) {
					const stored = await tx.objectStore(FILES).get(id);
					if (!stored || stored.status !== 'missing' || stored.missingSince !== missingSince)
						continue;
					await deleteFileEverywhere(tx, id);
					touch(stored.folderId);
					ids.push(id);
				}
				return ids;
			}
		);
		if (removed.length) console.debug('[LocalFilesDb] Removed missing files:', removed);
		return removed;
	}

	// ---------------------------------------------------------------- favourites

	getFolderFavorites(): Promise<FolderFavorite[]> {
		return this.#read([], async (db) => sortFolderFavorites(await db.getAll(FOLDER_FAVORITES)));
	}

	/**
	 * Passes the folder favourites in order to `mapper`: the same record keeps it, a changed one
	 * is written, nothing (or a second record of one folder path) deletes it.
	 */
	changeFolderFavorites(
		mapper: (favorite: FolderFavorite) => FolderFavorite | null | undefined
	): Promise<boolean> {
		return this.#write([FOLDER_FAVORITES], async ({ tx }) => {
			const store = tx.objectStore(FOLDER_FAVORITES);
			const seen = new Set<string>();
			let changed = false;
			for (const favorite of sortFolderFavorites(await store.getAll())) {
				const mapped = mapper(favorite);
				const key = mapped ? `${mapped.folderId}\u0000${mapped.relativePath}` : '';
				if (!mapped || seen.has(key)) {
					await store.delete(favorite.id);
					changed = true;
					continue;
				}
				seen.add(key);
				if (mapped !== favorite) {
					if (mapped.id !== favorite.id) await store.delete(favorite.id);
					await store.put(mapped);
					changed = true;
				}
			}
			return changed;
		});
	}

	/** Applies one change of the favourite order; answers all file records and whether it applied. */
	updateFavoriteOrder(
		change: FavoriteOrderChange
	): Promise<{ files: LocalFile[]; applied: boolean }> {
		const now = Date.now();
		return this.#write(
			[FILES, FOLDER_FAVORITES, FOLDERS],
			async ({ tx, touch }) => {
				const files = await tx.objectStore(FILES).getAll();
				const folderIds = new Set(await tx.objectStore(FOLDERS).getAllKeys());
				const plan = planFavoriteOrder(change, {
					files,
					folderFavorites: await tx.objectStore(FOLDER_FAVORITES).getAll(),
					folderExists: (id) => folderIds.has(id),
					now,
					newFolderFavoriteId: () => `folder-favorite:${crypto.randomUUID()}`
				});
				for (const file of plan.changedFiles) {
					await tx.objectStore(FILES).put(file);
					touch(file.folderId, 'metadata');
				}
				for (const id of plan.deletedFolderFavoriteIds)
					await tx.objectStore(FOLDER_FAVORITES).delete(id);
				for (const favorite of plan.putFolderFavorites)
					await tx.objectStore(FOLDER_FAVORITES).put(favorite);
				const changed = new Map(plan.changedFiles.map((f) => [f.id, f]));
				return { files: files.map((f) => changed.get(f.id) ?? f), applied: plan.applied };
			},
			{ scope: 'metadata' }
		);
	}

	/** Toggles a file's favourite, or records that the user edited it in the page at `time`. */
	async updateFileSidebarMetadata(
		id: string,
		change: 'toggle-favorite' | number
	): Promise<LocalFile | null> {
		if (change === 'toggle-favorite') {
			const { files } = await this.updateFavoriteOrder({ kind: 'toggle', fileId: id });
			return files.find((f) => f.id === id) ?? null;
		}
		return this.#patchFile(
			id,
			(file) => {
				const next = Math.max(file.editedInAppAt ?? 0, change);
				if (next === file.editedInAppAt) return false;
				file.editedInAppAt = next;
			},
			'metadata'
		);
	}

	// ---------------------------------------------------------------- accepted content

	getLastAccepted(fileId: string): Promise<LastAcceptedContent | null> {
		return this.#read(null, async (db) => (await db.get(LAST_ACCEPTED, fileId)) ?? null);
	}

	/** The fingerprint of the row, read from its index without the content. */
	getLastAcceptedMetadata(fileId: string): Promise<LastAcceptedMetadata | null> {
		return this.#read(null, async (db) => {
			const range = IDBKeyRange.bound([fileId, -Infinity, -Infinity], [fileId, Infinity, Infinity]);
			const cursor = await db
				.transaction(LAST_ACCEPTED)
				.store.index('fingerprint')
				.openKeyCursor(range);
			if (!cursor) return null;
			const [id, mtime, utf16Units] = cursor.key as [string, number, number];
			return { fileId: id, mtime, utf16Units };
		});
	}

	/** A number larger than every earlier one: only the newest pending write for a file lands. */
	reserveAcceptedSequence(fileId: string): number {
		this.#acceptedSequence += 1;
		this.#latestAccepted.set(fileId, this.#acceptedSequence);
		return this.#acceptedSequence;
	}

	settleAcceptedSequence(fileId: string, sequence: number): void {
		if (this.#latestAccepted.get(fileId) === sequence) this.#latestAccepted.delete(fileId);
	}

	#isLatestAccepted(fileId: string, sequence: number): boolean {
		const latest = this.#latestAccepted.get(fileId);
		return latest === undefined || latest === sequence;
	}

	async putLastAccepted(
		row: LastAcceptedContent,
		onlyIfAbsent = false,
		guard: () => boolean = () => true,
		sequence?: number
	): Promise<boolean> {
		const own = sequence ?? this.reserveAcceptedSequence(row.fileId);
		try {
			return await this.#write(
				[FILES, LAST_ACCEPTED],
				async ({ tx }) => {
					const file = await tx.objectStore(FILES).get(row.fileId);
					if (!file || file.status === 'missing') return false;
					if (onlyIfAbsent && (await tx.objectStore(LAST_ACCEPTED).get(row.fileId))) return false;
					if (!guard() || !this.#isLatestAccepted(row.fileId, own)) return false;
					await tx.objectStore(LAST_ACCEPTED).put(row);
					return true;
				},
				{ scope: 'metadata' }
			);
		} finally {
			if (sequence === undefined) this.settleAcceptedSequence(row.fileId, own);
		}
	}

	async removeLastAccepted(
		fileId: string,
		guard: () => boolean = () => true,
		sequence?: number
	): Promise<boolean> {
		const own = sequence ?? this.reserveAcceptedSequence(fileId);
		try {
			return await this.#write([LAST_ACCEPTED], async ({ tx }) => {
				if (!guard() || !this.#isLatestAccepted(fileId, own)) return false;
				await tx.objectStore(LAST_ACCEPTED).delete(fileId);
				return true;
			});
		} finally {
			if (sequence === undefined) this.settleAcceptedSequence(fileId, own);
		}
	}

	// ---------------------------------------------------------------- snapshots

	putSnapshot(snapshot: NewSnapshot): Promise<number | null> {
		const now = Date.now();
		return this.#write([SNAPSHOTS], ({ tx }) => writeSnapshot(tx, snapshot, false, now));
	}

	putSnapshotCoalesced(snapshot: NewSnapshot): Promise<number | null> {
		const now = Date.now();
		return this.#write([SNAPSHOTS], ({ tx }) => writeSnapshot(tx, snapshot, true, now));
	}

	/** The file's snapshots without their content, newest first. */
	listSnapshots(fileId: string): Promise<SnapshotSummary[]> {
		return this.#read([], async (db) => {
			const range = IDBKeyRange.bound([fileId, -Infinity], [fileId, Infinity]);
			const rows = await db.getAllFromIndex(SNAPSHOTS, 'fileId_timestamp', range);
			return rows.reverse().map((row): SnapshotSummary => {
				const summary: Partial<FileSnapshot> = { ...row };
				delete summary.content;
				return summary as SnapshotSummary;
			});
		});
	}

	getSnapshot(id: number): Promise<FileSnapshot | null> {
		return this.#read(null, async (db) => (await db.get(SNAPSHOTS, id)) ?? null);
	}

	/**
	 * Deletes a snapshot of this file. When it was the newest, the next newest stops coalescing
	 * (unless asked not to), so later captures do not merge into an older state.
	 */
	deleteSnapshot(
		id: number,
		fileId: string,
		options: { stopCoalescing?: boolean } = {}
	): Promise<boolean> {
		return this.#write([SNAPSHOTS], async ({ tx }) => {
			const store = tx.objectStore(SNAPSHOTS);
			const snapshot = await store.get(id);
			if (!snapshot || snapshot.fileId !== fileId) return false;
			const newest = await newestSnapshot(tx, fileId);
			await store.delete(id);
			if (newest?.id === id && options.stopCoalescing !== false) {
				const next = await newestSnapshot(tx, fileId);
				if (next) await store.put({ ...next, coalescingStopped: true });
			}
			return true;
		});
	}

	async snapshotStats(withBytes = false): Promise<{ count: number; totalBytes: number | null }> {
		const db = await this.#db();
		if (!db) throw new Error('localFilesDb is not initialized — cannot compute snapshot stats');
		if (!withBytes) return { count: await db.count(SNAPSHOTS), totalBytes: null };
		const rows = await db.getAll(SNAPSHOTS);
		return { count: rows.length, totalBytes: rows.reduce((sum, row) => sum + (row.size ?? 0), 0) };
	}

	// ---------------------------------------------------------------- generations

	getFileWriteGeneration(folderId: string | null): number {
		return this.#generations.write(folderId);
	}

	captureFileWriteGeneration(folderId: string | null): number {
		return this.#generations.write(folderId);
	}

	getFileScanGeneration(folderId: string | null): number {
		return this.#generations.scan(folderId);
	}

	captureFileScanGeneration(folderId: string | null): number {
		return this.#generations.scan(folderId);
	}

	// ---------------------------------------------------------------- whole database

	async clearAll(): Promise<void> {
		await this.#write(
			[FILES, FOLDERS, HANDLES, FOLDER_FAVORITES, SNAPSHOTS, LAST_ACCEPTED],
			async ({ tx }) => {
				for (const name of [
					FILES,
					FOLDERS,
					HANDLES,
					FOLDER_FAVORITES,
					SNAPSHOTS,
					LAST_ACCEPTED
				] as const) {
					await tx.objectStore(name).clear();
				}
			}
		);
		this.#generations.bumpAll();
		this.#folderRecords.drop();
		clearFoldAliases();
	}
}

function sortFolderFavorites(favorites: FolderFavorite[]): FolderFavorite[] {
	return favorites.sort(
		(a, b) =>
			(a.favoriteRank ?? 0) - (b.favoriteRank ?? 0) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
	);
}

/** A file's record, handle, snapshots and last-accepted row. */
async function deleteFileEverywhere(tx: WriteTx, id: string): Promise<void> {
	await tx.objectStore(FILES).delete(id);
	await tx.objectStore(HANDLES).delete(fileHandleKey(id));
	await tx.objectStore(LAST_ACCEPTED).delete(id);
	const range = IDBKeyRange.bound([id, -Infinity], [id, Infinity]);
	let cursor = await tx.objectStore(SNAPSHOTS).index('fileId_timestamp').openCursor(range);
	while (cursor) {
		await cursor.delete();
		cursor = await cursor.continue();
	}
}
