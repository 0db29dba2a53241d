// @vitest-environment node
// The store's search over the real native content registry: names, content with snippets,
// front-matter filters read through the registry's heads, a cleared registry, and bad input.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { useHostStoreFixture } from '../../../../../tests/support/hostStoreFixture';
import { fileSystemBackend } from '$lib/core/files/backend';
import { addFolder } from '$lib/core/files/folderAdd';
import { createLocalFilesStore, type LocalFilesStore } from '../store';
import { splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import { extractFieldValues } from '$lib/core/search/frontmatterIndex';
import type { LocalFileSearchResult } from './ranking';

const fixture = useHostStoreFixture('search', { quiet: ['debug', 'info', 'warn', 'error'] });
let store: LocalFilesStore;
let shown: string[];

beforeEach(() => {
	const mine: string[] = [];
	shown = mine;
	store = createLocalFilesStore({ show: (m) => (mine.push(m), m), dismiss: () => {} });
});

/** A tracked folder of `files` in the store, registered for search. */
async function workspace(files: Record<string, string>) {
	const root = fixture.tree(files);
	const added = await addFolder(root);
	if (!added) throw new Error('folder not added');
	store.context.records.patch({
		folders: [added.folder],
		files: added.files,
		excludedPathsByFolder: { [added.folder.id]: [] }
	});
	store.context.status.patch({ filesLoaded: true, initialized: true });
	await fileSystemBackend.registerLocalSearch(
		added.files.map((f) => f.id),
		[],
		true
	);
	return { root, folderId: added.folder.id };
}

const labels = (results: LocalFileSearchResult[]) =>
	results.map((r) =>
		r.type === 'folder' ? `[${r.folder.name}]` : `${r.file.relativePath}:${r.matchType}`
	);

describe('searching real notes', () => {
	it('finds names and content, ranks phrases first and answers bad input with results', async () => {
		const { folderId } = await workspace({
			'meeting notes.md': '# Weekly\n\nAgenda only.\n',
			'apart.md': 'The meeting went long; my notes are short.\n',
			'together.md': 'Minutes of the meeting notes from Monday.\n',
			'draft.md': '---\nstatus: draft\ndue: 2020-01-01\n---\nbody\n',
			'bad.md': '---\nstatus: [unclosed\n---\nmeeting\n',
			'big.md': `---\nstatus: draft\n---\n${'x'.repeat(3 * 1024 * 1024)}\n`
		});
		const results = await store.workspaceSearch.search('meeting notes');
		expect(labels(results)).toEqual([
			'meeting notes.md:name',
			'together.md:content',
			'apart.md:content',
			'bad.md:content'
		]);
		const together = results[1];
		expect(together?.type === 'file' && together.snippet).toContain('meeting notes');
		expect(together?.type === 'file' && together.contentPhraseMatch).toBe(true);

		expect(labels(await store.workspaceSearch.search('status:draft'))).toEqual([
			'draft.md:content'
		]);
		expect(labels(await store.workspaceSearch.search('due:<today'))).toEqual(['draft.md:content']);
		expect(await store.workspaceSearch.search('due:<2024-02-30')).toEqual([]);
		for (const query of ['.*(?[', 'a'.repeat(10_000), '\ud800 meeting', 'meet\u0000ing'])
			expect(Array.isArray(await store.workspaceSearch.search(query))).toBe(true);

		store.context.records.patch({ excludedPathsByFolder: { [folderId]: ['together.md'] } });
		expect(labels(await store.workspaceSearch.search('meeting notes'))).not.toContain(
			'together.md:content'
		);
		expect(shown).toEqual([]);
	});

	it('follows a registered edit in content and fields', async () => {
		const { root } = await workspace({ 'a.md': '---\nstatus: draft\n---\nalpha bravo\n' });
		const id = store.context.records.current.files[0]?.id as string;
		expect(labels(await store.workspaceSearch.search('status:draft bravo'))).toEqual([
			'a.md:content'
		]);
		const saved = '---\nstatus: done\n---\nalpha zulu\n';
		writeFileSync(join(root, 'a.md'), saved);
		await fileSystemBackend.registerLocalSearch([id], [{ id, content: saved, mtime: Date.now() }]);
		expect(await store.workspaceSearch.search('status:draft')).toEqual([]);
		expect(labels(await store.workspaceSearch.search('status:done zulu'))).toEqual([
			'a.md:content'
		]);
	});

	it('reads only the front matter of each note, finding the block the whole text holds', async () => {
		const body = `# Body\n\n${'words and more words\n'.repeat(4000)}`;
		const texts: Record<string, string> = {
			'plain.md': '---\nstatus: draft\n---\n' + body,
			'crlf.md': '---\r\nstatus: draft\r\n---\r\n' + body,
			'bom.md': '\uFEFF---\nstatus: draft\n---\n' + body,
			'spaces.md': '---  \nstatus: draft\n--- \t\n' + body,
			// "----" is no fence, and the block it stays in is no YAML.
			'dashes.md': '---\nstatus: draft\n----\nkind: x\n---\n' + body,
			'empty-then-fence.md': '---\n---\nstatus: draft\n---\n' + body,
			'lone-cr.md': '---\nstatus: draft\n---\r',
			'blank-second.md': '---\n\nstatus: draft\n---\n' + body,
			'later.md': '# Title\n---\nstatus: draft\n---\n',
			'unclosed.md': '---\nstatus: draft\n' + body,
			'long-block.md': `---\nstatus: draft\nnote: ${'n'.repeat(70_000)}\n---\n${body}`,
			// More than 1 MiB on disk, yet within the limit in UTF-16 units.
			'large.md': '---\nstatus: draft\n---\n' + '\u00e9'.repeat(600_000),
			'none.md': body
		};
		await workspace(texts);
		const files = store.context.records.current.files;
		const heads = await fileSystemBackend.localSearchHeads(
			files.map((f) => f.id),
			{ frontMatterOnly: true }
		);
		expect(heads).toHaveLength(files.length);
		for (const head of heads) {
			const file = files.find((f) => f.id === head.id);
			const whole = texts[file?.relativePath ?? ''] as string;
			const name = file?.relativePath;
			expect(splitFrontmatter(head.content).frontmatter, name).toBe(
				splitFrontmatter(whole).frontmatter
			);
			expect(extractFieldValues(head.content), name).toEqual(extractFieldValues(whole));
		}
		// Only a front matter that runs past the head's limit, or may, is read whole.
		const long = heads.filter((h) => h.content.length > 1000);
		expect(long.map((h) => files.find((f) => f.id === h.id)?.relativePath).sort()).toEqual([
			'long-block.md',
			'unclosed.md'
		]);
		expect(labels(await store.workspaceSearch.search('status:draft')).sort()).toEqual(
			[
				'bom.md',
				'crlf.md',
				'empty-then-fence.md',
				'large.md',
				'long-block.md',
				'plain.md',
				'spaces.md'
			].map((name) => `${name}:content`)
		);
	});
});

describe('snippets from the native scan', () => {
	// Each snippet is the document's code units around the match, as the page counts them; a
	// window that cuts a surrogate pair keeps the half it holds.
	const cutStart = `a${'😀'.repeat(25)} zebra tail`;
	const cutEnd = `zebra ${'😀'.repeat(40)}`;
	const cases: [name: string, text: string, snippet: string][] = [
		['escapes.md', 'He said "zebra\\path"\ttab\u0001 end', 'He said "zebra\\path"\ttab\u0001 end'],
		['accents.md', 'Café über\n\n\nzebra\r ÿ 東京\n', 'Café über zebra\r ÿ 東京'],
		['emoji.md', '😀 zebra 😀', '😀 zebra 😀'],
		['cut-start.md', cutStart, `...${cutStart.slice(12)}`],
		['cut-end.md', cutEnd, `${cutEnd.slice(0, 65)}...`]
	];

	it('carries every code unit of a snippet, lone surrogates too', async () => {
		expect(cutStart.charCodeAt(12)).toBe(0xde00);
		expect(cutEnd.charCodeAt(64)).toBe(0xd83d);
		await workspace(Object.fromEntries(cases.map(([name, text]) => [name, text])));
		const results = await store.workspaceSearch.search('zebra');
		const snippets = Object.fromEntries(
			results.map((r) => (r.type === 'file' ? [r.file.relativePath, r.snippet] : ['', '']))
		);
		expect(snippets).toEqual(Object.fromEntries(cases.map(([name, , snippet]) => [name, snippet])));
	});

	it('places the ranges of several words in the snippet string', async () => {
		await workspace({ 'pets.md': '😀 The big dog 東京 sleeps.' });
		const [hit] = await store.workspaceSearch.search('big sleeps');
		if (hit?.type !== 'file') throw new Error('no file result');
		const words = (hit.contentMatchRanges ?? []).map(([a, b]) => hit.snippet?.slice(a, b));
		expect(words).toEqual(['big', 'sleeps']);
	});
});
