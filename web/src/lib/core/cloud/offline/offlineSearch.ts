/**
 * `offlineSearch`: a MiniSearch index over the cached cloud notes' titles and descriptions (and,
 * when asked, their versions), answering the cloud pages' searches while the service cannot be
 * reached. Content is never indexed.
 *
 * The index is built from the encrypted cache and kept there encrypted ("main-v3"), with each
 * note's stamp, so that the next start loads it and re-reads only the notes whose stamps moved.
 * It lives in memory only while the cloud workspace is in use; a generation counter abandons
 * work begun before a `clear` or `release`.
 */
import MiniSearch, { type Options, type SearchResult } from 'minisearch';
import { launchRecord } from '$lib/platform/bridge';
import { guardPerfCall, isPerfLogEnabled, recordPerfEntry } from '$lib/core/perf/log';
import { storeSizeSnapshot } from '$lib/core/perf/memory';
import type { CloudNote } from '../notes/cloudNote';
import type { Folder, Space, Version } from '../api/endpoints';
import { clientCrypto, type ClientCrypto } from './clientCrypto';
import {
	offlineCache,
	type OfflineCache,
	type SearchIndexMetadata,
	type SearchIndexRaw
} from './offlineCache';
import { isCloudWorkspaceActive, onCloudWorkspaceChange } from './cloudWorkspace';
import type {
	LoadAnswer,
	LoadRequest,
	PersistAnswer,
	PersistRequest
} from './searchWorkerMessages';

export const IDLE_RELEASE_MS = 600_000;
export const HIDDEN_RELEASE_MS = 180_000;
export const PERSIST_DEBOUNCE_MS = 30_000;
export const INDEX_UPDATE_DEBOUNCE_MS = 8_000;
export const VACUUM_MIN_DIRT_COUNT = 50;
export const VACUUM_MIN_DIRT_FACTOR = 0.15;
export const MAX_INDEX_BYTES = 20 * 1024 * 1024;
export const PER_DOC_ALLOWANCE_BYTES = 128 * 1024;
export const MAX_RESULTS = 100;

const TAG = '[OfflineSearch]';

export interface SearchDoc {
	id: string;
	title: string;
	description: string;
	folder_id: string;
	updated_at: string;
	is_shared: boolean;
	is_version: boolean;
	version_number?: number;
	version_date?: string;
	prompt_id: string;
}

const STORED_FIELDS = [
	'id',
	'title',
	'description',
	'folder_id',
	'updated_at',
	'is_shared',
	'is_version',
	'version_number',
	'version_date',
	'prompt_id'
] as const;

export const SEARCH_OPTIONS = {
	boost: { title: 3, description: 2 },
	prefix: true,
	fuzzy: 0.2
};

export const INDEX_OPTIONS: Options<SearchDoc> = {
	fields: ['title', 'description'],
	storeFields: [...STORED_FIELDS],
	autoVacuum: false,
	searchOptions: SEARCH_OPTIONS
};

export interface SearchResultItem {
	id: string;
	prompt_id: string;
	folder_id: string;
	space_id: string;
	title: string;
	description: string;
	snippet: string;
	rank: number;
	match_type: 'title' | 'content';
	is_approximate: boolean;
	folder_name: string;
	space_name: string;
	org_name?: string;
	updated_at: string;
	is_version: boolean;
	version_number?: number;
	version_date: string;
	is_shared: boolean;
}

interface SpaceEntry {
	id: string;
	name: string;
	type: 'personal' | 'shared';
	organization_name?: string;
}

export class IdentityUnstableError extends Error {
	constructor() {
		super('Timed out waiting for offline cache identity to stabilize (#698 R2)');
		this.name = 'IdentityUnstableError';
	}
}

export function noteDocument(note: CloudNote): SearchDoc {
	return {
		id: note.id,
		title: note.title ?? '',
		description: note.description ?? '',
		folder_id: note.folder_id,
		updated_at: note.updated_at,
		is_shared: note.is_shared ?? false,
		is_version: false,
		prompt_id: note.id
	};
}

export function versionDocument(version: Version, parent: SearchDoc): SearchDoc {
	const createdAt = String(version.created_at ?? '');
	return {
		id: version.id,
		title: parent.title ?? '',
		description: typeof version.description === 'string' ? version.description : '',
		folder_id: parent.folder_id,
		updated_at: createdAt,
		is_shared: parent.is_shared ?? false,
		is_version: true,
		version_number: version.version_number,
		version_date: createdAt,
		prompt_id: String(version.prompt_id)
	};
}

/** The byte budget of a persisted index for `documents` notes. */
export const indexCap = (documents: number) =>
	Math.max(MAX_INDEX_BYTES, documents * PER_DOC_ALLOWANCE_BYTES);

const megabytes = (bytes: number) => Math.round(bytes / (1024 * 1024));

/** The byte size of a snapshot's ciphertext, read from its base64 length. */
const blobBytes = (raw: SearchIndexRaw) => Math.floor((raw.ciphertext.length * 3) / 4);

export interface OfflineSearchDeps {
	cache: OfflineCache;
	crypto: ClientCrypto;
	/** Starts the load worker now; it receives the request once that is ready (none: it ends). */
	runLoadWorker(request: LoadRequest | PromiseLike<LoadRequest | null>): Promise<LoadAnswer>;
	runPersistWorker(request: PersistRequest): Promise<PersistAnswer>;
	now(): number;
	/** The page's visibility; null where there is no document. */
	document: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'> | null;
	perf: OfflineSearchPerf;
}

/** The performance log as the index writes to it; every measuring step goes through `guard`. */
export interface OfflineSearchPerf {
	enabled(): boolean;
	record(fields: Record<string, unknown>): void;
	guard<T>(measure: () => T): T | undefined;
	storeSizes(): Record<string, number>;
	/** The id of this run of the program, shared by every page load of it. */
	runId(): string | null;
}

const defaultDeps = (): OfflineSearchDeps => ({
	cache: offlineCache,
	crypto: clientCrypto,
	runLoadWorker: (request) => import('./searchWorkers').then((w) => w.runLoadWorker(request)),
	runPersistWorker: (request) => import('./searchWorkers').then((w) => w.runPersistWorker(request)),
	now: () => Date.now(),
	document: typeof document === 'undefined' ? null : document,
	perf: {
		enabled: isPerfLogEnabled,
		record: recordPerfEntry,
		guard: guardPerfCall,
		storeSizes: storeSizeSnapshot,
		runId: () => launchRecord()?.id ?? null
	}
});

const encoder = new TextEncoder();
const decoder = new TextDecoder();

function sameDocument(stored: Record<string, unknown> | undefined, doc: SearchDoc): boolean {
	if (!stored) return false;
	for (const field of STORED_FIELDS) {
		if ((stored[field] ?? null) !== ((doc as unknown as Record<string, unknown>)[field] ?? null)) {
			return false;
		}
	}
	return true;
}

export function createOfflineSearch(deps: OfflineSearchDeps = defaultDeps()) {
	const { cache, crypto } = deps;
	let index: MiniSearch<SearchDoc> | null = null;
	let indexedPromptIds = new Set<string>();
	let indexedVersionIds = new Set<string>();
	let promptStamps = new Map<string, string>();
	let foldersCache = new Map<string, Folder>();
	let spacesCache = new Map<string, SpaceEntry>();
	let isInitialized = false;
	let initDegraded = false;
	let generation = 0;
	let pendingUpdates = new Map<string, CloudNote | null>();
	let pendingRemovals = new Set<string>();
	let persistTimer: ReturnType<typeof setTimeout> | null = null;
	let flushTimer: ReturnType<typeof setTimeout> | null = null;
	let releaseTimer: ReturnType<typeof setTimeout> | null = null;
	let initPromise: Promise<void> | null = null;
	let rebuildPromise: Promise<boolean> | null = null;
	let flushPromise: Promise<boolean> | null = null;
	let vacuumPromise: Promise<void> | null = null;
	let persistChain: Promise<void> = Promise.resolve();
	let rememberedReason: string | null = null;
	let work = 0;
	let cloudWorkspaceActive = isCloudWorkspaceActive();
	let hiddenSince: number | null = null;
	let lastSearchAt = deps.now();
	let stopVisibility: (() => void) | null = null;
	let loadPath: 'snapshot' | 'fallback' | 'rebuild' = 'rebuild';
	// The cache's notes revision the indexed notes are level with; null once they may differ.
	let levelRevision: string | null = null;

	const newIndex = () => new MiniSearch<SearchDoc>(INDEX_OPTIONS);
	const stored = (id: string) => index?.getStoredFields(id) as Record<string, unknown> | undefined;

	// ── counted work and the release timer ─────────────────────────────────────────────────

	async function counted<T>(run: () => Promise<T>): Promise<T> {
		work += 1;
		try {
			return await run();
		} finally {
			work -= 1;
			armRelease();
		}
	}

	function disarmRelease(): void {
		if (releaseTimer) clearTimeout(releaseTimer);
		releaseTimer = null;
	}

	function armRelease(): void {
		disarmRelease();
		if (!index || work > 0 || initPromise) return;
		if (!cloudWorkspaceActive) {
			releaseNow('route');
			return;
		}
		const idleAt = lastSearchAt + IDLE_RELEASE_MS;
		const hiddenAt = hiddenSince === null ? Infinity : hiddenSince + HIDDEN_RELEASE_MS;
		const reason = hiddenAt < idleAt ? 'hidden' : 'idle';
		const delay = Math.max(0, Math.min(idleAt, hiddenAt) - deps.now());
		releaseTimer = setTimeout(() => {
			releaseTimer = null;
			releaseNow(reason);
		}, delay);
	}

	function releaseNow(reason: string): void {
		// A debounced persist still owed is written first; the release then waits for the next turn.
		if (persistTimer) {
			clearTimeout(persistTimer);
			persistTimer = null;
			void persistNow();
			return;
		}
		release(reason);
	}

	function installVisibility(): void {
		if (stopVisibility || !deps.document) return;
		const doc = deps.document;
		const onChange = () => {
			hiddenSince = doc.visibilityState === 'hidden' ? deps.now() : null;
			armRelease();
		};
		doc.addEventListener('visibilitychange', onChange);
		stopVisibility = () => doc.removeEventListener('visibilitychange', onChange);
	}

	// ── indexing ───────────────────────────────────────────────────────────────────────────

	function indexDocument(doc: SearchDoc): void {
		if (!index) index = newIndex();
		if (index.has(doc.id)) index.discard(doc.id);
		index.add(doc);
		if (doc.is_version) indexedVersionIds.add(doc.id);
		else {
			levelRevision = null;
			indexedPromptIds.add(doc.id);
			promptStamps.delete(doc.id);
		}
	}

	function discardDocument(id: string): void {
		if (indexedPromptIds.has(id)) levelRevision = null;
		if (index?.has(id)) index.discard(id);
		indexedPromptIds.delete(id);
		indexedVersionIds.delete(id);
		promptStamps.delete(id);
	}

	/** Versions follow their note's title, folder and share flag, and go with it. */
	function reconcileVersions(): boolean {
		let changed = false;
		for (const id of [...indexedVersionIds]) {
			const version = stored(id);
			const parentId = version?.prompt_id as string | undefined;
			const parent = parentId ? stored(parentId) : undefined;
			if (!version || !parent || !indexedPromptIds.has(parentId!)) {
				discardDocument(id);
				changed = true;
			} else if (
				version.title !== parent.title ||
				version.folder_id !== parent.folder_id ||
				version.is_shared !== parent.is_shared
			) {
				indexDocument({
					...(version as unknown as SearchDoc),
					title: parent.title as string,
					folder_id: parent.folder_id as string,
					is_shared: parent.is_shared as boolean
				});
				changed = true;
			}
		}
		return changed;
	}

	function vacuumDue(): boolean {
		return (
			isInitialized &&
			!vacuumPromise &&
			index !== null &&
			index.dirtCount >= VACUUM_MIN_DIRT_COUNT &&
			index.dirtFactor >= VACUUM_MIN_DIRT_FACTOR
		);
	}

	function vacuum(): Promise<void> {
		if (vacuumPromise) return vacuumPromise;
		if (!vacuumDue()) return Promise.resolve();
		const target = index!;
		vacuumPromise = counted(async () => {
			try {
				await target.vacuum();
			} catch (error) {
				console.error(`${TAG} Vacuum failed:`, error);
			}
		}).finally(() => {
			vacuumPromise = null;
		});
		const running = vacuumPromise;
		// What arrived during the vacuum waited for it.
		return running.then(() =>
			flush()
				.then(() => undefined)
				.catch((error) => console.error(`${TAG} Post-vacuum flush failed:`, error))
		);
	}

	// ── loading the persisted index ────────────────────────────────────────────────────────

	async function dropOversized(what: string, size: number, documents: number): Promise<void> {
		console.warn(
			`${TAG} Persisted ${what} is ${megabytes(size)}MB for ${documents} docs (> ${megabytes(indexCap(documents))}MB cap) - dropping and rebuilding from cache`
		);
		try {
			await cache.clearSearchIndex();
		} catch (error) {
			console.warn(`${TAG} Failed to drop oversized index:`, error);
		}
	}

	interface Loaded extends SearchIndexMetadata {
		index: MiniSearch<SearchDoc>;
		indexedPromptIds: string[];
	}

	async function loadPersisted(
		onRecord: (raw: SearchIndexRaw | null) => Promise<void>
	): Promise<Loaded | null> {
		const key = crypto.getKeyMaterial();
		const reading = cache.getSearchIndexRaw();
		const told = reading.then(onRecord, () => undefined);
		const fits = (raw: SearchIndexRaw) => blobBytes(raw) <= indexCap(raw.indexedPromptIds.length);
		// The worker starts while the snapshot is read from the cache.
		const answering = key
			? deps.runLoadWorker(
					reading.then(
						(raw): LoadRequest | null =>
							raw && fits(raw)
								? { type: 'load', ciphertext: raw.ciphertext, iv: raw.iv, keyMaterial: key }
								: null,
						() => null
					)
				)
			: null;
		const raw = await reading;
		await told;
		if (!raw) return null;
		const documents = raw.indexedPromptIds.length;
		const cap = indexCap(documents);
		if (!fits(raw)) {
			await dropOversized('encrypted blob', blobBytes(raw), documents);
			return null;
		}
		let text: string | null = null;
		let meta: Omit<Loaded, 'index'> = raw;
		if (!answering) console.info(`${TAG} No key material, falling back to main thread load`);
		else {
			const answer = await answering;
			if (answer.success) {
				text = decoder.decode(answer.plaintext);
				loadPath = 'snapshot';
			} else console.warn(`${TAG} Worker load failed:`, answer.error);
		}
		if (text === null) {
			const plain = await cache.getSearchIndex();
			if (!plain) return null;
			text = plain.serializedIndex;
			meta = plain;
			loadPath = 'fallback';
		}
		if (text.length > cap) {
			await dropOversized('serialized index', text.length, documents);
			return null;
		}
		try {
			return { ...meta, index: MiniSearch.loadJSON<SearchDoc>(text, INDEX_OPTIONS) };
		} catch (error) {
			console.warn(`${TAG} Persisted index unreadable, rebuilding from cache:`, error);
			return null;
		}
	}

	/**
	 * Brings a loaded (or empty) index level with the cache, decrypting only changed notes.
	 * Without `reading` the cache's notes are known to be those the snapshot was level with.
	 */
	async function catchUpWithCache(
		mine: number,
		reading: ReturnType<OfflineCache['getSearchPromptChanges']> | null,
		snapshotRevision: string | null
	): Promise<boolean> {
		if (!index) index = newIndex();
		if (!reading) {
			levelRevision = snapshotRevision;
			return true;
		}
		const changes = await reading;
		if (mine !== generation) return false;
		let changed = false;
		for (const id of [...indexedPromptIds]) {
			if (!changes.stamps.has(id)) {
				discardDocument(id);
				changed = true;
			}
		}
		for (const note of changes.prompts) {
			const doc = noteDocument(note);
			if (!sameDocument(stored(doc.id), doc)) {
				indexDocument(doc);
				changed = true;
			}
		}
		const stampsChanged =
			changes.revision !== snapshotRevision ||
			changes.stamps.size !== promptStamps.size ||
			[...changes.stamps].some(([id, stamp]) => promptStamps.get(id) !== stamp);
		promptStamps = changes.stamps;
		levelRevision = changes.revision;
		if (changed) await persistNow('cache-content');
		else if (stampsChanged) await persistNow('cache-stamps');
		return mine === generation;
	}

	async function loadFolders(): Promise<void> {
		try {
			const folders = await cache.getAllFolders();
			foldersCache = new Map(folders.map((folder) => [folder.id, folder]));
			for (const folder of folders) {
				if (!spacesCache.has(folder.space_id)) {
					spacesCache.set(folder.space_id, {
						id: folder.space_id,
						name: 'Personal Space',
						type: 'personal'
					});
				}
			}
		} catch (error) {
			console.warn(`${TAG} Failed to load folders:`, error);
		}
	}

	async function applyPendingUpdates(mine: number): Promise<void> {
		while (mine === generation && (pendingUpdates.size > 0 || pendingRemovals.size > 0)) {
			if (vacuumPromise) await vacuumPromise;
			if (flushPromise) await flushPromise;
			if (!(await flush())) return;
		}
	}

	function finishReady(): void {
		installVisibility();
		isInitialized = true;
		initDegraded = false;
		if (pendingUpdates.size > 0 || pendingRemovals.size > 0) scheduleFlush();
		if (vacuumDue()) void vacuum();
		perfEvent('cloud-index-ready', {}, true);
	}

	async function runInit(mine: number): Promise<void> {
		try {
			perfEvent('cloud-index-load', { phase: 'start' });
			if (!(await cache.waitForStableIdentity())) throw new IdentityUnstableError();
			if (mine !== generation) return;
			loadPath = 'rebuild';
			// The notes' revision is read beside the snapshot: when it is the one the snapshot was
			// level with, no note needs reading. Otherwise the notes are read while the snapshot
			// is decrypted and parsed, and only the comparison of stamps waits for it.
			const revision = cache.getNotesRevision().catch(() => null);
			let settleStamps!: (stamps: ReadonlyMap<string, string>) => void;
			const snapshotStamps = new Promise<ReadonlyMap<string, string>>(
				(resolve) => (settleStamps = resolve)
			);
			let reading: ReturnType<OfflineCache['getSearchPromptChanges']> | null = null;
			const readNotes = () => {
				reading ??= cache.getSearchPromptChanges(snapshotStamps, true);
				reading.catch(() => undefined);
			};
			const current = async (snapshotRevision: string | null | undefined) =>
				!!snapshotRevision && snapshotRevision === (await revision);
			let loaded: Loaded | null = null;
			try {
				loaded = await loadPersisted(async (raw) => {
					if (!raw || !(await current(raw.notesRevision))) readNotes();
				});
				if (!loaded || !(await current(loaded.notesRevision))) readNotes();
			} finally {
				settleStamps(new Map(loaded?.promptStamps ?? []));
			}
			if (mine !== generation) return;
			if (loaded) {
				index = loaded.index;
				indexedPromptIds = new Set(loaded.indexedPromptIds);
				indexedVersionIds = new Set(loaded.indexedVersionIds);
				promptStamps = new Map(loaded.promptStamps);
			} else {
				console.info(`${TAG} No valid index found, rebuilding from cached prompts`);
				index = newIndex();
			}
			if (!(await catchUpWithCache(mine, reading, loaded?.notesRevision ?? null))) return;
			await loadFolders();
			if (mine !== generation) return;
			await applyPendingUpdates(mine);
			if (mine !== generation) return;
			if (reconcileVersions()) await persistNow('version-reconcile');
			if (mine !== generation) return;
			perfEvent('cloud-index-load', { phase: 'end' });
			finishReady();
		} catch (error) {
			if (mine !== generation) return;
			console.error(`${TAG} Failed to initialize:`, error);
			index = newIndex();
			indexedPromptIds = new Set();
			indexedVersionIds = new Set();
			promptStamps = new Map();
			levelRevision = null;
			if (!(error instanceof IdentityUnstableError)) {
				try {
					const folders = await cache.getAllFolders();
					foldersCache = new Map(folders.map((folder) => [folder.id, folder]));
				} catch (failure) {
					console.warn(`${TAG} Failed to load folders during recovery:`, failure);
				}
			}
			installVisibility();
			isInitialized = true;
			initDegraded = true;
		}
	}

	async function init(): Promise<void> {
		lastSearchAt = deps.now();
		if (rebuildPromise) {
			const mine = generation;
			await rebuildPromise.catch(() => false);
			if (mine !== generation) return;
		}
		if (isInitialized) return;
		if (!initPromise) {
			const mine = generation;
			const running = runInit(mine).finally(() => {
				if (initPromise === running) initPromise = null;
				if (mine === generation) {
					lastSearchAt = deps.now();
					armRelease();
				}
			});
			initPromise = running;
		}
		return initPromise;
	}

	async function rebuildIndex(includeVersions = false): Promise<boolean> {
		if (rebuildPromise) return rebuildPromise;
		const mine = generation;
		const running = counted(async () => {
			await Promise.allSettled([initPromise, vacuumPromise, flushPromise]);
			if (mine !== generation) return false;
			if (!(await cache.waitForStableIdentity())) {
				console.warn(
					`${TAG} Gave up waiting for offline cache identity to stabilize - rebuildIndex() aborted`
				);
				initDegraded = true;
				return false;
			}
			initDegraded = true;
			isInitialized = false;
			pendingUpdates = new Map();
			pendingRemovals = new Set();
			if (flushTimer) clearTimeout(flushTimer);
			flushTimer = null;
			index = newIndex();
			indexedPromptIds = new Set();
			indexedVersionIds = new Set();
			const changes = await cache.getSearchPromptChanges(new Map(), true);
			if (mine !== generation) return false;
			for (const note of changes.prompts) indexDocument(noteDocument(note));
			promptStamps = changes.stamps;
			levelRevision = changes.revision;
			if (includeVersions) {
				try {
					let orphans = 0;
					for (const version of await cache.getAllVersions(true)) {
						const parent = stored(String(version.prompt_id));
						if (!parent || parent.is_version) orphans += 1;
						else indexDocument(versionDocument(version, parent as unknown as SearchDoc));
					}
					if (orphans > 0) console.info(`${TAG} Skipped ${orphans} orphaned versions`);
				} catch (error) {
					console.warn(`${TAG} Failed to index versions, continuing with prompts only:`, error);
				}
			}
			if (mine !== generation) return false;
			await loadFolders();
			await applyPendingUpdates(mine);
			reconcileVersions();
			await persistNow('rebuild');
			await applyPendingUpdates(mine);
			if (reconcileVersions()) await persistNow('version-reconcile');
			if (mine !== generation) return false;
			finishReady();
			return true;
		}).finally(() => {
			if (rebuildPromise === running) rebuildPromise = null;
		});
		rebuildPromise = running;
		return running;
	}

	// ── search ─────────────────────────────────────────────────────────────────────────────

	function search(
		query: string,
		spaceId?: string | null,
		includeVersions = false
	): SearchResultItem[] {
		const trimmed = query.trim();
		if (!isInitialized || !index || trimmed === '') return [];
		lastSearchAt = deps.now();
		const begun = deps.now();
		const results = index.search(trimmed, {
			...SEARCH_OPTIONS,
			filter: (result) => {
				if (result.is_version && !includeVersions) return false;
				if (!spaceId) return true;
				const folder = foldersCache.get(result.folder_id as string);
				return !folder || folder.space_id === spaceId;
			}
		});
		const rows = results.slice(0, MAX_RESULTS).map(toResultItem);
		perfEvent('cloud-search', {
			queryLength: trimmed.length,
			resultsBeforeCap: results.length,
			resultsAfterCap: rows.length,
			ms: deps.now() - begun
		});
		armRelease();
		return rows;
	}

	function toResultItem(result: SearchResult): SearchResultItem {
		const folder = foldersCache.get(result.folder_id as string);
		const space = folder ? spacesCache.get(folder.space_id) : undefined;
		const titleTerms = result.terms.filter((term) => result.match[term]?.includes('title'));
		const titleMatch = titleTerms.length > 0;
		const approximate =
			titleMatch &&
			result.terms.some((term) => !result.queryTerms.some((query) => term.startsWith(query)));
		const description = (result.description as string) || '';
		const orgName = space?.type === 'shared' ? space.organization_name : undefined;
		return {
			id: result.id as string,
			prompt_id: result.prompt_id as string,
			folder_id: result.folder_id as string,
			space_id: folder?.space_id ?? '',
			title: (result.title as string) || 'Untitled',
			description,
			snippet: description,
			rank: result.score,
			match_type: titleMatch ? 'title' : 'content',
			is_approximate: approximate,
			folder_name: folder?.name ?? 'Unknown Folder',
			space_name: orgName || 'Personal Space',
			...(orgName ? { org_name: orgName } : {}),
			updated_at: (result.updated_at as string) || new Date(deps.now()).toISOString(),
			is_version: result.is_version === true,
			version_number: result.version_number as number | undefined,
			version_date: (result.version_date as string) || '',
			is_shared: result.is_shared === true
		};
	}

	// ── incremental updates ────────────────────────────────────────────────────────────────

	const hasAnyIndex = () => index !== null || initPromise !== null || rebuildPromise !== null;

	function scheduleFlush(): void {
		if (flushTimer) clearTimeout(flushTimer);
		flushTimer = setTimeout(() => {
			flushTimer = null;
			flush().catch((error) => console.error(`${TAG} Index flush failed:`, error));
		}, INDEX_UPDATE_DEBOUNCE_MS);
	}

	function addOrUpdatePrompt(note: CloudNote): void {
		if (!hasAnyIndex()) return;
		if (!isInitialized) {
			pendingRemovals.delete(note.id);
			pendingUpdates.set(note.id, null);
			return;
		}
		const doc = noteDocument(note);
		const queued = pendingUpdates.has(note.id) || pendingRemovals.has(note.id);
		if (!queued && sameDocument(stored(doc.id), doc)) return;
		if (vacuumPromise) {
			pendingRemovals.delete(note.id);
			pendingUpdates.set(note.id, note);
			return;
		}
		pendingUpdates.delete(note.id);
		pendingRemovals.delete(note.id);
		indexDocument(doc);
		persistIndex('prompt-update');
		if (vacuumDue()) void vacuum();
	}

	function scheduleReindexById(id: string, onlyBeforeInit = false): void {
		if (!hasAnyIndex()) return;
		if (onlyBeforeInit && isInitialized) return;
		pendingRemovals.delete(id);
		pendingUpdates.set(id, null);
		if (isInitialized) scheduleFlush();
	}

	function removePrompt(id: string): void {
		pendingUpdates.delete(id);
		if (!isInitialized || vacuumPromise) {
			pendingRemovals.add(id);
			return;
		}
		if (indexedPromptIds.has(id)) {
			discardDocument(id);
			persistIndex('prompt-remove');
		}
	}

	function flush(): Promise<boolean> {
		if (flushPromise) return flushPromise;
		const running = counted(runFlush).finally(() => {
			if (flushPromise === running) flushPromise = null;
		});
		flushPromise = running;
		return running;
	}

	async function runFlush(): Promise<boolean> {
		if (vacuumPromise) return false;
		if (pendingUpdates.size === 0 && pendingRemovals.size === 0) return true;
		const mine = generation;
		const updates = pendingUpdates;
		const removals = pendingRemovals;
		pendingUpdates = new Map();
		pendingRemovals = new Set();
		const toRead = new Set([...updates].filter(([, note]) => note === null).map(([id]) => id));
		const read = new Map<string, CloudNote>();
		if (toRead.size > 0) {
			for (const note of await cache.selectPrompts((facts) => toRead.has(facts.id), true)) {
				read.set(note.id, note);
			}
		}
		if (mine !== generation) return false;
		if (vacuumPromise) {
			// Entries queued meanwhile are newer than these.
			for (const [id, note] of updates) {
				if (!pendingUpdates.has(id) && !pendingRemovals.has(id)) pendingUpdates.set(id, note);
			}
			for (const id of removals) {
				if (!pendingUpdates.has(id) && !pendingRemovals.has(id)) pendingRemovals.add(id);
			}
			return false;
		}
		let changed = false;
		for (const id of removals) {
			if (indexedPromptIds.has(id)) {
				discardDocument(id);
				changed = true;
			}
		}
		for (const [id, given] of updates) {
			const note = given ?? read.get(id);
			if (!note) continue;
			const doc = noteDocument(note);
			if (!sameDocument(stored(id), doc)) {
				indexDocument(doc);
				changed = true;
			}
		}
		if (isInitialized && reconcileVersions()) changed = true;
		if (changed) persistIndex('queued-update');
		if (vacuumDue()) void vacuum();
		return true;
	}

	// ── persisting ─────────────────────────────────────────────────────────────────────────

	function persistIndex(reason: string): void {
		rememberedReason = reason;
		if (persistTimer) clearTimeout(persistTimer);
		persistTimer = setTimeout(() => {
			persistTimer = null;
			persistNow().catch((error) => console.error(`${TAG} Debounced persist failed:`, error));
		}, PERSIST_DEBOUNCE_MS);
	}

	function persistNow(reason?: string): Promise<void> {
		const mine = generation;
		const running = persistChain.then(() =>
			mine === generation ? counted(() => writeSnapshot(reason)) : undefined
		);
		persistChain = running.catch(() => undefined);
		return running;
	}

	async function refreshStamps(): Promise<void> {
		for (const id of [...promptStamps.keys()]) {
			if (!indexedPromptIds.has(id)) promptStamps.delete(id);
		}
		if (![...indexedPromptIds].some((id) => !promptStamps.has(id))) return;
		try {
			const changes = await cache.getSearchPromptChanges(promptStamps, true);
			for (const note of changes.prompts) {
				const stamp = changes.stamps.get(note.id);
				if (
					stamp &&
					!promptStamps.has(note.id) &&
					indexedPromptIds.has(note.id) &&
					sameDocument(stored(note.id), noteDocument(note))
				) {
					promptStamps.set(note.id, stamp);
				}
			}
		} catch (error) {
			console.warn(`${TAG} Could not refresh snapshot stamps:`, error);
		}
	}

	async function writeSnapshot(reason?: string): Promise<void> {
		if (!index || (isInitialized && initDegraded)) return;
		const why = reason ?? rememberedReason ?? 'explicit';
		rememberedReason = null;
		if (persistTimer) clearTimeout(persistTimer);
		persistTimer = null;
		const identity = cache.getIdentity();
		const begun = deps.now();
		try {
			await refreshStamps();
			const json = JSON.stringify(index);
			const ids = [...indexedPromptIds];
			const meta: SearchIndexMetadata = {
				promptStamps: [...promptStamps] as Array<[string, string]>,
				indexedVersionIds: [...indexedVersionIds],
				notesRevision: levelRevision
			};
			const key = crypto.getKeyMaterial();
			if (key) {
				const plaintext = encoder.encode(json);
				const answer = await deps.runPersistWorker({
					type: 'persist',
					plaintext,
					keyMaterial: key
				});
				if (answer.success) {
					await cache.saveSearchIndexEncrypted(answer.ciphertext, answer.iv, ids, identity, meta);
					perfEvent('cloud-index-persist', {
						path: 'snapshot',
						reason: why,
						ms: deps.now() - begun,
						snapshotBase64Length: answer.ciphertext.length,
						plaintextBytes: json.length
					});
					return;
				}
				console.warn(`${TAG} Worker persist failed:`, answer.error);
			}
			const sealed = await crypto.encrypt(json);
			await cache.saveSearchIndexEncrypted(sealed.ciphertext, sealed.iv, ids, identity, meta);
			console.info(`${TAG} Index persisted (main thread fallback)`);
			perfEvent('cloud-index-persist', {
				path: 'fallback',
				reason: why,
				ms: deps.now() - begun,
				snapshotBase64Length: sealed.ciphertext.length,
				plaintextBytes: json.length
			});
		} catch (error) {
			console.error(`${TAG} Failed to persist index:`, error);
		}
	}

	// ── release, clear, spaces ─────────────────────────────────────────────────────────────

	function reset(): void {
		generation += 1;
		for (const timer of [persistTimer, flushTimer, releaseTimer]) if (timer) clearTimeout(timer);
		persistTimer = flushTimer = releaseTimer = null;
		pendingUpdates = new Map();
		pendingRemovals = new Set();
		initPromise = rebuildPromise = flushPromise = vacuumPromise = null;
		persistChain = Promise.resolve();
		rememberedReason = null;
		indexedPromptIds = new Set();
		indexedVersionIds = new Set();
		promptStamps = new Map();
		levelRevision = null;
		foldersCache = new Map();
		stopVisibility?.();
		stopVisibility = null;
		isInitialized = false;
		initDegraded = false;
	}

	function clear(): void {
		reset();
		spacesCache = new Map();
		index = newIndex();
	}

	function release(reason = 'other'): void {
		perfEvent('cloud-index-release', { reason }, true);
		reset();
		index = null;
	}

	function setSpacesFromData(
		spaces: Space[],
		organizations: Array<{ id: string; name: string }>
	): void {
		const orgNames = new Map(organizations.map((org) => [org.id, org.name]));
		spacesCache = new Map(
			spaces.map((space) => {
				const shared = space.type === 'shared';
				const orgName = space.organization_id ? orgNames.get(space.organization_id) : undefined;
				return [
					space.id,
					{
						id: space.id,
						name: shared && orgName ? orgName : 'Personal Space',
						type: shared ? 'shared' : 'personal',
						organization_name: orgName
					}
				];
			})
		);
	}

	function setCloudWorkspace(active: boolean): void {
		cloudWorkspaceActive = active;
		armRelease();
	}

	// ── performance log ────────────────────────────────────────────────────────────────────

	function indexCounts() {
		let contentLength = 0;
		let descriptionLength = 0;
		let versions = 0;
		if (index) {
			for (const id of [...indexedPromptIds, ...indexedVersionIds]) {
				const doc = stored(id);
				if (!doc) continue;
				contentLength += String(doc.title ?? '').length;
				descriptionLength += String(doc.description ?? '').length;
				if (doc.is_version) versions += 1;
			}
		}
		return {
			documents: index?.documentCount ?? 0,
			versions,
			terms: index?.termCount ?? 0,
			contentLength,
			descriptionLength
		};
	}

	/** One log row; a measurement that throws is counted by the log, never felt by the index. */
	function perfEvent(type: string, fields: Record<string, unknown>, withStoreSizes = false): void {
		const perf = deps.perf;
		if (!perf.enabled()) return;
		const counts = perf.guard(indexCounts) ?? {};
		const sizes = withStoreSizes ? perf.guard(() => perf.storeSizes()) : undefined;
		perf.guard(() =>
			perf.record({
				type,
				...fields,
				runId: perf.runId(),
				generation,
				loadPath,
				...counts,
				...(sizes ? { storeSizeSnapshot: sizes } : {})
			})
		);
	}

	return {
		init,
		rebuildIndex,
		search,
		addOrUpdatePrompt,
		scheduleReindexById,
		removePrompt,
		vacuum,
		hasVersionsIndexed: () => indexedVersionIds.size > 0,
		retryIfDegraded: async () => {
			if (!initDegraded) return;
			isInitialized = false;
			await init();
		},
		getGeneration: () => generation,
		release,
		enterCloudWorkspace: () => setCloudWorkspace(true),
		leaveCloudWorkspace: () => setCloudWorkspace(false),
		setSpacesFromData,
		clear,
		/** Whether an index is held in memory now (for the automation entry and tests). */
		isLoaded: () => index !== null,
		isInitialized: () => isInitialized,
		isDegraded: () => initDegraded,
		documentCount: () => index?.documentCount ?? 0,
		/** The snapshot written now, without waiting for the debounce. */
		persistNow: (reason?: string) => persistNow(reason),
		/** The index's own serialisation, for the benchmark that runs MiniSearch beside it. */
		serializedForBench: () => JSON.stringify(index ?? newIndex()),
		flush
	};
}

export type OfflineSearch = ReturnType<typeof createOfflineSearch>;

export const offlineSearch = createOfflineSearch();

onCloudWorkspaceChange((active) =>
	active ? offlineSearch.enterCloudWorkspace() : offlineSearch.leaveCloudWorkspace()
);
