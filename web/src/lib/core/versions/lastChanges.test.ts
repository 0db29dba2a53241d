import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TextDiff } from '$lib/core/diff/textDiff';

const git = vi.hoisted(() => ({
	route: { engine: 'git', repoRoot: '/r', relPath: 'a.md' } as Record<string, string>,
	working: null as TextDiff | null,
	log: [] as { sha: string; path: string }[],
	commits: {} as Record<string, TextDiff>
}));

vi.mock('./routing', () => ({
	parentDirectory: (p: string) => p.slice(0, p.lastIndexOf('/')) || '/',
	resolveHistoryRoute: async () => git.route
}));
vi.mock('./git', () => ({
	gitWorkingDiff: async () => git.working,
	gitFileLog: async () => git.log.map((c) => ({ ...c, date: '', subject: '' })),
	gitCommitDiff: async (_r: string, _p: string, sha: string) => git.commits[sha]
}));

const { createLastChangesSource, LAST_CHANGES_ERROR } = await import('./lastChanges');

const diffOf = (...segments: [-1 | 0 | 1, string][]): TextDiff => ({
	segments: segments.map(([type, text]) => ({ type, text })),
	additions: 0,
	deletions: 0,
	binary: false,
	deleted: false,
	coversWholeFile: false,
	newerIsEmptyBlob: false
});

const snapshots = [
	{ id: 3, timestamp: 3, size: 1, source: 'autosave-overwrite' },
	{ id: 1, timestamp: 1, size: 1, source: 'autosave-overwrite' }
];
const snapshotTexts: Record<number, string> = { 3: 'a\nb\n', 1: 'a\n' };

function source() {
	return createLastChangesSource({
		fileId: () => 'f',
		listSnapshots: () => snapshots,
		getSnapshotContent: (_f, id) => snapshotTexts[id] ?? null,
		getFilePath: () => '/r/a.md',
		isDesktop: () => true
	});
}

const input = (content: string, previewId: string | number | null = null) => ({
	enabled: true,
	fileId: 'f',
	content,
	modified: 1,
	absPath: '/r/a.md' as string | null,
	previewId
});

describe('last changes', () => {
	beforeEach(() => {
		git.route = { engine: 'git', repoRoot: '/r', relPath: 'a.md' };
		git.working = diffOf();
		git.log = [
			{ sha: 'c2', path: 'a.md' },
			{ sha: 'c1', path: 'a.md' }
		];
		git.commits = { c2: diffOf([0, 'a\n'], [1, 'b\n']), c1: diffOf([1, 'a\n']) };
	});

	it.each([
		[
			'uncommitted work',
			() => (git.working = diffOf([0, 'a\n'], [1, 'x\n'])),
			input('a\nx\n'),
			'x\n'
		],
		['the newest commit when nothing is uncommitted', () => {}, input('a\nb\n'), 'b\n'],
		['nothing for a single commit', () => (git.log = git.log.slice(1)), input('a\n'), null],
		['nothing while previewing the oldest commit', () => {}, input('a\n', 'c1'), null],
		['a previewed commit shows its own change', () => {}, input('a\nb\n', 'c2'), 'b\n'],
		[
			'CRLF on disk matches LF in the reader',
			() => (git.working = diffOf([0, 'a\r\n'], [1, 'x\r\n'])),
			input('a\nx\n'),
			'x\r\n'
		],
		[
			'nothing when the reader shows unsaved text',
			() => (git.working = diffOf([0, 'a\n'], [1, 'x\n'])),
			input('a\nx\nmore\n'),
			null
		],
		[
			'snapshots: the change since the newest',
			() => (git.route = { engine: 'snapshot' }),
			input('a\nb\nc\n'),
			'c\n'
		],
		[
			'snapshots: nothing while previewing the oldest',
			() => (git.route = { engine: 'snapshot' }),
			input('a\n', 1),
			null
		]
	])('%s', async (_name, arrange, given, added) => {
		arrange();
		const changes = source();
		await changes.sync(given);
		const state = get(changes);
		expect(state.loading).toBe(false);
		const addedText = state.diff?.segments.find((s) => s.type === 1)?.text ?? null;
		expect(addedText).toBe(added);
	});

	it('a disabled input resets to the initial state; a failure publishes its message', async () => {
		const changes = source();
		await changes.sync(input('a\nb\n'));
		expect(get(changes).diff).not.toBeNull();
		await changes.sync({ ...input('a\nb\n'), enabled: false });
		expect(get(changes)).toEqual({
			fileId: null,
			content: '',
			previewId: null,
			diff: null,
			loading: false,
			error: null
		});
		git.log = null as never;
		await changes.sync(input('a\nb\n'));
		expect(get(changes).error).toBe(LAST_CHANGES_ERROR);
	});

	it('a refresh with the same diff keeps the shown one', async () => {
		const changes = source();
		await changes.sync(input('a\nb\n'));
		const shown = get(changes).diff;
		const states: unknown[] = [];
		const stop = changes.subscribe((s) => states.push(s));
		await changes.refresh();
		stop();
		expect(states).toHaveLength(1);
		expect(get(changes).diff).toBe(shown);
	});
});
