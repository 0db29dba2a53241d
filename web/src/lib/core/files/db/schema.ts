/**
 * The shape of the local files database: its stores and indexes, the upgrade that brings an
 * older database to this shape, and the check that a newer database still has everything this
 * version reads.
 */
import type { DBSchema, IDBPDatabase, IDBPTransaction, StoreNames } from 'idb';
import type {
	FileHandleRecord,
	FileSnapshot,
	FolderFavorite,
	LastAcceptedContent,
	LocalFile,
	LocalFolder
} from './records';

export const DB_NAME = 'tevra-local-files';
export const DB_VERSION = 8;

export const FILES = 'files';
export const FOLDERS = 'folder';
export const HANDLES = 'handles';
export const FOLDER_FAVORITES = 'folder-favorites';
export const SNAPSHOTS = 'file-snapshots';
export const LAST_ACCEPTED = 'lastAccepted';

export interface LocalFilesSchema extends DBSchema {
	files: {
		key: string;
		value: LocalFile;
		indexes: { relativePath: string; name: string; status: string; folderId: string };
	};
	folder: { key: string; value: LocalFolder };
	handles: { key: string; value: FileHandleRecord };
	'folder-favorites': { key: string; value: FolderFavorite };
	'file-snapshots': {
		key: number;
		value: FileSnapshot;
		indexes: { fileId_timestamp: [string, number]; timestamp: number };
	};
	lastAccepted: {
		key: string;
		value: LastAcceptedContent;
		indexes: { fingerprint: [string, number, number] };
	};
}

export type LocalFilesDatabase = IDBPDatabase<LocalFilesSchema>;
export type StoreName = StoreNames<LocalFilesSchema>;

/** Raised when a database written by a newer version lacks something this version needs. */
export class LocalFilesSchemaError extends Error {
	constructor(reason: string) {
		super(`Local files database is incompatible: ${reason}`);
		this.name = 'LocalFilesSchemaError';
	}
}

interface StoreShape {
	name: StoreName;
	keyPath: string;
	autoIncrement: boolean;
	indexes: { name: string; keyPath: string | string[] }[];
}

/** What this version reads: checked against a database a newer version wrote. */
const REQUIRED_SHAPE: StoreShape[] = [
	{
		name: FILES,
		keyPath: 'id',
		autoIncrement: false,
		indexes: [
			{ name: 'folderId', keyPath: 'folderId' },
			{ name: 'relativePath', keyPath: 'relativePath' }
		]
	},
	{ name: FOLDERS, keyPath: 'id', autoIncrement: false, indexes: [] },
	{ name: HANDLES, keyPath: 'id', autoIncrement: false, indexes: [] },
	{ name: FOLDER_FAVORITES, keyPath: 'id', autoIncrement: false, indexes: [] },
	{
		name: SNAPSHOTS,
		keyPath: 'id',
		autoIncrement: true,
		indexes: [
			{ name: 'fileId_timestamp', keyPath: ['fileId', 'timestamp'] },
			{ name: 'timestamp', keyPath: 'timestamp' }
		]
	},
	{
		name: LAST_ACCEPTED,
		keyPath: 'fileId',
		autoIncrement: false,
		indexes: [{ name: 'fingerprint', keyPath: ['fileId', 'mtime', 'utf16Units'] }]
	}
];

function sameKeyPath(actual: string | string[] | null, wanted: string | string[]): boolean {
	if (Array.isArray(wanted)) {
		return (
			Array.isArray(actual) &&
			actual.length === wanted.length &&
			actual.every((part, i) => part === wanted[i])
		);
	}
	return actual === wanted;
}

/**
 * The first thing a database newer than this version lacks, or null when it has all the stores
 * and indexes this version reads, with their key paths and without unique indexes.
 */
export function incompatibility(db: IDBDatabase): string | null {
	const present = Array.from(db.objectStoreNames);
	const missing = REQUIRED_SHAPE.find((shape) => !present.includes(shape.name));
	if (missing) return `missing ${missing.name}`;
	const tx = db.transaction(
		REQUIRED_SHAPE.map((shape) => shape.name),
		'readonly'
	);
	try {
		for (const shape of REQUIRED_SHAPE) {
			const store = tx.objectStore(shape.name);
			if (!sameKeyPath(store.keyPath, shape.keyPath)) return `${shape.name}.keyPath`;
			if (store.autoIncrement !== shape.autoIncrement) return `${shape.name}.autoIncrement`;
			for (const wanted of shape.indexes) {
				if (!Array.from(store.indexNames).includes(wanted.name)) {
					return `missing ${shape.name}.${wanted.name}`;
				}
				const index = store.index(wanted.name);
				if (!sameKeyPath(index.keyPath, wanted.keyPath)) {
					return `${shape.name}.${wanted.name}.keyPath`;
				}
				if (index.unique) return `${shape.name}.${wanted.name}.unique`;
			}
		}
		return null;
	} finally {
		tx.abort();
	}
}

type UpgradeTransaction = IDBPTransaction<LocalFilesSchema, StoreName[], 'versionchange'>;

/** Brings a database of an older version (or a new one) to this version's shape. */
export function upgradeSchema(
	db: LocalFilesDatabase,
	oldVersion: number,
	tx: UpgradeTransaction
): void {
	console.debug('[LocalFilesDb] Upgrading database...');
	const stores = () => Array.from(db.objectStoreNames) as string[];

	if (stores().includes(FILES)) {
		const files = tx.objectStore(FILES);
		const indexNames = Array.from(files.indexNames) as string[];
		if (!indexNames.includes('folderId')) {
			files.createIndex('folderId', 'folderId', { unique: false });
			console.debug('[LocalFilesDb] Added folderId index to files store');
		}
		if (indexNames.includes('relativePath')) {
			// Early versions made it unique, which refused two folders holding one relative path.
			files.deleteIndex('relativePath');
			files.createIndex('relativePath', 'relativePath', { unique: false });
			console.debug('[LocalFilesDb] Fixed relativePath index uniqueness');
		}
	} else {
		const files = db.createObjectStore(FILES, { keyPath: 'id' });
		files.createIndex('relativePath', 'relativePath', { unique: false });
		files.createIndex('name', 'name', { unique: false });
		files.createIndex('status', 'status', { unique: false });
		files.createIndex('folderId', 'folderId', { unique: false });
		console.debug('[LocalFilesDb] Created files store with folderId index');
	}

	if (!stores().includes(FOLDER_FAVORITES))
		db.createObjectStore(FOLDER_FAVORITES, { keyPath: 'id' });
	if (!stores().includes(FOLDERS)) {
		db.createObjectStore(FOLDERS, { keyPath: 'id' });
		console.debug('[LocalFilesDb] Created folder store');
	}
	if (!stores().includes(HANDLES)) {
		db.createObjectStore(HANDLES, { keyPath: 'id' });
		console.debug('[LocalFilesDb] Created handles store');
	}

	if (stores().includes('sync-state')) {
		(db as unknown as IDBPDatabase).deleteObjectStore('sync-state');
		console.debug('[LocalFilesDb] v6 migration: dropped the sync-state store (#398)');
	}

	if (!stores().includes(SNAPSHOTS)) {
		const snapshots = db.createObjectStore(SNAPSHOTS, { keyPath: 'id', autoIncrement: true });
		snapshots.createIndex('fileId_timestamp', ['fileId', 'timestamp'], { unique: false });
		snapshots.createIndex('timestamp', 'timestamp', { unique: false });
		console.debug('[LocalFilesDb] Created file-snapshots store');
	}

	if (!stores().includes(LAST_ACCEPTED)) db.createObjectStore(LAST_ACCEPTED, { keyPath: 'fileId' });
	const accepted = tx.objectStore(LAST_ACCEPTED);
	if (!(Array.from(accepted.indexNames) as string[]).includes('fingerprint')) {
		accepted.createIndex('fingerprint', ['fileId', 'mtime', 'utf16Units'], { unique: false });
	}

	if (oldVersion >= 1) clearRetiredFolderFields(tx);
	console.debug('[LocalFilesDb] Upgrade complete');
}

/** Folders of the retired cloud sync carried two fields nothing reads any more. */
function clearRetiredFolderFields(tx: UpgradeTransaction): void {
	const folders = tx.objectStore(FOLDERS);
	void folders.openCursor().then(async function visit(cursor): Promise<void> {
		if (!cursor) return;
		const folder = cursor.value as LocalFolder & { syncEnabled?: unknown; cloudFolderId?: unknown };
		if ('syncEnabled' in folder || 'cloudFolderId' in folder) {
			delete folder.syncEnabled;
			delete folder.cloudFolderId;
			await cursor.update(folder);
			console.debug('[LocalFilesDb] v6 migration: cleared retired sync fields on folder');
		}
		return visit(await cursor.continue());
	});
}
