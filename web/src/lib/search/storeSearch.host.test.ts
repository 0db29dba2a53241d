// @vitest-environment node
// The store's search over the real native content registry: names, content with snippets,
// front-matter filters read through the registry's heads, a cleared registry, and bad input.
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startCommandHost, type CommandHostBridge } from '../../../tests/support/commandHostBridge';
import { makeTree } from '../../../tests/support/diskTree';
import { freshIndexedDb, installMemoryStorage } from '$lib/files/db/testing';
import { localFilesDb as db } from '$lib/files/db';
import { fileSystemBackend } from '$lib/files/backend';
import { addFolder } from '$lib/files/folderAdd';
import { createLocalFilesStore, type LocalFilesStore } from '$lib/files/store';
import type { LocalFileSearchResult } from './ranking';

installMemoryStorage();

let host: CommandHostBridge;
let base: string;
let store: LocalFilesStore;
let shown: string[];

beforeAll(() => {
	base = realpathSync(mkdtempSync(join(tmpdir(), 'tevra-search-')));
	host = startCommandHost();
	host.install();
});
afterAll(async () => {
	await host?.close();
	rmSync(base, { recursive: true, force: true });
}, 120000);
beforeEach(() => {
	db.close();
	freshIndexedDb();
	for (const method of ['debug', 'info', 'warn', 'error'] as const)
		vi.spyOn(console, method).mockImplementation(() => {});
	const mine: string[] = [];
	shown = mine;
	store = createLocalFilesStore({ show: (m) => (mine.push(m), m), dismiss: () => {} });
});

let n = 0;
async function workspace(files: Record<string, string>) {
	const root = makeTree(join(base, `w${++n}`), files);
	const added = await addFolder(root);
	if (!added) throw new Error('folder not added');
	store.context.patch({
		folders: [added.folder],
		files: added.files,
		filesLoaded: true,
		initialized: true,
		excludedPathsByFolder: { [added.folder.id]: [] }
	});
	await fileSystemBackend.registerLocalSearch(
		added.files.map((f) => f.id),
		[],
		true
	);
	return added.folder.id;
}

const labels = (results: LocalFileSearchResult[]) =>
	results.map((r) =>
		r.type === 'folder' ? `[${r.folder.name}]` : `${r.file.relativePath}:${r.matchType}`
	);

describe('searching real notes', () => {
	it('finds names and content, ranks phrases first and answers bad input with results', async () => {
		const folderId = await workspace({
			'meeting notes.md': '# Weekly\n\nAgenda only.\n',
			'apart.md': 'The meeting went long; my notes are short.\n',
			'together.md': 'Minutes of the meeting notes from Monday.\n',
			'draft.md': '---\nstatus: draft\ndue: 2020-01-01\n---\nbody\n',
			'bad.md': '---\nstatus: [unclosed\n---\nmeeting\n',
			'big.md': `---\nstatus: draft\n---\n${'x'.repeat(3 * 1024 * 1024)}\n`
		});
		const results = await store.search('meeting notes');
		expect(labels(results)).toEqual([
			'meeting notes.md:name',
			'together.md:content',
			'apart.md:content',
			'bad.md:content'
		]);
		const together = results[1];
		expect(together?.type === 'file' && together.snippet).toContain('meeting notes');
		expect(together?.type === 'file' && together.contentPhraseMatch).toBe(true);

		expect(labels(await store.search('status:draft'))).toEqual(['draft.md:content']);
		expect(labels(await store.search('due:<today'))).toEqual(['draft.md:content']);
		expect(await store.search('due:<2024-02-30')).toEqual([]);
		for (const query of ['.*(?[', 'a'.repeat(10_000), '\ud800 meeting', 'meet\u0000ing'])
			expect(Array.isArray(await store.search(query))).toBe(true);

		store.context.patch({ excludedPathsByFolder: { [folderId]: ['together.md'] } });
		expect(labels(await store.search('meeting notes'))).not.toContain('together.md:content');
		expect(shown).toEqual([]);
	});

	it('follows a registered edit in content and fields', async () => {
		await workspace({ 'a.md': '---\nstatus: draft\n---\nalpha bravo\n' });
		const id = store.context.current.files[0]?.id as string;
		expect(labels(await store.search('status:draft bravo'))).toEqual(['a.md:content']);
		const saved = '---\nstatus: done\n---\nalpha zulu\n';
		writeFileSync(join(base, `w${n}`, 'a.md'), saved);
		await fileSystemBackend.registerLocalSearch([id], [{ id, content: saved, mtime: Date.now() }]);
		expect(await store.search('status:draft')).toEqual([]);
		expect(labels(await store.search('status:done zulu'))).toEqual(['a.md:content']);
	});
});
