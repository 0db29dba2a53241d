import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClientCrypto } from './clientCrypto';
import { createOfflineCache, type OfflineCache } from './offlineCache';
import { createOfflineSearch, type OfflineSearchDeps } from './offlineSearch';
import { handleLoad, handlePersist } from './searchWorkerMessages';
import type { CloudNote } from '../notes/cloudNote';
import type { Folder } from '../api/endpoints';

const note = (id: string, title: string, patch: Partial<CloudNote> = {}): CloudNote => ({
	id,
	folder_id: 'f-personal',
	title,
	description: '',
	content: `content of ${id} mentions zebra`,
	updated_at: '2026-02-01T00:00:00.000Z',
	save_count: 1,
	...patch
});

const folders: Folder[] = [
	{ id: 'f-personal', name: 'Inbox', space_id: 's-personal', parent_id: null },
	{ id: 'f-team', name: 'Team docs', space_id: 's-team', parent_id: null }
];

async function world(notes: CloudNote[] = []) {
	const factory = new IDBFactory();
	const crypto = createClientCrypto({
		indexedDB: () => factory,
		subtle: () => globalThis.crypto.subtle,
		randomBytes: (n) => globalThis.crypto.getRandomValues(new Uint8Array(n)),
		now: () => 0
	});
	const cache = createOfflineCache({ indexedDB: () => factory, crypto });
	await cache.init('ann');
	await cache.saveFolders(folders, cache.getIdentity());
	await cache.savePrompts(notes, cache.getIdentity());
	const perf: Array<Record<string, unknown>> = [];
	const log = {
		markerErrors: 0,
		storeSizes: (): Record<string, number> => ({ foldersStoreCount: 2 })
	};
	let clock = 1_000_000;
	const visibility = new EventTarget() as EventTarget & { visibilityState: string };
	visibility.visibilityState = 'visible';
	const deps = (): OfflineSearchDeps => ({
		cache,
		crypto,
		// The workers' own handlers, behind a structured clone as postMessage gives them.
		runLoadWorker: vi.fn(async (request) => {
			const ready = await request;
			return ready
				? handleLoad(structuredClone(ready))
				: { type: 'load-result' as const, success: false as const, error: 'Nothing to do' };
		}),
		runPersistWorker: vi.fn(async (request) => handlePersist(structuredClone(request))),
		now: () => clock,
		document: visibility as unknown as Document,
		perf: {
			enabled: () => true,
			record: (row) => void perf.push(row),
			guard: (measure) => {
				try {
					return measure();
				} catch {
					log.markerErrors += 1;
					return undefined;
				}
			},
			storeSizes: () => log.storeSizes(),
			runId: () => '1765000000000000000'
		}
	});
	return {
		cache,
		crypto,
		perf,
		log,
		deps,
		start: (d = deps()) => ({ search: createOfflineSearch(d), deps: d }),
		advance: (ms: number) => (clock += ms),
		hide: () => {
			visibility.visibilityState = 'hidden';
			visibility.dispatchEvent(new Event('visibilitychange'));
		}
	};
}

const titles = (rows: Array<{ title: string }>) => rows.map((row) => row.title);
const warned = (text: string) =>
	vi.mocked(console.warn).mock.calls.some((call) => String(call[0]).startsWith(text));

beforeEach(() => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('offlineSearch answers', () => {
	it('searches titles and descriptions of the cache, never content', async () => {
		const w = await world([
			note('a', 'Quarterly planning', { description: 'budget review' }),
			note('b', 'Budget', { description: 'numbers' }),
			note('c', 'Recipes', { description: 'pasta' }),
			note('gone', 'Planning trash', { deleted_at: '2026-01-01' })
		]);
		const { search } = w.start();
		expect(search.search('planning', null)).toEqual([]);
		await search.init();
		const cases: Array<[string, string[]]> = [
			['plan', ['Quarterly planning']], // prefix
			['plannnig', ['Quarterly planning']], // a typo, within fuzzy 0.2
			['budget', ['Budget', 'Quarterly planning']], // title boost over description
			['zebra', []], // content is not indexed
			['   ', []]
		];
		for (const [query, expected] of cases) {
			expect([query, titles(search.search(query, null))]).toEqual([query, expected]);
		}
	});

	it('answers rows with folder and space names, filters by space and caps at 100', async () => {
		const many = Array.from({ length: 120 }, (_, i) => note(`n${i}`, `Meeting ${i}`));
		const w = await world([
			...many,
			note('t', 'Meeting of the team', { folder_id: 'f-team', is_shared: true }),
			note('lost', 'Meeting nowhere', { folder_id: 'f-uncached' })
		]);
		const { search } = w.start();
		search.setSpacesFromData(
			[
				{ id: 's-personal', name: 'Mine', type: 'personal' },
				{ id: 's-team', name: 'Team', type: 'shared', organization_id: 'o1' }
			],
			[{ id: 'o1', name: 'Acme' }]
		);
		await search.init();
		expect(search.search('meeting', null)).toHaveLength(100);
		const team = search.search('meeting', 's-team');
		expect(titles(team).sort()).toEqual(['Meeting nowhere', 'Meeting of the team']);
		expect(team.find((row) => row.id === 't')).toMatchObject({
			folder_name: 'Team docs',
			space_id: 's-team',
			space_name: 'Acme',
			org_name: 'Acme',
			match_type: 'title',
			is_shared: true,
			is_version: false,
			prompt_id: 't'
		});
		expect(team.find((row) => row.id === 'lost')).toMatchObject({
			folder_name: 'Unknown Folder',
			space_id: '',
			space_name: 'Personal Space'
		});
		const [row] = search.search('meeting 7', 's-personal');
		expect(row).toMatchObject({ space_name: 'Personal Space', folder_name: 'Inbox' });
		expect(search.search('meetinh', null)[0]?.is_approximate).toBe(true);
	});

	it('indexes versions only when asked, and shows them only when asked', async () => {
		const w = await world([note('a', 'Roadmap')]);
		await w.cache.saveVersions(
			[
				{
					id: 'v1',
					version_number: 1,
					prompt_id: 'a',
					created_at: '2026-01-05',
					description: 'first draft'
				},
				{ id: 'v9', version_number: 1, prompt_id: 'orphan', description: 'draft of nothing' }
			],
			w.cache.getIdentity()
		);
		const { search } = w.start();
		expect(await search.rebuildIndex(true)).toBe(true);
		expect(search.hasVersionsIndexed()).toBe(true);
		expect(search.search('draft', null)).toEqual([]);
		expect(search.search('draft', null, true)).toEqual([
			expect.objectContaining({
				id: 'v1',
				prompt_id: 'a',
				title: 'Roadmap',
				is_version: true,
				version_number: 1,
				version_date: '2026-01-05'
			})
		]);
		// A renamed note carries its versions along.
		await w.cache.savePrompt(note('a', 'Strategy'), w.cache.getIdentity());
		search.scheduleReindexById('a');
		await search.flush();
		expect(search.search('draft', null, true)[0]?.title).toBe('Strategy');
	});
});

describe('offlineSearch persistence', () => {
	it('loads its snapshot through the load worker and re-reads only notes whose stamps moved', async () => {
		const w = await world([note('a', 'Alpha'), note('b', 'Beta'), note('c', 'Gamma')]);
		const first = w.start();
		await first.search.init();
		await first.search.persistNow();
		expect(first.deps.runPersistWorker).toHaveBeenCalled();
		const raw = JSON.stringify(await w.cache.getSearchIndexRaw());
		expect(raw).not.toContain('Alpha');

		await w.cache.savePrompt(note('b', 'Beta renamed'), w.cache.getIdentity());
		const spy = vi.spyOn(w.cache, 'getSearchPromptChanges');
		const second = w.start({ ...w.deps(), cache: w.cache as OfflineCache });
		await second.search.init();
		expect(second.deps.runLoadWorker).toHaveBeenCalledTimes(1);
		const answered = await spy.mock.results[0]!.value;
		expect(answered.prompts.map((p: CloudNote) => p.id)).toEqual(['b']);
		expect(titles(second.search.search('renamed', null))).toEqual(['Beta renamed']);
		expect(titles(second.search.search('gamma', null))).toEqual(['Gamma']);
		expect(
			w.perf.some((row) => row.type === 'cloud-index-ready' && row.loadPath === 'snapshot')
		).toBe(true);
	});

	it.each([
		['nothing', async () => {}, ['Alpha note', 'Beta note']],
		[
			'a note saved',
			(c: OfflineCache) => c.savePrompt(note('b', 'Beta note renamed'), c.getIdentity()),
			['Alpha note', 'Beta note renamed']
		],
		[
			'a share flag set',
			(c: OfflineCache) => c.updatePromptShareStatus('b', true, c.getIdentity()),
			['Alpha note', 'Beta note']
		],
		['a note deleted', (c: OfflineCache) => c.deletePrompt('b', c.getIdentity()), ['Alpha note']],
		[
			'the notes cleared and saved again',
			async (c: OfflineCache) => {
				await c.clearDataStores(c.getIdentity());
				await c.savePrompts([note('a', 'Alpha note')], c.getIdentity());
			},
			['Alpha note']
		]
	] as const)(
		'a snapshot reads no note unless the cache changed since (%s)',
		async (what, change, expected) => {
			const w = await world([note('a', 'Alpha note'), note('b', 'Beta note')]);
			const first = w.start();
			await first.search.init();
			await first.search.persistNow();
			await change(w.cache);
			const spy = vi.spyOn(w.cache, 'getSearchPromptChanges');
			const second = w.start();
			await second.search.init();
			expect(spy.mock.calls.length).toBe(what === 'nothing' ? 0 : 1);
			expect(titles(second.search.search('note', null)).sort()).toEqual(expected);
			if (what === 'a share flag set') {
				expect(second.search.search('beta', null)[0]?.is_shared).toBe(true);
			}
			// what the catch-up learnt is kept: the next start reads nothing again
			spy.mockClear();
			await w.start().search.init();
			expect(spy).not.toHaveBeenCalled();
		}
	);

	it('a damaged snapshot is rebuilt from the cache', async () => {
		const w = await world([note('a', 'Alpha')]);
		await w.cache.saveSearchIndexEncrypted(
			btoa('x'.repeat(64)),
			btoa('123456789012'),
			['a'],
			w.cache.getIdentity(),
			{
				promptStamps: [],
				indexedVersionIds: []
			}
		);
		const { search } = w.start();
		await search.init();
		expect(warned('[OfflineSearch] Worker load failed:')).toBe(true);
		expect(warned('[OfflineCache] Failed to decrypt search index, will rebuild:')).toBe(true);
		expect(search.isDegraded()).toBe(false);
		expect(titles(search.search('alpha', null))).toEqual(['Alpha']);
	});

	it.each([
		[100, true],
		[300, false]
	])('a 30 MB snapshot for %i notes is dropped: %s', async (documents, dropped) => {
		const w = await world([note('a', 'Alpha')]);
		const ids = Array.from({ length: documents }, (_, i) => `id${i}`);
		await w.cache.saveSearchIndexEncrypted(
			'A'.repeat(40 * 1024 * 1024),
			btoa('123456789012'),
			ids,
			w.cache.getIdentity(),
			{
				promptStamps: [],
				indexedVersionIds: []
			}
		);
		// Only the size decision is under test: the blob itself is no index, and decoding 30 MB
		// twice would only slow the run.
		const deps = w.deps();
		let sent = 0;
		deps.runLoadWorker = vi.fn(async (request) => {
			if (await request) sent += 1;
			return { type: 'load-result' as const, success: false as const, error: 'not an index' };
		});
		vi.spyOn(w.cache, 'getSearchIndex').mockResolvedValue(null);
		const { search } = w.start(deps);
		await search.init();
		const line = vi
			.mocked(console.warn)
			.mock.calls.find((call) => String(call[0]).includes('dropping and rebuilding from cache'));
		expect(line?.[0] ?? null).toBe(
			dropped
				? '[OfflineSearch] Persisted encrypted blob is 30MB for 100 docs (> 20MB cap) - dropping and rebuilding from cache'
				: null
		);
		expect(sent).toBe(dropped ? 0 : 1);
		expect(titles(search.search('alpha', null))).toEqual(['Alpha']);
	});

	it('the worker handlers refuse other messages and a wrong key', async () => {
		const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
			'encrypt',
			'decrypt'
		]);
		const other = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, [
			'encrypt',
			'decrypt'
		]);
		expect(await handleLoad({ type: 'nope' })).toEqual({
			type: 'load-result',
			success: false,
			error: 'Unknown message type: nope'
		});
		expect(await handlePersist({ type: 'load' })).toEqual({
			type: 'persist-result',
			success: false,
			error: 'Unknown message type: load'
		});
		const sealed = await handlePersist({
			type: 'persist',
			plaintext: new TextEncoder().encode('{"x":1}'),
			keyMaterial: key
		});
		if (!sealed.success) throw new Error(sealed.error);
		const opened = await handleLoad({
			type: 'load',
			ciphertext: sealed.ciphertext,
			iv: sealed.iv,
			keyMaterial: key
		});
		expect(opened.success && new TextDecoder().decode(opened.plaintext)).toBe('{"x":1}');
		const refused = await handleLoad({
			type: 'load',
			ciphertext: sealed.ciphertext,
			iv: sealed.iv,
			keyMaterial: other
		});
		expect(refused.success).toBe(false);
	});
});

describe('offlineSearch updates and memory', () => {
	it('updates that arrive during a vacuum are applied after it', async () => {
		const notes = Array.from({ length: 100 }, (_, i) => note(`n${i}`, `Note ${i}`));
		const w = await world(notes);
		const { search } = w.start();
		await search.init();
		// Re-indexing 60 notes leaves enough dirt for a vacuum.
		for (let i = 0; i < 60; i++) search.addOrUpdatePrompt(note(`n${i}`, `Renamed ${i}`));
		const vacuuming = search.vacuum();
		search.addOrUpdatePrompt(note('n99', 'Arrived mid-vacuum'));
		search.removePrompt('n98');
		expect(titles(search.search('arrived', null))).toEqual([]);
		await vacuuming;
		expect(titles(search.search('arrived', null))).toEqual(['Arrived mid-vacuum']);
		expect(search.search('note 98', null).map((row) => row.id)).not.toContain('n98');
	});

	it('a note changed before the index is ready is read from the cache once it is', async () => {
		const w = await world([note('a', 'Alpha')]);
		const { search } = w.start();
		const starting = search.init();
		await w.cache.savePrompt(note('a', 'Alpha two'), w.cache.getIdentity());
		search.addOrUpdatePrompt(note('a', 'Alpha two'));
		await starting;
		expect(titles(search.search('two', null))).toEqual(['Alpha two']);
	});

	it.each([
		['route', (s: ReturnType<typeof createOfflineSearch>) => s.leaveCloudWorkspace(), 0],
		['hidden', (_: unknown, w: Awaited<ReturnType<typeof world>>) => w.hide(), 180_000],
		['idle', () => {}, 600_000]
	] as const)('releases its memory (%s)', async (reason, trigger, after) => {
		const w = await world([note('a', 'Alpha')]);
		const { search } = w.start();
		await search.init();
		await search.persistNow();
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		search.search('alpha', null); // re-arms the release timer under the fake clock
		trigger(search, w);
		w.advance(after - 1);
		vi.advanceTimersByTime(Math.max(0, after - 1));
		if (after > 0) expect(search.isLoaded()).toBe(true);
		w.advance(1);
		vi.advanceTimersByTime(1);
		expect(search.isLoaded()).toBe(false);
		expect(
			w.perf.filter((row) => row.type === 'cloud-index-release').map((row) => row.reason)
		).toEqual([reason]);
		expect(search.search('alpha', null)).toEqual([]);
		vi.useRealTimers();
		search.enterCloudWorkspace();
		await search.init();
		expect(titles(search.search('alpha', null))).toEqual(['Alpha']);
	});

	it('logs each step with the run, generation, load path and counts; a failing probe is only counted', async () => {
		const w = await world([note('a', 'Alpha', { description: 'first' }), note('b', 'Beta')]);
		const { search } = w.start();
		await search.init();
		search.search('alpha', null);
		w.log.storeSizes = () => {
			throw new Error('store gone');
		};
		search.release('route');
		const rows = w.perf;
		expect(rows.map((row) => [row.type, row.phase])).toEqual([
			['cloud-index-load', 'start'],
			['cloud-index-persist', undefined],
			['cloud-index-load', 'end'],
			['cloud-index-ready', undefined],
			['cloud-search', undefined],
			['cloud-index-release', undefined]
		]);
		for (const row of rows) {
			expect(row).toMatchObject({ runId: '1765000000000000000', loadPath: 'rebuild' });
			expect(row.generation).toEqual(expect.any(Number));
		}
		expect(rows[3]).toMatchObject({
			documents: 2,
			versions: 0,
			contentLength: 'AlphaBeta'.length,
			descriptionLength: 'first'.length,
			storeSizeSnapshot: { foldersStoreCount: 2 }
		});
		expect(rows[4]).toMatchObject({ queryLength: 5, resultsBeforeCap: 1, resultsAfterCap: 1 });
		expect(rows[5]).toMatchObject({ reason: 'route', documents: 2 });
		expect(rows[5]).not.toHaveProperty('storeSizeSnapshot');
		expect(rows[4]).not.toHaveProperty('storeSizeSnapshot');
		expect(w.log.markerErrors).toBe(1);
	});
});
