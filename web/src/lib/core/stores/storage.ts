/**
 * Local and session storage that never throws: a page whose storage is unavailable (blocked,
 * full, or absent outside a browser) reads nothing and its writes are dropped.
 */

export type StorageKind = 'local' | 'session';

function area(kind: StorageKind): Storage | null {
	try {
		const found = kind === 'local' ? globalThis.localStorage : globalThis.sessionStorage;
		return found ?? null;
	} catch {
		return null;
	}
}

export function readStorage(key: string, kind: StorageKind = 'local'): string | null {
	try {
		return area(kind)?.getItem(key) ?? null;
	} catch {
		return null;
	}
}

export function writeStorage(key: string, value: string, kind: StorageKind = 'local'): void {
	try {
		area(kind)?.setItem(key, value);
	} catch {
		// a full or blocked storage keeps the old value; nothing depends on the write
	}
}

export function removeStorage(key: string, kind: StorageKind = 'local'): void {
	try {
		area(kind)?.removeItem(key);
	} catch {
		// as above
	}
}

/** Every key of the storage area, or none when it cannot be read. */
export function storageKeys(kind: StorageKind = 'local'): string[] {
	try {
		const storage = area(kind);
		if (!storage) return [];
		const keys: string[] = [];
		for (let i = 0; i < storage.length; i++) {
			const key = storage.key(i);
			if (key !== null) keys.push(key);
		}
		return keys;
	} catch {
		return [];
	}
}
