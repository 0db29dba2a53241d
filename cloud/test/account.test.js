// The account pages' requests and API keys.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, start } from './support.js';

test('API keys: shown once, listed by prefix, usable as a bearer token until revoked', async () => {
	const service = await start();
	const { call } = await newUser(service, 'agent');
	const made = await call('POST', '/api/mcp/keys', { body: { name: 'laptop', type: 'vault' } });
	assert.equal(made.status, 201);
	assert.ok(made.body.key.startsWith(made.body.key_prefix) && made.body.key.startsWith('tevra_'));
	const [listed] = (await call('GET', '/api/mcp/keys')).body;
	assert.deepEqual(
		[listed.name, listed.key_type, listed.key, listed.last_used_at],
		['laptop', 'vault', undefined, null]
	);
	const agent = caller(service, made.body.key);
	assert.equal((await agent('GET', '/api/spaces')).status, 200);
	assert.ok((await call('GET', '/api/mcp/keys')).body[0].last_used_at);
	assert.equal((await call('DELETE', `/api/mcp/keys/${listed.id}`)).status, 204);
	assert.equal((await agent('GET', '/api/spaces')).status, 401);
	await service.close();
});

test('name, export and deletion of an account', async () => {
	const service = await start();
	const owner = await newUser(service, 'leaving');
	const other = await newUser(service, 'staying');
	assert.equal(
		(await owner.call('PATCH', '/api/users/me', { body: { name: '  New Name ' } })).body.name,
		'New Name'
	);
	const home = (await owner.call('GET', '/api/sync/all')).body.folders[0].id;
	const note = (
		await owner.call('POST', `/api/folders/${home}/prompts`, { body: { title: 'mine' } })
	).body;
	await owner.call('POST', `/api/prompts/${note.id}/versions`, { body: {} });

	const exported = await owner.call('GET', '/api/export/prompts');
	assert.equal(exported.headers.get('x-export-stats'), 'prompts=1;folders=1;versions=1');
	assert.match(exported.headers.get('content-disposition'), /attachment/);

	const org = (await owner.call('POST', '/api/organizations', { body: { name: 'Crew' } })).body;
	const invite = (await owner.call('POST', `/api/organizations/${org.id}/invites`)).body;
	await other.call('POST', `/api/invites/${invite.token}/accept`);
	const blocked = (await owner.call('GET', '/api/users/me/deletion-preview')).body;
	assert.deepEqual(
		[
			blocked.can_delete,
			blocked.blockers[0].org_name,
			blocked.blockers[0].member_count,
			blocked.personal_notes_count
		],
		[false, 'Crew', 2, 1]
	);
	assert.deepEqual(
		(await other.call('GET', '/api/users/me/deletion-preview')).body.will_leave_orgs,
		[{ name: 'Crew' }]
	);

	await owner.call('DELETE', `/api/organizations/${org.id}/members/${other.session.user.id}`);
	const wrong = await owner.call('DELETE', '/api/users/me', {
		body: { confirm_email: other.email }
	});
	assert.deepEqual(
		[wrong.status, wrong.body.message],
		[400, 'Email does not match your account email']
	);
	const deleted = await owner.call('DELETE', '/api/users/me', {
		body: { confirm_email: owner.email }
	});
	assert.equal(deleted.status, 200);
	assert.ok(Date.parse(deleted.body.scheduled_deletion_at) > Date.now());
	assert.equal((await owner.call('GET', '/api/spaces')).status, 401);
	await service.close();
});
