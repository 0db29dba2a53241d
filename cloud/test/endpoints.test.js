// Every endpoint the page relies on, in the order a session would use them: status, entity
// tags, the writer's client id on the live events, and what another user may not see.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, openStream, start } from './support.js';

const WRITER = 'writer-tab-1';
let service;
let owner;
let outsider;
let stream;
const s = {};

before(async () => {
	service = await start();
	owner = await newUser(service, 'owner');
	outsider = await newUser(service, 'outsider');
	owner.call = caller(service, owner.session.access_token, { 'X-Client-ID': WRITER });
	stream = await openStream(service, owner.session.access_token);
});
after(async () => {
	stream.close();
	await service.close();
});

const png = Buffer.from(
	'89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489',
	'hex'
);

// Each row: the request (built from what earlier rows kept in `s`), the status, whether an
// ETag comes back, the live event it causes, and what to check or keep from the answer.
const rows = [
	[
		'GET',
		() => '/api/spaces',
		200,
		{
			check: (b) => {
				s.space = b.find((x) => x.type === 'personal').id;
			}
		}
	],
	[
		'GET',
		() => `/api/spaces/${s.space}/folders`,
		200,
		{
			check: (b) => {
				s.home = b.find((f) => f.is_default).id;
			}
		}
	],
	[
		'POST',
		() => `/api/spaces/${s.space}/folders`,
		201,
		{
			body: { name: 'Work', parent_id: null },
			event: 'folder_created',
			check: (b) => {
				s.work = b.id;
			}
		}
	],
	[
		'POST',
		() => `/api/spaces/${s.space}/folders`,
		201,
		{
			body: () => ({ name: 'Sub', parent_id: s.work }),
			event: 'folder_created',
			check: (b) => {
				s.sub = b.id;
			}
		}
	],
	[
		'PATCH',
		() => `/api/folders/${s.sub}`,
		200,
		{
			body: { name: 'Plans' },
			event: 'folder_updated',
			check: (b) => assert.equal(b.name, 'Plans')
		}
	],
	[
		'POST',
		() => `/api/folders/${s.sub}/prompts`,
		201,
		{
			etag: true,
			body: { title: 'Plan', content: 'v1 ünïcode', file_bound: false, file_path: 'notes/Plan.md' },
			event: 'prompt_created',
			check: (b, h) => {
				s.note = b.id;
				s.etag = h.get('etag');
				assert.equal(b.save_count, 0);
				assert.equal(b.is_mirror, true);
			}
		}
	],
	[
		'POST',
		() => `/api/folders/${s.sub}/prompts/bulk`,
		201,
		{
			body: { prompts: [{ title: 'B1', content: 'one' }, { title: 'B2' }] },
			event: 'prompt_created',
			check: (b) => {
				assert.equal(b.created.length, 2);
				assert.deepEqual(
					[b.success_count, b.fail_count, b.duplicate_count, b.first_prompt_id],
					[2, 0, 0, b.created[0].id]
				);
			}
		}
	],
	[
		'GET',
		() => `/api/folders/${s.sub}/prompts?projection=list`,
		200,
		{
			check: (b) => {
				assert.equal(b.length, 3);
				const plan = b.find((n) => n.id === s.note);
				assert.equal(plan.content, undefined);
				assert.equal(plan.content_bytes, 12);
			}
		}
	],
	[
		'GET',
		() => `/api/folders/${s.sub}/prompts`,
		200,
		{ check: (b) => assert.equal(b.find((n) => n.id === s.note).content, 'v1 ünïcode') }
	],
	[
		'GET',
		() => `/api/prompts/${s.note}`,
		200,
		{ etag: true, check: (b, h) => assert.equal(h.get('etag'), s.etag) }
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}`,
		200,
		{
			etag: true,
			ifMatch: () => s.etag,
			body: { content: 'v2' },
			event: 'prompt_updated',
			check: (b, h) => {
				assert.notEqual(h.get('etag'), s.etag);
				s.oldEtag = s.etag;
				s.etag = h.get('etag');
				assert.equal(b.save_count, 1);
			}
		}
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}`,
		409,
		{
			ifMatch: () => s.oldEtag,
			body: { content: 'lost' },
			check: (b) => assert.equal(b.error, 'version_conflict')
		}
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}/file-path`,
		200,
		{
			etag: true,
			ifMatch: () => s.etag,
			body: { file_path: 'notes/Roadmap.md' },
			event: 'prompt_updated',
			check: (b, h) => {
				assert.equal(b.title, 'Roadmap');
				s.etag = h.get('etag');
			}
		}
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}/frontmatter`,
		200,
		{
			etag: true,
			ifMatch: () => s.etag,
			body: { frontmatter: { tags: ['a'] } },
			event: 'prompt_updated',
			check: (b, h) => {
				assert.deepEqual(b.metadata.frontmatter, { tags: ['a'] });
				s.etag = h.get('etag');
			}
		}
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}/folder`,
		200,
		{
			etag: true,
			ifMatch: () => s.etag,
			body: () => ({ folder_id: s.work }),
			event: 'prompt_updated',
			check: (b, h) => {
				assert.equal(b.folder_id, s.work);
				s.etag = h.get('etag');
			}
		}
	],
	[
		'POST',
		() => '/api/prompts/visible-share/lookup',
		200,
		{ body: { file_path: 'notes/Roadmap.md' }, check: (b) => assert.equal(b.prompt.id, s.note) }
	],
	[
		'GET',
		() => '/api/prompts/recent?limit=2&offset=0',
		200,
		{
			check: (b) => {
				assert.equal(b.prompts.length, 2);
				assert.equal(b.has_more, true);
			}
		}
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/versions`,
		201,
		{
			body: {},
			event: 'version_created',
			check: (b) => {
				assert.equal(b.version_number, 0);
				s.v0 = b.id;
			}
		}
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}`,
		200,
		{
			etag: true,
			ifMatch: () => s.etag,
			body: { content: 'v3' },
			event: 'prompt_updated',
			check: (b, h) => {
				s.etag = h.get('etag');
			}
		}
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/versions`,
		201,
		{
			body: {},
			event: 'version_created',
			check: (b) => {
				assert.equal(b.version_number, 1);
				s.v1 = b.id;
			}
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/versions`,
		200,
		{
			check: (b) =>
				assert.deepEqual(
					b.map((v) => v.version_number),
					[1, 0]
				)
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/versions/${s.v0}`,
		200,
		{ check: (b) => assert.equal(b.content, 'v2') }
	],
	[
		'PATCH',
		() => `/api/prompts/${s.note}/versions/${s.v0}`,
		200,
		{
			body: { description: 'first draft' },
			check: (b) => assert.equal(b.description, 'first draft')
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/versions/${s.v0}/diff/${s.v1}`,
		200,
		{
			check: (b) =>
				assert.deepEqual(b.diff, [
					{ type: 'removed', line: 'v2' },
					{ type: 'added', line: 'v3' }
				])
		}
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/versions/${s.v0}/restore`,
		200,
		{
			etag: true,
			body: {},
			event: 'prompt_updated',
			check: (b, h) => {
				assert.equal(b.content, 'v2');
				s.etag = h.get('etag');
			}
		}
	],
	['DELETE', () => `/api/prompts/${s.note}/versions/${s.v0}`, 204, {}],
	[
		'GET',
		() => `/api/prompts/${s.note}/versions`,
		200,
		{
			check: (b) =>
				assert.deepEqual(
					b.map((v) => [v.id, v.version_number]),
					[[s.v1, 0]]
				)
		}
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/assets`,
		201,
		{
			form: () => {
				const f = new FormData();
				f.append('file', new Blob([png]), 'x.png');
				f.append('file_name', 'pic.png');
				return f;
			},
			check: (b) => {
				assert.equal(b.file_name, 'pic.png');
				assert.match(b.sha256, /^[0-9a-f]{64}$/);
			}
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/assets`,
		200,
		{
			check: (b) =>
				assert.deepEqual(
					b.map((a) => [a.file_name, a.size_bytes, a.unreferenced]),
					[['pic.png', png.length, true]]
				)
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/assets/pic.png`,
		200,
		{ check: (b, h) => assert.equal(h.get('content-type'), 'image/png') }
	],
	[
		'GET',
		() => `/api/prompts/${s.note}/share`,
		200,
		{ check: (b) => assert.equal(b.share_url, null) }
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/share`,
		200,
		{
			event: 'prompt_updated',
			check: (b) => assert.equal(b.share_url, `${service.url}/s/${s.note}`)
		}
	],
	[
		'GET',
		() => `/api/shared/${s.note}`,
		200,
		{ anonymous: true, check: (b) => assert.equal(b.content, 'v2') }
	],
	['GET', () => `/api/shared/${s.note}/assets/pic.png`, 200, { anonymous: true }],
	['DELETE', () => `/api/prompts/${s.note}/share`, 204, { event: 'prompt_updated' }],
	[
		'DELETE',
		() => `/api/prompts/${s.note}/share`,
		404,
		{ check: (b) => assert.equal(b.message, 'Share link not found') }
	],
	['GET', () => `/api/shared/${s.note}`, 404, { anonymous: true }],
	[
		'GET',
		() => '/api/search?q=ROADMAP%20v2',
		200,
		{
			check: (b) =>
				assert.deepEqual(
					b.map((r) => [r.id, r.match_type, r.folder_name]),
					[[s.note, 'content', 'Work']]
				)
		}
	],
	[
		'GET',
		() => '/api/search?q=v3&include_versions=true',
		200,
		{
			check: (b) =>
				assert.deepEqual(
					b.map((r) => [r.id, r.is_version]),
					[[s.note, true]]
				)
		}
	],
	[
		'GET',
		() => `/api/search?q=${Array.from({ length: 17 }, (_, i) => `t${i}`).join('+')}`,
		400,
		{ check: (b) => assert.deepEqual([b.error, b.max_terms], ['too_many_search_terms', 16]) }
	],
	[
		'POST',
		() => '/api/sync/presence',
		200,
		{
			body: () => ({ note_id: s.note, action: 'join', editing: true }),
			event: 'presence_update',
			check: (b) =>
				assert.deepEqual(
					b.viewers.map((v) => v.editing),
					[true]
				)
		}
	],
	[
		'POST',
		() => '/api/sync/presence',
		200,
		{
			body: () => ({ note_id: s.note, action: 'leave' }),
			event: 'presence_update',
			check: (b) => assert.deepEqual(b.viewers, [])
		}
	],
	['GET', () => `/api/prompts/${s.note}`, 404, { as: 'outsider' }],
	[
		'PATCH',
		() => `/api/prompts/${s.note}`,
		404,
		{ as: 'outsider', ifMatch: () => s.etag, body: { content: 'x' } }
	],
	['GET', () => `/api/spaces/${s.space}/folders`, 404, { as: 'outsider' }],
	['DELETE', () => `/api/prompts/${s.note}`, 204, { event: 'prompt_deleted' }],
	[
		'GET',
		() => `/api/prompts/${s.note}`,
		200,
		{ etag: true, check: (b) => assert.ok(b.deleted_at) }
	],
	[
		'POST',
		() => `/api/prompts/${s.note}/restore`,
		200,
		{ etag: true, event: 'prompt_created', check: (b) => assert.equal(b.deleted_at, null) }
	],
	['DELETE', () => `/api/folders/${s.work}`, 204, { event: 'folder_deleted' }],
	[
		'POST',
		() => `/api/folders/${s.sub}/prompts`,
		404,
		{
			body: { title: 'late', content: 'x' },
			check: (b) => assert.equal(b.error_type, 'folder_deleted')
		}
	],
	[
		'POST',
		() => `/api/folders/${s.sub}/restore`,
		409,
		{ check: (b) => assert.equal(b.error_type, 'folder_ancestor_deleted') }
	],
	[
		'POST',
		() => `/api/folders/${s.work}/restore`,
		200,
		{ event: 'folder_created', check: (b) => assert.equal(b.deleted_at, null) }
	],
	[
		'GET',
		() => `/api/folders/${s.sub}/prompts?projection=list`,
		200,
		{ check: (b) => assert.equal(b.length, 2) }
	],
	[
		'PATCH',
		() => `/api/folders/${s.work}/move`,
		400,
		{ body: () => ({ target_parent_id: s.sub }) }
	],
	[
		'PATCH',
		() => `/api/folders/${s.sub}/move`,
		200,
		{
			body: { target_parent_id: null },
			event: 'folder_updated',
			check: (b) => assert.equal(b.parent_id, null)
		}
	],
	[
		'POST',
		() => `/api/spaces/${s.space}/shared-local-files`,
		201,
		{
			body: {},
			event: 'folder_created',
			check: (b) => {
				assert.equal(b.is_shared_local_files, true);
				s.shared = b.id;
			}
		}
	],
	[
		'POST',
		() => `/api/spaces/${s.space}/shared-local-files`,
		200,
		{ body: {}, check: (b) => assert.equal(b.id, s.shared) }
	],
	[
		'POST',
		() => '/api/auth/sync',
		200,
		{
			body: { email: 'ignored@example.test', name: 'Owner Name' },
			check: (b) => {
				assert.equal(b.name, 'Owner Name');
				assert.equal(b.email, owner.email);
			}
		}
	],
	[
		'GET',
		() => '/api/sync/all?include_versions=true',
		200,
		{
			check: (b) => {
				assert.equal(b.prompts.length, 3);
				assert.equal(b.folders.length, 4);
				assert.equal(b.versions.length, 1);
				assert.ok(Date.parse(b.timestamp));
			}
		}
	]
];

test('the notes API, endpoint by endpoint', async (t) => {
	for (const [method, makePath, status, row] of rows) {
		await t.test(
			`${method} ${makePath().replace(/[0-9a-f-]{36}/g, '{id}')}${row.as ? ` as ${row.as}` : ''}`,
			async () => {
				const call = row.anonymous
					? caller(service, null)
					: row.as === 'outsider'
						? outsider.call
						: owner.call;
				const headers = row.ifMatch ? { 'If-Match': row.ifMatch() } : {};
				const body = typeof row.body === 'function' ? row.body() : row.body;
				const {
					status: got,
					body: answer,
					headers: answerHeaders
				} = await call(method, makePath(), { body, headers, form: row.form?.() });
				assert.equal(got, status, JSON.stringify(answer));
				assert.equal(!!answerHeaders.get('etag'), !!row.etag, 'ETag header');
				row.check?.(answer, answerHeaders);
				if (row.event) {
					const event = await stream.next(row.event);
					assert.equal(event.client_id, WRITER);
				}
			}
		);
	}
	// Refusals and reads raise no event: whatever is still unread came from a row above.
	assert.deepEqual(
		stream.events.filter((e) => e.type === 'prompt_updated' && e.data.client_id !== WRITER),
		[]
	);
});

test('a delta names what was made, changed and removed since a time', async () => {
	const { call } = await newUser(service, 'delta');
	const space = (await call('GET', '/api/spaces')).body[0].id;
	const home = (await call('GET', `/api/spaces/${space}/folders`)).body[0].id;
	const kept = (await call('POST', `/api/folders/${home}/prompts`, { body: { title: 'kept' } }))
		.body;
	const gone = (await call('POST', `/api/folders/${home}/prompts`, { body: { title: 'gone' } }))
		.body;
	const since = (await call('GET', '/api/sync/all')).body.timestamp;
	await new Promise((resolve) => setTimeout(resolve, 5));

	const fresh = (await call('POST', `/api/folders/${home}/prompts`, { body: { title: 'fresh' } }))
		.body;
	const tag = (await call('GET', `/api/prompts/${kept.id}`)).headers.get('etag');
	await call('PATCH', `/api/prompts/${kept.id}`, {
		body: { content: 'changed' },
		headers: { 'If-Match': tag }
	});
	await call('DELETE', `/api/prompts/${gone.id}`);
	const folder = (await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Brief' } }))
		.body;
	const dropped = (
		await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Dropped' } })
	).body;
	await call('DELETE', `/api/folders/${dropped.id}`);

	const { status, body } = await call('GET', `/api/sync/delta?since=${encodeURIComponent(since)}`);
	assert.equal(status, 200);
	assert.deepEqual(
		body.created.map((n) => n.id),
		[fresh.id]
	);
	assert.deepEqual(
		body.updated.map((n) => [n.id, n.content]),
		[[kept.id, 'changed']]
	);
	assert.deepEqual(body.deleted, [gone.id]);
	assert.deepEqual(
		body.foldersCreated.map((f) => f.id),
		[folder.id]
	);
	assert.deepEqual(body.foldersUpdated, []);
	assert.deepEqual(body.foldersDeleted, [dropped.id]);
	assert.ok(Date.parse(body.timestamp) >= Date.parse(since));

	const later = (await call('GET', `/api/sync/delta?since=${encodeURIComponent(body.timestamp)}`))
		.body;
	assert.deepEqual([later.created, later.updated, later.deleted], [[], [], []]);
});

test('a repeated Idempotency-Key answers the first answer and makes no second note', async () => {
	const { call } = await newUser(service, 'replay');
	const space = (await call('GET', '/api/spaces')).body[0].id;
	const home = (await call('GET', `/api/spaces/${space}/folders`)).body[0].id;
	const send = () =>
		call('POST', `/api/folders/${home}/prompts`, {
			body: { title: 'once' },
			headers: { 'Idempotency-Key': 'key-1' }
		});
	const [first, second] = await Promise.all([send(), send()]);
	const third = await send();
	assert.equal(first.status, 201);
	assert.deepEqual([second.body.id, third.body.id], [first.body.id, first.body.id]);
	assert.equal(third.headers.get('etag'), first.headers.get('etag'));
	const list = (await call('GET', `/api/folders/${home}/prompts?projection=list`)).body;
	assert.equal(list.filter((n) => n.title === 'once').length, 1);
	const elsewhere = await call('POST', `/api/spaces/${space}/folders`, {
		body: { name: 'x' },
		headers: { 'Idempotency-Key': 'key-1' }
	});
	assert.equal(elsewhere.status, 422);
});

test('a newer search of the same tab and surface supersedes the older one still waiting', async () => {
	const { call } = await newUser(service, 'searcher');
	const control = caller(service, null);
	await control('POST', '/__control/delay', {
		body: { ms: 300, method: 'GET', path: '/api/search' }
	});
	try {
		const search = (client) =>
			call('GET', '/api/search?q=plan', { headers: { 'X-Client-ID': client } });
		const older = search('tab-1:sidebar');
		await new Promise((resolve) => setTimeout(resolve, 50));
		const [first, newer, otherSurface, otherUser] = await Promise.all([
			older,
			search('tab-1:sidebar'),
			search('tab-1:tree'),
			outsider.call('GET', '/api/search?q=plan', { headers: { 'X-Client-ID': 'tab-1:sidebar' } })
		]);
		assert.deepEqual([first.status, first.body.error], [409, 'superseded']);
		assert.deepEqual([newer.status, otherSurface.status, otherUser.status], [200, 200, 200]);
		assert.equal((await search('tab-1:sidebar')).status, 200);
	} finally {
		await control('POST', '/__control/reset');
	}
});

test('the default folder keeps its name and place, takes no subfolder and is not deleted', async () => {
	const user = await newUser(service, 'keeper');
	const space = (await user.call('GET', '/api/spaces')).body.find((x) => x.type === 'personal');
	const home = (await user.call('GET', `/api/spaces/${space.id}/folders`)).body.find(
		(f) => f.is_default
	);
	const cases = [
		['PATCH', `/api/folders/${home.id}`, { name: 'Elsewhere' }, 'cannot_rename_default_folder'],
		[
			'PATCH',
			`/api/folders/${home.id}/move`,
			{ target_parent_id: null },
			'cannot_move_default_folder'
		],
		['DELETE', `/api/folders/${home.id}`, undefined, 'cannot_delete_default_folder'],
		[
			'POST',
			`/api/spaces/${space.id}/folders`,
			{ name: 'Inside', parent_id: home.id },
			'cannot_nest_in_default_folder'
		]
	];
	for (const [method, path, body, error] of cases) {
		const answer = await user.call(method, path, { body });
		assert.deepEqual([answer.status, answer.body.error], [400, error], `${method} ${path}`);
		assert.ok(answer.body.message, `${method} ${path}`);
	}
	const after = (await user.call('GET', `/api/spaces/${space.id}/folders`)).body;
	assert.deepEqual(
		after.map((f) => [f.name, f.is_default, f.parent_id ?? null]),
		[[home.name, true, null]]
	);
});

test('a bulk import makes its folder paths once and skips files imported there before', async () => {
	const user = await newUser(service, 'importer');
	const space = (await user.call('GET', '/api/spaces')).body.find((x) => x.type === 'personal');
	const made = await user.call('POST', `/api/spaces/${space.id}/folders`, {
		body: { name: 'Imports', parent_id: null }
	});
	const from = (path) => ({ import: { source: 'folder_import', original_path: path } });
	const entry = (title, path, folder_path) => ({
		title,
		content: title,
		metadata: from(path),
		folder_path
	});
	const url = `/api/folders/${made.body.id}/prompts/bulk`;
	const first = await user.call('POST', url, {
		body: {
			prompts: [
				entry('top', 'top.md'),
				entry('a', 'docs/a.md', 'docs'),
				entry('b', 'docs/deep/b.md', 'docs/deep'),
				entry('a again', 'docs/a.md', 'docs')
			]
		}
	});
	assert.equal(first.status, 201, JSON.stringify(first.body));
	assert.deepEqual(
		[first.body.success_count, first.body.duplicate_count, first.body.folders_created],
		[3, 1, 2]
	);
	const second = await user.call('POST', url, {
		body: { prompts: [entry('a', 'docs/a.md', 'docs'), entry('c', 'docs/c.md', 'docs')] }
	});
	assert.deepEqual(
		[second.body.success_count, second.body.duplicate_count, second.body.folders_created],
		[1, 1, 0]
	);
	const folders = (await user.call('GET', `/api/spaces/${space.id}/folders`)).body;
	const docs = folders.find((f) => f.name === 'docs');
	assert.equal(docs.parent_id, made.body.id);
	assert.equal(folders.find((f) => f.name === 'deep').parent_id, docs.id);

	for (const folder_path of ['../x', 'a//b', ' ', 'a/./b']) {
		const refused = await user.call('POST', url, {
			body: { prompts: [entry('x', 'x.md', folder_path)] }
		});
		assert.equal(refused.status, 400, folder_path);
	}
	const home = folders.find((f) => f.is_default);
	const nested = await user.call('POST', `/api/folders/${home.id}/prompts/bulk`, {
		body: { prompts: [entry('x', 'x.md', 'sub')] }
	});
	assert.deepEqual([nested.status, nested.body.error], [400, 'cannot_nest_in_default_folder']);
	const after = (await user.call('GET', `/api/spaces/${space.id}/folders`)).body;
	assert.equal(after.length, folders.length, 'a refused import makes no folder');
});
