import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OwnWriteRegister } from './ownWrites';
import { filterOwnWrites } from './watch';
import type { FolderChange } from './types';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const change = (paths: string[], kind: FolderChange['kind'] = 'modify'): FolderChange => ({
	folderId: 'f',
	kind,
	paths,
	assetPaths: [],
	directoryPaths: [],
	contentParentPaths: []
});

const disk = (files: Record<string, string>) => (path: string) =>
	files[path] === undefined
		? Promise.reject(new Error('No such file or directory (os error 2)'))
		: Promise.resolve({ content: files[path] as string, stable: true, lossy: false });

describe('own-write register', () => {
	it('keeps an entry recent for 2000 ms and expires it by its timer', () => {
		const register = new OwnWriteRegister();
		const token = register.record('C:\\notes\\a.md', 'text');
		expect(register.recentContent('C:/notes/a.md')).toBe('text');
		vi.advanceTimersByTime(2000);
		expect(register.isRecent('C:/notes/a.md')).toBe(true);
		vi.advanceTimersByTime(5);
		expect(register.isRecent('C:/notes/a.md')).toBe(false);
		expect(register.size).toBe(0);
		expect(register.superseded('C:/notes/a.md', token)).toBe(false);
	});

	it('tells a superseded token and forgets only an unchanged entry', () => {
		const register = new OwnWriteRegister();
		const first = register.record('/n/a.md', 'one');
		const second = register.record('/n/a.md', 'two');
		expect(register.superseded('/n/a.md', first)).toBe(true);
		register.forgetIfUnchanged('/n/a.md', first);
		expect(register.recentContent('/n/a.md')).toBe('two');
		register.dropContent('/n/a.md');
		expect(register.recentEntry('/n/a.md')).toBe(second);
		expect(register.recentContent('/n/a.md')).toBeUndefined();
		register.record('/n/sub/b.md');
		expect(register.recentPathsUnder('/n').sort()).toEqual(['/n/a.md', '/n/sub/b.md']);
		register.forgetUnder('/n/sub');
		expect(register.recentPathsUnder('/n')).toEqual(['/n/a.md']);
	});
});

describe('echoes of the page’s own writes', () => {
	it.each<[string, () => Promise<FolderChange | null>, string[] | null]>([
		[
			'a save read back with the same text is dropped, and an empty event with it',
			async () => {
				const register = new OwnWriteRegister();
				register.record('/n/a.md', 'saved');
				return filterOwnWrites(change(['/n/a.md']), register, disk({ '/n/a.md': 'saved' }));
			},
			null
		],
		[
			'another program changed the text: kept',
			async () => {
				const register = new OwnWriteRegister();
				register.record('/n/a.md', 'saved');
				return filterOwnWrites(change(['/n/a.md']), register, disk({ '/n/a.md': 'theirs' }));
			},
			['/n/a.md']
		],
		[
			'a rename of the page (no content) is dropped without a read',
			async () => {
				const register = new OwnWriteRegister();
				register.record('/n/b.md');
				return filterOwnWrites(change(['/n/b.md', '/n/c.md']), register, disk({}));
			},
			['/n/c.md']
		],
		[
			'too little of the window left to verify: kept',
			async () => {
				const register = new OwnWriteRegister();
				register.record('/n/a.md', 'saved');
				vi.advanceTimersByTime(1300);
				return filterOwnWrites(change(['/n/a.md']), register, disk({ '/n/a.md': 'saved' }));
			},
			['/n/a.md']
		],
		[
			'a rescan is passed on even when empty',
			async () => filterOwnWrites(change([], 'rescan'), new OwnWriteRegister(), disk({})),
			[]
		]
	])('%s', async (_case, run, kept) => {
		const result = await run();
		expect(result === null ? null : result.paths).toEqual(kept);
	});

	it('gives up when the reads outlast the remaining window', async () => {
		const register = new OwnWriteRegister();
		register.record('/n/a.md', 'saved');
		const slow = () => new Promise<{ content: string; stable: boolean; lossy: boolean }>(() => {});
		const pending = filterOwnWrites(change(['/n/a.md']), register, slow);
		await vi.advanceTimersByTimeAsync(700);
		expect((await pending)?.paths).toEqual(['/n/a.md']);
	});

	it('passes content-parent paths as they are', async () => {
		const register = new OwnWriteRegister();
		register.record('/n/dir');
		const result = await filterOwnWrites(
			{ ...change([]), contentParentPaths: ['/n/dir'] },
			register,
			disk({})
		);
		expect(result?.contentParentPaths).toEqual(['/n/dir']);
	});
});
