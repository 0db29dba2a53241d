import { afterEach, describe, expect, it } from 'vitest';
import { cleanBootUrl, withoutBootParams } from './ready';

describe('withoutBootParams', () => {
	it.each<[string, string | null]>([
		['app://tevra.localhost/?_cleared=1700000000000', 'app://tevra.localhost/'],
		['app://tevra.localhost/edit?_cleared=1&tab=2#top', 'app://tevra.localhost/edit?tab=2#top'],
		['app://tevra.localhost/?_reload=1&_cleared=2', 'app://tevra.localhost/'],
		['app://tevra.localhost/edit?tab=2', null],
		['app://tevra.localhost/edit', null]
	])('%s', (href, expected) => {
		expect(withoutBootParams(href)).toBe(expected);
	});
});

describe('cleanBootUrl', () => {
	afterEach(() => {
		history.replaceState(null, '', '/');
	});

	it('rewrites the current entry in place and keeps its state', () => {
		history.replaceState({ router: 3 }, '', '/edit?_cleared=5&keep=1');
		const entries = history.length;
		cleanBootUrl();
		expect(location.pathname + location.search).toBe('/edit?keep=1');
		expect(history.state).toEqual({ router: 3 });
		expect(history.length).toBe(entries);
	});
});
