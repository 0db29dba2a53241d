import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import {
	FOLDER_ORDER_KEY,
	moveFolderBefore,
	orderFolders,
	PINNED_FOLDER_KEY,
	readFolderOrder,
	readPinnedFolder,
	readSidebarView,
	readSortByRecent,
	SIDEBAR_VIEW_KEY,
	SORT_BY_RECENT_KEY,
	sidebarPrefs
} from './prefs';

beforeEach(() => localStorage.clear());

const folders = ['Work', 'notes', 'Notes', 'archive'].map((name, i) => ({ id: `f${i}`, name }));

describe('stored values', () => {
	it.each([
		[FOLDER_ORDER_KEY, '{"a":1}', readFolderOrder, []],
		[FOLDER_ORDER_KEY, '["f1", 3, null, "f0"]', readFolderOrder, ['f1', 'f0']],
		[FOLDER_ORDER_KEY, 'not json', readFolderOrder, []],
		[PINNED_FOLDER_KEY, '""', readPinnedFolder, null],
		[PINNED_FOLDER_KEY, '42', readPinnedFolder, null],
		[PINNED_FOLDER_KEY, 'f1', readPinnedFolder, null],
		[PINNED_FOLDER_KEY, '"f1"', readPinnedFolder, 'f1'],
		[SORT_BY_RECENT_KEY, 'yes', readSortByRecent, false],
		[SORT_BY_RECENT_KEY, 'true', readSortByRecent, true],
		[SIDEBAR_VIEW_KEY, 'grid', readSidebarView, 'files'],
		[SIDEBAR_VIEW_KEY, 'favorites', readSidebarView, 'favorites']
	] as const)('%s = %j reads as %j', (key, raw, read, expected) => {
		localStorage.setItem(key, raw);
		expect((read as () => unknown)()).toEqual(expected);
	});
});

describe('folder order and pin', () => {
	it('puts stored ids first once each, ignoring unknown ones, then the rest in name order', () => {
		expect(orderFolders(folders, ['f3', 'gone', 'f3', 'f0']).map((f) => f.name)).toEqual([
			'archive',
			'Work',
			'Notes',
			'notes'
		]);
	});

	it.each([
		[['a', 'b', 'c'], 'c', 'a', ['c', 'a', 'b']],
		[['a', 'b', 'c'], 'a', 'c', ['b', 'a', 'c']],
		[['a', 'b', 'c'], 'a', null, ['b', 'c', 'a']],
		[['a', 'b'], 'a', 'gone', ['b', 'a']]
	])('moving in %j: %s before %s', (order, a, b, expected) => {
		expect(moveFolderBefore(order, a, b)).toEqual(expected);
	});

	it('pins, unpins on a second pin, and follows other windows', () => {
		sidebarPrefs.togglePin('f1');
		expect([get(sidebarPrefs.pinnedFolderId), localStorage.getItem(PINNED_FOLDER_KEY)]).toEqual([
			'f1',
			'"f1"'
		]);
		sidebarPrefs.togglePin('f1');
		expect([get(sidebarPrefs.pinnedFolderId), localStorage.getItem(PINNED_FOLDER_KEY)]).toEqual([
			null,
			null
		]);
		const seen: (string | null)[] = [];
		const stop = sidebarPrefs.pinnedFolderId.subscribe((v) => seen.push(v));
		localStorage.setItem(PINNED_FOLDER_KEY, '"f2"');
		window.dispatchEvent(new StorageEvent('storage', { key: PINNED_FOLDER_KEY }));
		localStorage.clear();
		window.dispatchEvent(new StorageEvent('storage', { key: null }));
		stop();
		expect(seen).toEqual([null, 'f2', null]);
	});
});
