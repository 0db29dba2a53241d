import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshIndexedDb } from './testing';
import { DatabaseConnection } from './connection';
import { DB_NAME, LocalFilesSchemaError } from './schema';

function rawOpen(
	version: number,
	upgrade: (db: IDBDatabase, tx: IDBTransaction, oldVersion: number) => void = () => {}
): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open(DB_NAME, version);
		request.onupgradeneeded = (event) =>
			upgrade(request.result, request.transaction as IDBTransaction, event.oldVersion);
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
}

/** Everything version 8 has, optionally leaving a store out. */
function createCurrentShape(db: IDBDatabase, without?: string): void {
	const make = (name: string, options: IDBObjectStoreParameters) =>
		name === without ? null : db.createObjectStore(name, options);
	const files = make('files', { keyPath: 'id' });
	for (const index of ['relativePath', 'name', 'status', 'folderId'])
		files?.createIndex(index, index);
	make('folder', { keyPath: 'id' });
	make('handles', { keyPath: 'id' });
	make('folder-favorites', { keyPath: 'id' });
	const snapshots = make('file-snapshots', { keyPath: 'id', autoIncrement: true });
	snapshots?.createIndex('fileId_timestamp', ['fileId', 'timestamp']);
	snapshots?.createIndex('timestamp', 'timestamp');
	make('lastAccepted', { keyPath: 'fileId' })?.createIndex('fingerprint', [
		'fileId',
		'mtime',
		'utf16Units'
	]);
}

describe('opening the local files database', () => {
	beforeEach(() => {
		freshIndexedDb();
		vi.spyOn(console, 'debug').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it('creates every store and index of version 8 on a fresh profile', async () => {
		const connection = new DatabaseConnection();
		const db = await connection.ready();
		expect(db.version).toBe(8);
		expect([...db.objectStoreNames].sort()).toEqual([
			'file-snapshots',
			'files',
			'folder',
			'folder-favorites',
			'handles',
			'lastAccepted'
		]);
		const tx = db.transaction(['files', 'file-snapshots', 'lastAccepted']);
		expect([...tx.objectStore('files').indexNames].sort()).toEqual([
			'folderId',
			'name',
			'relativePath',
			'status'
		]);
		expect(tx.objectStore('file-snapshots').autoIncrement).toBe(true);
		expect(tx.objectStore('lastAccepted').index('fingerprint').keyPath).toEqual([
			'fileId',
			'mtime',
			'utf16Units'
		]);
		expect(await connection.ready()).toBe(db);
		connection.close();
	});

	it('upgrades an old database: unique index fixed, sync store dropped, retired folder fields cleared', async () => {
		const old = await rawOpen(5, (db) => {
			db.createObjectStore('files', { keyPath: 'id' }).createIndex('relativePath', 'relativePath', {
				unique: true
			});
			db.createObjectStore('folder', { keyPath: 'id' });
			db.createObjectStore('sync-state', { keyPath: 'id' });
		});
		const seed = old.transaction(['folder', 'files'], 'readwrite');
		seed
			.objectStore('folder')
			.put({ id: 'f1', name: 'notes', syncEnabled: true, cloudFolderId: 'c1' });
		seed.objectStore('files').put({ id: 'a', relativePath: 'same.md', folderId: 'f1' });
		await new Promise((resolve) => (seed.oncomplete = resolve));
		old.close();

		const connection = new DatabaseConnection();
		const db = await connection.ready();
		expect([...db.objectStoreNames]).not.toContain('sync-state');
		expect(await db.get('folder', 'f1')).toEqual({ id: 'f1', name: 'notes' });
		const files = db.transaction('files').store;
		expect(files.index('relativePath').unique).toBe(false);
		expect([...files.indexNames]).toContain('folderId');
		// Two folders may now hold the same relative path.
		await db.put('files', { id: 'b', relativePath: 'same.md', folderId: 'f2' } as never);
		expect(await db.countFromIndex('files', 'relativePath', 'same.md')).toBe(2);
		connection.close();
	});

	it.each([
		['a newer database with everything this version reads', undefined, null],
		['a newer database without lastAccepted', 'lastAccepted', 'missing lastAccepted'],
		['a newer database without handles', 'handles', 'missing handles']
	])('%s', async (_name, without, failure) => {
		(await rawOpen(9, (db) => createCurrentShape(db, without))).close();
		const connection = new DatabaseConnection();
		if (failure === null) {
			expect((await connection.ready()).version).toBe(9);
			connection.close();
			return;
		}
		const error = await connection.ready().catch((e: unknown) => e);
		expect(error).toBeInstanceOf(LocalFilesSchemaError);
		expect((error as Error).message).toBe(`Local files database is incompatible: ${failure}`);
		expect((error as Error).name).toBe('LocalFilesSchemaError');
	});

	it('names the first index that a newer database made unique', async () => {
		(
			await rawOpen(9, (db) => {
				createCurrentShape(db, 'files');
				const files = db.createObjectStore('files', { keyPath: 'id' });
				files.createIndex('folderId', 'folderId', { unique: true });
				files.createIndex('relativePath', 'relativePath');
			})
		).close();
		await expect(new DatabaseConnection().ready()).rejects.toThrow(
			'Local files database is incompatible: files.folderId.unique'
		);
	});

	it('fails a blocked upgrade, closes the late connection, and opens on the next try', async () => {
		const other = await rawOpen(7, (db) => createCurrentShape(db));
		const connection = new DatabaseConnection();
		await expect(connection.ready()).rejects.toThrow('Database blocked by another tab');
		expect(console.error).toHaveBeenCalledWith(
			'[LocalFilesDb] Database blocked - close other tabs'
		);

		// The other window lets go: the abandoned attempt's late connection must not be kept open,
		// or it would block the next upgrade in turn.
		other.close();
		const db = await connection.ready();
		expect(db.version).toBe(8);
		connection.close();
	});

	it('gives its connection up when another window upgrades, and re-opens on the next call', async () => {
		const connection = new DatabaseConnection();
		await connection.ready();
		(await rawOpen(9, () => {})).close();
		expect(connection.current).toBeNull();
		expect((await connection.ready()).version).toBe(9);
		connection.close();
	});

	it('times out an open that never settles', async () => {
		const connection = new DatabaseConnection(DB_NAME, 20);
		// A request that never succeeds nor fails, as an open stuck behind a hung web view would.
		const Request = IDBOpenDBRequest as unknown as new () => IDBOpenDBRequest;
		vi.spyOn(indexedDB, 'open').mockImplementation(() => new Request());
		await expect(connection.ready()).rejects.toThrow('IndexedDB init timeout');
	});
});
