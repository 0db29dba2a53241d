import { describe, expect, it } from 'vitest';
import {
	allDirectoryPaths,
	buildTreeIndex,
	compareNames,
	findDir,
	orderFiles,
	type TreeFile
} from '$lib/core/workspace/treeIndex';
import { NO_FILES_TEXT, searchPathKeys, treeRows, type TreeRowOptions } from './treeRows';

const file = (relativePath: string, extra: Partial<TreeFile> = {}): TreeFile => ({
	id: relativePath,
	folderId: 'F',
	name: relativePath.split('/').pop() as string,
	relativePath,
	...extra
});

const options = (over: Partial<TreeRowOptions> = {}): TreeRowOptions => ({
	expanded: new Set(['F:']),
	limits: new Map(),
	currentFileId: null,
	byRecency: false,
	...over
});

/** The rows as "level kind name" lines. */
function outline(files: TreeFile[], empty: string[] = [], over: Partial<TreeRowOptions> = {}) {
	const index = buildTreeIndex(['F'], files, new Map([['F', empty]]));
	return treeRows(['F'], index, options(over)).map((r) => {
		const label =
			r.kind === 'file'
				? r.file.name + (r.extra ? ' (extra)' : '')
				: r.kind === 'dir'
					? r.name + '/'
					: r.kind === 'note'
						? r.text
						: r.kind;
		return `${r.level} ${label}`;
	});
}

describe('children and order', () => {
	it('places files under their directories, directories first, each in name order', () => {
		const files = [
			file('b.md'),
			file('A.md'),
			file('x/z.md'),
			file('x/y/w.md'),
			file('Docs/a.md'),
			file('bad//c.md')
		];
		expect(outline(files, [], { expanded: new Set(['F:', 'F:x', 'F:x/y']) })).toEqual([
			'1 folder',
			'2 Docs/',
			'2 x/',
			'3 y/',
			'4 w.md',
			'3 z.md',
			'2 A.md',
			'2 b.md'
		]);
	});

	it('shows an empty subdirectory a/b as a with the child b, and b says it has no files', () => {
		expect(outline([], ['a/b'], { expanded: new Set(['F:', 'F:a', 'F:a/b']) })).toEqual([
			'1 folder',
			'2 a/',
			'3 b/',
			`4 ${NO_FILES_TEXT}`
		]);
	});

	it('orders names that differ only by case the same way every time', () => {
		expect(['notes', 'Notes', 'nötes'].sort(compareNames)).toEqual(['Notes', 'notes', 'nötes']);
		expect(['Notes', 'notes'].sort(compareNames)).toEqual(['Notes', 'notes']);
	});

	it('sorts by recency with name order for equal times', () => {
		const files = [
			file('b.md', { contentModifiedAt: 5 }),
			file('a.md', { lastModified: 5 }),
			file('c.md', { contentModifiedAt: 9 }),
			file('d.md')
		];
		expect(orderFiles(files, { byRecency: true }).map((f) => f.name)).toEqual([
			'c.md',
			'a.md',
			'b.md',
			'd.md'
		]);
	});

	it('orders by name tier while a query is typed', () => {
		const files = [file('a-plan.md'), file('plan.md'), file('explanation.md'), file('planet.md')];
		expect(orderFiles(files, { query: 'plan' }).map((f) => f.name)).toEqual([
			'plan.md',
			'planet.md',
			'a-plan.md',
			'explanation.md'
		]);
	});

	it('lists every directory for the dialogs, parents first', () => {
		const index = buildTreeIndex(
			['F'],
			[file('a/b/c.md'), file('d/e.md')],
			new Map([['F', ['a/x']]])
		);
		expect(allDirectoryPaths(index.get('F')!)).toEqual(['a', 'a/b', 'a/x', 'd']);
		expect(findDir(index.get('F')!, 'a/b')?.files.map((f) => f.name)).toEqual(['c.md']);
	});

	it('reuses the nodes of directories whose content did not change', () => {
		const files = [file('a/one.md'), file('b/two.md')];
		const first = buildTreeIndex(['F'], files, new Map());
		const second = buildTreeIndex(['F'], [...files, file('b/three.md')], new Map(), first);
		expect(findDir(second.get('F')!, 'a')).toBe(findDir(first.get('F')!, 'a'));
		expect(findDir(second.get('F')!, 'b')).not.toBe(findDir(first.get('F')!, 'b'));
		expect(buildTreeIndex(['F'], files, new Map(), first).get('F')).toBe(first.get('F'));
	});
});

describe('paging and search', () => {
	const many = Array.from({ length: 250 }, (_, i) => file(`n${String(i).padStart(3, '0')}.md`));

	it('shows 60 files, the open file as an extra row, and a sentinel', () => {
		const rows = outline(many, [], { currentFileId: 'n200.md' });
		expect(rows.length).toBe(1 + 60 + 1 + 1);
		expect(rows.slice(-2)).toEqual(['2 n200.md (extra)', '2 more']);
		expect(outline(many, [], { limits: new Map([['F:', 120]]) }).length).toBe(1 + 120 + 1);
	});

	it('opens the way to matches and hides the files and folders that hold none', () => {
		const files = [
			file('a/b/plan.md'),
			file('a/b/other.md'),
			file('plans/x.md'),
			file('c/other.md'),
			file('c/d/other.md'),
			file('deep/plans/y.md')
		];
		const matching = new Set(['a/b/plan.md']);
		const search = {
			query: 'plan',
			matchingIds: matching,
			pathKeys: searchPathKeys(files, matching)
		};
		const expanded = new Set(['F:', 'F:plans', 'F:c', 'F:deep']);
		expect(outline(files, [], { search, expanded })).toEqual([
			'1 folder',
			'2 a/',
			'3 b/',
			'4 plan.md',
			'2 deep/',
			'3 plans/',
			'2 plans/',
			'3 x.md'
		]);
		// The tree's own search names the matching directories: the rest of the tree goes too.
		const given = { ...search, matchingDirs: new Set(['F:plans']), flatResultsBelow: true };
		expect(outline(files, [], { search: given, expanded })).toEqual([
			'1 folder',
			'2 a/',
			'3 b/',
			'4 plan.md',
			'2 plans/',
			'3 x.md'
		]);
	});
});
