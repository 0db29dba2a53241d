import { expect, it } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/files/db';
import type { FileSearchResult, LocalFileSearchResult } from './ranking';
import { narrowTree } from './treeNarrowing';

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
