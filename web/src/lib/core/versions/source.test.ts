import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';
import type { SnapshotSummary } from './rail';
import { invalidateGitRouting } from './routing';
import {
	createLocalHistorySource,
	HISTORICAL_PATH_MESSAGE,
	VERSION_GONE_MESSAGE,
	type LocalHistoryDeps,
	type LocalHistorySource
} from './source';

const PATH = '/repo/notes/b.md';
const ROOTS = ['/repo/notes'];
const HEADER = 'diff --git a/x b/x\nindex 1111111..2222222 100644\n--- a/x\n+++ b/x\n';
const whole = (body: string) => `${HEADER}@@ -1,9 +1,9 @@\n${body}`;
const LOG = [
	{
		sha: 'c3',
		short_sha: 'c3',
		author: 'A',
		date: '2025-06-03T10:00:00Z',
		subject: 'Edit',
		path: 'notes/b.md'
	},
	{
		sha: 'c2',
		short_sha: 'c2',
		author: 'A',
		date: '2025-06-02T10:00:00Z',
		subject: 'Rename',
		path: 'notes/b.md'
	},
	{
		sha: 'c1',
		short_sha: 'c1',
		author: 'A',
		date: '2025-06-01T10:00:00Z',
		subject: 'Add',
		path: 'notes/a.md'
	}
];

let fake: FakeBridge;
/** Answers by command; a function gets the arguments and may return a promise or throw. */
let git: Record<string, unknown>;
let openFile: string | null;
let snapshots: (SnapshotSummary & { content: string })[];
let toasts: string[];
let listed: unknown[][];
let source: LocalHistorySource;

function deps(): LocalHistoryDeps {
	return {
		fileId: () => openFile,
		listSnapshots: () =>
			snapshots.map(({ id, timestamp, size, source }) => ({ id, timestamp, size, source })),
		getSnapshotContent: (_file, id) => snapshots.find((s) => s.id === id)?.content ?? null,
		deleteSnapshot: (_file, id) => {
			const before = snapshots.length;
			snapshots = snapshots.filter((s) => s.id !== id);
			return snapshots.length < before;
		},
		getFilePath: (fileId) => (fileId === 'f1' ? PATH : fileId === 'f2' ? '/plain/c.md' : null),
		onListChanged: (ids) => listed.push(ids),
		showError: (message) => toasts.push(message)
	};
}

beforeEach(() => {
	fake = createFakeBridge();
	git = {
		git_repo_root: ({ filePath }: { filePath: string }) =>
			filePath.startsWith('/repo/') ? { root: '/repo', rel_path: filePath.slice(6) } : null,
		git_file_log: LOG,
		git_working_diff: { diff: '' }
	};
	fake.answer = (cmd, args) => {
		const answer = git[cmd];
		return typeof answer === 'function' ? answer(args) : answer;
	};
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	invalidateGitRouting();
	openFile = 'f1';
	snapshots = [];
	toasts = [];
	listed = [];
	source = createLocalHistorySource(deps());
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	source.destroy();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const state = () => get(source);
const ids = () => state().rail.map((entry) => entry.id);
const calls = (cmd: string) => fake.invocations.filter((call) => call.cmd === cmd);
const argsOf = (cmd: string) => calls(cmd).map((call) => call.args);

function deferred<T>() {
	let resolve: (value: T) => void = () => {};
	const promise = new Promise<T>((r) => (resolve = r));
	return { promise, resolve };
}

function useSnapshots(...list: [number, number, string][]) {
	snapshots = list.map(([id, timestamp, content]) => ({
		id,
		timestamp,
		content,
		size: content.length,
		source: 'autosave-overwrite'
	}));
}

describe('sync', () => {
	it('gives a git file its commits, with "Uncommitted" when the working copy differs', async () => {
		git.git_working_diff = { diff: whole(' a\n-b\n+c\n') };
		await source.sync('f1', 100, PATH);
		expect(state()).toMatchObject({ engine: 'git', railFileId: 'f1' });
		expect(ids()).toEqual(['uncommitted', 'c3', 'c2', 'c1']);
		expect(argsOf('git_file_log')).toEqual([
			{ repoRoot: '/repo', relPath: 'notes/b.md', roots: ROOTS }
		]);
		expect(listed).toEqual([['uncommitted', 'c3', 'c2', 'c1']]);
		expect(source.railIsForOpenFile()).toBe(true);
	});

	it.each<[string, string, boolean]>([
		['a clean working copy', '', false],
		[
			'a binary change',
			`${HEADER.replace('--- a/x\n+++ b/x\n', '')}Binary files a/x and b/x differ\n`,
			true
		]
	])('%s decides "Uncommitted"', async (_name, diff, expected) => {
		git.git_working_diff = { diff };
		await source.sync('f1', 1, PATH);
		expect(ids().includes('uncommitted')).toBe(expected);
	});

	it('gives snapshots to files outside git, to failed routing and outside the desktop', async () => {
		useSnapshots([2, 200, 'two'], [1, 100, 'one']);
		openFile = 'f2';
		await source.sync('f2', 1, '/plain/c.md');
		expect([state().engine, ids()]).toEqual(['snapshot', [2, 1]]);
		openFile = 'f1';

		git.git_repo_root = () => Promise.reject({ error_type: 'git_spawn_failed', message: 'no git' });
		await source.sync('f1', 1, PATH);
		expect([state().engine, state().railFileId, ids()]).toEqual(['snapshot', 'f1', [2, 1]]);

		invalidateGitRouting();
		git.git_repo_root = () => ({ root: '/repo', rel_path: 'notes/b.md' });
		vi.unstubAllGlobals();
		await source.sync('f1', 2, PATH);
		expect(state().engine).toBe('snapshot');
		expect(fake.invocations.filter((call) => call.cmd === 'git_file_log')).toHaveLength(0);
	});

	it('skips an unchanged triple, republishes nothing for an unchanged rail, and reruns on force', async () => {
		await source.sync('f1', 1, PATH);
		const first = state();
		await source.sync('f1', 1, PATH);
		expect(calls('git_file_log')).toHaveLength(1);
		await source.sync('f1', 1, PATH, true);
		expect(calls('git_file_log')).toHaveLength(2);
		expect(state()).toBe(first);
		expect(listed).toHaveLength(2);
	});

	it('after a failed history load leaves an empty rail and retries the same triple', async () => {
		git.git_file_log = () =>
			Promise.reject({ error_type: 'repository_not_found', message: 'gone' });
		await source.sync('f1', 1, PATH);
		expect([state().railFileId, ids(), listed]).toEqual(['f1', [], [[]]]);
		expect(console.error).toHaveBeenCalledTimes(1);
		expect(console.error).toHaveBeenCalledWith(
			'[localHistorySource] git history load failed:',
			expect.anything()
		);
		// The repository is gone: the retry asks where the file lives now.
		git.git_repo_root = () => null;
		await source.sync('f1', 1, PATH);
		expect(state().engine).toBe('snapshot');
	});

	it('drops a synchronisation that another file overtook', async () => {
		const slowLog = deferred<unknown>();
		git.git_file_log = () => slowLog.promise;
		const first = source.sync('f1', 1, PATH);
		await vi.waitFor(() => expect(calls('git_file_log')).toHaveLength(1));
		openFile = 'f2';
		await source.sync('f2', 1, '/plain/c.md');
		slowLog.resolve(LOG);
		await first;
		expect([state().engine, state().railFileId, ids()]).toEqual(['snapshot', 'f2', []]);
	});
});

describe('readSnapshot', () => {
	beforeEach(async () => {
		await source.sync('f1', 1, PATH);
	});

	it('rebuilds a commit from its whole-file diff under the rail path, and caches it', async () => {
		git.git_commit_diff = {
			diff: whole(' a\n+b\n'),
			empty_blob: null,
			same_bytes_as_previous: false,
			previous_sha: null
		};
		expect(await source.readSnapshot('c1')).toBe('a\nb\n');
		expect(await source.readSnapshot('c1')).toBe('a\nb\n');
		expect(argsOf('git_commit_diff')).toEqual([
			{ repoRoot: '/repo', relPath: 'notes/a.md', sha: 'c1', roots: ROOTS }
		]);
	});

	it('reads a pure rename or mode change through the commit before it', async () => {
		git.git_commit_diff = ({ sha }: { sha: string }) =>
			sha === 'c2'
				? {
						diff: 'diff --git a/x b/x\nsimilarity index 100%\n',
						empty_blob: null,
						same_bytes_as_previous: true,
						previous_sha: 'c1'
					}
				: {
						diff: whole('+text\n'),
						empty_blob: null,
						same_bytes_as_previous: false,
						previous_sha: null
					};
		expect(await source.readSnapshot('c2')).toBe('text\n');
		expect(argsOf('git_commit_diff').map((args) => (args as { sha: string }).sha)).toEqual([
			'c2',
			'c1'
		]);
	});

	it.each<[string, unknown]>([
		['two hunks', { diff: `${HEADER}@@ -1 +1 @@\n-a\n+b\n@@ -9 +9 @@\n-c\n+d\n` }],
		['a binary file', { diff: 'Binary files a/x and b/x differ\n' }],
		['a deletion', { diff: `${HEADER.replace('+++ b/x', '+++ /dev/null')}@@ -1 +0,0 @@\n-a\n` }],
		[
			'same bytes, but the previous commit is not the next entry',
			{ diff: '', same_bytes_as_previous: true, previous_sha: 'zz' }
		],
		['a failed command', 'reject']
	])('answers null for %s', async (_name, answer) => {
		git.git_commit_diff = () =>
			answer === 'reject' ? Promise.reject({ error_type: 'git_timeout', message: 'slow' }) : answer;
		expect(await source.readSnapshot('c3')).toBeNull();
	});

	it('reads snapshots only for the open file', async () => {
		useSnapshots([5, 1, 'five']);
		expect(await source.readSnapshot(5)).toBe('five');
		expect(await source.readSnapshot('5')).toBeNull();
		openFile = null;
		expect(await source.readSnapshot(6)).toBeNull();
	});
});

describe('loadDiff with git', () => {
	beforeEach(async () => {
		git.git_working_diff = { diff: whole(' a\n+b\n') };
		await source.sync('f1', 1, PATH);
		fake.invocations.length = 0;
		for (const cmd of [
			'git_working_diff',
			'git_working_diff_against',
			'git_commit_diff',
			'git_range_diff'
		]) {
			git[cmd] = { diff: whole(' a\n-b\n+c\n') };
		}
	});

	it.each<[string | null, string, string, Record<string, unknown>]>([
		[
			null,
			'uncommitted',
			'git_working_diff',
			{ repoRoot: '/repo', relPath: 'notes/b.md', roots: ROOTS }
		],
		[
			'c1',
			'uncommitted',
			'git_working_diff_against',
			{
				repoRoot: '/repo',
				olderPath: 'notes/a.md',
				olderSha: 'c1',
				relPath: 'notes/b.md',
				roots: ROOTS
			}
		],
		[
			null,
			'c2',
			'git_commit_diff',
			{ repoRoot: '/repo', relPath: 'notes/b.md', sha: 'c2', roots: ROOTS }
		],
		[
			'c1',
			'c3',
			'git_range_diff',
			{
				repoRoot: '/repo',
				olderPath: 'notes/a.md',
				olderSha: 'c1',
				newerPath: 'notes/b.md',
				newerSha: 'c3',
				roots: ROOTS
			}
		]
	])('%s → %s runs %s', async (left, right, cmd, args) => {
		await source.loadDiff(left, right, null);
		expect(fake.invocations.map((call) => [call.cmd, call.args])).toEqual([[cmd, args]]);
		expect(state()).toMatchObject({
			diff: { additions: 1, deletions: 1 },
			diffBinary: false,
			diffLoading: false,
			diffError: null,
			renameNote: left === 'c1' ? 'Renamed from notes/a.md' : null
		});
	});

	it('notes a rename without content change', async () => {
		git.git_range_diff = { diff: 'diff --git a/notes/a.md b/notes/b.md\nsimilarity index 100%\n' };
		await source.loadDiff('c1', 'c2', null);
		expect(state()).toMatchObject({
			diff: { segments: [], additions: 0, deletions: 0 },
			renameNote: 'Only the file was renamed: notes/a.md → notes/b.md'
		});
	});

	it.each<[string, unknown, string | null]>([
		[
			'a name the file did not have yet',
			{
				error_type: 'historical_path_not_found',
				message: 'that file did not exist under the requested name'
			},
			HISTORICAL_PATH_MESSAGE
		],
		[
			'any other failure',
			{ error_type: 'git_command_failed', message: 'could not read that commit range' },
			null
		],
		['a transport failure', 'Command git_range_diff not found', null]
	])('after %s shows no diff', async (_name, error, diffError) => {
		git.git_range_diff = () => Promise.reject(error);
		await source.loadDiff('c1', 'c3', null);
		expect(state()).toMatchObject({
			diff: null,
			diffBinary: false,
			renameNote: null,
			diffLoading: false,
			diffError
		});
	});

	it('publishes only the latest diff, and clearDiff keeps a late one out', async () => {
		const slow = deferred<unknown>();
		git.git_commit_diff = () => slow.promise;
		const first = source.loadDiff(null, 'c3', null);
		expect(state().diffLoading).toBe(true);
		await source.loadDiff('c1', 'c3', null);
		slow.resolve({ diff: whole('+late\n') });
		await first;
		expect(state().renameNote).toBe('Renamed from notes/a.md');

		const late = deferred<unknown>();
		git.git_commit_diff = () => late.promise;
		const pending = source.loadDiff(null, 'c3', null);
		source.clearDiff();
		late.resolve({ diff: whole('+late\n') });
		await pending;
		expect(state()).toMatchObject({ diff: null, diffLoading: false });
	});
});

describe('snapshot engine', () => {
	beforeEach(async () => {
		openFile = 'f2';
		useSnapshots([3, 300, 'a\nc\n'], [2, 200, 'a\nb\n'], [1, 100, 'a\n']);
		await source.sync('f2', 1, '/plain/c.md');
	});

	it('diffs two snapshots, and a snapshot against the current text', async () => {
		await source.loadDiff(2, 3, null);
		expect(state().diff).toEqual({
			segments: [
				{ type: 0, text: 'a\n' },
				{ type: -1, text: 'b\n' },
				{ type: 1, text: 'c\n' }
			],
			additions: 1,
			deletions: 1
		});
		await source.loadDiff(1, 'current', async () => 'a\nnow\n');
		expect(state().diff?.segments.at(-1)).toEqual({ type: 1, text: 'now\n' });
	});

	it('shows no diff when a snapshot record is gone', async () => {
		snapshots = snapshots.filter((s) => s.id !== 2);
		await source.loadDiff(2, 3, null);
		expect(state()).toMatchObject({ diff: null, diffLoading: false, diffError: null });
	});

	it('clears the loading flag when the current text cannot be read, and reports the failure', async () => {
		const failure = new Error('editor gone');
		await expect(
			source.loadDiff(1, 'current', () => {
				throw failure;
			})
		).rejects.toBe(failure);
		expect(state()).toMatchObject({ diff: null, diffLoading: false, diffError: null });
	});

	it.each<[string, number, number | null]>([
		['the newest selects the next older', 3, 2],
		['a middle one selects the next newer', 2, 3],
		['the oldest selects the next newer', 1, 2]
	])('deleting %s', async (_name, id, neighbour) => {
		const outcome = await source.deleteSnapshot(id, 1, '/plain/c.md');
		expect(outcome).toEqual({
			status: 'deleted',
			neighbour: expect.objectContaining({ id: neighbour })
		});
		expect(ids()).not.toContain(id);
	});

	it('refuses versions that are not on the rail, and says when the file moved to git', async () => {
		expect(await source.deleteSnapshot(99, 1, '/plain/c.md')).toBeUndefined();
		expect(toasts).toEqual([VERSION_GONE_MESSAGE]);

		git.git_repo_root = () => ({ root: '/plain', rel_path: 'c.md' });
		invalidateGitRouting();
		expect(await source.deleteSnapshot(3, 1, '/plain/c.md')).toEqual({
			status: 'deleted-engine-changed'
		});
	});

	it('drops pending results once destroyed', async () => {
		const content = deferred<string>();
		const pending = source.loadDiff(1, 'current', () => content.promise);
		const before = state();
		source.destroy();
		content.resolve('a\nz\n');
		await pending;
		await source.sync('f2', 2, '/plain/c.md');
		expect(state()).toBe(before);
		expect(await source.deleteSnapshot(3, 1, '/plain/c.md')).toBeUndefined();
	});
});
