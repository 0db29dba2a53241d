/**
 * Reads an IndexedDB database's stored values as they rest in the profile, for the end-to-end
 * checks that no note text is kept in the clear. A stored key is described (its type and whether
 * it can be exported), never exported.
 */
export interface RawStore {
	name: string;
	values: string[];
}

function describe(value: unknown): unknown {
	if (typeof CryptoKey !== 'undefined' && value instanceof CryptoKey) {
		return { cryptoKey: true, extractable: value.extractable, usages: value.usages };
	}
	if (value instanceof Uint8Array || value instanceof ArrayBuffer) {
		return { bytes: (value as ArrayBuffer).byteLength };
	}
	if (Array.isArray(value)) return value.map(describe);
	if (value && typeof value === 'object') {
		return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, describe(v)]));
	}
	return value;
}

export async function readRawDatabase(name: string): Promise<RawStore[]> {
	const known = (await indexedDB.databases?.()) ?? [];
	if (!known.some((db) => db.name === name)) return [];
	const db = await new Promise<IDBDatabase>((resolve, reject) => {
		const request = indexedDB.open(name);
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
	try {
		const stores: RawStore[] = [];
		for (const store of Array.from(db.objectStoreNames)) {
			const values = await new Promise<unknown[]>((resolve, reject) => {
				const request = db.transaction(store).objectStore(store).getAll();
				request.onsuccess = () => resolve(request.result);
				request.onerror = () => reject(request.error);
			});
			stores.push({ name: store, values: values.map((v) => JSON.stringify(describe(v))) });
		}
		return stores;
	} finally {
		db.close();
	}
}
