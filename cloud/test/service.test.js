// The service as a whole: its settings, what survives a restart, cross-origin rules, time
// limits and the test switches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { readConfig } from '../src/config.js';
import { caller, newUser, openStream, signInClient, start, tempDataDir } from './support.js';

test('command-line settings', () => {
	const cases = [
		[
			[],
			{ env: { XDG_DATA_HOME: '/xdg' } },
			{
				port: 8787,
				host: '127.0.0.1',
				dataDir: '/xdg/tevra-cloud',
				seed: null,
				confirmEmail: false,
				testControls: false
			}
		],
		[
			['--port', '0', '--data', '/d', '--seed', 'demo', '--confirm-email', '--test-controls'],
			{},
			{ port: 0, dataDir: '/d', seed: 'demo', confirmEmail: true, testControls: true }
		],
		[['--port', 'http'], {}, { error: '--port must be a port number, not "http"' }],
		[['--seed', 'lots'], {}, { error: '--seed knows only "demo", not "lots"' }]
	];
	for (const [argv, { env = {} }, expected] of cases) {
		const read = readConfig(argv, env);
		if (expected.error) assert.equal(read.error, expected.error);
		else
			for (const [name, value] of Object.entries(expected))
				assert.equal(read.config[name], value, `${argv} ${name}`);
	}
	assert.match(readConfig(['--bogus']).error, /Unknown option '--bogus'/);
});

test('accounts, sessions, notes and keys outlive a restart; the secret stays private', async () => {
	const dataDir = tempDataDir();
	let service = await start({ dataDir });
	const key = service.key;
	const user = await newUser(service, 'durable');
	const home = (await user.call('GET', '/api/sync/all')).body.folders[0].id;
	const note = await user.call('POST', `/api/folders/${home}/prompts`, {
		body: { title: 'stays', content: 'here' }
	});
	await service.close();

	service = await start({ dataDir });
	assert.equal(service.key, key);
	assert.equal(key.length, 208);
	const again = await caller(service, user.session.access_token)(
		'GET',
		`/api/prompts/${note.body.id}`
	);
	assert.equal(again.status, 200);
	assert.equal(again.body.content, 'here');
	assert.equal(again.headers.get('etag'), note.headers.get('etag'));
	const refreshed = await signInClient(service).auth.refreshSession({
		refresh_token: user.session.refresh_token
	});
	assert.equal(refreshed.error, null);
	const signedIn = await signInClient(service).auth.signInWithPassword({
		email: user.email,
		password: 'correct horse'
	});
	assert.equal(signedIn.error, null);
	await service.close();

	const secretFile = path.join(dataDir, 'signing-secret');
	assert.equal(fs.statSync(secretFile).mode & 0o777, 0o600);
	const secret = fs.readFileSync(secretFile, 'utf8');
	assert.ok(!service.logged.some((line) => line.includes(secret)));
	const database = fs.readFileSync(path.join(dataDir, 'tevra-cloud.sqlite'));
	assert.equal(
		database.includes(user.session.refresh_token),
		false,
		'refresh tokens are stored hashed'
	);
	assert.equal(database.includes('correct horse'), false);
});

test('a data file of a newer schema is refused, not rewritten', async () => {
	const dataDir = tempDataDir();
	const service = await start({ dataDir });
	service.svc.db.pragma('user_version = 999');
	await service.close();
	await assert.rejects(start({ dataDir }), /schema version 999; this service knows up to \d+/);
});

test('cross-origin calls: the allow-list, the preflight and the headers a page must read', async () => {
	const service = await start();
	const cases = [
		['app://tevra.localhost', 204, 'app://tevra.localhost'],
		['http://localhost:5173', 204, 'http://localhost:5173'],
		['https://elsewhere.example', 403, null]
	];
	for (const [origin, status, allowed] of cases) {
		const answer = await fetch(`${service.url}/api/prompts/x`, {
			method: 'OPTIONS',
			headers: {
				Origin: origin,
				'Access-Control-Request-Method': 'PATCH',
				'Access-Control-Request-Headers': 'if-match, x-client-id'
			}
		});
		assert.equal(answer.status, status, origin);
		assert.equal(answer.headers.get('access-control-allow-origin'), allowed);
		if (allowed) {
			for (const header of [
				'Authorization',
				'apikey',
				'X-Client-ID',
				'If-Match',
				'Idempotency-Key',
				'X-Client-Info'
			]) {
				assert.match(
					answer.headers.get('access-control-allow-headers'),
					new RegExp(`\\b${header}\\b`)
				);
			}
		}
	}
	const { session } = await newUser(service, 'cors');
	const read = await fetch(`${service.url}/api/spaces`, {
		headers: { Origin: 'app://tevra.localhost', Authorization: `Bearer ${session.access_token}` }
	});
	assert.equal(
		read.headers.get('access-control-expose-headers'),
		'ETag, Retry-After, Content-Disposition, X-Export-Stats, X-Supabase-Api-Version'
	);
	await service.close();
});

test('tickets last 60 s and presence lapses 60 s after the last heartbeat', async () => {
	const clock = { now: Date.now() };
	const service = await start({ clock });
	const user = await newUser(service, 'timed');
	const ticket = (await user.call('POST', '/api/sync/ticket')).body.ticket;
	const home = (await user.call('GET', '/api/sync/all')).body.folders[0].id;
	const note = (
		await user.call('POST', `/api/folders/${home}/prompts`, { body: { title: 'here' } })
	).body.id;
	const stream = await openStream(service, user.session.access_token);
	await user.call('POST', '/api/sync/presence', {
		body: { note_id: note, action: 'join', editing: false }
	});
	assert.equal((await stream.next('presence_update')).viewers.length, 1);
	clock.now += 59_000;
	service.svc.sweepPresence();
	assert.equal(service.svc.presence.viewers(note).length, 1);
	clock.now += 2_000;
	service.svc.sweepPresence();
	assert.deepEqual((await stream.next('presence_update')).viewers, []);
	stream.close();
	assert.equal((await fetch(`${service.url}/api/sync/stream?ticket=${ticket}`)).status, 401);
	await service.close();
});

test('test switches exist only when asked for, and shape answers as told', async (t) => {
	const plain = await start({ testControls: false });
	assert.equal((await fetch(`${plain.url}/__control/requests`)).status, 404);
	await plain.close();

	const service = await start();
	const control = caller(service, null);
	const user = await newUser(service, 'switched');
	const call = caller(service, user.session.access_token, { 'X-Client-ID': 'tab-9' });

	await t.test(
		'scripted answers, JSON or HTML, with Retry-After, for a number of times',
		async () => {
			await control('POST', '/__control/script', {
				body: {
					method: 'GET',
					path: '/api/spaces',
					status: 503,
					json: { error: 'busy' },
					retryAfter: 7,
					times: 1
				}
			});
			await control('POST', '/__control/script', {
				body: { path: '/api/prompts/*', status: 502, html: '<h1>Bad gateway</h1>' }
			});
			const scripted = await call('GET', '/api/spaces');
			assert.deepEqual(
				[scripted.status, scripted.body, scripted.headers.get('retry-after')],
				[503, { error: 'busy' }, '7']
			);
			assert.equal((await call('GET', '/api/spaces')).status, 200);
			const page = await call('GET', '/api/prompts/anything');
			assert.deepEqual(
				[page.status, page.headers.get('content-type'), page.body],
				[502, 'text/html; charset=utf-8', '<h1>Bad gateway</h1>']
			);
		}
	);

	await t.test('refused connections, then back', async () => {
		await control('POST', '/__control/reset');
		await control('POST', '/__control/refuse', { body: {} });
		await assert.rejects(call('GET', '/api/spaces'), TypeError);
		await control('DELETE', '/__control/refuse');
		assert.equal((await call('GET', '/api/spaces')).status, 200);
	});

	await t.test('delays', async () => {
		await control('POST', '/__control/delay', { body: { ms: 150, path: '/api/spaces' } });
		const began = Date.now();
		await call('GET', '/api/spaces');
		assert.ok(Date.now() - began >= 150);
		await control('POST', '/__control/reset');
	});

	await t.test('the request log names the method, path, subject and client headers', async () => {
		await control('DELETE', '/__control/requests');
		await call('PATCH', '/api/prompts/none', {
			body: {},
			headers: { 'If-Match': '"1-x"', 'Idempotency-Key': 'k' }
		});
		const [entry] = (await control('GET', '/__control/requests')).body;
		assert.deepEqual(
			[entry.method, entry.path, entry.sub, entry.client_id, entry.if_match, entry.idempotency_key],
			['PATCH', '/api/prompts/none', user.session.user.id, 'tab-9', '"1-x"', 'k']
		);
	});

	await t.test('an event emitted as another client, and dropped streams', async () => {
		const stream = await openStream(service, user.session.access_token);
		await control('POST', '/__control/emit', {
			body: {
				type: 'prompt_updated',
				email: user.email,
				data: { id: 'n1' },
				client_id: 'other-tab'
			}
		});
		const event = await stream.next('prompt_updated');
		assert.deepEqual([event.id, event.client_id], ['n1', 'other-tab']);
		await control('POST', '/__control/emit', {
			body: { type: 'prompt_updated', email: user.email, raw: '{"id": ' }
		});
		assert.deepEqual(await stream.next('prompt_updated'), { unparsable: '{"id": ' });
		assert.deepEqual((await control('POST', '/__control/drop-streams')).body, { dropped: 1 });
		stream.close();
	});
	await service.close();
});
