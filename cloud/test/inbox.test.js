// What anyone may send the maker (feedback, contact, waiting list, install signal) and what an
// agent reads at the start of a session: the answers the page routes by, and nothing stored
// from a refusal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, start } from './support.js';

let service;
let anonymous;
const count = (table) => service.svc.db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get().n;
const resetLimits = () => anonymous('POST', '/__control/reset');

before(async () => {
	service = await start();
	anonymous = caller(service, null);
});
after(() => service.close());

const png = (bytes = 8) => new Blob([Buffer.alloc(bytes, 1)], { type: 'image/png' });

function feedback({ email = 'me@example.test', message = 'Hello', images = [] } = {}) {
	const form = new FormData();
	form.append('email', email);
	form.append('message', message);
	form.append('version', '1.2.3');
	form.append('platform', 'Desktop · Other');
	images.forEach((image, i) => form.append('images', image, `shot-${i}.png`));
	return form;
}

test('feedback is kept with its sender, and each refusal names the field it belongs to', async () => {
	const { session } = await newUser(service, 'feedback');
	const signedIn = caller(service, session.access_token);
	const sent = await signedIn('POST', '/api/feedback', {
		form: feedback({ message: '😀'.repeat(4000), images: [png(), png()] })
	});
	assert.deepEqual([sent.status, sent.body.success], [201, true]);
	const row = service.svc.db.prepare('SELECT * FROM feedback WHERE id = ?').get(sent.body.id);
	assert.deepEqual(
		[row.user_id, row.image_count, row.image_bytes, row.version],
		[session.user.id, 2, 16, '1.2.3']
	);

	const cases = [
		[{ email: 'josé@example.test' }, 400, 'invalid_email'],
		[{ email: 'me@localhost' }, 400, 'invalid_email'],
		[{ message: '   ' }, 400, 'invalid_message'],
		[{ message: 'x'.repeat(4001) }, 400, 'invalid_message'],
		[{ images: Array.from({ length: 11 }, () => png()) }, 400, 'invalid_image'],
		[{ images: [new Blob(['x'], { type: 'text/plain' })] }, 400, 'invalid_image'],
		[{ images: [png(6 * 1024 * 1024), png(5 * 1024 * 1024)] }, 413, 'feedback_limit'],
		[{ images: [png(12 * 1024 * 1024)] }, 413, 'feedback_limit']
	];
	await resetLimits();
	const before = count('feedback');
	for (const [fields, status, type] of cases) {
		const answer = await anonymous('POST', '/api/feedback', { form: feedback(fields) });
		assert.deepEqual(
			[answer.status, answer.body.error_type],
			[status, type],
			JSON.stringify(Object.keys(fields))
		);
	}
	assert.equal(count('feedback'), before);

	await resetLimits();
	let last;
	for (let i = 0; i < 11; i++)
		last = await anonymous('POST', '/api/feedback', { form: feedback() });
	assert.equal(last.status, 429);
	assert.ok(Number(last.headers.get('retry-after')) > 0);
	await resetLimits();
});

test('contact, waiting list and install signal keep one row per real request', async () => {
	await resetLimits();
	const contact = (body) => anonymous('POST', '/api/contact', { body });
	const form = {
		name: 'Ann',
		email: 'ann@example.test',
		subject: '',
		message: 'Hi',
		form_loaded: 1
	};
	assert.equal((await contact(form)).status, 200);
	assert.equal((await contact({ ...form, website: 'spam.example' })).status, 200);
	const refused = [
		[{ ...form, message: '' }, 'Please fill in all required fields.'],
		[{ ...form, email: 'ann@example' }, 'Please enter a valid email address.']
	];
	for (const [body, message] of refused) {
		const answer = await contact(body);
		assert.deepEqual([answer.status, answer.body.error.message], [400, message]);
	}
	assert.equal(count('contact_messages'), 1);

	const join = (body) => anonymous('POST', '/api/waitlist', { body });
	assert.equal((await join({ email: 'Wait@example.test' })).status, 200);
	assert.equal((await join({ email: 'wait@example.test' })).status, 200);
	assert.equal((await join({ email: '' })).status, 400);
	assert.equal(count('waitlist'), 1);

	const id = '7a1c2f9e-3b4d-4e5f-8a9b-0c1d2e3f4a5b';
	const signal = (body) => anonymous('POST', '/api/desktop/installs', { body });
	const install = { install_id: id, platform: 'windows-x86_64', version: '1.0.0' };
	assert.equal((await signal(install)).status, 201);
	assert.equal((await signal({ ...install, version: '1.0.1' })).status, 200);
	assert.equal((await signal({ ...install, install_id: 'not-an-id' })).status, 400);
	assert.equal(count('desktop_installs'), 1);

	const download = await anonymous('GET', '/api/desktop/download/windows-x86_64');
	assert.deepEqual([download.status, download.body.error], [404, 'not_published']);
});

test('an agent with a vault key learns its account, its folders by path and the routes', async () => {
	const { call } = await newUser(service, 'agent');
	const space = (await call('GET', '/api/spaces')).body[0].id;
	const work = (await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Work' } }))
		.body;
	await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Q1', parent_id: work.id } });
	const key = (await call('POST', '/api/mcp/keys', { body: { name: 'Agent', type: 'vault' } })).body
		.key;
	const config = await caller(service, key)('GET', '/api/vault/agent-config');
	assert.equal(config.status, 200);
	assert.deepEqual(config.body.spaces[0].folders.map((f) => [f.path, f.permission]).sort(), [
		['Notes', 'admin'],
		['Work', 'admin'],
		['Work/Q1', 'admin']
	]);
	assert.ok(
		config.body.endpoints.some((e) => e.method === 'PATCH' && e.path === '/api/prompts/{id}')
	);
	assert.equal((await anonymous('GET', '/api/vault/agent-config')).status, 401);
});
