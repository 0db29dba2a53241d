import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createFolderPuller, pullErrorText, pullWarningText, type PullDeps } from './pull';

type Open = ReturnType<PullDeps['state']>;

/** A fake store over one repository at /repo with a note /repo/notes/a.md open. */
function fakeDeps(overrides: Partial<PullDeps> = {}, open: Partial<Open> = {}) {
	const log: string[] = [];
	const state: Open = {
		currentFileId: 'a',
		lastKnownModified: 100,
		hasUnsavedChanges: false,
		files: [{ id: 'a', name: 'a.md', folderId: 'f' }],
		...open
	};
	const deps: PullDeps = {
		state: () => state,
		getFolderPath: async (_id, dir = '') => (dir ? `/repo/${dir}` : '/repo'),
		getFilePath: async () => '/repo/notes/a.md',
		flushSave: vi.fn(async () => (log.push('save'), true)),
		holdAutosave: () => (log.push('hold'), () => log.push('release')),
		checkFileModified: async () => ({ status: 'modified', lastModified: 200 }),
		holdOutsideChange: (id, at) => void log.push(`held ${id} ${at}`),
		readCurrentBuffer: () => state,
		reloadCurrentFile: vi.fn(async () => log.push('reload')),
		resolveFolderRepoRoot: async (path) => (path.startsWith('/repo') ? '/repo' : null),
		git: {
			fetch: vi.fn(async () => void log.push('git_fetch')),
			mergeFastForward: vi.fn(async () => void log.push('git_merge_ff'))
		},
		showError: vi.fn(),
		showWarning: vi.fn(),
		...overrides
	};
	return { deps, log, state };
}

describe('pull', () => {
	it('saves, fetches, holds autosave, merges and reloads a clean open note', async () => {
		const { deps, log } = fakeDeps();
		const puller = createFolderPuller(deps);
		const seen: string[][] = [];
		puller.pullingFolderIds.subscribe((ids) => seen.push([...ids]));
		await puller.pullFolder('f', 'notes');
		expect(log).toEqual(['save', 'git_fetch', 'hold', 'save', 'git_merge_ff', 'reload', 'release']);
		expect(deps.git.fetch).toHaveBeenCalledWith({
			folderPath: '/repo/notes',
			roots: ['/repo']
		});
		expect(seen).toEqual([[], ['f'], []]);
		expect(deps.showError).not.toHaveBeenCalled();
	});

	it('keeps unsaved edits with a warning naming the note', async () => {
		const { deps, log } = fakeDeps({}, { hasUnsavedChanges: true });
		await createFolderPuller(deps).pullFolder('f', '');
		expect(log).not.toContain('reload');
		// Held as told before autosave is free again: the store adds no notice of its own.
		expect(log.slice(-2)).toEqual(['held a 200', 'release']);
		expect(deps.showWarning).toHaveBeenCalledWith(pullWarningText('a.md'));
	});

	it('runs one pull per repository at a time', async () => {
		let finishFetch!: () => void;
		const { deps } = fakeDeps({
			git: {
				fetch: vi.fn(() => new Promise<void>((r) => (finishFetch = r))),
				mergeFastForward: vi.fn(() => Promise.resolve())
			}
		});
		const puller = createFolderPuller(deps);
		const first = puller.pullFolder('f', '');
		await vi.waitFor(() => expect(deps.git.fetch).toHaveBeenCalledTimes(1));
		await puller.pullFolder('f', 'notes');
		expect(get(puller.pullingFolderIds).has('f')).toBe(true);
		finishFetch();
		await first;
		expect(deps.git.fetch).toHaveBeenCalledTimes(1);
		expect(deps.git.mergeFastForward).toHaveBeenCalledTimes(1);
		expect(get(puller.pullingFolderIds).size).toBe(0);
	});

	it.each([
		['the first save', [false], 'Pull did not start: the open file could not be saved first.', []],
		[
			'the second save',
			[true, false],
			'Pull stopped before updating files: the open file could not be saved.',
			['git_fetch']
		]
	])(
		'a refusal at %s shows its own text once and nothing else runs',
		async (_n, answers, text, commands) => {
			const saves = [...answers];
			const { deps, log } = fakeDeps({ flushSave: vi.fn(async () => saves.shift() ?? true) });
			await createFolderPuller(deps).pullFolder('f', '');
			expect(deps.showError).toHaveBeenCalledTimes(1);
			expect(deps.showError).toHaveBeenCalledWith(text);
			expect(log.filter((entry) => entry.startsWith('git_'))).toEqual(commands);
			expect(log.filter((e) => e === 'hold').length).toBe(
				log.filter((e) => e === 'release').length
			);
		}
	);

	it('an open note of another repository is neither saved nor checked; a folder outside git starts nothing', async () => {
		const other = fakeDeps({ getFilePath: async () => '/elsewhere/b.md' });
		await createFolderPuller(other.deps).pullFolder('f', '');
		expect(other.deps.flushSave).not.toHaveBeenCalled();
		expect(other.deps.reloadCurrentFile).not.toHaveBeenCalled();
		const outside = fakeDeps({ resolveFolderRepoRoot: async () => null });
		await createFolderPuller(outside.deps).pullFolder('f', '');
		expect(outside.deps.git.fetch).not.toHaveBeenCalled();
		expect(outside.deps.showError).not.toHaveBeenCalled();
	});

	it.each([
		[
			'pull_diverged',
			'Pull stopped: this branch has commits the remote does not have, so it cannot be fast-forwarded. Nothing was changed.'
		],
		['pull_network', 'Pull failed: the remote could not be reached.'],
		['git_timeout', 'Pull failed: git did not answer in time.'],
		['pull_not_a_repository', 'This folder is no longer inside a git repository.'],
		['something_new', 'Pull failed. Run git pull in a terminal to see why.']
	])('error %s reads as its toast', (type, text) => {
		expect(pullErrorText({ error_type: type, message: 'x' })).toBe(text);
	});

	it('a failed merge shows one toast and releases the hold', async () => {
		const { deps, log } = fakeDeps({
			git: {
				fetch: vi.fn(async () => void log.push('git_fetch')),
				mergeFastForward: vi.fn(async () => {
					log.push('git_merge_ff');
					throw { error_type: 'pull_diverged', message: 'no' };
				})
			}
		});
		await createFolderPuller(deps).pullFolder('f', '');
		expect(deps.showError).toHaveBeenCalledTimes(1);
		expect(log.at(-1)).toBe('release');
		expect(pullErrorText(new Error('plain'))).toBe(
			'Pull failed. Run git pull in a terminal to see why.'
		);
	});
});
