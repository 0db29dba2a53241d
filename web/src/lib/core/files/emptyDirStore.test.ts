import { get } from 'svelte/store';
import { describe, expect, it } from 'vitest';
import { applyEmptyDirOp, mergeEmptyDirScan, type EmptyDirOp } from './emptyDirOps';
import { createEmptyDirsStore } from './emptyDirStore';

describe('empty-directory ops', () => {
	it.each<[string, string[], EmptyDirOp, string[]]>([
		['add appends once', ['a'], { kind: 'add', path: 'b' }, ['a', 'b']],
		['add of a known path', ['a'], { kind: 'add', path: 'a' }, ['a']],
		['remove', ['a', 'b'], { kind: 'remove', path: 'a' }, ['b']],
		[
			'under removes the path and below, not siblings',
			['a', 'a/b', 'ab'],
			{ kind: 'under', path: 'a' },
			['ab']
		],
		['clear', ['a'], { kind: 'clear' }, []],
		[
			'rename moves the prefix and merges duplicates',
			['a', 'a/x', 'b/x', 'ab'],
			{ kind: 'rename', path: 'a', to: 'b' },
			['b', 'b/x', 'ab']
		],
		['touch', ['a'], { kind: 'touch', path: 'a' }, ['a']]
	])('%s', (_n, list, op, expected) => {
		expect(applyEmptyDirOp(list, op)).toEqual(expected);
	});

	it('answers the same list when nothing changes', () => {
		const list = ['a'];
		for (const op of [
			{ kind: 'remove', path: 'x' },
			{ kind: 'under', path: 'x' },
			{ kind: 'rename', path: 'x', to: 'y' }
		] as EmptyDirOp[])
			expect(applyEmptyDirOp(list, op)).toBe(list);
	});
});

describe('scan results', () => {
	it.each<[string, string[], Parameters<typeof mergeEmptyDirScan>[1], string[]]>([
		['a full scan replaces', ['old'], { dirs: ['new'], replace: true }, ['new']],
		['a partial scan adds to the list', ['old'], { dirs: ['new'], replace: false }, ['old', 'new']],
		[
			'a diff applies only its changes',
			['a', 'b'],
			{ dirs: [], replace: false, diff: { added: ['c'], removed: ['a'] } },
			['b', 'c']
		],
		[
			'the filter and empty paths drop entries',
			[],
			{ dirs: ['', 'keep', 'drafts/x'], replace: true, accept: (p) => !p.startsWith('drafts') },
			['keep']
		],
		[
			'paths touched during the scan keep their state',
			['a/b'],
			{
				dirs: ['gone', 'c'],
				replace: true,
				log: {
					epoch: 0,
					ops: [
						{ kind: 'add', path: 'a/b' },
						{ kind: 'remove', path: 'gone' }
					]
				}
			},
			['c', 'a/b']
		],
		[
			'a diff does not undo a touched path',
			['a/b'],
			{
				dirs: [],
				replace: false,
				diff: { added: ['x/y'], removed: ['a/b'] },
				log: {
					epoch: 0,
					ops: [
						{ kind: 'rename', path: 'q', to: 'x' },
						{ kind: 'touch', path: 'a' }
					]
				}
			},
			['a/b']
		]
	])('%s', (_n, old, scan, expected) => {
		expect(mergeEmptyDirScan(old, scan)).toEqual(expected);
	});

	it('keeps "b" of a/b when its last file is deleted while a scan that started before runs', () => {
		const store = createEmptyDirsStore();
		const log = store.openScanLog('F');
		// the file a/b/n.md is deleted: its directory becomes known empty
		store.apply('F', { kind: 'add', path: 'a/b' });
		// the scan started before the deletion and still saw the file
		store.applyScan('F', { dirs: [], replace: true, log });
		expect(store.get('F')).toEqual(['a/b']);
		store.applyScan('F', { dirs: [], replace: true, log: store.openScanLog('F') });
		expect(get(store).has('F')).toBe(false);
	});

	it('records ops in every open log of the folder only, and replaces a list through ops', () => {
		const store = createEmptyDirsStore();
		const mine = store.openScanLog('F');
		const other = store.openScanLog('G');
		store.set('F', ['x', 'y']);
		store.set('F', ['y']);
		expect(mine.ops).toEqual([
			{ kind: 'add', path: 'x' },
			{ kind: 'add', path: 'y' },
			{ kind: 'remove', path: 'x' },
			{ kind: 'add', path: 'y' }
		]);
		expect([other.ops, store.get('F'), store.epoch()]).toEqual([[], ['y'], 4]);
	});
});
