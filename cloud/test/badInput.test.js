// Bad input is refused with its message, and nothing of it is stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, start } from './support.js';

let service;
let user;
const s = {};

before(async () => {
	service = await start();
	user = await newUser(service, 'bad');
	const space = (await user.call('GET', '/api/spaces')).body[0].id;
	s.folder = (await user.call('GET', `/api/spaces/${space}/folders`)).body[0].id;
	const created = await user.call('POST', `/api/folders/${s.folder}/prompts`, {
		body: { title: 'kept', content: 'original' }
	});
	s.note = created.body.id;
	s.etag = created.headers.get('etag');
	await user.call('PATCH', `/api/prompts/${s.note}`, {
		body: { content: 'second' },
		headers: { 'If-Match': s.etag }
	});
	const { body } = await user.call('POST', '/api/sync/ticket');
	s.usedTicket = body.ticket;
	const first = await fetch(`${service.url}/api/sync/stream?ticket=${s.usedTicket}`);
	await first.body.cancel();
});
after(() => service.close());

const big = 'x'.repeat(2 * 1024 * 1024 + 1);
const cases = [
	{
		name: 'bad JSON',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		raw: '{"title": "half',
		status: 400,
		message: 'Request body is not valid JSON'
	},
	{
		name: 'a JSON list where an object belongs',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		raw: '[1]',
		status: 400,
		message: 'Request body must be a JSON object'
	},
	{
		name: 'PATCH without If-Match',
		method: 'PATCH',
		path: () => `/api/prompts/${s.note}`,
		body: { content: 'lost' },
		status: 428,
		message: 'If-Match header is required'
	},
	{
		name: 'a stale tag',
		method: 'PATCH',
		path: () => `/api/prompts/${s.note}`,
		body: { content: 'lost' },
		headers: () => ({ 'If-Match': s.etag }),
		status: 409,
		message: 'The note was changed since it was loaded'
	},
	{
		name: 'an unknown ticket',
		method: 'GET',
		path: () => '/api/sync/stream?ticket=made-up',
		status: 401,
		message: 'Unknown, used or expired ticket'
	},
	{
		name: 'a used ticket',
		method: 'GET',
		path: () => `/api/sync/stream?ticket=${s.usedTicket}`,
		status: 401,
		message: 'Unknown, used or expired ticket'
	},
	{
		name: 'an oversized body',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		body: { title: 'big', content: big },
		status: 413,
		message: 'Request body is larger than 2097152 bytes'
	},
	{
		name: 'content over the note limit',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		body: { title: 'big', content: 'y'.repeat(819201) },
		status: 413,
		message: 'Note content is longer than 819200 characters'
	},
	{
		name: 'no token',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		body: { title: 'anon' },
		token: null,
		status: 401,
		message: 'Missing or invalid access token'
	},
	{
		name: 'a forged token',
		method: 'POST',
		path: () => `/api/folders/${s.folder}/prompts`,
		body: { title: 'forged' },
		token: 'forged',
		status: 401,
		message: 'Missing or invalid access token'
	},
	{
		name: 'a wrong apikey',
		method: 'POST',
		path: () => '/auth/v1/signup',
		body: { email: 'sneaky@example.test', password: 'secret-1' },
		headers: () => ({ apikey: 'not-the-key' }),
		token: null,
		status: 401,
		message: 'Invalid API key'
	},
	{
		name: 'no apikey',
		method: 'POST',
		path: () => '/auth/v1/signup',
		body: { email: 'sneaky@example.test', password: 'secret-1' },
		token: null,
		status: 401,
		message: 'No API key found in request'
	}
];

test('bad input is refused with its message and leaves nothing stored', async (t) => {
	for (const c of cases) {
		await t.test(c.name, async () => {
			const token =
				c.token === undefined
					? user.session.access_token
					: c.token === 'forged'
						? forge(user.session.access_token)
						: null;
			const answer = await caller(service, token)(c.method, c.path(), {
				body: c.body,
				raw: c.raw,
				headers: c.headers?.() ?? {}
			});
			assert.equal(answer.status, c.status);
			assert.equal(answer.body.message, c.message);
		});
	}
	const notes = (await user.call('GET', `/api/folders/${s.folder}/prompts`)).body;
	assert.deepEqual(
		notes.map((n) => [n.title, n.content]),
		[['kept', 'second']]
	);
	const mine = (await user.call('GET', '/api/sync/all')).body;
	assert.equal(mine.prompts.length, 1);
	const signIn = await fetch(`${service.url}/auth/v1/token?grant_type=password`, {
		method: 'POST',
		headers: { apikey: service.key, 'Content-Type': 'application/json' },
		body: JSON.stringify({ email: 'sneaky@example.test', password: 'secret-1' })
	});
	assert.equal((await signIn.json()).msg, 'Invalid login credentials');
});

/** The same claims with another user's id, signed with a key that is not the service's. */
function forge(token) {
	const [header, payload] = token.split('.');
	const claims = JSON.parse(Buffer.from(payload, 'base64url').toString());
	claims.sub = '00000000-0000-4000-8000-000000000000';
	return `${header}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.${'A'.repeat(43)}`;
}
