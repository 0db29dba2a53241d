import { describe, expect, it } from 'vitest';
import { fileRecord } from './db/testing';
import type { LocalFile } from './db';
import type { ScannedFile } from './backend/types';
import { matchMovesByContent, matchMovesByName } from './moveMatching';

const record = (relativePath: string, lastModified = 100, id = relativePath): LocalFile =>
	fileRecord({
		id,
		relativePath,
		name: relativePath.slice(relativePath.lastIndexOf('/') + 1),
		lastModified
	});
const file = (path: string, lastModified = 100): ScannedFile => ({
	name: path.slice(path.lastIndexOf('/') + 1),
	path,
	lastModified,
	absPath: `/root/${path}`
});

const pairsOf = (pairs: { record: LocalFile; file: ScannedFile }[]) =>
	pairs.map((p) => `${p.record.relativePath} -> ${p.file.path}`).sort();

describe('moves by name and path suffix', () => {
	it.each<[string, LocalFile[], ScannedFile[], string[], string[]?]>([
		['a file moved to another folder', [record('a/x.md')], [file('b/x.md')], ['a/x.md -> b/x.md']],
		[
			'a renamed parent folder: the longest common suffix decides',
			[record('old/notes/x.md'), record('old/docs/x.md')],
			[file('new/notes/x.md'), file('new/docs/x.md')],
			['old/docs/x.md -> new/docs/x.md', 'old/notes/x.md -> new/notes/x.md']
		],
		[
			'tied suffixes stay unmatched',
			[record('a/x.md'), record('b/x.md')],
			[file('c/x.md'), file('d/x.md')],
			[]
		],
		[
			'an edited file moved keeps its record',
			[record('a/x.md', 100)],
			[file('b/x.md', 999)],
			['a/x.md -> b/x.md']
		],
		[
			'equal times are preferred over a closer path',
			[record('a/b/x.md', 100), record('c/x.md', 200)],
			[file('d/b/x.md', 200)],
			['c/x.md -> d/b/x.md']
		],
		[
			'a tombstone is matched only with an equal time',
			[record('a/x.md', 100, 'gone')],
			[file('b/x.md', 150)],
			[],
			['gone']
		],
		['another name is another file', [record('a/x.md')], [file('a/y.md')], []]
	])('%s', (_case, missing, added, expected, previouslyMissing = []) => {
		const pairs = matchMovesByName({
			missing,
			added,
			isExcluded: () => false,
			previouslyMissing: new Set(previouslyMissing)
		});
		expect(pairsOf(pairs)).toEqual(expected);
	});

	it('uses a hidden new file only after every visible one of the name was matched', () => {
		const missing = [record('a/x.md'), record('b/x.md', 300)];
		const added = [file('c/x.md'), file('hidden/x.md', 300)];
		const pairs = matchMovesByName({
			missing,
			added,
			isExcluded: (f) => f.path.startsWith('hidden/'),
			previouslyMissing: new Set()
		});
		expect(pairsOf(pairs)).toEqual(['a/x.md -> c/x.md', 'b/x.md -> hidden/x.md']);
	});
});

describe('moves by content', () => {
	const read = (contents: Record<string, string>) => async (f: ScannedFile) => ({
		content: contents[f.path] ?? '',
		stable: true,
		lossy: false,
		mtime_ms: f.lastModified
	});

	it('matches a file renamed in place whose text equals the accepted text', async () => {
		const pairs = await matchMovesByContent({
			missing: [record('d/Plan.md')],
			added: [file('d/Roadmap.md')],
			acceptedContent: async () => '# Plan',
			read: read({ 'd/Roadmap.md': '# Plan' }),
			gitIndexMatches: async () => false
		});
		expect(pairsOf(pairs)).toEqual(['d/Plan.md -> d/Roadmap.md']);
	});

	it.each<[string, LocalFile[], ScannedFile[], string | null, boolean]>([
		['other text', [record('d/a.md')], [file('d/b.md')], 'mine', false],
		['another directory', [record('d/a.md')], [file('e/b.md')], '# Plan', false],
		['another time', [record('d/a.md', 100)], [file('d/b.md', 101)], '# Plan', false],
		['two candidates', [record('d/a.md')], [file('d/b.md'), file('d/c.md')], '# Plan', false],
		['no accepted text: git decides', [record('d/a.md')], [file('d/b.md')], null, true]
	])('refuses or defers: %s', async (_case, missing, added, accepted, expected) => {
		const pairs = await matchMovesByContent({
			missing,
			added,
			acceptedContent: async () => accepted,
			read: async (f) => ({
				content: '# Plan',
				stable: true,
				lossy: false,
				mtime_ms: f.lastModified
			}),
			gitIndexMatches: async () => true
		});
		expect(pairs.length === 1).toBe(expected);
	});
});
