// Connecting an AI assistant: authorise, pass the site's check and consent, trade the code and
// verifier for a key, and use the key within the granted scope.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { caller, newUser, start } from './support.js';

const CALLBACK = 'https://client.example/cb';
const verifier = 'v'.repeat(50);
const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');

let service;
let person;

before(async () => {
	service = await start();
	person = await newUser(service, 'connector');
	await caller(service, null)('POST', '/__control/oauth-clients', {
		body: { id: 'tester', name: 'Test Assistant', redirect_uris: [CALLBACK] }
	});
});
after(() => service.close());

const authorizeUrl = (fields) =>
	`${service.url}/oauth/authorize?${new URLSearchParams({
		response_type: 'code',
		client_id: 'tester',
		redirect_uri: CALLBACK,
		scope: 'prompts:read',
		state: 's1',
		code_challenge: challenge,
		code_challenge_method: 'S256',
		...fields
	})}`;

const visit = (url, init = {}) => fetch(url, { redirect: 'manual', ...init });
const postToken = (token, url = authorizeUrl({})) =>
	visit(url, {
		method: 'POST',
		headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ token })
	});
const exchange = (fields) =>
	fetch(`${service.url}/oauth/token`, {
		method: 'POST',
		headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({
			grant_type: 'authorization_code',
			client_id: 'tester',
			redirect_uri: CALLBACK,
			code_verifier: verifier,
			...fields
		})
	}).then(async (r) => ({ status: r.status, body: await r.json() }));

async function consent(body) {
	return person.call('POST', '/oauth/authorize/consent', {
		body: {
			client_id: 'tester',
			redirect_uri: CALLBACK,
			scope: 'prompts:read',
			state: 's1',
			...body
		}
	});
}

test('a connector reaches consent through the check, and its code buys one read-only key', async () => {
	const first = await visit(authorizeUrl({}));
	assert.equal(first.status, 302);
	const check = new URL(first.headers.get('location'));
	assert.equal(check.pathname, '/oauth/check');
	const back = check.searchParams.get('return');
	assert.equal(new URL(back).origin, service.url);

	const toConsent = await postToken(person.session.access_token, back);
	assert.equal(toConsent.status, 303);
	const page = new URL(toConsent.headers.get('location'));
	assert.equal(page.pathname, '/oauth/consent');
	assert.deepEqual(
		['client_id', 'redirect_uri', 'scope', 'state', 'code_challenge', 'code_challenge_method'].map(
			(name) => page.searchParams.get(name)
		),
		['tester', CALLBACK, 'prompts:read', 's1', challenge, 'S256']
	);
	assert.equal((await person.call('GET', '/oauth/clients/tester')).body.name, 'Test Assistant');

	const approved = await consent({ approved: true, code_challenge: challenge });
	const landing = new URL(approved.body.redirect_url);
	assert.equal(landing.origin + landing.pathname, CALLBACK);
	assert.equal(landing.searchParams.get('state'), 's1');
	const code = landing.searchParams.get('code');

	const wrong = await exchange({ code, code_verifier: 'w'.repeat(50) });
	assert.deepEqual([wrong.status, wrong.body.error], [400, 'invalid_grant']);
	const granted = await exchange({ code });
	assert.deepEqual([granted.status, granted.body.scope], [200, 'prompts:read']);
	const again = await exchange({ code });
	assert.deepEqual([again.status, again.body.error], [400, 'invalid_grant']);

	const agent = caller(service, granted.body.access_token);
	const spaces = await agent('GET', '/api/spaces');
	assert.equal(spaces.status, 200);
	const writing = await agent('POST', `/api/spaces/${spaces.body[0].id}/folders`, {
		body: { name: 'x' }
	});
	assert.deepEqual([writing.status, writing.body.error], [403, 'insufficient_scope']);

	const keys = (await person.call('GET', '/api/mcp/keys')).body;
	const key = keys.find((k) => k.name === 'Test Assistant (connected app)');
	assert.equal((await person.call('DELETE', `/api/mcp/keys/${key.id}`)).status, 204);
	assert.equal((await agent('GET', '/api/spaces')).status, 401);
});

test("a request that is not the registered client's own never goes back to it", async () => {
	const cases = [
		// [query fields, status, where the browser is sent (or null), the error named there]
		[{ client_id: 'nobody' }, 400, null, null],
		[{ redirect_uri: 'https://client.example.evil.test/cb' }, 400, null, null],
		[{ code_challenge: '' }, 302, CALLBACK, 'invalid_request'],
		[{ code_challenge_method: 'plain' }, 302, CALLBACK, 'invalid_request'],
		[{ response_type: 'token' }, 302, CALLBACK, 'unsupported_response_type']
	];
	for (const [fields, status, target, error] of cases) {
		const answer = await visit(authorizeUrl(fields));
		assert.equal(answer.status, status, JSON.stringify(fields));
		const location = answer.headers.get('location');
		if (!target) {
			assert.equal(location, null);
			continue;
		}
		const sent = new URL(location);
		assert.equal(sent.origin + sent.pathname, target);
		assert.deepEqual(
			[sent.searchParams.get('error'), sent.searchParams.get('state')],
			[error, 's1']
		);
	}

	const stale = await postToken('not-a-token');
	assert.equal(stale.status, 303);
	assert.equal(new URL(stale.headers.get('location')).pathname, '/auth/login');

	const denied = await consent({ approved: false });
	assert.equal(new URL(denied.body.redirect_url).searchParams.get('error'), 'access_denied');
	const withoutProof = await consent({ approved: true });
	assert.deepEqual([withoutProof.status, withoutProof.body.error], [400, 'invalid_request']);
	const unsupported = await exchange({ grant_type: 'password', code: 'x' });
	assert.equal(unsupported.body.error, 'unsupported_grant_type');
});
