import { beforeEach, describe, expect, it } from 'vitest';
import {
	DESKTOP_CLOUD_RETURN_KEY,
	createReturnNavigation,
	readCloudLocation,
	rememberCloudLocation
} from './cloudLocation';

const at = (path: string) => new URL(path, 'app://tevra.localhost');

beforeEach(() => localStorage.clear());

describe('cloud location memory', () => {
	it.each<[string, string, string | null]>([
		['a note with its query', '/notes/n1?q=plan', '/notes/n1?q=plan'],
		['a folder', '/folders/f1', '/folders/f1'],
		['the local editor', '/edit/abc', null],
		['the cloud entry page', '/cloud', null],
		['a path that only starts like the editor', '/editor-notes', '/editor-notes']
	])('remembers %s', (_name, path, kept) => {
		rememberCloudLocation(at(path), true);
		expect(readCloudLocation(true)).toBe(kept);
	});

	it.each<[string, string]>([
		['another origin', '//evil.example/notes'],
		['an absolute address', 'https://evil.example/'],
		['a relative path', 'notes/n1'],
		['the editor', '/edit'],
		['below the cloud entry', '/cloud/x'],
		['a path that climbs into the editor', '/notes/../edit/abc']
	])('ignores a stored value naming %s', (_name, value) => {
		localStorage.setItem(DESKTOP_CLOUD_RETURN_KEY, value);
		expect(readCloudLocation(true)).toBeNull();
	});

	it('is switched off in a browser', () => {
		rememberCloudLocation(at('/notes/n1'), false);
		expect(localStorage.getItem(DESKTOP_CLOUD_RETURN_KEY)).toBeNull();
		localStorage.setItem(DESKTOP_CLOUD_RETURN_KEY, '/notes/n1');
		expect(readCloudLocation(false)).toBeNull();
	});
});

describe('gotoCloudWorkspace', () => {
	function setup(navigate: (target: string) => Promise<void>) {
		let path = '/edit';
		const visits: string[] = [];
		const nav = createReturnNavigation({
			desktop: () => true,
			navigate: async (target) => {
				visits.push(target);
				await navigate(target);
				path = target.split('?')[0]!;
			},
			currentPath: () => path,
			home: '/'
		});
		return { nav, visits };
	}

	it('goes home without a stored location and sets no flag', async () => {
		const { nav, visits } = setup(async () => {});
		expect(await nav.gotoCloudWorkspace()).toBe(true);
		expect(visits).toEqual(['/']);
		expect(nav.takeReturnNavigationFlag()).toBe(false);
	});

	it('returns to the stored location and flags it once', async () => {
		localStorage.setItem(DESKTOP_CLOUD_RETURN_KEY, '/notes/n1?q=x');
		const { nav, visits } = setup(async () => {});
		expect(await nav.gotoCloudWorkspace()).toBe(true);
		expect(visits).toEqual(['/notes/n1?q=x']);
		expect(nav.takeReturnNavigationFlag()).toBe(true);
		expect(nav.takeReturnNavigationFlag()).toBe(false);
	});

	it('answers false and drops the flag when the navigation is refused', async () => {
		localStorage.setItem(DESKTOP_CLOUD_RETURN_KEY, '/notes/n1');
		const { nav } = setup(async () => {
			throw new Error('refused');
		});
		expect(await nav.gotoCloudWorkspace()).toBe(false);
		expect(nav.takeReturnNavigationFlag()).toBe(false);
	});
});
