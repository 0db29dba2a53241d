/** Promises over IndexedDB's request and transaction events, for the offline cache and its key. */

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
	return new Promise((resolve, reject) => {
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
	});
}

/** Settles when the transaction commits; an abort rejects with its error, else `abortText`. */
export function transactionDone(
	tx: IDBTransaction,
	abortText = 'Transaction aborted'
): Promise<void> {
	return new Promise((resolve, reject) => {
		tx.oncomplete = () => resolve();
		tx.onerror = () => reject(tx.error ?? new Error(abortText));
		tx.onabort = () => reject(tx.error ?? new Error(abortText));
	});
}

/** Opens `name` at `version` within `limitMs`; a late success closes the database it opened. */
export function openWithin(
	factory: IDBFactory,
	name: string,
	version: number,
	upgrade: (db: IDBDatabase) => void,
	limitMs: number,
	timeoutText: string
): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		let settled = false;
		const timer = setTimeout(() => {
			settled = true;
			reject(new Error(timeoutText));
		}, limitMs);
		let request: IDBOpenDBRequest;
		try {
			request = factory.open(name, version);
		} catch (error) {
			clearTimeout(timer);
			reject(error);
			return;
		}
		request.onupgradeneeded = () => upgrade(request.result);
		request.onsuccess = () => {
			clearTimeout(timer);
			if (settled) request.result.close();
			else resolve(request.result);
			settled = true;
		};
		request.onerror = () => {
			clearTimeout(timer);
			if (!settled) reject(request.error ?? new Error(`Failed to open ${name}`));
			settled = true;
		};
	});
}
