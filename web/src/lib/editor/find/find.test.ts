import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { markdownToEditorHtml } from '$lib/markdown/roundtrip';
import { headlessEditor } from '../testing';
import { findCountLabel, findMatchRanges, normaliseFindQuery } from './findQuery';
import { searchMatchCount } from './searchHighlight';

describe('find query', () => {
	it.each([
		['', ''],
		['a', ''],
		['  a  ', ''],
		[' ab ', 'ab'],
		['x'.repeat(10_000), 'x'.repeat(10_000)],
		['x'.repeat(10_001), '']
	])('normalises %j', (query, expected) => {
		expect(normaliseFindQuery(query)).toBe(expected);
	});

	it.each<[string, string, [number, number][]]>([
		[
			'Alpha alpha ALPHA',
			'alpha',
			[
				[0, 5],
				[6, 11],
				[12, 17]
			]
		],
		['two   words', 'two words', [[0, 11]]],
		['two\nwords', 'two words', [[0, 9]]],
		['two\t \n words', 'two   words', [[0, 12]]],
		['two\uFFFC words', 'two words', []],
		['a.b axb', 'a.b', [[0, 3]]],
		['(x) [y] {z}+?', '(x) [y] {z}+?', [[0, 13]]],
		[
			'ÉCOLE école',
			'école',
			[
				[0, 5],
				[6, 11]
			]
		],
		[
			'aaaa',
			'aa',
			[
				[0, 2],
				[2, 4]
			]
		],
		[
			'😀x 😀x',
			'😀x',
			[
				[0, 3],
				[4, 7]
			]
		]
	])('matches in %j the query %j', (text, query, expected) => {
		expect(findMatchRanges(text, query).map((r) => [r.from, r.to])).toEqual(expected);
	});

	it.each([
		['a', 'a', 3, -1, ''],
		['ab', '', 3, -1, ''],
		['ab', 'cd', 3, -1, ''],
		['ab', 'ab', 0, -1, 'No results'],
		['ab', 'ab', 1, -1, '1 match'],
		['ab ', 'ab', 7, -1, '7 matches'],
		['ab', 'ab', 7, 1, '2/7']
	])('labels the count of %j (count for %j, %i, current %i) as %j', (q, cq, n, i, label) => {
		expect(findCountLabel(q, cq, n, i)).toBe(label);
	});
});

describe('search highlights in the editor', () => {
	let editor: Editor | null = null;
	afterEach(() => {
		editor?.destroy();
		editor = null;
	});

	function editorOf(markdown: string): Editor {
		editor = headlessEditor(markdownToEditorHtml(markdown).html);
		return editor;
	}

	const highlights = (e: Editor) =>
		[...e.view.dom.querySelectorAll('.search-highlight')].map((el) => el.textContent).join('|');

	it('counts and marks matches across marks, never across a chip or a paragraph', () => {
		const e = editorOf('alpha **beta** gamma\n\nalpha [[Note]] beta\n\nalpha\n\nbeta end');
		e.commands.setSearchTerm('alpha beta');
		expect(searchMatchCount(e.state)).toBe(1);
		expect(highlights(e)).toBe('alpha |beta');
		e.commands.setSearchTerm('  alpha ');
		expect(searchMatchCount(e.state)).toBe(3);
	});

	it('follows edits, ignores one-character terms and clears', () => {
		const e = editorOf('one two one');
		e.commands.setSearchTerm('one');
		expect(searchMatchCount(e.state)).toBe(2);
		e.commands.insertContentAt(1, 'one ');
		expect(searchMatchCount(e.state)).toBe(3);
		e.commands.setSearchTerm('o');
		expect(searchMatchCount(e.state)).toBe(0);
		e.commands.setSearchTerm('one');
		e.commands.clearSearch();
		expect(searchMatchCount(e.state)).toBe(0);
		expect(highlights(e)).toBe('');
	});
});
