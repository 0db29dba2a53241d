// A folder's export: an archive any unzip tool opens, with the folders below it, notes of the
// same title kept apart, and the counts the page reads from X-Export-Stats.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { newUser, start, tempDataDir } from './support.js';
import { safeName } from '../src/api/folderExport.js';

const hasUnzip = (() => {
	try {
		execFileSync('unzip', ['-v'], { stdio: 'ignore' });
		return true;
	} catch {
		return false;
	}
})();

test('safe names stay inside the archive', () => {
	const cases = [
		['../../etc/passwd', '_.._etc_passwd'],
		['a/b\\c:d', 'a_b_c_d'],
		['  ..hidden  ', 'hidden'],
		['', 'Untitled'],
		['Plan ünïcode', 'Plan ünïcode']
	];
	for (const [given, expected] of cases) assert.equal(safeName(given, 'Untitled'), expected, given);
});

test(
	'a folder exports as a zip of its notes and subfolders',
	{ skip: !hasUnzip && 'no unzip' },
	async () => {
		const service = await start();
		const { call, session } = await newUser(service, 'exporter');
		const space = (await call('GET', '/api/spaces')).body[0].id;
		const top = (
			await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Work/2024' } })
		).body.id;
		const below = (
			await call('POST', `/api/spaces/${space}/folders`, { body: { name: 'Q1', parent_id: top } })
		).body.id;
		for (const [folder, title, content] of [
			[top, 'Plan', 'first ünïcode'],
			[top, 'Plan', 'second'],
			[below, 'Budget', 'numbers']
		])
			await call('POST', `/api/folders/${folder}/prompts`, { body: { title, content } });
		const budget = (await call('GET', `/api/folders/${below}/prompts`)).body[0].id;
		await call('POST', `/api/prompts/${budget}/versions`, { body: {} });

		const response = await fetch(`${service.url}/api/folders/${top}/export`, {
			headers: { Authorization: `Bearer ${session.access_token}` }
		});
		assert.equal(response.status, 200);
		assert.equal(response.headers.get('x-export-stats'), 'prompts=3;versions=1');
		assert.match(response.headers.get('content-disposition'), /filename="Work_2024\.zip"/);
		const file = path.join(tempDataDir(), 'export.zip');
		fs.writeFileSync(file, Buffer.from(await response.arrayBuffer()));
		execFileSync('unzip', ['-tq', file]);
		const listed = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
		assert.deepEqual(listed.sort(), [
			'Work_2024/Plan (2).md',
			'Work_2024/Plan.md',
			'Work_2024/Q1/Budget.md',
			'Work_2024/tevra-export.json'
		]);
		const plans = ['Work_2024/Plan.md', 'Work_2024/Plan (2).md'].map((name) =>
			execFileSync('unzip', ['-p', file, name], { encoding: 'utf8' })
		);
		assert.deepEqual(plans.sort(), ['first ünïcode', 'second']);
		await service.close();
	}
);
