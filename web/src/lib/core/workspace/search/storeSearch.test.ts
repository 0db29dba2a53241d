// The store's search over a stand-in backend: generations, the reset streak, restarts, filters.
import { describe, expect, it, vi } from 'vitest';
import { LOCAL_SEARCH_RESET_MESSAGE, LocalSearchResetError } from '$lib/core/files/backend/search';
import type { LocalSearchHit } from '$lib/core/files/backend/types';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import { StoreContext, type StoreBackend } from '../state';
import { namesFolded } from './candidateNames';
import { LocalSearchIndex } from '$lib/core/search/localSearchIndex';
import type { LocalFileSearchResult } from './ranking';
import { searchOperations } from './storeSearch';

const folder = { id: 'F', name: 'Projects' } as LocalFolder;
const record = (relativePath: string, more: Partial<LocalFile> = {}): LocalFile =>
	({
		id: relativePath,
		folderId: 'F',
		name: relativePath.split('/').pop(),
		relativePath,
		status: 'synced',
		lastModified: 1,
		...more
	}) as LocalFile;

function setUp(
	files: LocalFile[],
	scan: (gen: number, needle: string, units: number, ids: string[]) => Promise<LocalSearchHit[]>
) {
	const shown: string[] = [];
	const ctx = new StoreContext({ show: (m) => (shown.push(m), m), dismiss: () => {} });
	const backend = {
		scanLocalContent: vi.fn(scan),
		registerLocalSearch: vi.fn(async () => {}),
		localSearchHeads: vi.fn(async () => [])
	};
	ctx.backend = backend as unknown as StoreBackend;
	ctx.records.patch({ files, folders: [folder], excludedPathsByFolder: { F: ['hidden'] } });
	const index = new LocalSearchIndex();
	const ops = searchOperations(ctx, {
		index,
		shared: () => new Set(['b.json']),
		now: () => new Date(2024, 5, 1)
	});
	return { ctx, ops, backend, shown, index };
}
const hit = (id: string, more: Partial<LocalSearchHit> = {}): LocalSearchHit => ({
	id,
	snippet: `…${id}…`,
	contentPhraseMatch: false,
	contentMatchedTerms: 1,
	contentMatchRanges: [],
	...more
});
const labels = (results: LocalFileSearchResult[]) =>
	results.map((r) =>
		r.type === 'folder' ? `[${r.folder.name}]` : `${r.file.relativePath}:${r.matchType}`
	);
vi.spyOn(console, 'error').mockImplementation(() => {});

const files = [
	record('README.md'),
	record('my-report.md'),
	record('car.md'),
	record('notes/meeting notes.md'),
	record('b.json'),
	record('page.html'),
	record('gone.md', { status: 'missing' }),
	record('hidden/report.md')
];

describe('one search', () => {
	it.each<[string, string, string, string[]]>([
		[
			'one letter matches word starts by name only',
			'r',
			'',
			['README.md:name', 'my-report.md:name']
		],
		['two letters match anywhere, no content scan', 'ar', '', ['car.md:name']],
		[
			'content hits join name matches',
			'report',
			'report',
			['my-report.md:name', 'README.md:content']
		],
		['type filters must all hold', '@json @html', '', []],
		['a type filter keeps the free text', '@JSON b', '', ['b.json:name']],
		['@shared reads the share set', '@shared', '', ['b.json:content']],
		['folders match without filters', 'proj', 'proj', ['[Projects]']],
		['a path match counts as a name match', 'notes/me', 'notes/me', ['notes/meeting notes.md:name']]
	])('%s', async (_, query, needle, expected) => {
		const { ops, ctx, backend } = setUp(files, async (_g, n) =>
			n === 'report' ? [hit('README.md')] : []
		);
		const results = await ops.search(query);
		expect(labels(results)).toEqual(expected);
		expect(backend.scanLocalContent.mock.calls[0]?.[1]).toBe(needle);
		const ids = backend.scanLocalContent.mock.calls[0]?.[3] as string[];
		expect(ids.some((id) => ['gone.md', 'hidden/report.md'].includes(id))).toBe(false);
		expect(ctx.search.current).toMatchObject({ searchResultsQuery: query, isSearching: false });
	});

	it('joins content hits to their name or path matches and keeps their snippets', async () => {
		const pathOnly = [record('notes.md'), record('notes/plan.md'), record('other.md')];
		const { ops } = setUp(pathOnly, async () => pathOnly.map((f) => hit(f.id)));
		const results = await ops.search('notes');
		expect(labels(results)).toEqual(['notes.md:both', 'notes/plan.md:both', 'other.md:content']);
		expect(results.map((r) => r.type === 'file' && r.snippet)).toEqual([
			'…notes.md…',
			'…notes/plan.md…',
			'…other.md…'
		]);
	});

	it('filters by front matter without scanning content, reading unread heads once', async () => {
		const { ops, backend, index } = setUp(files, async () => []);
		index.markUnread('README.md');
		index.set('car.md', '---\nstatus: draft\n---\n');
		backend.localSearchHeads.mockResolvedValueOnce([
			{
				id: 'README.md',
				content: '---\nstatus: draft\n---\n',
				lastModified: 1,
				stable: true,
				truncated: false,
				utf16Units: 22
			}
		] as never);
		expect(labels(await ops.search('status:draft'))).toEqual([
			'car.md:content',
			'README.md:content'
		]);
		expect(backend.scanLocalContent.mock.calls[0]?.[1]).toBe('');
		expect(backend.localSearchHeads).toHaveBeenCalledWith(['README.md'], { frontMatterOnly: true });
		await ops.search('status:draft');
		expect(backend.localSearchHeads).toHaveBeenCalledTimes(1);
	});

	it('lets a newer search win and an empty query stop older scans', async () => {
		let release!: () => void;
		const held = new Promise<void>((resolve) => (release = resolve));
		const { ops, ctx, backend } = setUp(files, async (_g, needle) => {
			if (needle === 'old') await held;
			return [];
		});
		const older = ops.search('old');
		expect(labels(await ops.search('car'))).toEqual(['car.md:name']);
		release();
		expect(await older).toEqual([]);
		expect(ctx.search.current.searchResultsQuery).toBe('car');
		await ops.search('  ');
		const first = backend.scanLocalContent.mock.calls[0]?.[0] as number;
		expect(backend.scanLocalContent.mock.calls.at(-1)).toEqual([first + 2, '', 0, []]);
		expect(ctx.search.current).toMatchObject({ searchResults: [], searchResultsQuery: '' });
	});

	it('publishes once per search while searches follow each other', async () => {
		let release!: () => void;
		const held = new Promise<void>((resolve) => (release = resolve));
		const { ops, ctx } = setUp(files, async (_g, needle) => {
			if (needle === 'old') await held;
			return [];
		});
		const seen: { isSearching: boolean; query: string }[] = [];
		const stop = ctx.search.subscribe((s) =>
			seen.push({ isSearching: s.isSearching, query: s.searchResultsQuery })
		);
		seen.length = 0;
		const older = ops.search('old');
		const newer = ops.search('car');
		await newer;
		release();
		await older;
		stop();
		expect(seen).toEqual([
			{ isSearching: true, query: '' },
			{ isSearching: false, query: 'car' }
		]);
	});

	it('shows the reset error once per streak and registers again, deferred, after it', async () => {
		let failing = 2;
		const { ops, ctx, backend, shown } = setUp(files, async () => {
			if (failing-- > 0) throw new LocalSearchResetError();
			return [];
		});
		await ops.search('report');
		await ops.search('report');
		expect(shown).toEqual([LOCAL_SEARCH_RESET_MESSAGE]);
		expect(ctx.search.current).toMatchObject({ searchResults: [], searchResultsQuery: 'report' });
		expect(labels(await ops.search('report'))).toEqual(['my-report.md:name']);
		const registered = backend.registerLocalSearch.mock.calls as unknown as [
			string[],
			unknown[],
			boolean
		][];
		expect(
			registered.map(([ids, , deferred]) => [
				ids.includes('page.html'),
				ids.includes('gone.md'),
				deferred
			])
		).toEqual([
			[false, false, true],
			[false, false, true]
		]);
		await ops.search('report');
		expect(backend.registerLocalSearch).toHaveBeenCalledTimes(2);
	});

	it('starts over when the files change meanwhile, at most twice', async () => {
		let scans = 0;
		const { ops, ctx } = setUp(files, async () => {
			scans++;
			ctx.records.patch({ files: [...ctx.records.current.files, record(`new-car-${scans}.md`)] });
			return [];
		});
		const results = await ops.search('car');
		expect(scans).toBe(3);
		expect(labels(results)).toEqual(['car.md:name', 'new-car-1.md:name', 'new-car-2.md:name']);
	});

	it('follows a change of the files, their rules or a record between searches', async () => {
		const { ops, ctx } = setUp(files, async () => []);
		expect(labels(await ops.search('report'))).toEqual(['my-report.md:name']);
		ctx.records.patch({ excludedPathsByFolder: {} });
		expect(labels(await ops.search('report'))).toEqual([
			'hidden/report.md:name',
			'my-report.md:name'
		]);
		ctx.records.patch({ excludedPathsByFolder: { F: ['hidden'] } });
		ctx.records.patchFile('car.md', { name: 'report-car.md', relativePath: 'report-car.md' });
		expect(labels(await ops.search('report'))).toEqual(['report-car.md:name', 'my-report.md:name']);
		ctx.records.patch({ files: ctx.records.current.files.filter((f) => f.id !== 'my-report.md') });
		expect(labels(await ops.search('report'))).toEqual(['report-car.md:name']);
	});

	it('says it has handed its answer over once the state holds it, failed or not', async () => {
		let failing = true;
		const { ops, ctx } = setUp(files, async () => {
			if (failing) throw new Error('scan failed');
			return [hit('README.md')];
		});
		const seen: unknown[] = [];
		const shown = () =>
			seen.push([ctx.search.current.searchResultsQuery, labels(ctx.search.current.searchResults)]);
		await ops.search('report', shown);
		failing = false;
		await ops.search('report', shown);
		await ops.search(' ', shown);
		expect(seen).toEqual([
			['report', []],
			['report', ['my-report.md:name', 'README.md:content']],
			['', []]
		]);
	});

	it('folds the names of a new list of files once it has stayed the same a second', async () => {
		vi.useFakeTimers();
		try {
			const { ctx } = setUp(files, async () => []);
			const first = record('first.md');
			const second = record('second.md');
			ctx.records.patch({ files: [...files, first] });
			await vi.advanceTimersByTimeAsync(900);
			ctx.records.patch({ files: [...files, first, second] });
			await vi.advanceTimersByTimeAsync(900);
			expect([first, second].map(namesFolded)).toEqual([false, false]);
			await vi.advanceTimersByTimeAsync(1000);
			expect([first, second].map(namesFolded)).toEqual([true, true]);
		} finally {
			vi.useRealTimers();
		}
	});
});
