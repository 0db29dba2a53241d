// GET /api/search as the page asks it: the query with its leading filters, a space, version
// history, team notes only, paging; typo matches marked; only notes the user may read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, newUser, start } from './support.js';

let service;
let owner;
let member;
let outsider;
const s = {};

before(async () => {
	service = await start();
	owner = await newUser(service, 'owner');
	member = await newUser(service, 'member');
	outsider = await newUser(service, 'outsider');
	s.personal = (await owner.call('GET', '/api/spaces')).body.find((x) => x.type === 'personal').id;
	s.org = (await owner.call('POST', '/api/organizations', { body: { name: 'Acme' } })).body.id;
	const invite = (await owner.call('POST', `/api/organizations/${s.org}/invites`)).body;
	await member.call('POST', `/api/invites/${invite.token}/accept`);
	s.team = (await owner.call('GET', '/api/spaces')).body.find((x) => x.type === 'shared').id;
	const folder = async (space, name) =>
		(await owner.call('POST', `/api/spaces/${space}/folders`, { body: { name } })).body.id;
	s.home = await folder(s.personal, 'Home');
	s.hidden = await folder(s.team, 'Board');
	const note = async (folderId, body) =>
		(await owner.call('POST', `/api/folders/${folderId}/prompts`, { body })).body.id;
	s.plan = await note(s.home, { title: 'Garden planning', content: 'tomatoes and beans' });
	s.board = await note(s.hidden, { title: 'Board planning', content: 'budget' });
	s.dash = await note(s.home, {
		title: 'Sales dashboard',
		description: 'weekly',
		content: '<p>sales</p>',
		metadata: { content_type: 'html_dashboard' }
	});
	s.books = await note(s.home, {
		title: 'Books',
		content: 'a list',
		metadata: { is_collection: true, vault_data: [{ title: 'Dune' }] }
	});
	s.reads = await note(s.home, {
		title: 'Reads',
		content: 'more',
		metadata: { vault_data: [{ title: 'Emma' }] }
	});
	await owner.call('POST', `/api/prompts/${s.books}/share`);
});
after(() => service.close());

const search = (call, query) => call('GET', `/api/search?${query}`);
const ids = (body) => body.map((r) => r.id);

test('finds notes by words, typos marked approximate, with the rows the page reads', async () => {
	const cases = [
		// query, the ids found, whether each is approximate
		['q=planning', [s.board, s.plan], [false, false]],
		['q=garden+tomatoes', [s.plan], [false]],
		['q=plannign', [s.board, s.plan], [true, true]],
		['q=tomatos+garden', [s.plan], [true]],
		['q=tomatoes+absent', [], []],
		// Too short to carry a typo.
		['q=bean', [s.plan], [false]],
		['q=baen', [], []],
		['q=', [], []]
	];
	for (const [query, expected, approximate] of cases) {
		const { status, body } = await search(owner.call, query);
		assert.equal(status, 200, query);
		assert.deepEqual(ids(body).sort(), [...expected].sort(), query);
		assert.deepEqual(
			body.map((r) => r.is_approximate),
			approximate,
			query
		);
	}
	const [row] = (await search(owner.call, 'q=dashboard')).body;
	assert.deepEqual(
		[row.prompt_id, row.is_html, row.is_collection, row.folder_name, row.match_type],
		[s.dash, true, false, 'Home', 'title']
	);
	const [teamRow] = (await search(owner.call, `q=board&space_id=${s.team}`)).body;
	assert.equal(teamRow.org_name, 'Acme');
});

test('leading filters narrow the notes, and alone list those that pass newest first', async () => {
	const cases = [
		['@yaml', [s.reads, s.books]],
		['@YAML @shared', [s.books]],
		['@html', [s.dash]],
		['@html sales', [s.dash]],
		['@yaml sales', []],
		// A prefix inside the text is only text.
		['sales @html', []]
	];
	for (const [text, expected] of cases) {
		const { body } = await search(owner.call, `q=${encodeURIComponent(text)}`);
		assert.deepEqual(ids(body), expected, text);
	}
	const listed = (await search(owner.call, 'q=%40yaml')).body;
	assert.deepEqual(
		listed.map((r) => [r.match_type, r.is_collection]),
		[
			['filter', true],
			['filter', true]
		]
	);
});

test('space, team notes, versions and paging follow the request', async () => {
	assert.deepEqual(ids((await search(owner.call, `q=planning&space_id=${s.personal}`)).body), [
		s.plan
	]);
	assert.deepEqual(ids((await search(owner.call, 'q=planning&team_only=true')).body), [s.board]);
	assert.equal((await search(outsider.call, `q=planning&space_id=${s.team}`)).status, 404);

	await owner.call('POST', `/api/prompts/${s.plan}/versions`, { body: {} });
	const tag = (await owner.call('GET', `/api/prompts/${s.plan}`)).headers.get('etag');
	await owner.call('PATCH', `/api/prompts/${s.plan}`, {
		body: { content: 'cucumbers now' },
		headers: { 'If-Match': tag }
	});
	const without = (await search(owner.call, 'q=tomatoes')).body;
	const withVersions = (await search(owner.call, 'q=tomatoes&include_versions=true')).body;
	assert.deepEqual(without, []);
	assert.ok(withVersions.length > 0);
	assert.ok(
		withVersions.every((r) => r.is_version && r.prompt_id === s.plan && r.version_number === 0)
	);

	const all = ids((await search(owner.call, 'q=%40yaml')).body);
	const pages = [
		ids((await search(owner.call, 'q=%40yaml&limit=1')).body),
		ids((await search(owner.call, 'q=%40yaml&limit=1&offset=1')).body)
	];
	assert.deepEqual(pages.flat(), all);
});

test('only notes the user may read are found', async () => {
	assert.deepEqual((await search(outsider.call, 'q=planning')).body, []);
	// An organisation's folder is hidden from a regular member until its access shows it.
	assert.deepEqual((await search(member.call, 'q=planning')).body, []);
	const everyone = (await owner.call('GET', `/api/organizations/${s.org}/teams`)).body[0].id;
	await owner.call('POST', `/api/folders/${s.hidden}/access`, {
		body: { permission: 'read', team_id: everyone }
	});
	assert.deepEqual(ids((await search(member.call, 'q=planning')).body), [s.board]);
	assert.equal((await search(caller(service, null), 'q=planning')).status, 401);
});

test('more than 16 distinct terms are refused with the maximum; repeats count once', async () => {
	const words = (n) => Array.from({ length: n }, (_, i) => `w${i}`).join('+');
	const refused = await search(owner.call, `q=${words(17)}`);
	assert.deepEqual(
		[refused.status, refused.body.error, refused.body.max_terms],
		[400, 'too_many_search_terms', 16]
	);
	assert.equal((await search(owner.call, `q=${words(16)}+w0+W1`)).status, 200);
});
