import { expect, it } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/core/files/db/records';
import { sortSearchResults, type FileSearchResult, type LocalFileSearchResult } from './ranking';

const file = (
	relativePath: string,
	matchType: FileSearchResult['matchType'],
	more: Partial<FileSearchResult> = {},
	folderId: string | null = 'f'
): FileSearchResult => ({
	type: 'file',
	file: {
		id: relativePath,
		folderId,
		name: relativePath.split('/').pop(),
		relativePath
	} as LocalFile,
	matchType,
	fileNameMatch: matchType !== 'content',
	folderMatch: false,
	nameMatchTier: matchType === 'content' ? 4 : 3,
	nameMatchIndex: matchType === 'content' ? null : 0,
	...more
});
const folder = (name: string): LocalFileSearchResult => ({
	type: 'folder',
	folder: { id: name, name } as LocalFolder,
	matchType: 'folder',
	folderMatch: true
});
const label = (r: LocalFileSearchResult) =>
	r.type === 'folder' ? `[${r.folder.name}]` : r.file.relativePath;

it.each<[string, LocalFileSearchResult[], string[]]>([
	[
		'an exact name first, even outside folders',
		[
			file('out.md', 'name', {}, null),
			folder('notes'),
			file('x/notes.md', 'content', { nameMatchTier: 0, nameMatchIndex: 0 })
		],
		['x/notes.md', 'out.md', '[notes]']
	],
	[
		'outside name matches before folders; outside content-only not',
		[folder('b'), file('c.md', 'content', {}, null), file('d.md', 'both', {}, null), folder('a')],
		['d.md', '[a]', '[b]', 'c.md']
	],
	[
		'names before content, by tier, position, then path',
		[
			file('z.md', 'content', { contentPhraseMatch: true }),
			file('b.md', 'name', { nameMatchTier: 3, nameMatchIndex: 2 }),
			file('a.md', 'both', { nameMatchTier: 3, nameMatchIndex: 2 }),
			file('c.md', 'name', { nameMatchTier: 3, nameMatchIndex: 1 }),
			file('d.md', 'name', { nameMatchTier: 3, nameMatchIndex: null }),
			file('e.md', 'name', { nameMatchTier: 1, nameMatchIndex: 0 }),
			file('f.md', 'name', { nameMatchTier: 3.5, nameMatchIndex: 0 })
		],
		['e.md', 'c.md', 'a.md', 'b.md', 'd.md', 'f.md', 'z.md']
	],
	[
		'content: the phrase, then more terms, then path',
		[
			file('a.md', 'content', { contentMatchedTerms: 1 }),
			file('b.md', 'content', { contentMatchedTerms: 2 }),
			file('c.md', 'content', { contentMatchedTerms: 2, contentPhraseMatch: true }),
			file('d.md', 'content', { contentMatchedTerms: 2 }),
			file('0.md', 'content')
		],
		['c.md', 'b.md', 'd.md', 'a.md', '0.md']
	]
])('%s', (_, results, order) => {
	expect(sortSearchResults(results).map(label)).toEqual(order);
	expect(sortSearchResults([...results].reverse()).map(label)).toEqual(order);
});
