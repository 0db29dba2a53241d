import { describe, expect, it } from 'vitest';
import { highlightHtml, matchRanges, mergeRanges } from './highlight';

describe('highlighting', () => {
	it.each<[string, string, 'term' | 'plain', [number, number][] | undefined, string]>([
		['<b>x</b> & co', 'x', 'plain', undefined, '&lt;b&gt;<mark>x</mark>&lt;/b&gt; &amp; co'],
		['Meeting notes', 'NOTES', 'plain', undefined, 'Meeting <mark>notes</mark>'],
		[
			'notes of a meeting',
			'meeting notes',
			'term',
			undefined,
			'<mark>notes</mark> of a <mark>meeting</mark>'
		],
		['notes of a meeting', 'meeting notes', 'plain', undefined, 'notes of a meeting'],
		[
			'a cat and a-b',
			'a cat',
			'term',
			undefined,
			'<mark>a</mark> <mark>cat</mark> <mark>a</mark>nd <mark>a</mark>-b'
		],
		[
			'abcdef',
			'ignored',
			'plain',
			[
				[0, 2],
				[1, 3],
				[3, 4],
				[5, 6]
			],
			'<mark>abcd</mark>e<mark>f</mark>'
		],
		['İİ plan', 'plan', 'plain', undefined, 'İİ <mark>plan</mark>'],
		['x 😀y', '😀y', 'plain', undefined, 'x <mark>😀y</mark>'],
		['"quoted"', '', 'plain', undefined, '&quot;quoted&quot;']
	])('%j for %j (%s)', (text, query, rule, given, html) => {
		expect(highlightHtml(text, matchRanges(text, query, rule, given))).toBe(html);
	});

	it('merges nested and touching ranges and drops empty ones', () => {
		expect(
			mergeRanges([
				[4, 6],
				[0, 5],
				[2, 3],
				[6, 7],
				[9, 9]
			])
		).toEqual([[0, 7]]);
	});
});
