import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
	baseName,
	breadcrumbs,
	isMountRoot,
	joinPath,
	locationLabel,
	normalizeWindowsPath,
	noteAssetsLocation,
	parentDirectory,
	pathKey,
	relativeLinkPath,
	resolveRelativeHref
} from './paths';

// The Windows forms run on every host; the injected flag only changes what the host is.
const scope = globalThis as unknown as { __TV_IS_WINDOWS__?: boolean };
beforeEach(() => void (scope.__TV_IS_WINDOWS__ = true));
afterEach(() => void delete scope.__TV_IS_WINDOWS__);

describe('path model', () => {
	it.each([
		['\\\\?\\C:\\Notes\\a.md', 'C:/Notes/a.md', 'C:/Notes/a.md'],
		['C:\\Notes\\a.md', 'C:/Notes/a.md', 'C:/Notes/a.md'],
		['\\\\server\\share\\a.md', '\\\\server\\share\\a.md', '//server/share/a.md'],
		['\\\\?\\UNC\\server\\share', '\\\\?\\UNC\\server\\share', '//?/UNC/server/share'],
		['/home/u/notes/a\\b.md', '/home/u/notes/a\\b.md', '/home/u/notes/a\\b.md']
	])('%s normalises to %s with key %s', (path, normal, key) => {
		expect(normalizeWindowsPath(path)).toBe(normal);
		expect(pathKey(path)).toBe(key);
	});

	it.each([
		['/notes/a.md', '/notes'],
		['/a.md', '/'],
		['C:/a.md', 'C:/'],
		['C:\\Notes\\a.md', 'C:/Notes'],
		['a.md', null]
	])('parent of %s is %s', (path, parent) => expect(parentDirectory(path)).toBe(parent));

	it('joins and names', () => {
		expect(joinPath('/notes', 'a.md')).toBe('/notes/a.md');
		expect(joinPath('C:/', 'a.md')).toBe('C:/a.md');
		expect(baseName('C:\\Notes\\Plan.md')).toBe('Plan.md');
		expect(baseName('/notes/dir/')).toBe('dir');
	});

	it.each([
		['/home/ann/notes/work/a.md', 'notes › work'],
		['C:\\Users\\Ann\\Notes\\a.md', 'Notes'],
		['/srv/notes/a.md', 'srv › notes'],
		['a.md', '']
	])('labels %s as %j', (path, label) => expect(locationLabel(path)).toBe(label));

	it('shows the last two crumbs below the tracked root', () => {
		expect(breadcrumbs('/home/ann/notes/a/b/c/x.md', '/home/ann/notes')).toEqual({
			items: [
				{ label: 'b', path: '/home/ann/notes/a/b' },
				{ label: 'c', path: '/home/ann/notes/a/b/c' }
			],
			truncated: true
		});
		expect(breadcrumbs('C:/Users/Ann/Docs/x.md').items).toEqual([
			{ label: 'Docs', path: 'C:/Users/Ann/Docs' }
		]);
	});

	it.each([
		['C:/notes/Plan.md', { dir: 'C:/notes', assetsDir: 'C:/notes/Plan.assets' }],
		['C:/Plan.md', { dir: 'C:/', assetsDir: 'C:/Plan.assets' }],
		['/Plan.v2.md', { dir: '/', assetsDir: '/Plan.v2.assets' }],
		['/notes/.md', null],
		['Plan.md', null]
	])('asset folder of %s', (path, location) => expect(noteAssetsLocation(path)).toEqual(location));

	it.each([
		['C:/notes/Plan.md', 'C:/notes/Plan.assets/img.png', './Plan.assets/img.png'],
		['/n/a/note.md', '/n/a/pic.png', './pic.png'],
		['/n/a/b/note.md', '/n/c/pic.png', '../../c/pic.png'],
		['/n/note.md', '/n/x/y/pic.png', './x/y/pic.png']
	])('links %s to %s as %s', (note, file, link) => expect(relativeLinkPath(note, file)).toBe(link));

	it('resolves hrefs against the note, refusing to climb above the start', () => {
		expect(resolveRelativeHref('/n/a/note.md', '../b/./c.md')).toBe('/n/b/c.md');
		expect(resolveRelativeHref('/n/note.md', '../../../x.md')).toBeNull();
	});

	it.each([
		['/', true],
		['C:\\', true],
		['\\\\server\\share', true],
		['\\\\?\\UNC\\server\\share\\', true],
		['/Volumes/USB', true],
		['/mnt/data', true],
		['/media/usb', true],
		['/media/ann/usb', true],
		['/run/media/ann/usb', true],
		['/mnt/data/notes', false],
		['/home/ann', false]
	])('%s is a mount root: %s', (path, expected) => expect(isMountRoot(path)).toBe(expected));
});
