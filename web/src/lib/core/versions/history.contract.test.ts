// @vitest-environment node
// Routing, the diff parser and the history source over the real git commands of the program,
// on a repository scripted here: renames, a binary file, a deletion, an empty file, a file
// without a final newline, mode-only and pure-rename commits, an untracked file and a file
// outside git.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { get } from 'svelte/store';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseCommandError } from '$lib/platform/bridge';
import {
	startCommandHost,
	type CommandHostBridge
} from '../../../../tests/support/commandHostBridge';
import { gitCommitDiff, gitRangeDiff, gitWorkingDiff } from './git';
import {
	invalidateGitRouting,
	parentDirectory,
	readGitIndexVersion,
	resolveFolderRepoRoot,
	resolveHistoryRoute
} from './routing';
import { createLocalHistorySource, type LocalHistorySource } from './source';
import { contentFromWholeFileDiff } from '$lib/core/diff/unifiedDiff';

let host: CommandHostBridge;
let place: string;
let repo: string;
let notes: string;
let outside: string;
/** Commit ids by name, oldest first. */
const commits: Record<string, string> = {};

function git(...args: string[]): string {
	return execFileSync(
		'git',
		[
			'-c',
			'user.name=Tevra Test',
			'-c',
			'user.email=test@tevra.invalid',
			'-c',
			'core.autocrlf=false',
			...args
		],
		{ cwd: repo, encoding: 'utf8' }
	).trim();
}

function commit(name: string, message: string) {
	git('add', '-A');
	git('commit', '-q', '-m', message);
	commits[name] = git('rev-parse', 'HEAD');
}

const note = (relative: string) => join(repo, relative);
const rootsOf = (path: string) => [parentDirectory(path)];

beforeAll(() => {
	place = realpathSync(mkdtempSync(join(tmpdir(), 'tevra-history-')));
	repo = join(place, 'repo');
	notes = join(repo, 'notes');
	outside = join(place, 'outside');
	mkdirSync(notes, { recursive: true });
	mkdirSync(outside);
	writeFileSync(join(outside, 'plain.md'), 'not in git\n');
	git('init', '-q', '-b', 'main');

	writeFileSync(note('notes/a.md'), 'one\ntwo\n');
	writeFileSync(note('notes/empty.md'), '');
	writeFileSync(note('notes/tail.md'), 'no final newline');
	writeFileSync(note('notes/gone.md'), 'soon deleted\n');
	writeFileSync(note('notes/pic.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0, 255]));
	commit('add', 'Add notes');
	writeFileSync(note('notes/a.md'), 'one\n2\n');
	commit('edit', 'Edit a');
	git('mv', 'notes/a.md', 'notes/b.md');
	commit('rename', 'Rename a to b');
	chmodSync(note('notes/b.md'), 0o755);
	commit('mode', 'Make b executable');
	writeFileSync(note('notes/b.md'), 'one\n2\nthree\n');
	writeFileSync(note('notes/pic.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 9, 9, 0, 255]));
	rmSync(note('notes/gone.md'));
	commit('later', 'Extend b, change the picture, delete gone');
	// Uncommitted: one more line, and a note git does not track.
	writeFileSync(note('notes/b.md'), 'one\n2\nthree\nfour\n');
	writeFileSync(note('notes/new.md'), 'untracked\n');

	host = startCommandHost();
	host.install();
});

afterAll(async () => {
	await host?.close();
	rmSync(place, { recursive: true, force: true });
});

beforeEach(() => {
	invalidateGitRouting();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	return () => vi.restoreAllMocks();
});

describe('routing', () => {
	it('routes tracked notes to git and the others to snapshots', async () => {
		const b = note('notes/b.md');
		expect(await resolveHistoryRoute(b, rootsOf(b))).toEqual({
			engine: 'git',
			repoRoot: repo,
			relPath: 'notes/b.md'
		});
		for (const path of [note('notes/new.md'), join(outside, 'plain.md')]) {
			expect(await resolveHistoryRoute(path, rootsOf(path))).toEqual({ engine: 'snapshot' });
		}
		expect(await resolveFolderRepoRoot(notes, [notes])).toBe(repo);
		expect(await resolveFolderRepoRoot(outside, [outside])).toBeNull();
		expect(await readGitIndexVersion(repo)).toEqual(expect.stringMatching(/.+/));
		expect(await readGitIndexVersion(outside)).toBeNull();
	});
});

describe('diffs of the real commands', () => {
	const roots = () => [notes];

	it.each<[string, string, string, string | null]>([
		['an empty file', 'add', 'notes/empty.md', ''],
		['a file without a final newline', 'add', 'notes/tail.md', 'no final newline'],
		['an edit', 'edit', 'notes/a.md', 'one\n2\n'],
		['a deletion', 'later', 'notes/gone.md', null],
		['a binary file', 'later', 'notes/pic.png', null]
	])('rebuilds %s from its commit diff', async (_name, at, path, content) => {
		const diff = await gitCommitDiff(repo, path, commits[at]!, roots(), null);
		expect(contentFromWholeFileDiff(diff)).toBe(content);
		if (path.endsWith('.png')) expect(diff.binary).toBe(true);
		if (path.endsWith('gone.md')) expect(diff).toMatchObject({ deleted: true, deletions: 1 });
	});

	it('reads the working copy against HEAD', async () => {
		const diff = await gitWorkingDiff(repo, 'notes/b.md', roots(), null);
		expect(diff).toMatchObject({ additions: 1, deletions: 0, coversWholeFile: true });
		expect(contentFromWholeFileDiff(diff)).toBe('one\n2\nthree\nfour\n');
	});

	it('names a path the file did not have at a version', async () => {
		const failure = await gitRangeDiff(
			repo,
			'notes/b.md',
			commits.add!,
			'notes/b.md',
			commits.later!,
			roots(),
			null
		).catch((error: unknown) => error);
		expect(parseCommandError(failure)?.errorType).toBe('historical_path_not_found');
	});
});

describe('the history source', () => {
	let source: LocalHistorySource;
	let open: string | null;
	const paths: Record<string, string> = {};

	beforeEach(() => {
		paths.b = note('notes/b.md');
		paths.plain = join(outside, 'plain.md');
		open = 'b';
		source = createLocalHistorySource({
			fileId: () => open,
			listSnapshots: () => [],
			getSnapshotContent: () => null,
			getFilePath: (id) => paths[id] ?? null,
			showError: () => {}
		});
		return () => source.destroy();
	});

	const state = () => get(source);

	it('builds the rail across the rename, with the working copy on top', async () => {
		await source.sync('b', 1, paths.b!);
		expect(state().engine).toBe('git');
		expect(state().rail.map((entry) => [entry.id, entry.label, entry.path])).toEqual([
			['uncommitted', 'Uncommitted', undefined],
			[commits.later, '5', 'notes/b.md'],
			[commits.mode, '4', 'notes/b.md'],
			[commits.rename, '3', 'notes/b.md'],
			[commits.edit, '2', 'notes/a.md'],
			[commits.add, '1', 'notes/a.md']
		]);
	});

	it('reads mode-only and pure-rename commits through the commits before them', async () => {
		await source.sync('b', 1, paths.b!);
		expect(await source.readSnapshot(commits.mode!)).toBe('one\n2\n');
		expect(await source.readSnapshot(commits.rename!)).toBe('one\n2\n');
		expect(await source.readSnapshot(commits.later!)).toBe('one\n2\nthree\n');
	});

	it.each<[string, string | null, string, number, number, string | null]>([
		['the working copy', null, 'uncommitted', 1, 0, null],
		[
			'the working copy against the old name',
			'edit',
			'uncommitted',
			2,
			0,
			'Renamed from notes/a.md'
		],
		['a range across the rename', 'edit', 'later', 1, 0, 'Renamed from notes/a.md'],
		[
			'the rename alone',
			'edit',
			'rename',
			0,
			0,
			'Only the file was renamed: notes/a.md → notes/b.md'
		],
		['a commit against its parent', null, 'later', 1, 0, null]
	])('compares %s', async (_name, left, right, additions, deletions, renameNote) => {
		await source.sync('b', 1, paths.b!);
		const key = (name: string | null) =>
			name === null ? null : name === 'uncommitted' ? name : commits[name]!;
		await source.loadDiff(key(left), key(right)!, null);
		expect(state()).toMatchObject({
			diff: { additions, deletions },
			diffError: null,
			diffLoading: false,
			renameNote
		});
	});

	it('gives a note outside git the snapshot engine', async () => {
		open = 'plain';
		await source.sync('plain', 1, paths.plain!);
		expect(state()).toMatchObject({ engine: 'snapshot', railFileId: 'plain', rail: [] });
	});

	it('survives its repository being deleted while the note is open', async () => {
		const copy = join(place, 'copy');
		execFileSync('git', ['clone', '-q', repo, copy]);
		paths.copy = join(copy, 'notes', 'b.md');
		open = 'copy';
		await source.sync('copy', 1, paths.copy);
		expect(state().engine).toBe('git');
		rmSync(join(copy, '.git'), { recursive: true, force: true });
		// The cached route still says git: the history is empty, nothing is thrown.
		await source.sync('copy', 1, paths.copy, true);
		expect(state()).toMatchObject({ railFileId: 'copy', rail: [] });
		// Once the store drops the route (a rescan, a focus), the note has local snapshots.
		invalidateGitRouting(copy);
		await source.sync('copy', 1, paths.copy, true);
		expect(state()).toMatchObject({ engine: 'snapshot', railFileId: 'copy', rail: [] });
	});
});
