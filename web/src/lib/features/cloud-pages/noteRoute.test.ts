import { describe, expect, it } from 'vitest';
import { noteRouteParams } from './noteRoute';

describe('noteRouteParams', () => {
	it.each([
		['', { query: '', jump: false, version: null }],
		['q=plan&jump=true', { query: 'plan', jump: true, version: null }],
		['highlight=old', { query: 'old', jump: false, version: null }],
		['q=new&highlight=old', { query: 'new', jump: false, version: null }],
		['version=3', { query: '', jump: false, version: 3 }],
		['version=abc', { query: '', jump: false, version: null }],
		['version=2.5', { query: '', jump: false, version: null }],
		['version=-1', { query: '', jump: false, version: null }],
		['jump=yes', { query: '', jump: false, version: null }]
	])('?%s', (search, params) => {
		expect(noteRouteParams(new URLSearchParams(search))).toEqual(params);
	});
});
