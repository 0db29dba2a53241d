import { describe, expect, it } from 'vitest';
import { desktopViewOf, localTarget } from './localTarget';

const files = [
	{ id: 'a', lastOpenedAt: 100 },
	{ id: 'b', lastOpenedAt: 300, status: 'missing' },
	{ id: 'c', lastOpenedAt: 200 },
	{ id: 'd' }
];

describe('the Local switch', () => {
	it.each<[string, boolean, string | null, typeof files, string | null]>([
		['tabs shown: the active tab, even the empty one', true, null, files, null],
		['tabs shown: the active file', true, 'a', files, 'a'],
		['fresh start: the most recent present file', false, 'a', files, 'c'],
		['fresh start without files: the empty editor', false, null, [{ id: 'd' }], null]
	])('%s', (_name, initialised, active, list, target) => {
		expect(localTarget(initialised, active, list)).toBe(target);
	});

	it.each([
		['/edit', 'local'],
		['/edit/abc', 'local'],
		['/editor', 'cloud'],
		['/sync', 'sync'],
		['/cloud', 'cloud'],
		['/notes/n1', 'cloud'],
		['/', 'cloud']
	])('%s is the %s view', (path, view) => {
		expect(desktopViewOf(path)).toBe(view);
	});
});
