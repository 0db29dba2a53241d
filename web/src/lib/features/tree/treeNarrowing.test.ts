import { expect, it } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { FileSearchResult, LocalFileSearchResult } from '$lib/core/workspace/search/ranking';
import { buildTreeIndex } from '$lib/core/workspace/treeIndex';
import { treeRows } from './treeRows';
import { narrowTree, treeSearchOf } from './treeNarrowing';

const file = (relativePath: string, folderId: string | null = 'F') =>
	({ id: relativePath, folderId, name: relativePath.split('/').pop(), relativePath }) as LocalFile;
const hit = (f: LocalFile, matchType: FileSearchResult['matchType']): FileSearchResult => ({
	type: 'file',
	file: f,
	matchType,
	fileNameMatch: matchType !== 'content',
	folderMatch: false,
	nameMatchTier: 3,
	nameMatchIndex: 0
});

it('keeps content matches of matching directories in the tree and the rest for the flat group', () => {
	const tree = [
		file('plans/q1/budget.md'),
		file('misc/other.md'),
		file('a/plan-x.md'),
		file('G/x.md', 'G')
	];
	const outside = file('/tmp/plan.md', null);
	const results: LocalFileSearchResult[] = [
		{
			type: 'folder',
			folder: { id: 'G', name: 'plans' } as LocalFolder,
			matchType: 'folder',
			folderMatch: true
		},
		hit(tree[2] as LocalFile, 'both'),
		hit(tree[0] as LocalFile, 'content'),
		hit(tree[1] as LocalFile, 'content'),
		hit(tree[3] as LocalFile, 'content'),
		hit(outside, 'content')
	];
	const narrowed = narrowTree(results, tree, 'plan');
	expect(narrowed && [...narrowed.matchingDirs].sort()).toEqual(['F:plans', 'G:']);
	expect(narrowed && [...narrowed.pathDirs]).toEqual(['F:', 'F:a']);
	expect(narrowed && [...narrowed.foldersWithMatches].sort()).toEqual(['F', 'G']);
	expect(narrowed?.nameResults.map((r) => r.file.id)).toEqual(['a/plan-x.md']);
	expect(narrowed?.contentOnlyResults.map((r) => r.file.id)).toEqual([
		'misc/other.md',
		'/tmp/plan.md'
	]);
	expect(narrowTree(results, tree, '@yaml plan')?.matchingDirs).toEqual(new Set(['G:']));
	expect(narrowTree(results, tree, '  ')).toBeNull();
});

it('hands the tree the folders with matches and opens the way to content matches it keeps', () => {
	const tree = [
		file('plans/q1/budget.md'),
		file('plans/q1/other.md'),
		file('misc/other.md'),
		file('a/plan-x.md'),
		file('G/x.md', 'G')
	];
	const results = [
		hit(tree[3] as LocalFile, 'both'),
		hit(tree[0] as LocalFile, 'content'),
		hit(tree[2] as LocalFile, 'content')
	];
	const narrowed = narrowTree(results, tree, 'plan');
	const search = narrowed && treeSearchOf(narrowed, 'plan');
	expect(search?.folderIds).toEqual(new Set(['F']));
	const index = buildTreeIndex(['F', 'G'], tree, new Map());
	const rows = treeRows(['F'], index, {
		expanded: new Set(['F:']),
		limits: new Map(),
		currentFileId: null,
		byRecency: false,
		search
	});
	const shown = rows.map((r) =>
		r.kind === 'file' ? r.file.id : r.kind === 'dir' ? `${r.key}${r.expanded ? '+' : ''}` : r.kind
	);
	// Everything below the matching "plans" shows; "misc", whose only match is listed below the
	// tree, would open empty and is left out.
	expect(shown).toEqual([
		'folder',
		'F:a+',
		'a/plan-x.md',
		'F:plans+',
		'F:plans/q1+',
		'plans/q1/budget.md',
		'plans/q1/other.md'
	]);
});
