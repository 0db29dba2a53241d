import { describe, expect, it } from 'vitest';
import {
	canDropOn,
	favoriteMarker,
	folderMarkerBefore,
	movedAnnouncement,
	type DraggedTreeItem
} from './dragRules';

const fileIn = (sourceDir: string): DraggedTreeItem => ({
	kind: 'file',
	fileId: 'f1',
	sourceFolderId: 'A',
	sourceDir,
	name: 'n.md'
});
const folder = (path: string): DraggedTreeItem => ({
	kind: 'folder',
	folderId: 'A',
	path,
	name: path.split('/').pop() as string
});

describe('where an item may be dropped', () => {
	const cases: [string, DraggedTreeItem, string, string, boolean][] = [
		['a file onto its own directory', fileIn('x'), 'A', 'x', false],
		['a root file onto its folder root', fileIn(''), 'A', '', false],
		['a file from a subdirectory onto the root', fileIn('x'), 'A', '', true],
		['a file onto the same path in another folder', fileIn('x'), 'B', 'x', true],
		['"a" onto "a/b"', folder('a'), 'A', 'a/b', false],
		['"a" onto itself', folder('a'), 'A', 'a', false],
		['"a/b" onto "a" (its parent)', folder('a/b'), 'A', 'a', false],
		['"a" onto "ab" (a name sharing its start)', folder('a'), 'A', 'ab', true],
		['"a/b" onto the root of its folder', folder('a/b'), 'A', '', true],
		['"a" onto the root it is in', folder('a'), 'A', '', false],
		['"a/b" onto the root of another folder', folder('a/b'), 'B', '', true],
		['a tracked folder anywhere', { kind: 'root', folderId: 'A', name: 'A' }, 'B', '', false]
	];
	it.each(cases)('%s', (_, item, folderId, dir, allowed) => {
		expect(canDropOn(item, folderId, dir)).toBe(allowed);
	});
});

describe('reorder markers', () => {
	it('points before the row in its upper half, before the next shown folder in its lower half', () => {
		const ids = ['a', 'b', 'c'];
		expect(folderMarkerBefore(ids, 'b', true)).toBe('b');
		expect(folderMarkerBefore(ids, 'b', false)).toBe('c');
		expect(folderMarkerBefore(ids, 'c', false)).toBeNull();
	});

	it('draws a favorite marker after the row when the next favorite is not shown', () => {
		const all = ['a', 'b', 'c'];
		const shown = new Set(['a', 'b']);
		expect(favoriteMarker(all, shown, 'b', true)).toEqual({ beforeId: 'b', afterId: null });
		expect(favoriteMarker(all, shown, 'a', false)).toEqual({ beforeId: 'b', afterId: null });
		expect(favoriteMarker(all, shown, 'b', false)).toEqual({ beforeId: 'c', afterId: 'b' });
		expect(favoriteMarker(all, new Set(all), 'c', false)).toEqual({ beforeId: null, afterId: 'c' });
	});

	it('announces the new position counting from one, and nothing for an id not in the order', () => {
		expect(movedAnnouncement('Notes', ['x', 'n', 'y'], 'n')).toBe(
			'Moved "Notes" to position 2 of 3'
		);
		expect(movedAnnouncement('Notes', ['x'], 'n')).toBeNull();
	});
});
