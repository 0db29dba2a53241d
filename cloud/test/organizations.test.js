// Organisations: a shared space that members reach through an invitation, and lose with
// their membership.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, openStream, start } from './support.js';

test('an invited member works in the shared space until removed', async () => {
	const service = await start();
	const owner = await newUser(service, 'boss');
	const member = await newUser(service, 'joiner');
	const memberCall = caller(service, member.session.access_token, { 'X-Client-ID': 'member-tab' });
	const ownerStream = await openStream(service, owner.session.access_token);
	const anonymous = caller(service, null);

	const tooLong = await owner.call('POST', '/api/organizations', {
		body: { name: 'x'.repeat(101) }
	});
	assert.deepEqual(
		[tooLong.status, tooLong.body.message],
		[400, 'Organization name must be 100 characters or less']
	);
	const org = (await owner.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body;
	assert.deepEqual([org.user_role, org.member_count], ['superadmin', 1]);
	const shared = (await owner.call('GET', '/api/spaces')).body.find(
		(space) => space.type === 'shared'
	);
	assert.deepEqual([shared.organization_id, shared.name], [org.id, 'Acme']);

	const invite = (await owner.call('POST', `/api/organizations/${org.id}/invites`)).body;
	assert.equal(invite.url, `${service.url}/invite/${invite.token}`);
	assert.equal(Date.parse(invite.expires_at) - Date.parse(invite.created_at), 7 * 24 * 3600 * 1000);
	assert.equal(
		(await owner.call('GET', `/api/organizations/${org.id}/invites`)).body[0].token,
		undefined
	);
	assert.equal((await anonymous('GET', `/api/invites/${invite.token}`)).body.org_name, 'Acme');
	assert.equal((await memberCall('GET', `/api/organizations/${org.id}/members`)).status, 404);

	const joined = await memberCall('POST', `/api/invites/${invite.token}/accept`);
	assert.deepEqual(
		[joined.status, joined.body.user_role, joined.body.member_count],
		[200, 'member', 2]
	);
	const accepted = await ownerStream.next('invite_accepted');
	assert.deepEqual([accepted.member_email, accepted.org_name], [member.email, 'Acme']);

	const folder = (
		await memberCall('POST', `/api/spaces/${shared.id}/folders`, { body: { name: 'Shared' } })
	).body;
	const seen = await ownerStream.next('folder_created');
	assert.deepEqual([seen.id, seen.client_id], [folder.id, 'member-tab']);

	const teams = (await owner.call('GET', `/api/organizations/${org.id}/teams`)).body;
	assert.deepEqual(
		teams.map((team) => [team.name, team.is_everyone, team.member_count]),
		[['Everyone', true, 2]]
	);
	assert.equal(
		(
			await owner.call('PATCH', `/api/organizations/${org.id}/teams/${teams[0].id}`, {
				body: { name: 'All' }
			})
		).status,
		400
	);
	assert.equal((await memberCall('POST', `/api/organizations/${org.id}/invites`)).status, 403);
	assert.equal(
		(await memberCall('DELETE', `/api/organizations/${org.id}/members/${owner.session.user.id}`))
			.status,
		403
	);

	assert.equal(
		(await owner.call('DELETE', `/api/organizations/${org.id}/members/${member.session.user.id}`))
			.status,
		204
	);
	assert.equal(
		(await memberCall('GET', '/api/spaces')).body.some((space) => space.id === shared.id),
		false
	);
	assert.equal((await memberCall('GET', `/api/folders/${folder.id}/prompts`)).status, 404);

	assert.equal(
		(await owner.call('DELETE', `/api/organizations/${org.id}/invites/${invite.id}`)).status,
		204
	);
	assert.equal((await anonymous('GET', `/api/invites/${invite.token}`)).status, 404);
	assert.equal((await owner.call('DELETE', `/api/organizations/${org.id}`)).status, 204);
	assert.equal((await owner.call('GET', '/api/spaces')).body.length, 1);
	ownerStream.close();
	await service.close();
});

test("every owner's control the page hides from a member is refused to them with a message", async () => {
	const service = await start();
	const owner = await newUser(service, 'boss');
	const member = await newUser(service, 'joiner');
	const org = (await owner.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body;
	const invite = (await owner.call('POST', `/api/organizations/${org.id}/invites`)).body;
	assert.equal((await member.call('POST', `/api/invites/${invite.token}/accept`)).status, 200);
	const team = (
		await owner.call('POST', `/api/organizations/${org.id}/teams`, { body: { name: 'Writers' } })
	).body;
	const ownerId = owner.session.user.id;
	const memberId = member.session.user.id;
	const base = `/api/organizations/${org.id}`;
	const cases = [
		['PATCH', base, { name: 'Mine now' }],
		['DELETE', base],
		['PATCH', `${base}/members/${memberId}`, { role: 'admin' }],
		['DELETE', `${base}/members/${ownerId}`],
		['GET', `${base}/invites`],
		['POST', `${base}/invites`],
		['DELETE', `${base}/invites/${invite.id}`],
		['POST', `${base}/teams`, { name: 'Shadow' }],
		['PATCH', `${base}/teams/${team.id}`, { name: 'Renamed' }],
		['DELETE', `${base}/teams/${team.id}`],
		['POST', `${base}/teams/${team.id}/members`, { user_id: memberId }],
		['DELETE', `${base}/teams/${team.id}/members/${ownerId}`]
	];
	for (const [method, path, body] of cases) {
		const answer = await member.call(method, path, { body });
		assert.equal(answer.status, 403, `${method} ${path}`);
		assert.ok(typeof answer.body?.message === 'string' && answer.body.message, `${method} ${path}`);
	}
	// Nothing the member tried took effect.
	const after = (await owner.call('GET', '/api/organizations')).body.find((o) => o.id === org.id);
	assert.deepEqual([after.name, after.member_count], ['Acme', 2]);
	assert.equal((await owner.call('GET', `${base}/invites`)).body.length, 1);
	const roles = (await owner.call('GET', `${base}/members`)).body.map((m) => m.role);
	assert.deepEqual(roles.sort(), ['member', 'superadmin']);
	await service.close();
});

test('an invitation token is long, and an expired one is refused with a message', async () => {
	const service = await start();
	const owner = await newUser(service, 'boss');
	const org = (await owner.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body;
	const invite = (await owner.call('POST', `/api/organizations/${org.id}/invites`)).body;
	// 32 random bytes, written without padding.
	assert.equal(Buffer.from(invite.token, 'base64url').length, 32);
	const expire = await fetch(`${service.url}/__control/expire-invites`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({ org_id: org.id })
	});
	assert.equal(expire.status, 200);
	const lookup = await caller(service, null)('GET', `/api/invites/${invite.token}`);
	assert.equal(lookup.status, 404);
	assert.ok(lookup.body.message);
	await service.close();
});
