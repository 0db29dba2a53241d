import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '../api/apiClient';
import type { Folder } from '../api/endpoints';
import type { CloudNote } from '../notes/cloudNote';
import type { SearchResultItem } from '../offline/offlineSearch';
import { parseSearchFilters } from './filters';
import { createListAllFolders } from './listAllFolders';
import {
	createSearchNotes,
	retryDelayMs,
	type SearchNotesDeps,
	type SearchOutcome,
	type SearchResult
} from './searchNotes';
import { createSearchStore } from './searchStore';

describe('parseSearchFilters', () => {
	it.each([
		['  plans  ', [], 'plans'],
		['@shared @html budget', ['shared', 'html'], 'budget'],
		['@YAML', ['yaml'], ''],
		['@html @html   sales report ', ['html'], 'sales report'],
		// Only whole prefixes at the start count.
		['@htmlx sales', [], '@htmlx sales'],
		['sales @html', [], 'sales @html'],
		['@shared', ['shared'], ''],
		['@other thing', [], '@other thing']
	])('%j → %j, %j', (text, filters, query) => {
		expect(parseSearchFilters(text)).toEqual({ filters, query });
	});
});

describe('retryDelayMs', () => {
	const now = Date.parse('2026-01-01T00:00:00Z');
	it.each([
		[null, 1000],
		['0', 0],
		['1', 1000],
		['30', 2000],
		['Thu, 01 Jan 2026 00:00:01 GMT', 1000],
		['Wed, 31 Dec 2025 23:00:00 GMT', 0],
		['soon', 1000]
	])('%j waits %i ms', (header, ms) => {
		expect(retryDelayMs(header, now)).toBe(ms);
	});
});

// ── searchNotes ────────────────────────────────────────────────────────────────────────────

const row = (id: string, extra: Partial<SearchResult> = {}): SearchResult => ({
	id,
	prompt_id: id,
	folder_id: 'f1',
	space_id: 'personal',
	title: `Note ${id}`,
	description: '',
	snippet: '',
	rank: 1,
	match_type: 'title',
	is_approximate: false,
	folder_name: 'Home',
	space_name: 'Personal',
	updated_at: '2026-01-01T00:00:00Z',
	is_version: false,
	version_date: '',
	is_shared: false,
	...extra
});

type Reply = { status: number; body?: unknown; headers?: Record<string, string> };

function answer({ status, body, headers = {} }: Reply): ApiResult<never> {
	const ok = status >= 200 && status < 300;
	return {
		data: ok ? ((body ?? []) as never) : null,
		error: ok
			? null
			: status === 0
				? { error: 'network_error', message: 'Failed to fetch' }
				: {
						error: (body as { error?: string })?.error ?? 'request_failed',
						message: (body as { message?: string })?.message ?? `status ${status}`,
						...((body as { max_terms?: number })?.max_terms
							? { max_terms: (body as { max_terms: number }).max_terms }
							: {})
					},
		headers: new Headers(headers),
		status
	};
}

const note = (id: string, fields: Partial<CloudNote> = {}): CloudNote => ({
	id,
	folder_id: 'f1',
	title: `Cached ${id}`,
	description: `about ${id}`,
	updated_at: '2026-01-01T00:00:00Z',
	...fields
});

function harness(replies: Reply[], overrides: Partial<SearchNotesDeps> = {}) {
	const sent: Array<{ path: string; headers: Record<string, string> }> = [];
	let user: string | null = 'u1';
	const watchers = new Set<() => void>();
	const offlineRows: SearchResultItem[] = [row('off-1') as SearchResultItem];
	const cachedNotes = [
		note('y-old', { metadata: { vault_data: [] }, updated_at: '2026-01-01T00:00:00Z' }),
		note('y-new', { metadata: { is_collection: true }, updated_at: '2026-02-01T00:00:00Z' }),
		note('md', {}),
		note('elsewhere', { folder_id: 'gone', metadata: { vault_data: [] } })
	];
	const deps: SearchNotesDeps = {
		get: vi.fn(async (path: string, init) => {
			sent.push({ path, headers: init.headers ?? {} });
			const reply = replies.shift();
			if (!reply) throw new Error(`unexpected request ${path}`);
			return answer(reply);
		}) as SearchNotesDeps['get'],
		clientId: () => 'tab-1',
		refreshSession: vi.fn(async () => 'fresh-token'),
		goToSignIn: vi.fn(),
		userId: () => user,
		watchUser: (changed) => {
			watchers.add(changed);
			return () => watchers.delete(changed);
		},
		online: () => true,
		cache: {
			getIdentity: () => ({ userId: 'u1', epoch: 1 }),
			waitForStableIdentity: async () => true,
			getPromptMetadataByIds: async (ids) =>
				new Map(ids.map((id) => [id, id === 'off-1' ? { content_type: 'html_dashboard' } : {}])),
			getAllFolders: async () => [
				{ id: 'f1', name: 'Home', space_id: 'personal', parent_id: null }
			],
			selectPrompts: async (predicate) =>
				cachedNotes.filter((n) =>
					predicate({
						id: n.id,
						folder_id: n.folder_id,
						is_shared: n.is_shared,
						updated_at: n.updated_at,
						metadata: n.metadata
					})
				)
		},
		index: {
			release: vi.fn(),
			getGeneration: () => 1,
			retryIfDegraded: async () => {},
			init: async () => {},
			hasVersionsIndexed: () => true,
			rebuildIndex: async () => true,
			search: vi.fn(() => offlineRows)
		},
		prepareOfflineSearch: async () => {},
		spaces: () => [{ id: 'personal', name: 'Personal', type: 'personal' }],
		organizations: () => [],
		now: () => Date.now(),
		...overrides
	};
	return {
		deps,
		sent,
		search: createSearchNotes(deps),
		switchUser(next: string) {
			user = next;
			watchers.forEach((changed) => changed());
		}
	};
}

const serverOk = (results: SearchResult[]): SearchOutcome => ({
	kind: 'success',
	source: 'server',
	results
});
const offline: SearchOutcome = {
	kind: 'success',
	source: 'offline',
	results: [{ ...row('off-1'), is_html: true, is_collection: false }]
};
const error = (status: number, message: string): SearchOutcome => ({
	kind: 'error',
	status,
	message
});

describe('searchNotes outcomes', () => {
	beforeEach(() => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
	});
	afterEach(() => {
		vi.useRealTimers();
		vi.restoreAllMocks();
	});

	it.each<[string, Reply[], SearchOutcome, number]>([
		['200', [{ status: 200, body: [row('a')] }], serverOk([row('a')]), 1],
		['200 without rows', [{ status: 200, body: null }], serverOk([]), 1],
		[
			'401, refreshed, then 200',
			[{ status: 401 }, { status: 200, body: [row('a')] }],
			serverOk([row('a')]),
			2
		],
		[
			'401 twice',
			[{ status: 401 }, { status: 401 }],
			error(401, 'Please sign in again to search your notes.'),
			2
		],
		['403', [{ status: 403 }], error(403, 'You do not have access to search this space.'), 1],
		['409, then 200', [{ status: 409 }, { status: 200, body: [] }], serverOk([]), 2],
		['409 after the retry', [{ status: 409 }, { status: 409 }], { kind: 'superseded' }, 2],
		['429', [{ status: 429 }], offline, 1],
		['500', [{ status: 500 }], offline, 1],
		['502', [{ status: 502 }], offline, 1],
		['503 twice', [{ status: 503 }, { status: 503 }], offline, 2],
		['no connection', [{ status: 0 }], offline, 1],
		[
			'400 too many terms, the service naming its maximum',
			[{ status: 400, body: { error: 'too_many_search_terms', max_terms: 12 } }],
			error(400, 'Use at most 12 distinct search terms.'),
			1
		],
		[
			'400 too many terms without a maximum',
			[{ status: 400, body: { error: 'too_many_search_terms' } }],
			error(400, 'Use at most 16 distinct search terms.'),
			1
		],
		[
			'422 with the service message',
			[{ status: 422, body: { error: 'bad', message: 'Query is odd' } }],
			error(422, 'Query is odd'),
			1
		]
	])('%s', async (_name, replies, expected, requests) => {
		vi.useFakeTimers();
		const { search, sent, deps } = harness(replies);
		const outcome = search('plans', null, false, { surface: 'tree' });
		await vi.runAllTimersAsync();
		expect(await outcome).toEqual(expected);
		expect(sent).toHaveLength(requests);
		expect(sent[0]!.headers['X-Client-ID']).toBe('tab-1:tree');
		expect(vi.mocked(deps.index.release).mock.calls.length).toBe(
			expected.kind === 'success' && expected.source === 'server' ? 1 : 0
		);
	});

	it('retries after a 401 with the refreshed token, and sends the user to sign in without one', async () => {
		const refreshed = harness([{ status: 401 }, { status: 200, body: [] }]);
		await refreshed.search('plans');
		expect(refreshed.sent[1]!.headers.Authorization).toBe('Bearer fresh-token');
		expect(refreshed.deps.goToSignIn).not.toHaveBeenCalled();

		const none = harness([{ status: 401 }], { refreshSession: async () => null });
		expect(await none.search('plans')).toEqual(
			error(401, 'Please sign in again to search your notes.')
		);
		expect(none.sent).toHaveLength(1);
		expect(none.deps.goToSignIn).toHaveBeenCalledTimes(1);
	});

	it('waits the clamped Retry-After (2 s for 30) before its one retry of a 503', async () => {
		vi.useFakeTimers();
		const { search, sent } = harness([
			{ status: 503, headers: { 'Retry-After': '30' } },
			{ status: 200, body: [row('a')] }
		]);
		const outcome = search('plans');
		await vi.advanceTimersByTimeAsync(1999);
		expect(sent).toHaveLength(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(await outcome).toEqual(serverOk([row('a')]));
		expect(sent).toHaveLength(2);
	});

	it('sends the query, space, versions and team flag as the service reads them', async () => {
		const { search, sent } = harness([{ status: 200, body: [] }]);
		await search('@html q3 plan', 'space-1', true, { teamOnly: true });
		const url = new URL(sent[0]!.path, 'https://x');
		expect(url.pathname).toBe('/api/search');
		expect(Object.fromEntries(url.searchParams)).toEqual({
			q: '@html q3 plan',
			space_id: 'space-1',
			include_versions: 'true',
			team_only: 'true'
		});
		expect(sent[0]!.headers['X-Client-ID']).toBe('tab-1:sidebar');
	});

	it('refuses seventeen distinct words without asking the service; repeated words count once', async () => {
		const words = Array.from({ length: 17 }, (_, i) => `w${i}`).join(' ');
		const refused = harness([]);
		expect(await refused.search(`@yaml ${words}`)).toEqual(
			error(400, 'Use at most 16 distinct search terms.')
		);
		expect(refused.sent).toEqual([]);
		const sixteen = Array.from({ length: 16 }, (_, i) => `w${i}`).join(' ');
		const allowed = harness([{ status: 200, body: [] }]);
		expect(await allowed.search(`${sixteen} W0 w1`)).toEqual(serverOk([]));
	});

	it('ends as cancelled when the caller aborts or another user signs in meanwhile', async () => {
		const caller = new AbortController();
		const aborted = harness([{ status: 200, body: [row('a')] }]);
		const pending = aborted.search('plans', null, false, { signal: caller.signal });
		caller.abort();
		expect(await pending).toEqual({ kind: 'cancelled' });

		let release!: () => void;
		const switched = harness([], {
			get: (async () => {
				await new Promise<void>((resolve) => (release = resolve));
				return answer({ status: 200, body: [row('a')] });
			}) as SearchNotesDeps['get']
		});
		const running = switched.search('plans');
		await Promise.resolve();
		switched.switchUser('u2');
		release();
		expect(await running).toEqual({ kind: 'cancelled' });
	});

	it('answers offline while the browser is offline, filters the index rows, keeps to team spaces', async () => {
		const { search, sent, deps } = harness([], {
			online: () => false,
			spaces: () => [
				{ id: 'personal', name: 'Personal', type: 'personal' },
				{ id: 'team', name: 'Acme', type: 'shared', organization_id: 'o1' }
			]
		});
		expect(await search('plans')).toEqual(offline);
		expect(sent).toEqual([]);
		expect(await search('@yaml plans')).toEqual({
			kind: 'success',
			source: 'offline',
			results: []
		});
		expect(await search('plans', null, false, { teamOnly: true })).toEqual({
			kind: 'success',
			source: 'offline',
			results: []
		});
		expect(deps.index.search).toHaveBeenCalledWith('plans', null, false);
	});

	it('lists the cached notes of a filter alone, newest first, offline', async () => {
		const { search } = harness([{ status: 0 }]);
		const outcome = await search('@yaml');
		expect(outcome.kind === 'success' && outcome.source).toBe('offline');
		const results = outcome.kind === 'success' ? outcome.results : [];
		expect(results.map((r) => [r.id, r.match_type, r.is_collection, r.snippet])).toEqual([
			['y-new', 'filter', true, 'about y-new'],
			['y-old', 'filter', true, 'about y-old']
		]);
	});

	it.each<[string, Partial<SearchNotesDeps>, SearchOutcome]>([
		[
			"the cache holds another account's notes",
			{ userId: () => 'u2' },
			{ kind: 'error', message: 'Offline search is not ready for this account.' }
		],
		[
			'the identity does not settle',
			{
				cache: {
					...harness([]).deps.cache,
					waitForStableIdentity: async () => false
				}
			},
			{ kind: 'error', message: 'Offline search is not ready for this account.' }
		],
		[
			'the index is rebuilt under every attempt',
			{
				index: {
					...harness([]).deps.index,
					getGeneration: (() => {
						let generation = 0;
						return () => ++generation;
					})()
				}
			},
			{ kind: 'error', message: 'Offline search changed; please search again.' }
		],
		[
			'the version index cannot be built',
			{
				index: {
					...harness([]).deps.index,
					hasVersionsIndexed: () => false,
					rebuildIndex: async () => false
				}
			},
			{ kind: 'error', message: 'Offline version search could not be completed.' }
		],
		[
			'the index throws',
			{
				index: {
					...harness([]).deps.index,
					init: async () => {
						throw new Error('broken');
					}
				}
			},
			{ kind: 'error', message: 'Search could not be completed.' }
		]
	])('offline: %s', async (_name, overrides, expected) => {
		const { search } = harness([], { online: () => false, ...overrides });
		expect(await search('plans', null, true)).toEqual(expected);
	});
});

// ── searchStore ────────────────────────────────────────────────────────────────────────────

function storeHarness() {
	let user: string | null = 'u1';
	const calls: Array<{
		text: string;
		resolve: (outcome: SearchOutcome) => void;
		signal: AbortSignal;
	}> = [];
	const fetchNote = vi.fn(async (id: string) =>
		id.startsWith('0')
			? answer({ status: 404 })
			: ({
					...answer({ status: 200 }),
					data: note(id, { is_shared: true, title: 'By id' })
				} as ApiResult<CloudNote>)
	);
	const store = createSearchStore({
		searchNotes: (text, _space, _versions, options) =>
			new Promise((resolve) => calls.push({ text, resolve, signal: options.signal! })),
		fetchNote,
		foldersInSelectedSpace: () => [
			{ id: 'f1', name: 'Home', space_id: 'personal', parent_id: null }
		],
		userId: () => user
	});
	return {
		store,
		calls,
		fetchNote,
		setUser: (next: string | null) => (user = next)
	};
}

describe('searchStore', () => {
	it('keeps showing the previous results when the service supersedes a search', async () => {
		const { store, calls } = storeHarness();
		const first = store.search('plans');
		calls[0]!.resolve(serverOk([row('a')]));
		await first;
		const second = store.search('plans q3');
		expect(get(store)).toMatchObject({ results: [], isSearching: true });
		calls[1]!.resolve({ kind: 'superseded' });
		await second;
		expect(get(store)).toMatchObject({
			results: [row('a')],
			source: 'server',
			hasSearched: true,
			isSearching: false,
			message: null
		});
	});

	it('applies only the latest search, aborting the one before', async () => {
		const { store, calls } = storeHarness();
		const older = store.search('old');
		const newer = store.search('new');
		expect(calls[0]!.signal.aborted).toBe(true);
		calls[1]!.resolve({ kind: 'success', source: 'offline', results: [row('new')] });
		calls[0]!.resolve(serverOk([row('old')]));
		await Promise.all([older, newer]);
		expect(get(store)).toMatchObject({ query: 'new', results: [row('new')], source: 'offline' });
	});

	it('shows an error message, and a cancelled search shows nothing as searched', async () => {
		const { store, calls } = storeHarness();
		const failed = store.search('plans');
		calls[0]!.resolve(error(403, 'You do not have access to search this space.'));
		await failed;
		expect(get(store)).toMatchObject({
			message: 'You do not have access to search this space.',
			hasSearched: true,
			results: []
		});
		const cancelled = store.search('other');
		calls[1]!.resolve({ kind: 'cancelled' });
		await cancelled;
		expect(get(store)).toMatchObject({ hasSearched: false, message: null, isSearching: false });
	});

	it("never brings another user's results back", async () => {
		const { store, calls, setUser } = storeHarness();
		const mine = store.search('plans');
		calls[0]!.resolve(serverOk([row('a')]));
		await mine;
		setUser('u2');
		const theirs = store.search('plans');
		expect(get(store).results).toEqual([]);
		calls[1]!.resolve({ kind: 'superseded' });
		await theirs;
		expect(get(store)).toMatchObject({ results: [], hasSearched: false });
	});

	it('finds a pasted note id by itself, through the filters, or nothing', async () => {
		const id = 'A1B2C3D4-0000-4000-8000-00000000000F';
		const { store, calls, fetchNote } = storeHarness();
		await store.search(`  ${id} `);
		expect(calls).toEqual([]);
		expect(fetchNote).toHaveBeenCalledWith(id);
		expect(get(store)).toMatchObject({
			hasSearched: true,
			results: [
				{
					prompt_id: id,
					snippet: 'Found by note ID',
					match_type: 'id',
					space_id: 'personal',
					is_shared: true
				}
			]
		});
		await store.search(`@html ${id}`);
		expect(get(store).results).toEqual([]);
		await store.search('00000000-0000-4000-8000-000000000000');
		expect(get(store)).toMatchObject({ hasSearched: true, results: [] });
	});

	it('setQuery and clear reset the shown state; share status follows the note', async () => {
		const { store, calls } = storeHarness();
		const done = store.search('plans');
		calls[0]!.resolve(serverOk([row('a'), row('b')]));
		await done;
		store.updateShareStatus('a', true);
		expect(get(store).results.map((r) => r.is_shared)).toEqual([true, false]);
		store.setQuery('@shared x');
		expect(get(store)).toMatchObject({
			query: '@shared x',
			activeFilters: ['shared'],
			results: [],
			hasSearched: false
		});
		store.toggleVersions();
		expect(get(store).includeVersions).toBe(true);
		store.clear();
		expect(get(store)).toMatchObject({ query: '', results: [], includeVersions: false });
	});
});

// ── listAllFolders ─────────────────────────────────────────────────────────────────────────

describe('listAllFolders', () => {
	const folder = (id: string, space: string): Folder => ({
		id,
		name: id,
		space_id: space,
		parent_id: null
	});
	const cache = {
		getIdentity: () => ({ userId: 'u1', epoch: 1 }),
		waitForStableIdentity: async () => true,
		getAllFolders: async () => [folder('cached', 's1')]
	};

	it.each<[string, boolean, string | null, Reply[], string[]]>([
		[
			'every space, flattened; a failed space is left out',
			true,
			'u1',
			[
				{ status: 200, body: [{ id: 's1' }, { id: 's2' }, { id: 's3' }] },
				{ status: 200, body: [folder('a', 's1')] },
				{ status: 500 },
				{ status: 200, body: [folder('c', 's3')] }
			],
			['a', 'c']
		],
		['the space list fails', true, 'u1', [{ status: 500 }], []],
		['signed out', true, null, [], []],
		['offline: the cached folders', false, 'u1', [], ['cached']],
		["offline with another account's cache", false, 'u2', [], []]
	])('%s', async (_name, online, user, replies, expected) => {
		const list = createListAllFolders({
			online: () => online,
			userId: () => user,
			accessToken: () => (user ? 'token' : null),
			get: (async () => answer(replies.shift()!)) as never,
			cache
		});
		expect((await list()).map((f) => f.id)).toEqual(expected);
	});
});
