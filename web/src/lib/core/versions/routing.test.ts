import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';
import {
	invalidateGitRouting,
	parentDirectory,
	readGitIndexVersion,
	resolveFolderRepoRoot,
	resolveHistoryRoute
} from './routing';

let fake: FakeBridge;
/** Answers by file or folder path; a function answers late or rejects. */
let answers: Map<string, unknown>;

beforeEach(() => {
	fake = createFakeBridge();
	answers = new Map();
	fake.answer = (_cmd, args) => {
		const { filePath, folderPath } = args as { filePath?: string; folderPath?: string };
		const answer = answers.get(filePath ?? folderPath ?? '');
		return typeof answer === 'function' ? answer() : (answer ?? null);
	};
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	invalidateGitRouting();
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const calls = (cmd: string) => fake.invocations.filter((call) => call.cmd === cmd).length;
const gitAt = (root: string, rel: string) => ({ root, rel_path: rel });
const rejectWith = (error: unknown) => () => Promise.reject(error);

function deferred<T>() {
	let resolve: (value: T) => void = () => {};
	const promise = new Promise<T>((r) => (resolve = r));
	return { promise, resolve };
}

describe('parentDirectory', () => {
	it.each([
		['/notes/a.md', '/notes'],
		['/a.md', '/'],
		['a.md', '/'],
		['/notes/sub/', '/notes/sub'],
		['notes/a.md', 'notes']
	])('%s → %s', (path, parent) => expect(parentDirectory(path)).toBe(parent));
});

describe('resolveHistoryRoute', () => {
	it('routes tracked files to git and others to snapshots, caching both, and sends the roots', async () => {
		answers.set('/repo/a.md', gitAt('/repo', 'a.md'));
		expect(await resolveHistoryRoute('/repo/a.md', ['/repo'])).toEqual({
			engine: 'git',
			repoRoot: '/repo',
			relPath: 'a.md'
		});
		expect(await resolveHistoryRoute('/plain/b.md', ['/plain'])).toEqual({ engine: 'snapshot' });
		await resolveHistoryRoute('/repo/a.md', ['/repo']);
		await resolveHistoryRoute('/plain/b.md', ['/plain']);
		expect(calls('git_repo_root')).toBe(2);
		expect(fake.invocations[0]?.args).toEqual({ filePath: '/repo/a.md', roots: ['/repo'] });
	});

	it.each([
		['a rejection', rejectWith({ error_type: 'git_spawn_failed', message: 'no git' })],
		['a malformed answer', () => ({ root: 7 })]
	])('falls back to snapshots on %s and asks again next time', async (_name, answer) => {
		answers.set('/repo/a.md', answer);
		expect(await resolveHistoryRoute('/repo/a.md', ['/repo'])).toEqual({ engine: 'snapshot' });
		answers.set('/repo/a.md', gitAt('/repo', 'a.md'));
		expect((await resolveHistoryRoute('/repo/a.md', ['/repo'])).engine).toBe('git');
		expect(console.warn).toHaveBeenCalledWith(
			'[localFileGitRouting] repo-root resolution failed, falling back to the snapshot history:',
			expect.anything()
		);
	});

	it('rethrows the command error with throwOnError', async () => {
		const error = { error_type: 'git_timeout', message: 'slow' };
		answers.set('/repo/a.md', rejectWith(error));
		await expect(resolveHistoryRoute('/repo/a.md', ['/repo'], { throwOnError: true })).rejects.toBe(
			error
		);
	});

	it('returns an answer that arrives after an invalidation, without caching it', async () => {
		const late = deferred<unknown>();
		answers.set('/repo/a.md', () => late.promise);
		const pending = resolveHistoryRoute('/repo/a.md', ['/repo']);
		invalidateGitRouting('/repo');
		late.resolve(gitAt('/repo', 'a.md'));
		expect((await pending).engine).toBe('git');
		answers.set('/repo/a.md', null);
		expect(await resolveHistoryRoute('/repo/a.md', ['/repo'])).toEqual({ engine: 'snapshot' });
	});

	it('fresh skips the cache; with cacheResult false it neither reads nor writes it', async () => {
		answers.set('/repo/a.md', gitAt('/repo', 'a.md'));
		await resolveHistoryRoute('/repo/a.md', ['/repo']);
		answers.set('/repo/a.md', null);
		expect(
			await resolveHistoryRoute('/repo/a.md', ['/repo'], { fresh: true, cacheResult: false })
		).toEqual({ engine: 'snapshot' });
		// The cached route is untouched by the fresh look.
		expect((await resolveHistoryRoute('/repo/a.md', ['/repo'])).engine).toBe('git');
		// A fresh look that caches replaces it.
		await resolveHistoryRoute('/repo/a.md', ['/repo'], { fresh: true });
		expect((await resolveHistoryRoute('/repo/a.md', ['/repo'])).engine).toBe('snapshot');
		expect(calls('git_repo_root')).toBe(3);
	});
});

describe('resolveFolderRepoRoot', () => {
	it('caches a root and null, not a failure', async () => {
		answers.set('/repo/docs', '/repo');
		answers.set('/plain', null);
		answers.set('/broken', rejectWith('git missing'));
		for (let i = 0; i < 2; i += 1) {
			expect(await resolveFolderRepoRoot('/repo/docs', ['/repo/docs'])).toBe('/repo');
			expect(await resolveFolderRepoRoot('/plain', ['/plain'])).toBeNull();
			expect(await resolveFolderRepoRoot('/broken', ['/broken'])).toBeNull();
		}
		expect(calls('git_folder_repo_root')).toBe(4);
		await expect(resolveFolderRepoRoot('/broken', [], { throwOnError: true })).rejects.toBe(
			'git missing'
		);
	});
});

describe('invalidateGitRouting', () => {
	async function fill() {
		answers.set('/notes/a.md', gitAt('/notes', 'a.md'));
		answers.set('/notes2/a.md', gitAt('/notes2', 'a.md'));
		answers.set('/notes', '/notes');
		answers.set('/notes2', '/notes2');
		for (const path of ['/notes/a.md', '/notes2/a.md']) await resolveHistoryRoute(path, []);
		for (const path of ['/notes', '/notes2']) await resolveFolderRepoRoot(path, []);
		fake.invocations.length = 0;
	}
	async function asked() {
		for (const path of ['/notes/a.md', '/notes2/a.md']) await resolveHistoryRoute(path, []);
		for (const path of ['/notes', '/notes2']) await resolveFolderRepoRoot(path, []);
		return fake.invocations.map((call) => {
			const args = call.args as { filePath?: string; folderPath?: string };
			return args.filePath ?? args.folderPath;
		});
	}

	it.each<[string, string | undefined, string[]]>([
		[
			'a folder path drops it and what lies below, in both caches',
			'/notes',
			['/notes/a.md', '/notes']
		],
		['a trailing "/" changes nothing', '/notes/', ['/notes/a.md', '/notes']],
		['a file path drops only that file', '/notes/a.md', ['/notes/a.md']],
		['no path drops everything', undefined, ['/notes/a.md', '/notes2/a.md', '/notes', '/notes2']]
	])('%s', async (_name, path, expected) => {
		await fill();
		invalidateGitRouting(path);
		expect(await asked()).toEqual(expected);
	});
});

describe('readGitIndexVersion', () => {
	it.each<[string, () => unknown, string | null]>([
		['a version', () => '2', '2'],
		['no index', () => null, null],
		['a failure', rejectWith('could not read the index'), null],
		['a malformed answer', () => 2, null]
	])('%s', async (_name, answer, expected) => {
		fake.answer = answer;
		expect(await readGitIndexVersion('/repo')).toBe(expected);
		expect(fake.invocations[0]).toMatchObject({
			cmd: 'git_index_version',
			args: { repoRoot: '/repo' }
		});
	});
});
