/** Helpers for tests of the local files database on fake-indexeddb. */
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { DatabaseConnection } from './connection';
import { LocalFilesDb } from './localFilesDb';
import { pathHandle, type LocalFile, type LocalFolder } from './records';

/** A fresh, empty IndexedDB for the next database opened. */
export function freshIndexedDb(): IDBFactory {
	const factory = new IDBFactory();
	globalThis.indexedDB = factory;
	return factory;
}

export function freshDb(): LocalFilesDb {
	freshIndexedDb();
	return new LocalFilesDb(new DatabaseConnection());
}

let counter = 0;

export function fileRecord(overrides: Partial<LocalFile> = {}): LocalFile {
	counter += 1;
	const name = overrides.name ?? `note-${counter}.md`;
	return {
		id: `file-${counter}`,
		folderId: 'folder-1',
		name,
		relativePath: name,
		absolutePath: `/notes/${name}`,
		lastModified: 1000,
		contentModifiedAt: 1000,
		lastSynced: 1000,
		status: 'synced',
		...overrides
	};
}

export function folderRecord(overrides: Partial<LocalFolder> = {}): LocalFolder {
	return { id: 'folder-1', name: 'notes', lastScanned: 1, isGitRepo: false, ...overrides };
}

export const handleOf = (file: LocalFile) => pathHandle(file.absolutePath ?? file.relativePath);

/** A local storage for tests that run outside a page (the command-host tests run in Node). */
export function installMemoryStorage(): void {
	if (globalThis.localStorage) return;
	const items = new Map<string, string>();
	const storage: Storage = {
		get length() {
			return items.size;
		},
		clear: () => items.clear(),
		getItem: (key) => items.get(key) ?? null,
		key: (index) => [...items.keys()][index] ?? null,
		removeItem: (key) => void items.delete(key),
		setItem: (key, value) => void items.set(key, String(value))
	};
	Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });
}
