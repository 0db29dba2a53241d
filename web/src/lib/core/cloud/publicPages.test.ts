import { afterEach, describe, expect, it } from 'vitest';
import { hasStoredSession, isPublicPage } from './publicPages';

describe('isPublicPage', () => {
	it.each<[string, boolean]>([
		['/s/abc', true],
		['/s/abc/', true],
		['/s/a%25b', true],
		['/next', true],
		['/next/docs', true],
		['/next/docs/intro', true],
		['/next/docs/intro/more', false],
		['/markdown-viewer-windows', true],
		['/how-to-open-md-file', true],
		['/how-to-open-md', false],
		['/privacy', true],
		['/%70rivacy', true],
		['/', false],
		['/edit', false],
		['/settings', false],
		['/notes', false],
		['/s', false],
		['/%E0%A4%A', false]
	])('%s → %s', (path, expected) => {
		expect(isPublicPage(path)).toBe(expected);
	});
});

describe('hasStoredSession', () => {
	afterEach(() => localStorage.clear());

	it('looks for the cloud client stored session key', () => {
		localStorage.setItem('sb-project-auth', '{}');
		expect(hasStoredSession()).toBe(false);
		localStorage.setItem('sb-project-auth-token', '{}');
		expect(hasStoredSession()).toBe(true);
	});
});
