import { describe, expect, it } from 'vitest';
import { fileRecord } from './db/testing';
import type { LocalFile } from './db';
import type { ScannedFile } from './backend/types';
import { matchMovesByContent, matchMovesByIdentity, matchMovesByName } from './moveMatching';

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

describe('moves by the file’s identity or its text', () => {
	type Disk = { size?: number; inode?: string };
	const known = (r: LocalFile, disk: Disk) => ({ ...r, ...disk });
	const seen = (f: ScannedFile, disk: Disk) => ({ ...f, ...disk });
	/** Texts by hash: a file's text is its path's entry, "" when not given. */
	const match = async (
		missing: LocalFile[],
		added: ScannedFile[],
		hashes: Record<string, string> = {},
		texts: Record<string, string> = {}
	) => {
		const reads: string[] = [];
		const pairs = await matchMovesByIdentity({
			missing,
			added,
			knownHashes: async (records) =>
				new Map(records.flatMap((r) => (hashes[r.id] ? [[r.id, hashes[r.id]!]] : []))),
			read: async (f) => {
				reads.push(f.path);
				const text = texts[f.path] ?? '';
				return { hash: `h(${text})`, stable: !text.startsWith('~'), lossy: false };
			}
		});
		return { pairs: pairsOf(pairs), reads };
	};

	it.each<[string, LocalFile[], ScannedFile[], string[]]>([
		[
			'renamed and moved: the same size, time and inode',
			[known(record('a/Plan.md'), { size: 10, inode: '7' })],
			[seen(file('b/Roadmap.md'), { size: 10, inode: '7' })],
			['a/Plan.md -> b/Roadmap.md']
		],
		[
			'another inode is another file',
			[known(record('a/Plan.md'), { size: 10, inode: '7' })],
			[seen(file('b/Roadmap.md'), { size: 10, inode: '8' })],
			[]
		],
		[
			'two paths of one inode stay unmatched',
			[known(record('a/Plan.md'), { size: 10, inode: '7' })],
			[
				seen(file('b/x.md'), { size: 10, inode: '7' }),
				seen(file('c/y.md'), { size: 10, inode: '7' })
			],
			[]
		],
		[
			'an unknown inode tells nothing',
			[known(record('a/Plan.md'), { size: 10 })],
			[seen(file('b/Roadmap.md'), { size: 10, inode: '7' })],
			[]
		]
	])('%s', async (_case, missing, added, expected) => {
		const { pairs, reads } = await match(missing, added);
		expect(pairs).toEqual(expected);
		expect(reads).toEqual([]);
	});

	it.each<[string, LocalFile, ScannedFile[], Record<string, string>, string[], string[]]>([
		[
			'a copy of the same size with the same text',
			known(record('a/Plan.md'), { size: 6, inode: '7' }),
			[
				seen(file('b/Copy.md', 555), { size: 6, inode: '9' }),
				seen(file('b/Other.md'), { size: 5 })
			],
			{ 'b/Copy.md': '# Plan' },
			['a/Plan.md -> b/Copy.md'],
			['b/Copy.md']
		],
		[
			'the same size but other text',
			known(record('a/Plan.md'), { size: 6 }),
			[seen(file('b/Copy.md'), { size: 6 })],
			{ 'b/Copy.md': '# Else' },
			[],
			['b/Copy.md']
		],
		[
			'sizes unknown: the same time and extension are read',
			record('a/Plan.md'),
			[file('b/Roadmap.md'), file('b/Later.md', 200), file('b/Data.yaml')],
			{ 'b/Roadmap.md': '# Plan' },
			['a/Plan.md -> b/Roadmap.md'],
			['b/Roadmap.md']
		],
		[
			'a read while the file was written tells nothing',
			record('a/Plan.md'),
			[file('b/Roadmap.md')],
			{ 'b/Roadmap.md': '~# Plan' },
			[],
			['b/Roadmap.md']
		]
	])('by the text’s hash: %s', async (_case, missing, added, texts, expected, reads) => {
		const hash = texts['b/Roadmap.md']?.startsWith('~') ? 'h(~# Plan)' : 'h(# Plan)';
		const found = await match([missing], added, { [missing.id]: hash }, texts);
		expect(found.pairs).toEqual(expected);
		expect(found.reads).toEqual(reads);
	});

	it('reads nothing for a record whose text it does not know', async () => {
		const { pairs, reads } = await match([record('a/Plan.md')], [file('b/Roadmap.md')]);
		expect(pairs).toEqual([]);
		expect(reads).toEqual([]);
	});
});
