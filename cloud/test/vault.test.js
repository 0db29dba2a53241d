// The vault API by path: a note read and written by its folders and title, YAML collections
// kept as records, and the same access, tag and event rules as the notes routes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { caller, newUser, openStream, start } from './support.js';

const WRITER = 'agent-1';
let service;
let owner;
let stream;
const s = {};

before(async () => {
	service = await start();
	owner = await newUser(service, 'owner');
	owner.call = caller(service, owner.session.access_token, { 'X-Client-ID': WRITER });
	stream = await openStream(service, owner.session.access_token);
	s.space = (await owner.call('GET', '/api/spaces')).body[0].id;
	const folder = (body) => owner.call('POST', `/api/spaces/${s.space}/folders`, { body });
	s.work = (await folder({ name: 'Work' })).body.id;
	s.q1 = (await folder({ name: 'Q 1', parent_id: s.work })).body.id;
});
after(async () => {
	stream.close();
	await service.close();
});

const collectionYaml = '- name: "Ada"\n  role: "lead"\n- name: "Bo"\n  "yes": true\n';

// Each row: method, path, status, and {body, ifMatch, etag, event, check} as in the endpoint table.
const rows = [
	['GET', () => '/api/vault/notes/Work/Q%201/Plan.md', 404, {}],
	[
		'PUT',
		() => '/api/vault/notes/Work/Q%201/Plan.md',
		201,
		{
			etag: true,
			body: { content: 'v1' },
			event: 'prompt_created',
			check: (b, h) => {
				s.note = b.id;
				s.tag = h.get('etag');
				assert.deepEqual([b.title, b.folder_id, b.content], ['Plan', s.q1, 'v1']);
			}
		}
	],
	// The ending is optional: the title is what names the note.
	[
		'GET',
		() => '/api/vault/notes/Work/Q%201/Plan',
		200,
		{ etag: true, check: (b) => assert.equal(b.id, s.note) }
	],
	['PUT', () => '/api/vault/notes/Work/Q%201/Plan.md', 428, { body: { content: 'v2' } }],
	[
		'PUT',
		() => '/api/vault/notes/Work/Q%201/Plan.md',
		409,
		{ body: { content: 'v2' }, ifMatch: () => '"0-stale"' }
	],
	[
		'PUT',
		() => '/api/vault/notes/Work/Q%201/Plan.md',
		200,
		{
			etag: true,
			body: { content: 'v2' },
			ifMatch: () => s.tag,
			event: 'prompt_updated',
			check: (b, h) => {
				assert.deepEqual([b.id, b.content, b.save_count], [s.note, 'v2', 1]);
				assert.notEqual(h.get('etag'), s.tag);
			}
		}
	],
	[
		'GET',
		() => `/api/prompts/${s.note}`,
		200,
		{ etag: true, check: (b) => assert.equal(b.content, 'v2') }
	],
	['PUT', () => '/api/vault/notes/Work/Nowhere/Plan.md', 404, { body: { content: 'x' } }],
	['PUT', () => '/api/vault/notes/Work/Q%201/Plan.md', 400, { body: { content: 7 } }],
	[
		'PUT',
		() => '/api/vault/data/Work/people.yaml',
		201,
		{
			etag: true,
			body: { records: [{ name: 'Ada', role: 'dev' }, { name: 'Cy' }] },
			event: 'prompt_created',
			check: (b, h) => {
				s.data = b.id;
				s.dataTag = h.get('etag');
			}
		}
	],
	[
		'GET',
		() => '/api/vault/data/Work/people.yaml',
		200,
		{ etag: true, check: (b) => assert.equal(b.records.length, 2) }
	],
	['PATCH', () => '/api/vault/data/Work/people.yaml', 428, { body: { append: [{ name: 'Bo' }] } }],
	[
		'PATCH',
		() => '/api/vault/data/Work/people.yaml',
		400,
		{ body: { remove: [2] }, ifMatch: () => s.dataTag }
	],
	[
		'PATCH',
		() => '/api/vault/data/Work/people.yaml',
		200,
		{
			etag: true,
			// Indexes count in the list as read: removing 1 does not move the update's target.
			body: {
				update: [{ index: 0, set: { role: 'lead' } }],
				remove: [1],
				append: [{ name: 'Bo', yes: true }]
			},
			ifMatch: () => s.dataTag,
			event: 'prompt_updated',
			check: (b) =>
				assert.deepEqual(b.records, [
					{ name: 'Ada', role: 'lead' },
					{ name: 'Bo', yes: true }
				])
		}
	],
	// The text the page shows is the records written as YAML; the page's kind reads the metadata.
	[
		'GET',
		() => `/api/prompts/${s.data}`,
		200,
		{
			etag: true,
			check: (b) => {
				assert.equal(b.content, collectionYaml);
				assert.equal(b.metadata.is_collection, true);
			}
		}
	],
	['GET', () => '/api/vault/data/Work/Q%201/Plan.yaml', 409, {}],
	['GET', () => `/api/vault/notes/Work/people?space_id=${s.space}`, 200, { etag: true }]
];

test('the vault API by path answers every row with its status, tag and event', async (t) => {
	for (const [method, makePath, status, row] of rows) {
		await t.test(`${method} ${makePath()}`, async () => {
			const headers = row.ifMatch ? { 'If-Match': row.ifMatch() } : {};
			const {
				status: got,
				body,
				headers: answerHeaders
			} = await owner.call(method, makePath(), { body: row.body, headers });
			assert.equal(got, status, JSON.stringify(body));
			assert.equal(!!answerHeaders.get('etag'), !!row.etag, 'ETag header');
			row.check?.(body, answerHeaders);
			if (row.event) assert.equal((await stream.next(row.event)).client_id, WRITER);
		});
	}
});

/** Sends the path as written: fetch would fold "/../" itself and hide what the service does. */
function rawPut(path) {
	return new Promise((resolve, reject) => {
		const request = http.request(
			`${service.url}${path}`,
			{
				method: 'PUT',
				path,
				headers: {
					Authorization: `Bearer ${owner.session.access_token}`,
					'Content-Type': 'application/json'
				}
			},
			(response) => {
				let text = '';
				response.on('data', (chunk) => (text += chunk));
				response.on('end', () => resolve({ status: response.statusCode, body: JSON.parse(text) }));
			}
		);
		request.on('error', reject);
		request.end(JSON.stringify({ content: 'x' }));
	});
}

test('a path that would leave its folder or name another place is refused and stores nothing', async () => {
	const before = (await owner.call('GET', `/api/folders/${s.work}/prompts`)).body.length;
	const paths = [
		'Plan.md',
		'Work/../Plan.md',
		'Work/Q%201/../../Plan.md',
		'Work/%2E%2E/Plan.md',
		'Work/Q%201%2F..%2FPlan.md',
		'Work%5C..%5CWork/Plan.md',
		'Work/%20/Plan.md',
		'Work/Pl%00an.md',
		'Work/.md'
	];
	for (const path of paths) {
		const { status, body } = await rawPut(`/api/vault/notes/${path}`);
		assert.deepEqual([status, body.error_type], [400, 'invalid_path'], path);
	}
	assert.equal((await owner.call('GET', `/api/folders/${s.work}/prompts`)).body.length, before);
});

test('another user reaches nothing by path, not even in the space they name', async () => {
	const outsider = await newUser(service, 'outsider');
	const own = await outsider.call('GET', '/api/vault/notes/Work/Q%201/Plan.md');
	assert.equal(own.status, 404);
	const named = await outsider.call(
		'PUT',
		`/api/vault/notes/Work/Q%201/Plan.md?space_id=${s.space}`,
		{ body: { content: 'taken' } }
	);
	assert.equal(named.status, 404);
	assert.equal((await owner.call('GET', `/api/prompts/${s.note}`)).body.content, 'v2');
});

test('two notes or folders of one name answer 409 with their ids instead of a guess', async () => {
	const { call } = await newUser(service, 'twins');
	const space = (await call('GET', '/api/spaces')).body[0].id;
	const home = (await call('GET', `/api/spaces/${space}/folders`)).body[0];
	const made = [];
	for (let i = 0; i < 2; i++)
		made.push(
			(await call('POST', `/api/folders/${home.id}/prompts`, { body: { title: 'Twin' } })).body.id
		);
	const twin = await call('PUT', `/api/vault/notes/${home.name}/Twin.md`, {
		body: { content: 'x' },
		headers: { 'If-Match': '*' }
	});
	assert.deepEqual([twin.status, twin.body.error], [409, 'ambiguous_path']);
	assert.deepEqual(twin.body.ids.sort(), made.sort());
	for (let i = 0; i < 2; i++)
		await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Dup' } });
	const dup = await call('GET', '/api/vault/notes/Dup/Any.md');
	assert.deepEqual([dup.status, dup.body.error], [409, 'ambiguous_path']);
});

test('a folder member reaches a path only as far as the folder entries allow', async () => {
	const boss = await newUser(service, 'boss');
	const member = await newUser(service, 'member');
	const org = (await boss.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body.id;
	const invite = (await boss.call('POST', `/api/organizations/${org}/invites`)).body;
	await member.call('POST', `/api/invites/${invite.token}/accept`);
	const space = (await boss.call('GET', '/api/spaces')).body.find((x) => x.type === 'shared').id;
	const plans = (
		await boss.call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Plans' } })
	).body.id;
	const q = `?space_id=${space}`;
	await boss.call('PUT', `/api/vault/notes/Plans/Road.md${q}`, { body: { content: 'secret' } });
	await boss.call('PUT', `/api/vault/data/Plans/kpi.yaml${q}`, { body: { records: [{ a: 1 }] } });

	/** What the member gets from each route at one moment. */
	const reach = async () => {
		const read = await member.call('GET', `/api/vault/notes/Plans/Road.md${q}`);
		const write = await member.call('PUT', `/api/vault/notes/Plans/Road.md${q}`, {
			body: { content: 'mine' },
			headers: { 'If-Match': read.headers.get('etag') ?? '*' }
		});
		const create = await member.call('PUT', `/api/vault/notes/Plans/New.md${q}`, {
			body: { content: 'new' }
		});
		const data = await member.call('PATCH', `/api/vault/data/Plans/kpi.yaml${q}`, {
			body: { append: [{ a: 2 }] },
			headers: { 'If-Match': '*' }
		});
		return [read.status, write.status, create.status, data.status];
	};
	const grant = (permission) =>
		boss.call('POST', `/api/folders/${plans}/access`, {
			body: { user_id: member.session.user.id, permission }
		});

	assert.deepEqual(await reach(), [404, 404, 404, 404]);
	assert.equal((await grant('read')).status < 300, true);
	assert.deepEqual(await reach(), [200, 403, 403, 403]);
	assert.equal((await grant('write')).status < 300, true);
	assert.deepEqual(await reach(), [200, 200, 201, 200]);
});
