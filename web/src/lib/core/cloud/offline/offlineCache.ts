/**
 * `offlineCache`: the signed-in user's cloud folders, notes and versions, and the search index's
 * snapshot, kept in IndexedDB with the notes' and versions' texts encrypted by `clientCrypto`.
 *
 * The cache belongs to one user at a time. Its identity is that user and an epoch that rises at
 * every wipe; a write carries the identity taken before its asynchronous work began and is
 * refused (`StaleWriteError`) when the identity moved meanwhile, so a download begun for one
 * user can never land in the next user's cache.
 */
import { toListProjection, type CloudNote, type CloudNoteListEntry } from '../notes/cloudNote';
import type { Folder, Version } from '../api/endpoints';
import {
	bytesToBase64,
	clientCrypto,
	DecryptionError,
	type ClientCrypto,
	type FieldRecord
} from './clientCrypto';
import { openWithin, requestResult, transactionDone } from './idbRequests';

export const CACHE_DB = 'tevra-offline-cache';
export const CACHE_DB_VERSION = 2;
export const CACHE_OPEN_LIMIT_MS = 5000;
export const CACHE_DELETE_LIMIT_MS = 5000;
export const IDENTITY_TRANSITION_TIMEOUT_MS = 20000;
export const SYNC_SCHEMA_VERSION = 3;
export const SEARCH_INDEX_ID = 'main-v3';
export const SEARCH_INDEX_VERSION = 3;
const SYNC_STATE_ID = 'sync-state';
/**
 * A token replaced in the same transaction as every change to the cached notes (and gone with
 * a wipe): a reader that saw the same token saw the same notes, without reading them.
 */
const NOTES_REVISION_ID = 'notes-revision';

export const STORES = {
	prompts: 'prompts',
	folders: 'folders',
	versions: 'versions',
	searchIndex: 'search-index',
	syncMetadata: 'sync-metadata'
} as const;
const ALL_STORES = Object.values(STORES);
const DATA_STORES = [STORES.prompts, STORES.folders, STORES.versions, STORES.searchIndex];

const PROMPT_FIELDS = ['title', 'content', 'description'] as const;
const PROMPT_LIST_FIELDS = ['title', 'description'] as const;
const VERSION_FIELDS = ['content', 'description'] as const;
const VERSION_LIST_FIELDS = ['description'] as const;

const NOT_OPEN = 'OfflineCache not initialized';
/** A key no note has (ids are never empty), read to hold a transaction open. */
const KEEP_OPEN_KEY = '';
const TAG = '[OfflineCache]';

export interface SyncIdentity {
	userId: string | null;
	epoch: number;
}

export interface SyncMetadata {
	id: typeof SYNC_STATE_ID;
	lastSyncTimestamp: string;
	encryptionKeyHash: string;
	userId: string;
	promptCount: number;
	folderCount: number;
	schemaVersion: number;
}

/** What a snapshot says of the index beside its serialisation. */
export interface SearchIndexMetadata {
	promptStamps: Array<[string, string]>;
	indexedVersionIds: string[];
	/** The notes' revision the index was level with when written; null when unknown. */
	notesRevision?: string | null;
}

export interface SearchIndexRaw extends SearchIndexMetadata {
	ciphertext: string;
	iv: string;
	indexedPromptIds: string[];
}

export interface SearchIndexPlain extends SearchIndexMetadata {
	serializedIndex: string;
	indexedPromptIds: string[];
}

interface SearchIndexRecord {
	id: string;
	serializedIndex: string;
	_iv?: string;
	_encrypted?: boolean;
	_version?: number;
	indexedPromptIds?: string[];
	promptStamps?: Array<[string, string]>;
	indexedVersionIds?: string[];
	notesRevision?: string | null;
	lastUpdated?: number;
}

/** What a filter over the cached notes may look at, without decrypting anything. */
export interface PromptFacts {
	id: string;
	folder_id: string;
	is_shared?: boolean;
	is_published?: boolean;
	updated_at: string;
	metadata?: CloudNote['metadata'];
}

export class StaleWriteError extends Error {
	constructor() {
		super('Write rejected: the signed-in user changed since this write was scheduled');
		this.name = 'StaleWriteError';
	}
}

type StoredNote = CloudNote & FieldRecord;

/**
 * A text that changes whenever a cached note's indexed texts may have changed, read from the
 * encrypted record: a fresh vector or a ciphertext of another length or ending shows it.
 * A note stored in the clear has none, so it is always read again.
 */
const tokenOf = (record: unknown): string | null => {
	const token = (record as { token?: unknown } | undefined)?.token;
	return typeof token === 'string' ? token : null;
};

export function noteStamp(record: Record<string, unknown>): string {
	if (!record._encrypted) return '';
	const part = (value: unknown) =>
		typeof value === 'string' ? [value.length, value.slice(-24)] : null;
	return JSON.stringify([
		record.id,
		record.updated_at,
		record.folder_id,
		record.is_shared ?? false,
		record._iv,
		...PROMPT_FIELDS.map((field) => part(record[field]))
	]);
}

/** The UTF-8 size of a stored content, read from its ciphertext's length when encrypted. */
export function storedContentBytes(content: unknown, encrypted: boolean): number {
	if (typeof content !== 'string') return 0;
	if (!encrypted) return new TextEncoder().encode(content).length;
	let bytes = (content.length * 3) / 4;
	if (content.endsWith('==')) bytes -= 2;
	else if (content.endsWith('=')) bytes -= 1;
	return Math.max(0, Math.floor(bytes) - 16);
}

export interface OfflineCacheDeps {
	indexedDB(): IDBFactory;
	crypto: ClientCrypto;
}

const defaultDeps: OfflineCacheDeps = {
	indexedDB: () => globalThis.indexedDB,
	crypto: clientCrypto
};

export function createOfflineCache(deps: OfflineCacheDeps = defaultDeps) {
	const crypto = deps.crypto;
	let db: IDBDatabase | null = null;
	let userId: string | null = null;
	let epoch = 0;
	let running: { userId: string; promise: Promise<void> } | null = null;
	let recoveryUsed = false;
	let transitionDepth = 0;
	let transitionLock: { promise: Promise<void>; release(): void } | null = null;

	// ── identity ────────────────────────────────────────────────────────────────────────────

	function beginIdentityTransition(): () => void {
		transitionDepth += 1;
		if (transitionDepth === 1) {
			let release!: () => void;
			const promise = new Promise<void>((resolve) => (release = resolve));
			transitionLock = { promise, release };
		}
		let ended = false;
		return () => {
			if (ended) return;
			ended = true;
			transitionDepth -= 1;
			if (transitionDepth === 0) {
				transitionLock?.release();
				transitionLock = null;
			}
		};
	}

	async function waitForStableIdentity(): Promise<boolean> {
		const lock = transitionLock;
		if (!lock) return true;
		let timer: ReturnType<typeof setTimeout> | undefined;
		const timeout = new Promise<boolean>((resolve) => {
			timer = setTimeout(() => resolve(false), IDENTITY_TRANSITION_TIMEOUT_MS);
		});
		try {
			return await Promise.race([lock.promise.then(() => true), timeout]);
		} finally {
			clearTimeout(timer);
		}
	}

	const getIdentity = (): SyncIdentity => ({ userId, epoch });

	const isStale = (identity: SyncIdentity) =>
		identity.userId === null || identity.userId !== userId || identity.epoch !== epoch;

	function assertFresh(identity: SyncIdentity): void {
		if (isStale(identity)) throw new StaleWriteError();
	}

	/**
	 * Encrypts for a write. A sign-out or switch that lands meanwhile takes the key away; the
	 * write then fails as the stale write it is, not as a missing key.
	 */
	async function sealFor<T extends FieldRecord>(
		records: T[],
		fields: readonly string[],
		identity: SyncIdentity
	): Promise<T[]> {
		let sealed: T[];
		try {
			// WebCrypto works off the page's thread: asking for every record at once lets it overlap.
			sealed = await Promise.all(records.map((record) => crypto.encryptFields(record, fields)));
		} catch (error) {
			if (isStale(identity)) throw new StaleWriteError();
			throw error;
		}
		assertFresh(identity);
		return sealed;
	}

	// ── the database ───────────────────────────────────────────────────────────────────────

	function upgrade(database: IDBDatabase): void {
		const names = database.objectStoreNames;
		if (!names.contains(STORES.prompts)) {
			const prompts = database.createObjectStore(STORES.prompts, { keyPath: 'id' });
			prompts.createIndex('folder_id', 'folder_id', { unique: false });
			prompts.createIndex('updated_at', 'updated_at', { unique: false });
		}
		if (!names.contains(STORES.folders)) {
			const folders = database.createObjectStore(STORES.folders, { keyPath: 'id' });
			folders.createIndex('space_id', 'space_id', { unique: false });
		}
		if (!names.contains(STORES.versions)) {
			const versions = database.createObjectStore(STORES.versions, { keyPath: 'id' });
			versions.createIndex('prompt_id', 'prompt_id', { unique: false });
			versions.createIndex('created_at', 'created_at', { unique: false });
		}
		if (!names.contains(STORES.searchIndex)) {
			database.createObjectStore(STORES.searchIndex, { keyPath: 'id' });
		}
		if (!names.contains(STORES.syncMetadata)) {
			database.createObjectStore(STORES.syncMetadata, { keyPath: 'id' });
		}
	}

	const openOnce = () =>
		openWithin(
			deps.indexedDB(),
			CACHE_DB,
			CACHE_DB_VERSION,
			upgrade,
			CACHE_OPEN_LIMIT_MS,
			'IndexedDB open timed out'
		);

	function deleteDatabase(): Promise<void> {
		return new Promise((resolve, reject) => {
			// A deletion held up by another connection counts as done after the limit.
			const timer = setTimeout(resolve, CACHE_DELETE_LIMIT_MS);
			const request = deps.indexedDB().deleteDatabase(CACHE_DB);
			request.onsuccess = () => {
				clearTimeout(timer);
				resolve();
			};
			request.onerror = () => {
				clearTimeout(timer);
				reject(request.error ?? new Error('Failed to delete the offline cache database'));
			};
		});
	}

	/** A database that will not open is thrown away and made again, once. */
	async function openDatabase(): Promise<IDBDatabase> {
		let database: IDBDatabase;
		try {
			database = await openOnce();
		} catch (error) {
			console.warn(`${TAG} Failed to open database, deleting and recreating it:`, error);
			await deleteDatabase();
			database = await openOnce();
		}
		database.onversionchange = () => {
			database.close();
			if (db === database) db = null;
		};
		return database;
	}

	function requireDb(): IDBDatabase {
		if (!db) throw new Error(NOT_OPEN);
		return db;
	}

	async function wipe(stores: readonly string[]): Promise<void> {
		const database = requireDb();
		const notesOnly = stores.includes(STORES.prompts) && !stores.includes(STORES.syncMetadata);
		const tx = database.transaction(
			notesOnly ? [...stores, STORES.syncMetadata] : [...stores],
			'readwrite'
		);
		const done = transactionDone(tx);
		for (const name of stores) tx.objectStore(name).clear();
		if (notesOnly) tx.objectStore(STORES.syncMetadata).delete(NOTES_REVISION_ID);
		await done;
	}

	/** A read-write transaction on `store`; one on the notes also replaces their revision. */
	function writeTransaction(store: string, alongside: readonly string[] = []): IDBTransaction {
		const stores = [...new Set([store, ...alongside])];
		if (!stores.includes(STORES.prompts)) return requireDb().transaction(stores, 'readwrite');
		const tx = requireDb().transaction([...new Set([...stores, STORES.syncMetadata])], 'readwrite');
		const token = bytesToBase64(globalThis.crypto.getRandomValues(new Uint8Array(16)));
		tx.objectStore(STORES.syncMetadata).put({ id: NOTES_REVISION_ID, token });
		return tx;
	}

	// ── init, recovery, clear ──────────────────────────────────────────────────────────────

	async function open(forUser: string): Promise<void> {
		const switching = userId !== null && userId !== forUser;
		const end = switching ? beginIdentityTransition() : null;
		try {
			if (switching) await clear();
			await crypto.init(forUser);
			db ??= await openDatabase();
			const meta = await getSyncMetadata();
			const keyHash = crypto.getKeyHash();
			if (meta) {
				const version = meta.schemaVersion ?? 1;
				if (meta.schemaVersion === undefined || meta.schemaVersion < SYNC_SCHEMA_VERSION) {
					console.info(
						`${TAG} Schema version outdated (${version} < ${SYNC_SCHEMA_VERSION}), clearing cache for fresh sync`
					);
					epoch += 1;
					await wipe(ALL_STORES);
				} else if (
					meta.userId !== forUser ||
					(keyHash !== null && keyHash !== meta.encryptionKeyHash)
				) {
					console.info(`${TAG} User or encryption key changed, clearing cache`);
					epoch += 1;
					await wipe(ALL_STORES);
				}
			}
			try {
				await dropOldSearchIndexes();
			} catch (error) {
				console.warn(`${TAG} Old search index cleanup failed:`, error);
			}
			userId = forUser;
			recoveryUsed = false;
			console.info(`${TAG} Initialized`);
		} finally {
			end?.();
		}
	}

	function init(forUser: string): Promise<void> {
		if (running && running.userId === forUser) return running.promise;
		const promise = open(forUser).finally(() => {
			if (running?.promise === promise) running = null;
		});
		running = { userId: forUser, promise };
		return promise;
	}

	async function dropOldSearchIndexes(): Promise<void> {
		const tx = requireDb().transaction(STORES.searchIndex, 'readwrite');
		const done = transactionDone(tx);
		const store = tx.objectStore(STORES.searchIndex);
		const keys = await requestResult(store.getAllKeys());
		for (const key of keys) if (key !== SEARCH_INDEX_ID) store.delete(key);
		await done;
	}

	/** Data that no longer decrypts (the key was replaced): wiped once, refilled by the next download. */
	function startRecovery(): void {
		if (recoveryUsed) return;
		recoveryUsed = true;
		console.warn(`${TAG} Decryption failed - clearing stale cache (key mismatch)`);
		epoch += 1;
		const end = beginIdentityTransition();
		void wipe(ALL_STORES)
			.then(() => console.info(`${TAG} Stale cache cleared, will re-sync when online`))
			.catch((error) => console.error(`${TAG} Failed to clear stale cache:`, error))
			.finally(end);
	}

	async function decrypting<T>(read: () => Promise<T>, empty: T): Promise<T> {
		try {
			return await read();
		} catch (error) {
			if (error instanceof DecryptionError) {
				startRecovery();
				return empty;
			}
			throw error;
		}
	}

	async function clear(): Promise<void> {
		userId = null;
		epoch += 1;
		running = null;
		recoveryUsed = false;
		// A sign-out in a page that never opened the cache still leaves nothing of the user.
		db ??= await openDatabase();
		await wipe(ALL_STORES);
		await crypto.clear();
	}

	// ── helpers ────────────────────────────────────────────────────────────────────────────

	async function getOne<T>(store: string, key: string): Promise<T | undefined> {
		const tx = requireDb().transaction(store, 'readonly');
		return (await requestResult(tx.objectStore(store).get(key))) as T | undefined;
	}

	async function getAll<T>(store: string): Promise<T[]> {
		const tx = requireDb().transaction(store, 'readonly');
		return (await requestResult(tx.objectStore(store).getAll())) as T[];
	}

	async function putAll(store: string, records: unknown[], abortText?: string): Promise<void> {
		const tx = writeTransaction(store);
		const done = transactionDone(tx, abortText);
		const target = tx.objectStore(store);
		for (const record of records) target.put(record);
		await done;
	}

	async function deleteKeys(store: string, keys: string[]): Promise<void> {
		const tx = writeTransaction(store);
		const done = transactionDone(tx);
		const target = tx.objectStore(store);
		for (const key of keys) target.delete(key);
		await done;
	}

	const isClosing = (error: unknown) =>
		error instanceof Error && error.name === 'InvalidStateError';

	function decryptNote(record: StoredNote, contentless: boolean): Promise<CloudNote> {
		if (!contentless) return crypto.decryptFields(record, PROMPT_FIELDS);
		const withoutContent = { ...record, content: '' };
		return crypto.decryptFields(withoutContent, PROMPT_LIST_FIELDS);
	}

	const visible = (note: StoredNote) => !note.deleted_at && !note.file_bound;

	// ── notes ──────────────────────────────────────────────────────────────────────────────

	async function savePrompt(note: CloudNote, identity: SyncIdentity): Promise<void> {
		requireDb();
		const sealed = await sealFor([note as StoredNote], PROMPT_FIELDS, identity);
		try {
			await putAll(STORES.prompts, sealed);
		} catch (error) {
			if (!isClosing(error)) throw error;
		}
	}

	async function savePrompts(notes: CloudNote[], identity: SyncIdentity): Promise<void> {
		requireDb();
		try {
			await sealWhileWriting(STORES.prompts, notes as StoredNote[], PROMPT_FIELDS, identity);
		} catch (error) {
			if (!isClosing(error)) throw error;
		}
	}

	/**
	 * Many records in one transaction, each written as soon as it is encrypted, so that the
	 * encryption and the database's writing overlap instead of following each other. The
	 * transaction is kept open by a cheap read while records are still being encrypted. The
	 * identity is checked at every batch and once more after the last: a stale one (or a failed
	 * encryption) aborts the transaction, which leaves nothing of the batches already written.
	 */
	async function sealWhileWriting(
		store: string,
		records: FieldRecord[],
		fields: readonly string[],
		identity: SyncIdentity,
		first?: { stores: readonly string[]; run(tx: IDBTransaction): void }
	): Promise<void> {
		const tx = writeTransaction(store, first?.stores);
		const done = transactionDone(tx, 'Transaction aborted');
		const target = tx.objectStore(store);
		first?.run(tx);
		let sealed: FieldRecord[] = [];
		let unsealed = records.length;
		let failure: unknown = null;
		const arrived = () => (unsealed -= 1);
		for (const record of records) {
			crypto.encryptFields(record, fields).then(
				(copy) => {
					sealed.push(copy);
					arrived();
				},
				(error: unknown) => {
					failure ??= error;
					arrived();
				}
			);
		}
		let abortedWith: unknown = null;
		try {
			for (;;) {
				if (failure !== null) throw isStale(identity) ? new StaleWriteError() : failure;
				assertFresh(identity);
				for (const copy of sealed) target.put(copy);
				sealed = [];
				if (unsealed === 0) break;
				// Waits inside a request's callback, where the transaction may still take writes.
				await requestResult(target.getKey(KEEP_OPEN_KEY));
			}
		} catch (error) {
			abortedWith = error;
			tx.abort();
		}
		try {
			await done;
		} catch (error) {
			throw abortedWith ?? error;
		}
		if (abortedWith) throw abortedWith;
	}

	/**
	 * A full download's folders and notes in place of everything cached, in one transaction:
	 * the data stores are cleared, the folders and then the notes written (each note as soon
	 * as it is encrypted, while the clearing runs). A failure or a stale identity leaves the
	 * previous cache whole instead of an emptied one.
	 */
	async function replaceContents(
		folders: Folder[],
		notes: CloudNote[],
		identity: SyncIdentity
	): Promise<void> {
		requireDb();
		assertFresh(identity);
		await sealWhileWriting(STORES.prompts, notes as StoredNote[], PROMPT_FIELDS, identity, {
			stores: DATA_STORES,
			run(tx) {
				for (const name of DATA_STORES) tx.objectStore(name).clear();
				const target = tx.objectStore(STORES.folders);
				for (const folder of folders) target.put(folder);
			}
		});
	}

	/** The server's copy of a note, written only when it differs from the cached one. */
	async function saveServerPromptIfChanged(
		note: CloudNote,
		identity: SyncIdentity
	): Promise<boolean> {
		const stored = await getOne<StoredNote>(STORES.prompts, note.id);
		assertFresh(identity);
		if (
			stored?._encrypted &&
			note.updated_at &&
			Number.isInteger(note.save_count) &&
			sameOtherFields(stored, note)
		) {
			try {
				const plain = await crypto.decryptFields(stored, PROMPT_FIELDS);
				if (PROMPT_FIELDS.every((field) => plain[field] === note[field])) return false;
			} catch {
				// an unreadable copy counts as a different one
			}
		}
		await savePrompt(note, identity);
		return true;
	}

	function sameOtherFields(stored: StoredNote, note: CloudNote): boolean {
		const skip = new Set<string>([...PROMPT_FIELDS, '_encrypted', '_iv']);
		const keys = new Set([...Object.keys(stored), ...Object.keys(note)]);
		for (const key of keys) {
			if (skip.has(key)) continue;
			if (JSON.stringify(stored[key]) !== JSON.stringify(note[key])) return false;
		}
		return true;
	}

	async function getPrompt(id: string, contentless = false): Promise<CloudNote | null> {
		requireDb();
		return decrypting(async () => {
			const stored = await getOne<StoredNote>(STORES.prompts, id);
			return stored ? decryptNote(stored, contentless) : null;
		}, null);
	}

	async function updatePromptShareStatus(
		id: string,
		isShared: boolean,
		identity: SyncIdentity
	): Promise<void> {
		const database = requireDb();
		assertFresh(identity);
		void database;
		const tx = writeTransaction(STORES.prompts);
		const done = transactionDone(tx, 'Cache flag update aborted');
		const store = tx.objectStore(STORES.prompts);
		let stale = false;
		const stored = (await requestResult(store.get(id))) as StoredNote | undefined;
		if (isStale(identity)) {
			stale = true;
			tx.abort();
		} else if (stored) {
			store.put({ ...stored, is_shared: isShared });
		}
		try {
			await done;
		} catch (error) {
			if (stale) throw new StaleWriteError();
			throw error;
		}
	}

	async function getPromptsByFolder(folderId: string): Promise<CloudNoteListEntry[]> {
		const database = requireDb();
		return decrypting(async () => {
			const tx = database.transaction(STORES.prompts, 'readonly');
			const index = tx.objectStore(STORES.prompts).index('folder_id');
			const stored = (await requestResult(index.getAll(folderId))) as StoredNote[];
			const entries: CloudNoteListEntry[] = [];
			for (const record of stored) {
				if (record.deleted_at) continue;
				const bytes = storedContentBytes(record.content, record._encrypted === true);
				const { content: _content, ...rest } = record;
				void _content;
				const plain = await crypto.decryptFields(rest as StoredNote, PROMPT_LIST_FIELDS);
				entries.push({ ...toListProjection(plain as CloudNote), content_bytes: bytes });
			}
			return entries;
		}, []);
	}

	/**
	 * The notes whose stamps differ from `stamps` (or have none), with every current stamp:
	 * the search index learns what changed without decrypting what did not. The stamps to
	 * compare with may still be on their way: the cache is read meanwhile, and only the
	 * comparison waits for them.
	 */
	async function getSearchPromptChanges(
		stamps: ReadonlyMap<string, string> | PromiseLike<ReadonlyMap<string, string>>,
		contentless: boolean
	): Promise<{ stamps: Map<string, string>; prompts: CloudNote[]; revision: string | null }> {
		const database = requireDb();
		const tx = database.transaction([STORES.prompts, STORES.syncMetadata], 'readonly');
		const done = transactionDone(tx, 'Cache read aborted');
		const revisionRead = requestResult(tx.objectStore(STORES.syncMetadata).get(NOTES_REVISION_ID));
		const records = (await requestResult(tx.objectStore(STORES.prompts).getAll())) as StoredNote[];
		const revision = tokenOf(await revisionRead);
		await done;
		const current = new Map<string, string>();
		for (const record of records) {
			if (visible(record)) current.set(record.id, noteStamp(record));
		}
		const known = await stamps;
		const changed: StoredNote[] = [];
		for (const record of records) {
			const stamp = current.get(record.id);
			if (stamp === undefined || !visible(record)) continue;
			if (stamp === '' || known.get(record.id) !== stamp) changed.push(record);
		}
		const prompts: CloudNote[] = [];
		try {
			for (const record of changed) prompts.push(await decryptNote(record, contentless));
		} catch (error) {
			if (error instanceof DecryptionError) startRecovery();
			throw error;
		}
		return { stamps: current, prompts, revision };
	}

	/** The notes' current revision token (null before any write or after a wipe). */
	async function getNotesRevision(): Promise<string | null> {
		requireDb();
		return tokenOf(await getOne(STORES.syncMetadata, NOTES_REVISION_ID));
	}

	async function getPromptMetadataByIds(
		ids: string[]
	): Promise<Map<string, CloudNote['metadata']>> {
		const answer = new Map<string, CloudNote['metadata']>();
		for (const id of ids) {
			const stored = await getOne<StoredNote>(STORES.prompts, id);
			if (stored && visible(stored)) answer.set(id, stored.metadata);
		}
		return answer;
	}

	async function selectPrompts(
		predicate: (facts: PromptFacts) => boolean,
		contentless = false
	): Promise<CloudNote[]> {
		requireDb();
		return decrypting(async () => {
			const chosen: CloudNote[] = [];
			for (const record of await getAll<StoredNote>(STORES.prompts)) {
				if (!visible(record)) continue;
				const facts: PromptFacts = {
					id: record.id,
					folder_id: record.folder_id,
					is_shared: record.is_shared,
					is_published: record.is_published,
					updated_at: record.updated_at,
					metadata: record.metadata
				};
				if (predicate(facts)) chosen.push(await decryptNote(record, contentless));
			}
			return chosen;
		}, []);
	}

	async function deletePrompt(id: string, identity: SyncIdentity): Promise<void> {
		requireDb();
		assertFresh(identity);
		await deleteKeys(STORES.prompts, [id]);
	}

	async function deletePrompts(ids: string[], identity: SyncIdentity): Promise<void> {
		requireDb();
		assertFresh(identity);
		await deleteKeys(STORES.prompts, ids);
	}

	// ── folders ────────────────────────────────────────────────────────────────────────────

	async function saveFolders(folders: Folder[], identity: SyncIdentity): Promise<void> {
		requireDb();
		assertFresh(identity);
		await putAll(STORES.folders, folders);
	}

	async function getFoldersBySpace(spaceId: string): Promise<Folder[]> {
		const tx = requireDb().transaction(STORES.folders, 'readonly');
		const index = tx.objectStore(STORES.folders).index('space_id');
		const folders = (await requestResult(index.getAll(spaceId))) as Folder[];
		return folders.filter((folder) => !folder.deleted_at);
	}

	async function getAllFolders(): Promise<Folder[]> {
		return (await getAll<Folder>(STORES.folders)).filter((folder) => !folder.deleted_at);
	}

	async function deleteFolder(id: string, identity: SyncIdentity): Promise<void> {
		requireDb();
		assertFresh(identity);
		await deleteKeys(STORES.folders, [id]);
	}

	// ── versions ───────────────────────────────────────────────────────────────────────────

	async function saveVersions(versions: Version[], identity: SyncIdentity): Promise<void> {
		requireDb();
		const sealed = await sealFor(versions as FieldRecord[], VERSION_FIELDS, identity);
		await putAll(STORES.versions, sealed);
	}

	async function getAllVersions(contentless = false): Promise<Version[]> {
		requireDb();
		return decrypting(async () => {
			const plain: Version[] = [];
			for (const record of await getAll<Version & FieldRecord>(STORES.versions)) {
				plain.push(
					contentless
						? await crypto.decryptFields({ ...record, content: '' }, VERSION_LIST_FIELDS)
						: await crypto.decryptFields(record, VERSION_FIELDS)
				);
			}
			return plain;
		}, []);
	}

	async function deleteVersionsForPrompt(noteId: string, identity: SyncIdentity): Promise<void> {
		const database = requireDb();
		assertFresh(identity);
		const tx = database.transaction(STORES.versions, 'readwrite');
		const done = transactionDone(tx);
		const store = tx.objectStore(STORES.versions);
		const keys = await requestResult(store.index('prompt_id').getAllKeys(noteId));
		for (const key of keys) store.delete(key);
		await done;
	}

	// ── the search index's snapshot ────────────────────────────────────────────────────────

	async function saveSearchIndexEncrypted(
		ciphertext: string,
		iv: string,
		indexedPromptIds: string[],
		identity: SyncIdentity,
		metadata: SearchIndexMetadata
	): Promise<void> {
		requireDb();
		assertFresh(identity);
		const record: SearchIndexRecord = {
			id: SEARCH_INDEX_ID,
			serializedIndex: ciphertext,
			_iv: iv,
			_encrypted: true,
			_version: SEARCH_INDEX_VERSION,
			indexedPromptIds,
			promptStamps: metadata.promptStamps,
			indexedVersionIds: metadata.indexedVersionIds,
			notesRevision: metadata.notesRevision ?? null,
			lastUpdated: Date.now()
		};
		await putAll(STORES.searchIndex, [record]);
	}

	async function readIndexRecord(): Promise<SearchIndexRecord | null> {
		const record = await getOne<SearchIndexRecord>(STORES.searchIndex, SEARCH_INDEX_ID);
		if (!record) return null;
		if (!record._encrypted || typeof record._iv !== 'string') {
			console.warn(`${TAG} Found unencrypted search index, will rebuild with encryption`);
			return null;
		}
		if (record._version !== SEARCH_INDEX_VERSION) {
			console.warn(
				`${TAG} Search index version mismatch (got ${record._version}, need ${SEARCH_INDEX_VERSION}), will rebuild`
			);
			return null;
		}
		return record;
	}

	async function getSearchIndexRaw(): Promise<SearchIndexRaw | null> {
		const record = await readIndexRecord();
		if (!record) return null;
		return {
			ciphertext: record.serializedIndex,
			iv: record._iv!,
			indexedPromptIds: record.indexedPromptIds ?? [],
			promptStamps: record.promptStamps ?? [],
			indexedVersionIds: record.indexedVersionIds ?? [],
			notesRevision: record.notesRevision ?? null
		};
	}

	async function getSearchIndex(): Promise<SearchIndexPlain | null> {
		const record = await readIndexRecord();
		if (!record) return null;
		try {
			return {
				serializedIndex: await crypto.decrypt(record.serializedIndex, record._iv!),
				indexedPromptIds: record.indexedPromptIds ?? [],
				promptStamps: record.promptStamps ?? [],
				indexedVersionIds: record.indexedVersionIds ?? [],
				notesRevision: record.notesRevision ?? null
			};
		} catch (error) {
			console.warn(`${TAG} Failed to decrypt search index, will rebuild:`, error);
			return null;
		}
	}

	async function clearSearchIndex(): Promise<void> {
		requireDb();
		await wipe([STORES.searchIndex]);
	}

	// ── sync state ─────────────────────────────────────────────────────────────────────────

	async function saveSyncMetadata(
		timestamp: string,
		promptCount: number,
		folderCount: number,
		identity: SyncIdentity
	): Promise<void> {
		requireDb();
		if (!userId) throw new Error(NOT_OPEN);
		const keyHash = crypto.getKeyHash();
		if (!keyHash) throw new Error('Encryption key not available');
		assertFresh(identity);
		const record: SyncMetadata = {
			id: SYNC_STATE_ID,
			lastSyncTimestamp: timestamp,
			encryptionKeyHash: keyHash,
			userId,
			promptCount,
			folderCount,
			schemaVersion: SYNC_SCHEMA_VERSION
		};
		await putAll(STORES.syncMetadata, [record]);
	}

	async function getSyncMetadata(): Promise<SyncMetadata | null> {
		if (!db) return null;
		return (await getOne<SyncMetadata>(STORES.syncMetadata, SYNC_STATE_ID)) ?? null;
	}

	async function getStats(): Promise<{ prompts: number; folders: number; versions: number }> {
		if (!db) return { prompts: 0, folders: 0, versions: 0 };
		const tx = db.transaction([STORES.prompts, STORES.folders, STORES.versions], 'readonly');
		const [prompts, folders, versions] = await Promise.all(
			[STORES.prompts, STORES.folders, STORES.versions].map((name) =>
				requestResult(tx.objectStore(name).count())
			)
		);
		return { prompts: prompts!, folders: folders!, versions: versions! };
	}

	/** One transaction for the four stores: one commit, and never a half-cleared cache. */
	async function clearDataStores(identity: SyncIdentity): Promise<void> {
		requireDb();
		assertFresh(identity);
		await wipe(DATA_STORES);
	}

	return {
		init,
		beginIdentityTransition,
		waitForStableIdentity,
		getIdentity,
		isStale,
		savePrompt,
		saveServerPromptIfChanged,
		savePrompts,
		replaceContents,
		getPrompt,
		updatePromptShareStatus,
		getPromptsByFolder,
		getSearchPromptChanges,
		getNotesRevision,
		getPromptMetadataByIds,
		selectPrompts,
		deletePrompt,
		deletePrompts,
		saveFolders,
		getFoldersBySpace,
		getAllFolders,
		deleteFolder,
		saveVersions,
		getAllVersions,
		deleteVersionsForPrompt,
		saveSearchIndexEncrypted,
		getSearchIndexRaw,
		getSearchIndex,
		clearSearchIndex,
		saveSyncMetadata,
		getSyncMetadata,
		getStats,
		clearDataStores,
		clear
	};
}

export type OfflineCache = ReturnType<typeof createOfflineCache>;

export const offlineCache = createOfflineCache();
