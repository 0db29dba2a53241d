import { describe, expect, it } from 'vitest';
import { readSidebarView } from './sidebarView';

describe('readSidebarView', () => {
	it.each<[string | null, string, boolean]>([
		[null, 'recent', false],
		['recent', 'recent', false],
		['team', 'team', false],
		['folders', 'folders', false],
		['shared', 'folders', true],
		['local', 'recent', true],
		['garbage', 'recent', false]
	])('%s → %s (rewrite %s)', (stored, view, rewrite) => {
		expect(readSidebarView(stored)).toEqual({ view, rewrite });
	});
});
