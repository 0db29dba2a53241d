import { afterEach, describe, expect, it } from 'vitest';
import { cleanBootUrl, withoutBootParams } from './ready';

const NOW = 1_700_000_000_000;

describe('withoutBootParams', () => {
	it.each<[string, string | null]>([
		['app://tevra.localhost/?_cleared=1700000000000', 'app://tevra.localhost/'],
		['app://tevra.localhost/edit?_cleared=1&tab=2#top', 'app://tevra.localhost/edit?tab=2#top'],
		['app://tevra.localhost/?_reload=1&_cleared=2', 'app://tevra.localhost/'],
		['app://tevra.localhost/edit?tab=2', null],
		['app://tevra.localhost/edit', null],
		[`app://tevra.localhost/edit?_tv_recovery=attempt:${NOW - 1000}`, null],
		[
			`app://tevra.localhost/edit?_tv_recovery=attempt:${NOW - 120000}&a=1`,
			'app://tevra.localhost/edit?a=1'
		],
		['app://tevra.localhost/edit?_tv_recovery=garbage', 'app://tevra.localhost/edit']
	])('%s', (href, expected) => {
		expect(withoutBootParams(href, NOW)).toBe(expected);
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
