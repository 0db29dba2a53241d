/**
 * Benchmarks of the offline copy, run in the real web view through the automation entry. Each
 * measures the offline code against a well-known baseline in the same run and answers both
 * times; the caller states the target as a ratio.
 */
import MiniSearch from 'minisearch';
import { syncAll } from '../api/endpoints';
import { offlineCache } from './offlineCache';
import { offlineSearch, INDEX_OPTIONS, SEARCH_OPTIONS, type SearchDoc } from './offlineSearch';
import { offlineSync } from './offlineSync';
import { isCloudWorkspaceActive, setCloudWorkspaceActive } from './cloudWorkspace';

/** The index stays in memory only inside the cloud workspace, where its searches happen. */
async function inWorkspace<T>(run: () => Promise<T>): Promise<T> {
	const was = isCloudWorkspaceActive();
	setCloudWorkspaceActive(true);
	try {
		return await run();
	} finally {
		setCloudWorkspaceActive(was);
	}
}

const SCRATCH_DB = 'tevra-bench-scratch';

function openScratch(): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open(SCRATCH_DB, 1);
		// The cache's own stores and indexes: the comparison is of what the cache adds to the
		// same writes (encryption, bookkeeping), not of the indexes its schema asks for.
		request.onupgradeneeded = () => {
			const prompts = request.result.createObjectStore('prompts', { keyPath: 'id' });
			prompts.createIndex('folder_id', 'folder_id', { unique: false });
			prompts.createIndex('updated_at', 'updated_at', { unique: false });
			const folders = request.result.createObjectStore('folders', { keyPath: 'id' });
			folders.createIndex('space_id', 'space_id', { unique: false });
		};
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
}

async function writePlain(db: IDBDatabase, store: string, records: unknown[]): Promise<void> {
	await new Promise<void>((resolve, reject) => {
		const tx = db.transaction(store, 'readwrite');
		const target = tx.objectStore(store);
		target.clear();
		for (const record of records) target.put(record);
		tx.oncomplete = () => resolve();
		tx.onerror = () => reject(tx.error);
	});
}

function dropScratch(db: IDBDatabase): Promise<void> {
	db.close();
	return new Promise((resolve) => {
		const request = indexedDB.deleteDatabase(SCRATCH_DB);
		request.onsuccess = request.onerror = () => resolve();
	});
}

/**
 * The full download and encrypted caching against the same download written in the clear into
 * a scratch database with the cache's stores and indexes: both fetch the same answer and keep
 * the same indexes, so the ratio is the cost of the encryption and the cache's bookkeeping.
 */
export async function fullDownload(rounds = 3) {
	const baseline: number[] = [];
	const offline: number[] = [];
	const scratch = await openScratch();
	try {
		for (let round = 0; round < rounds; round++) {
			let start = performance.now();
			const answer = await syncAll(false);
			if (!answer.data) throw new Error(answer.error ?? 'no answer');
			await writePlain(scratch, 'folders', answer.data.folders);
			await writePlain(scratch, 'prompts', answer.data.prompts);
			baseline.push(performance.now() - start);
			start = performance.now();
			if (!(await offlineSync.performFullSync())) throw new Error('full download failed');
			offline.push(performance.now() - start);
		}
	} finally {
		await dropScratch(scratch);
	}
	return {
		baselineMs: median(baseline),
		offlineMs: median(offline),
		notes: (await offlineCache.getStats()).prompts
	};
}

/** Loading the persisted index through the load worker against rebuilding it from the cache. */
export const indexLoad = (rounds = 3) => inWorkspace(() => timeIndexLoad(rounds));

async function timeIndexLoad(rounds: number) {
	const rebuild: number[] = [];
	const load: number[] = [];
	for (let round = 0; round < rounds; round++) {
		offlineSearch.release();
		let start = performance.now();
		if (!(await offlineSearch.rebuildIndex())) throw new Error('rebuild failed');
		rebuild.push(performance.now() - start);
		await offlineSearch.persistNow('bench');
		offlineSearch.release();
		start = performance.now();
		await offlineSearch.init();
		load.push(performance.now() - start);
		if (offlineSearch.documentCount() === 0) throw new Error('nothing loaded');
	}
	return {
		baselineMs: median(rebuild),
		offlineMs: median(load),
		documents: offlineSearch.documentCount()
	};
}

/** The offline search (filters, rows) against MiniSearch's own search on the same index. */
export const searchQueries = (queries: string[], rounds = 20) =>
	inWorkspace(() => timeSearches(queries, rounds));

async function timeSearches(queries: string[], rounds: number) {
	await offlineSearch.init();
	const own = MiniSearch.loadJSON<SearchDoc>(offlineSearch.serializedForBench(), INDEX_OPTIONS);
	// One untimed pass of each, so that neither side pays the engine's warm-up.
	for (const query of queries) {
		own.search(query, SEARCH_OPTIONS);
		offlineSearch.search(query, null);
	}
	let start = performance.now();
	for (let round = 0; round < rounds; round++) {
		for (const query of queries) own.search(query, SEARCH_OPTIONS).slice(0, 100);
	}
	const baselineMs = performance.now() - start;
	start = performance.now();
	for (let round = 0; round < rounds; round++) {
		for (const query of queries) offlineSearch.search(query, null);
	}
	return { baselineMs, offlineMs: performance.now() - start, searches: rounds * queries.length };
}

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)] ?? 0;
}
