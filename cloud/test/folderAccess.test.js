// Per-folder access in an organisation: a regular member sees and changes only what an entry
// for them, their team or Everyone allows, on every route that reaches a folder or its notes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, openStream, start } from './support.js';

let service;
let owner;
let alice;
let bob;
const s = {};

async function join(org, person) {
	const invite = (await owner.call('POST', `/api/organizations/${org}/invites`)).body;
	assert.equal((await person.call('POST', `/api/invites/${invite.token}/accept`)).status, 200);
}

before(async () => {
	service = await start();
	owner = await newUser(service, 'owner');
	alice = await newUser(service, 'alice');
	bob = await newUser(service, 'bob');
	alice.call = caller(service, alice.session.access_token, { 'X-Client-ID': 'alice-tab' });
	s.org = (await owner.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body.id;
	await join(s.org, alice);
	await join(s.org, bob);
	s.space = (await owner.call('GET', '/api/spaces')).body.find((x) => x.type === 'shared').id;
	s.everyone = (await owner.call('GET', `/api/organizations/${s.org}/teams`)).body[0].id;
	const made = async (body) =>
		(await owner.call('POST', `/api/spaces/${s.space}/folders`, { body })).body.id;
	s.plans = await made({ name: 'Plans' });
	s.sub = await made({ name: 'Q3', parent_id: s.plans });
	s.note = (
		await owner.call('POST', `/api/folders/${s.sub}/prompts`, {
			body: { title: 'Secret roadmap', content: 'launch' }
		})
	).body.id;
	s.bobStream = await openStream(service, bob.session.access_token);
});
after(async () => {
	s.bobStream.close();
	await service.close();
});

const tagOf = async (who) => (await who.call('GET', `/api/prompts/${s.note}`)).headers.get('etag');
const grant = (body) =>
	owner.call('POST', `/api/folders/${s.plans}/access`, { body: { permission: 'read', ...body } });

/** What one member reaches, through each kind of route, at one moment. */
async function reach(who) {
	const folders = (await who.call('GET', `/api/spaces/${s.space}/folders`)).body;
	const all = (await who.call('GET', '/api/sync/all')).body;
	const search = (await who.call('GET', '/api/search?q=roadmap')).body;
	const tag = await tagOf(owner);
	return {
		listed: folders.find((f) => f.id === s.sub)?.user_permission ?? 'hidden',
		inSync: all.prompts.some((n) => n.id === s.note),
		found: search.some((r) => r.id === s.note),
		read: (await who.call('GET', `/api/prompts/${s.note}`)).status,
		notes: (await who.call('GET', `/api/folders/${s.sub}/prompts`)).status,
		edit: (
			await who.call('PATCH', `/api/prompts/${s.note}`, {
				body: { content: 'x' },
				headers: { 'If-Match': tag }
			})
		).status,
		create: (await who.call('POST', `/api/folders/${s.sub}/prompts`, { body: { title: 'n' } }))
			.status,
		rename: (await who.call('PATCH', `/api/folders/${s.sub}`, { body: { name: 'Q3' } })).status
	};
}

test('entries decide what a member reaches, inherited by the folders below', async () => {
	const hidden = {
		listed: 'hidden',
		inSync: false,
		found: false,
		read: 404,
		notes: 404,
		edit: 404,
		create: 404,
		rename: 404
	};
	const reading = {
		...hidden,
		listed: 'read',
		inSync: true,
		found: true,
		read: 200,
		notes: 200,
		edit: 403,
		create: 403,
		rename: 403
	};
	const writing = { ...reading, listed: 'write', edit: 200, create: 201, rename: 200 };

	// A new folder starts hidden from regular members; the owner reaches everything.
	assert.deepEqual(await reach(bob), hidden);
	assert.equal((await reach(owner)).listed, 'admin');

	const everyone = await grant({ team_id: s.everyone });
	assert.equal(everyone.status, 201);
	assert.deepEqual([everyone.body.team_name, everyone.body.permission], ['Everyone', 'read']);
	const told = await s.bobStream.next('permission_updated');
	assert.equal(told.folder_id, s.plans);
	assert.deepEqual(await reach(bob), reading);

	const forAlice = await grant({ user_id: alice.session.user.id, permission: 'write' });
	assert.equal(forAlice.body.user_email, alice.email);
	assert.deepEqual(await reach(alice), writing);
	assert.deepEqual(await reach(bob), reading);

	// Changing an entry keeps its id; removing it takes the access away again.
	const raised = await grant({ team_id: s.everyone, permission: 'write' });
	assert.deepEqual([raised.status, raised.body.id], [200, everyone.body.id]);
	assert.deepEqual(await reach(bob), writing);
	const removed = await owner.call('DELETE', `/api/folders/${s.plans}/access/${everyone.body.id}`);
	assert.equal(removed.status, 204);
	assert.deepEqual(await reach(bob), hidden);
});

test('events about a hidden folder reach only those who may see it', async () => {
	const secret = (
		await owner.call('POST', `/api/spaces/${s.space}/folders`, { body: { name: 'Board' } })
	).body.id;
	const open = (
		await owner.call('POST', `/api/spaces/${s.space}/folders`, { body: { name: 'Lobby' } })
	).body.id;
	await owner.call('POST', `/api/folders/${open}/access`, {
		body: { team_id: s.everyone, permission: 'read' }
	});
	await owner.call('POST', `/api/folders/${secret}/prompts`, { body: { title: 'hidden' } });
	const shown = (
		await owner.call('POST', `/api/folders/${open}/prompts`, { body: { title: 'seen' } })
	).body;
	// Bob's own notes of the first test may still be unread ahead of it.
	let event;
	do event = await s.bobStream.next('prompt_created');
	while (event.id !== shown.id);
	assert.equal(
		s.bobStream.events.some((e) => e.data.folder_id === secret),
		false
	);
});

test("a member's own top folder is theirs to manage, and only admins manage access", async () => {
	const own = await alice.call('POST', `/api/spaces/${s.space}/folders`, {
		body: { name: 'Alice drafts' }
	});
	assert.deepEqual([own.status, own.body.user_permission], [201, 'admin']);
	const entries = (await alice.call('GET', `/api/folders/${own.body.id}/access`)).body;
	assert.deepEqual(
		entries.map((e) => [e.user_id, e.permission]),
		[[alice.session.user.id, 'admin']]
	);
	assert.equal((await bob.call('GET', `/api/folders/${own.body.id}/prompts`)).status, 404);
	assert.equal((await owner.call('GET', `/api/folders/${own.body.id}/prompts`)).status, 200);

	const personal = (await owner.call('GET', '/api/spaces')).body.find((x) => x.type === 'personal');
	const home = (await owner.call('GET', `/api/spaces/${personal.id}/folders`)).body[0].id;
	await grant({ user_id: bob.session.user.id, permission: 'read' });
	const slf = (await owner.call('POST', `/api/spaces/${s.space}/shared-local-files`)).body.id;
	const cases = [
		[
			owner,
			'POST',
			`/api/folders/${s.plans}/access`,
			{ permission: 'edit', team_id: s.everyone },
			400,
			'invalid_permission'
		],
		[
			owner,
			'POST',
			`/api/folders/${s.plans}/access`,
			{ permission: 'read', team_id: s.everyone, user_id: bob.session.user.id },
			400,
			'invalid_request'
		],
		[
			owner,
			'POST',
			`/api/folders/${s.plans}/access`,
			{ permission: 'read', user_id: '00000000-0000-4000-8000-000000000000' },
			404,
			'not_found'
		],
		[
			owner,
			'POST',
			`/api/folders/${slf}/access`,
			{ permission: 'write', team_id: s.everyone },
			400,
			'invalid_permission'
		],
		[owner, 'GET', `/api/folders/${home}/access`, undefined, 400, 'not_shared'],
		[owner, 'DELETE', `/api/folders/${s.plans}/access/no-such-entry`, undefined, 404, 'not_found'],
		[bob, 'GET', `/api/folders/${s.plans}/access`, undefined, 403, 'forbidden'],
		[bob, 'GET', `/api/folders/${s.plans}/export`, undefined, 403, 'forbidden'],
		[
			bob,
			'POST',
			`/api/folders/${own.body.id}/access`,
			{ permission: 'read', team_id: s.everyone },
			404,
			'not_found'
		],
		[
			bob,
			'POST',
			`/api/spaces/${s.space}/folders`,
			{ name: 'Under', parent_id: s.plans },
			403,
			'forbidden'
		]
	];
	for (const [who, method, path, body, status, error] of cases) {
		const answer = await who.call(method, path, { body });
		assert.deepEqual([answer.status, answer.body?.error], [status, error], `${method} ${path}`);
	}
});

test('in the shared local files, every member reads and an author changes only their own', async () => {
	const slf = (await alice.call('POST', `/api/spaces/${s.space}/shared-local-files`)).body.id;
	const mine = await alice.call('POST', `/api/folders/${slf}/prompts`, {
		body: { title: 'notes', file_path: 'notes.md' }
	});
	assert.equal(mine.status, 201);
	const change = (who) =>
		who.call('PATCH', `/api/prompts/${mine.body.id}`, {
			body: { content: `by ${who.email}` },
			headers: { 'If-Match': mine.headers.get('etag') }
		});
	assert.equal((await bob.call('GET', `/api/prompts/${mine.body.id}`)).status, 200);
	assert.equal((await change(bob)).status, 403);
	assert.equal((await change(alice)).status, 200);
});
