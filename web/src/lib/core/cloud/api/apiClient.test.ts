import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApiClient, endpointTag, UNREADABLE_ANSWER, type ApiClientDeps } from './apiClient';
import { fetchFolderNotes, fetchNote } from './endpoints';
import { setCurrentAccessToken } from '../session/current';

// A token whose subject is "user-1".
const TOKEN = `x.${btoa(JSON.stringify({ sub: 'user-1', exp: 9e9 }))}.y`;

const json = (body: unknown, status = 200) =>
	new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

/** A fetch that never answers, and fails as a browser does when its request is aborted. */
const hanging: typeof fetch = (_input, init) =>
	new Promise((_, reject) => {
		const fail = () => reject(new DOMException('The operation was aborted.', 'AbortError'));
		if (init?.signal?.aborted) fail();
		init?.signal?.addEventListener('abort', fail);
	});

function client(overrides: Partial<ApiClientDeps> = {}) {
	const queued: unknown[][] = [];
	const reports: unknown[][] = [];
	const deps: ApiClientDeps = {
		baseUrl: () => 'https://api.example',
		token: () => TOKEN,
		clientId: () => 'tab-1',
		fetch: vi.fn(async () => json({ ok: true })),
		online: () => true,
		queue: async () => ({ enqueue: async (...args) => void queued.push(args) }),
		report: (...args) => void reports.push(args),
		newKey: () => 'key-1',
		...overrides
	};
	return { api: createApiClient(deps), deps, queued, reports };
}

const sentHeaders = (deps: ApiClientDeps) =>
	Object.fromEntries((vi.mocked(deps.fetch).mock.calls[0]![1]!.headers as Headers).entries());

describe('ApiClient', () => {
	beforeEach(() => {
		vi.spyOn(console, 'debug').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});
	afterEach(() => {
		vi.useRealTimers();
		vi.restoreAllMocks();
	});

	it('answers 401 "unauthorized" without a session and sends nothing', async () => {
		const { api, deps, queued } = client({ token: () => null });
		const result = await api.patch('/api/prompts/a', { title: 'x' });
		expect(result).toMatchObject({
			status: 401,
			error: { error: 'unauthorized', message: 'No authentication token available' }
		});
		expect(deps.fetch).not.toHaveBeenCalled();
		expect(queued).toEqual([]);
	});

	it.each([
		['GET', {}, { authorization: `Bearer ${TOKEN}`, 'content-type': 'application/json' }],
		[
			'POST',
			{},
			{
				authorization: `Bearer ${TOKEN}`,
				'content-type': 'application/json',
				'x-client-id': 'tab-1',
				'idempotency-key': 'key-1'
			}
		],
		[
			'DELETE',
			{ 'Content-Type': 'text/plain' },
			{ authorization: `Bearer ${TOKEN}`, 'content-type': 'text/plain', 'x-client-id': 'tab-1' }
		]
	])("sends %s with its headers, the caller's last", async (method, extra, expected) => {
		const { api, deps } = client();
		await api.request('/api/spaces', { method: method.toLowerCase(), headers: extra });
		expect(vi.mocked(deps.fetch).mock.calls[0]![0]).toBe('https://api.example/api/spaces');
		expect(sentHeaders(deps)).toEqual(expected);
	});

	it.each<[string, Response, object]>([
		['204', new Response(null, { status: 204 }), { status: 204, data: null, error: null }],
		['a JSON body', json([{ id: 'a' }]), { status: 200, data: [{ id: 'a' }], error: null }],
		['a text body', new Response('plain', { status: 200 }), { status: 200, data: 'plain' }],
		[
			'an API refusal',
			json({ error: 'version_conflict', message: 'Stale', error_type: 'x', max_terms: 3 }, 409),
			{
				status: 409,
				isApiError: true,
				error: { error: 'version_conflict', message: 'Stale', error_type: 'x', max_terms: 3 }
			}
		],
		[
			'a refusal naming only its code',
			json({ error: 'gone' }, 410),
			{ status: 410, error: { error: 'gone', message: 'gone' } }
		],
		[
			"a proxy's HTML page",
			new Response('<h1>Not Found</h1>', { status: 404, headers: { 'Content-Type': 'text/html' } }),
			{
				status: 404,
				isApiError: false,
				error: { error: 'request_failed', message: 'Request failed with status 404' }
			}
		]
	])('reads %s', async (_, response, expected) => {
		const { api } = client({ fetch: async () => response });
		expect(await api.get('/api/x')).toMatchObject(expected);
	});

	it('queues a change that cannot be sent, keeping whose it is and not the token', async () => {
		const { api, queued } = client({
			fetch: async () => Promise.reject(new TypeError('Failed to fetch'))
		});
		const result = await api.patchWithETag('/api/prompts/a', '"3"', { title: 'x' });
		expect(result).toMatchObject({ status: 202, queued: true, data: null, error: null });
		expect(queued).toEqual([
			[
				'https://api.example/api/prompts/a',
				'PATCH',
				{ 'content-type': 'application/json', 'x-client-id': 'tab-1', 'if-match': '"3"' },
				'{"title":"x"}',
				'user-1'
			]
		]);
	});

	it('answers a skipped queue as queued and stores nothing; never queues a read', async () => {
		const offline = { fetch: async () => Promise.reject(new TypeError('Failed to fetch')) };
		const skipped = client(offline);
		expect(
			await skipped.api.delete('/api/prompts/a', {}, { skipOfflineQueue: true })
		).toMatchObject({ status: 202, queued: true });
		expect(skipped.queued).toEqual([]);
		const read = client(offline);
		expect(await read.api.get('/api/prompts/a')).toMatchObject({
			status: 0,
			error: { error: 'network_error', message: 'Failed to fetch' }
		});
		expect(read.queued).toEqual([]);
	});

	it.each([
		['a change', 'PATCH', 30_000, { status: 202, queued: true }],
		['a read', 'GET', 10_000, { status: 0, error: { error: 'network_error' } }]
	])('gives up on %s (%s) after %i ms', async (_, method, limit, expected) => {
		vi.useFakeTimers();
		const { api, queued } = client({ fetch: hanging });
		let result: unknown = null;
		void api.request('/api/prompts/a', { method, body: '{}' }).then((r) => (result = r));
		await vi.advanceTimersByTimeAsync(limit - 1);
		expect(result).toBeNull();
		await vi.advanceTimersByTimeAsync(1);
		expect(result).toMatchObject(expected);
		expect(queued.length).toBe(method === 'PATCH' ? 1 : 0);
	});

	it('answers a caller\'s abort as "request_aborted" and queues nothing, even when aborted before the call', async () => {
		const { api, queued, reports } = client({ fetch: hanging });
		const before = new AbortController();
		before.abort();
		expect(await api.post('/api/folders/f/prompts', {}, { signal: before.signal })).toMatchObject({
			status: 0,
			error: { error: 'request_aborted' }
		});
		const during = new AbortController();
		const pending = api.delete('/api/prompts/a', { signal: during.signal });
		during.abort();
		expect((await pending).error?.error).toBe('request_aborted');
		expect(queued).toEqual([]);
		expect(reports).toEqual([]);
	});

	it('does not queue a change whose success answer could not be read: it may have been made', async () => {
		const { api, queued } = client({
			fetch: async () =>
				new Response('{not json', { status: 201, headers: { 'Content-Type': 'application/json' } })
		});
		expect(await api.post('/api/folders/f/prompts', { title: 't' })).toMatchObject({
			status: 0,
			error: { error: 'network_error', message: UNREADABLE_ANSWER }
		});
		expect(queued).toEqual([]);
	});

	it('reports a queue that cannot store the change and answers the network failure', async () => {
		const { api, reports } = client({
			fetch: async () => Promise.reject(new TypeError('Failed to fetch')),
			queue: async () => ({ enqueue: async () => Promise.reject(new Error('quota')) })
		});
		expect(await api.delete('/api/prompts/0b5c2c9e-1f4e-4a52-9d1a-54a1a7f5e3c1')).toMatchObject({
			status: 0,
			error: { error: 'network_error', message: 'Failed to fetch' }
		});
		expect(reports).toEqual([
			[
				expect.any(Error),
				{
					tags: { api_endpoint: '/api/prompts/{id}', error_type: 'queue_failed' },
					extra: { method: 'DELETE', queueError: 'quota' }
				}
			]
		]);
	});

	it('reports an unexpected failure, and only that', async () => {
		const { api, reports } = client({ fetch: async () => Promise.reject(new Error('boom')) });
		expect(await api.get('/api/spaces?x=1')).toMatchObject({
			status: 0,
			error: { error: 'network_error', message: 'boom' }
		});
		expect(reports).toEqual([
			[
				expect.any(Error),
				{
					tags: { api_endpoint: '/api/spaces', error_type: 'request_error' },
					extra: { method: 'GET', isNetworkError: false }
				}
			]
		]);
	});

	it('names endpoints without their query and ids', () => {
		expect(
			endpointTag('/api/folders/0B5C2C9E-1F4E-4A52-9D1A-54A1A7F5E3C1/prompts?projection=list')
		).toBe('/api/folders/{id}/prompts');
	});
});

describe('the endpoints', () => {
	beforeEach(() => setCurrentAccessToken(TOKEN));
	afterEach(() => {
		setCurrentAccessToken(null);
		vi.unstubAllGlobals();
	});

	it.each<[string, Response, number]>([
		["a proxy's 404 page as unreachable", new Response('<p>nope</p>', { status: 404 }), 0],
		["the API's own 404 as gone", json({ error: 'not_found' }, 404), 404],
		['a 403 without an API error as unreachable', json({ message: 'denied' }, 403), 0]
	])('fetchNote reads %s', async (_, response, status) => {
		vi.stubGlobal('fetch', async () => response);
		expect((await fetchNote('n')).status).toBe(status);
	});

	it('fetchFolderNotes asks for the list form and projects every entry', async () => {
		const fetch = vi.fn<(url: string) => Promise<Response>>(async () =>
			json([
				{ id: 'n', title: 't', content: 'héllo', metadata: { vault_data: [1], frontmatter: 'x' } }
			])
		);
		vi.stubGlobal('fetch', fetch);
		const { data } = await fetchFolderNotes('f');
		expect(String(vi.mocked(fetch).mock.calls[0]![0])).toMatch(
			/\/api\/folders\/f\/prompts\?projection=list$/
		);
		expect(data).toEqual([
			{ id: 'n', title: 't', content_bytes: 6, metadata: { is_collection: true } }
		]);
	});
	describe('public reads', () => {
		const page = () =>
			new Response('<!doctype html><title>Tevra</title>', {
				status: 200,
				headers: { 'Content-Type': 'text/html' }
			});

		it.each([
			['asks for the address first when it is not known yet', null, 'https://api.example'],
			['uses the known address', 'https://known.example', 'https://known.example']
		])('%s', async (_name, known, expected) => {
			const { api, deps } = client({
				baseUrl: () => known,
				resolveBaseUrl: async () => 'https://api.example',
				fetch: vi.fn(async () => json({ org_name: 'Acme' }))
			});
			const result = await api.publicGet('/api/invites/t');
			expect(result.data).toEqual({ org_name: 'Acme' });
			expect(vi.mocked(deps.fetch).mock.calls[0]![0]).toBe(`${expected}/api/invites/t`);
		});

		it('without an address sends nothing; an HTML page answered is a failure, not data', async () => {
			const none = client({ baseUrl: () => null, resolveBaseUrl: async () => null });
			expect((await none.api.publicGet('/api/invites/t')).error?.error).toBe('network_error');
			expect(none.deps.fetch).not.toHaveBeenCalled();
			const html = client({ fetch: vi.fn(async () => page()) });
			const answer = await html.api.publicGet('/api/invites/t');
			expect(answer.data).toBeNull();
			expect(answer.error?.message).toBe(UNREADABLE_ANSWER);
		});
	});
});
