// Uploaded images are typed from their bytes and served with that type; anything else is refused
// and nothing of it is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { newUser, start } from './support.js';

let service;
let user;
let note;

before(async () => {
	service = await start();
	user = await newUser(service, 'assets');
	const space = (await user.call('GET', '/api/spaces')).body[0].id;
	const folder = (await user.call('GET', `/api/spaces/${space}/folders`)).body[0].id;
	note = (
		await user.call('POST', `/api/folders/${folder}/prompts`, {
			body: { title: 'pics', content: '' }
		})
	).body.id;
});
after(() => service.close());

const bytesOf = (...parts) =>
	Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : Buffer.from(p))));

const upload = (name, data) => {
	const form = new FormData();
	form.append('file', new Blob([data]), name);
	form.append('file_name', name);
	return user.call('POST', `/api/prompts/${note}/assets`, { form });
};

const accepted = [
	['real.png', bytesOf([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'rest'), 'image/png'],
	// The bytes decide, not the name.
	['named.png', bytesOf([0xff, 0xd8, 0xff, 0xe0], 'jfif'), 'image/jpeg'],
	['anim.gif', bytesOf('GIF89a', [1, 0, 1, 0]), 'image/gif'],
	['p.webp', bytesOf('RIFF', [4, 0, 0, 0], 'WEBPVP8 '), 'image/webp'],
	['p.avif', bytesOf([0, 0, 0, 0x1c], 'ftypavif', [0, 0, 0, 0]), 'image/avif'],
	['d.svg', bytesOf('<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>'), 'image/svg+xml']
];

test('an image is kept with the type its bytes show and served with it and nosniff', async () => {
	for (const [name, data, type] of accepted) {
		const answer = await upload(name, data);
		assert.equal(answer.status, 201, name);
		const served = await user.call('GET', `/api/prompts/${note}/assets/${name}`);
		assert.equal(served.status, 200, name);
		assert.equal(served.headers.get('content-type'), type, name);
		assert.equal(served.headers.get('x-content-type-options'), 'nosniff', name);
		assert.match(served.headers.get('content-security-policy'), /sandbox/, name);
	}
});

const refused = [
	['html named as an image', 'page.png', bytesOf('<html><script>alert(1)</script></html>')],
	['a TIFF', 'scan.png', bytesOf('II*\0', [8, 0, 0, 0])],
	['an empty file', 'empty.png', bytesOf('')],
	['an image under a name that is no image', 'pic.html', bytesOf('GIF89a', [1, 0])]
];

test('bytes that are no known image are refused and nothing is stored', async () => {
	for (const [label, name, data] of refused) {
		const answer = await upload(name, data);
		assert.equal(answer.status, 415, label);
		assert.equal(answer.body.message, 'Only images can be uploaded', label);
		const served = await user.call('GET', `/api/prompts/${note}/assets/${name}`);
		assert.equal(served.status, 404, label);
	}
});
