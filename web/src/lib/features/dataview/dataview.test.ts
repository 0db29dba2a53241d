import { render, waitFor } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import type { DiffSegment } from '$lib/core/diff/textDiff';
import {
	DISPLAY_CAP,
	HIGHLIGHT_CAP,
	dataLanguage,
	initialHighlight,
	parsesAs,
	shownText,
	truncationNotice
} from './viewerText';
import { markSearchMatches, clearSearchMarks } from './searchMarks';
import {
	insertedLines,
	markInsertions,
	clearInsertionMarks,
	MARKS_PER_FRAME
} from './insertionMarks';
import { cellText, collectionColumns, entryCount, readCollection } from './collection';
import {
	afterReport,
	emptyDataFind,
	fontSizeFromCompare,
	steppedFontSize,
	steppedMatch,
	viewerFontSize
} from './dataPage';
import LocalYamlViewer from './LocalYamlViewer.svelte';
import { previewBanner } from '$lib/core/versions/rail';
import YamlCollectionView from './YamlCollectionView.svelte';

const element = (html: string) => {
	const pre = document.createElement('pre');
	pre.innerHTML = html;
	document.body.append(pre);
	return pre;
};

describe('the caps', () => {
	it.each([
		['a small file', 'a: 1\n', false, 'pending'],
		['just under the highlight cap', 'x'.repeat(HIGHLIGHT_CAP), false, 'pending'],
		['just over the highlight cap', 'x'.repeat(HIGHLIGHT_CAP + 1), false, 'capped'],
		['at the display cap', 'x'.repeat(DISPLAY_CAP), false, 'capped'],
		['one byte over the display cap', 'x'.repeat(DISPLAY_CAP + 1), true, 'capped']
	])('%s', (_, text, truncated, state) => {
		const shown = shownText(text);
		expect(shown.truncated).toBe(truncated);
		expect(shown.text.length).toBe(Math.min(text.length, DISPLAY_CAP));
		expect(initialHighlight(shown.bytes)).toBe(state);
	});

	it('caps by UTF-8 bytes, not characters, and never cuts a character in half', () => {
		// 500,000 two-byte characters are 1,000,000 bytes: not cut; one more is.
		expect(shownText('é'.repeat(500_000)).truncated).toBe(false);
		const emoji = shownText('a' + '😀'.repeat(DISPLAY_CAP));
		expect(emoji.truncated).toBe(true);
		expect(emoji.text.length).toBe(DISPLAY_CAP - 1);
		expect(emoji.text.endsWith('😀')).toBe(true);
	});

	it('words the notice in megabytes with one decimal', () => {
		expect(truncationNotice(2 * 1048576, false)).toBe('File is 2.0 MB — showing the first 1MB.');
		expect(truncationNotice(1_500_000, true)).toBe(
			'File is 1.4 MB — showing and searching the first 1MB.'
		);
	});

	it.each([
		['data.JSON', '{"a": [1, 2]}', 'json', true],
		['data.json', '\uFEFF{"a": 1}', 'json', true],
		['data.json', '{"a": 1,}', 'json', false],
		['c.yml', 'a: 1\n---\nb: 2\n', 'yaml', true],
		['c.YAML', 'a: [1, 2\n', 'yaml', false]
	])('%s %j parses: %s', (name, text, language, valid) => {
		expect(dataLanguage(name)).toBe(language);
		expect(parsesAs(text, dataLanguage(name))).toBe(valid);
	});
});

describe('search marks', () => {
	it('marks a match across two tokens as one match of two marks, the first numbered', () => {
		const pre = element(
			'<span class="hljs-attr">name</span>: <span class="hljs-string">value</span>\nname: other'
		);
		const anchors = markSearchMatches(pre, 'name: val');
		expect(anchors).toHaveLength(1);
		const marks = [...pre.querySelectorAll('mark.search-highlight')];
		expect(marks.map((m) => m.textContent)).toEqual(['name', ': ', 'val']);
		expect(marks.map((m) => m.getAttribute('data-search-match'))).toEqual(['0', null, null]);
		expect(anchors[0]).toBe(marks[0]);
		expect(pre.textContent).toBe('name: value\nname: other');
	});

	it('numbers several matches in one node in order and clears back to the same nodes', () => {
		const pre = element('<span>abcab</span>cab');
		const before = pre.innerHTML;
		const anchors = markSearchMatches(pre, 'AB');
		expect(anchors.map((a) => a.getAttribute('data-search-match'))).toEqual(['0', '1', '2']);
		expect(anchors.map((a) => a.textContent)).toEqual(['ab', 'ab', 'ab']);
		clearSearchMarks(pre);
		expect(pre.innerHTML).toBe(before);
		expect(pre.childNodes).toHaveLength(2);
		expect(markSearchMatches(pre, '')).toEqual([]);
	});
});

const diff = (...parts: [DiffSegment['type'], string][]): DiffSegment[] =>
	parts.map(([type, text]) => ({ type, text }));
const pace = (alive = () => true) => ({ nextFrame: vi.fn(async () => {}), alive });

describe('insertion marks', () => {
	const segments = diff([0, 'a: 1\n'], [-1, 'b: 2\n'], [1, 'b: 3\nc: 4\n'], [0, 'd: 5']);

	it('reads the inserted lines of the newer side', () => {
		expect(insertedLines(segments)).toEqual({ lineCount: 4, lines: [1, 2] });
	});

	it('rebuilds plain text with each inserted line in a span, line breaks outside', async () => {
		const pre = element('a: 1\nb: 3\nc: 4\nd: 5');
		expect(await markInsertions(pre, segments, pace())).toBe(2);
		expect(pre.innerHTML).toBe(
			'a: 1\n<span class="diff-insert" data-rendered-diff-mark="true">b: 3</span>\n' +
				'<span class="diff-insert" data-rendered-diff-mark="true">c: 4</span>\nd: 5'
		);
		clearInsertionMarks(pre);
		expect(pre.innerHTML).toBe('a: 1\nb: 3\nc: 4\nd: 5');
	});

	it('wraps highlighted lines through ranges and leaves the text unchanged', async () => {
		const html =
			'<span class="k">a</span>: 1\n<span class="k">b</span>: <span class="n">3\nc</span>: 4\nd: 5';
		const pre = element(html);
		expect(await markInsertions(pre, segments, pace())).toBe(2);
		const marks = [...pre.querySelectorAll('.diff-insert')];
		expect(marks.map((m) => m.textContent)).toEqual(['b: 3', 'c: 4']);
		expect(pre.textContent).toBe('a: 1\nb: 3\nc: 4\nd: 5');
		clearInsertionMarks(pre);
		expect(pre.innerHTML).toBe(html);
	});

	it('does nothing when the lines do not line up with the diff or nothing was inserted', async () => {
		const pre = element('a: 1\nd: 5');
		expect(await markInsertions(pre, segments, pace())).toBe(0);
		expect(await markInsertions(pre, diff([0, 'a: 1\nd: 5']), pace())).toBe(0);
		expect(pre.innerHTML).toBe('a: 1\nd: 5');
	});

	it('works in slices of 50 a frame and stops when the comparison changes', async () => {
		const lines = Array.from({ length: 120 }, (_, i) => `k${i}: ${i}\n`).join('');
		const many = diff([1, lines]);
		for (const html of [lines, `<span>${lines}</span>`]) {
			const whole = pace();
			expect(await markInsertions(element(html), many, whole)).toBe(120);
			expect(whole.nextFrame).toHaveBeenCalledTimes(Math.floor((120 - 1) / MARKS_PER_FRAME));
			let frames = 0;
			const stopped = pace(() => frames < 1);
			stopped.nextFrame.mockImplementation(async () => void frames++);
			const pre = element(html);
			expect(await markInsertions(pre, many, stopped)).toBeNull();
			clearInsertionMarks(pre);
			expect(pre.textContent).toBe(lines);
		}
	});
});

describe('the viewer', () => {
	const frames = () =>
		new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
	const body = () => document.querySelector<HTMLElement>('.yaml-viewer-body')!;

	it('highlights valid YAML and leaves invalid JSON plain, the text unchanged', async () => {
		const { unmount } = render(LocalYamlViewer, {
			file: { name: 'conf.yaml' },
			content: 'name: tevra\nlist: [1, 2]\n'
		});
		expect(body().dataset.highlight).toBe('pending');
		expect(body().textContent).toBe('name: tevra\nlist: [1, 2]\n');
		await waitFor(() => expect(body().dataset.highlight).toBe('tokens'));
		expect(body().classList.contains('hljs')).toBe(true);
		expect(body().querySelector('span')).not.toBeNull();
		expect(body().textContent).toBe('name: tevra\nlist: [1, 2]\n');
		unmount();

		render(LocalYamlViewer, { file: { name: 'bad.json' }, content: '{"a": 1,, }' });
		await waitFor(() => expect(body().dataset.highlight).toBe('plain'));
		expect(body().innerHTML).toBe('{"a": 1,, }');
	});

	it('caps a 2 MB file: the notice, no highlight, no insertion marks', async () => {
		const line = 'key: value\n';
		const content = line.repeat(Math.ceil((2 * 1048576) / line.length));
		const marked = vi.fn();
		const { rerender } = render(LocalYamlViewer, {
			file: { name: 'big.yaml' },
			content,
			versionDiff: diff([1, content]),
			onVersionHighlightsChanged: marked
		});
		expect(body().dataset.highlight).toBe('capped');
		expect(body().textContent!.length).toBe(DISPLAY_CAP);
		expect(body().dataset.versionHighlight).toBeUndefined();
		expect(document.querySelector('.yaml-viewer-cap')!.textContent).toBe(
			'File is 2.0 MB — showing the first 1MB.'
		);
		await rerender({ findBarOpen: true });
		await waitFor(() =>
			expect(document.querySelector('.yaml-viewer-cap')!.textContent).toBe(
				'File is 2.0 MB — showing and searching the first 1MB.'
			)
		);
		await frames();
		expect(body().querySelector('.diff-insert')).toBeNull();
		expect(marked).not.toHaveBeenCalledWith(expect.anything());
	});

	it('reports search matches over the highlighted text and marks the inserted lines', async () => {
		const results = vi.fn();
		const marked = vi.fn();
		render(LocalYamlViewer, {
			file: { name: 'conf.yml' },
			content: 'name: tevra\nversion: 2\n',
			searchQuery: 'tevra',
			versionDiff: diff([0, 'name: tevra\n'], [-1, 'version: 1\n'], [1, 'version: 2\n']),
			onSearchResults: results,
			onVersionHighlightsChanged: marked
		});
		await waitFor(() => expect(marked).toHaveBeenCalledWith(body()));
		expect(body().dataset.versionHighlight).toBe('true');
		expect(body().querySelector('.diff-insert')!.textContent).toBe('version: 2');
		await waitFor(() =>
			expect(results).toHaveBeenLastCalledWith('tevra', {
				matchCount: 1,
				anchors: [body().querySelector('mark[data-search-match="0"]')],
				scrollContainer: body()
			})
		);
		expect(body().textContent).toBe('name: tevra\nversion: 2\n');
	});

	it('says a missing file is gone', () => {
		render(LocalYamlViewer, { file: { name: 'a.yaml' }, content: '', missing: true });
		expect(document.querySelector('.readonly-viewer-missing')!.textContent).toContain(
			'File no longer exists on disk'
		);
		expect(document.querySelector('.yaml-viewer-body')).toBeNull();
	});
});

describe('the collection', () => {
	it.each([
		['title and id', '- title: A\n  id: 1\n', ['title', 'id']],
		[
			'naming keys first, the rest as first seen',
			'- zeta: 1\n  status: open\n- name: n\n  alpha: 2\n  slug: s\n',
			['slug', 'name', 'status', 'zeta', 'alpha']
		]
	])('columns: %s', (_, yamlText, columns) => {
		const read = readCollection(yamlText);
		expect(read.kind === 'table' && read.columns).toEqual(columns);
		expect(collectionColumns([{ b: 1 }, { label: 2, a: 3 }])).toEqual(['label', 'b', 'a']);
	});

	it.each([
		['', 'This collection has no entries.'],
		['[]', 'This collection has no entries.'],
		['a: 1', 'Collection content is not a YAML array.'],
		['- a: 1\n- 2\n', 'Collection entries are not all objects.']
	])('%j says %s', (text, message) => {
		expect(readCollection(text)).toEqual({ kind: 'message', message });
	});

	it('shows a parse error with the raw text', () => {
		const read = readCollection('- a: [1\n');
		expect(read.kind).toBe('raw');
		expect(read.kind === 'raw' && read.message).toMatch(/^Showing raw content — .+/);
	});

	it.each([
		[undefined, null],
		[null, null],
		['x', 'x'],
		[3, '3'],
		[false, 'false'],
		[{ a: [1] }, '{"a":[1]}'],
		[[1, 'b'], '[1,"b"]']
	])('cell %j reads %j', (value, text) => {
		expect(cellText(value)).toBe(text);
	});

	it('draws the table with empty cells and the count', () => {
		render(YamlCollectionView, { content: '- title: A\n  id: 1\n- title: B\n' });
		const rows = [...document.querySelectorAll('tbody tr')].map((r) =>
			[...r.querySelectorAll('td')].map((c) => c.textContent)
		);
		expect(rows).toEqual([
			['A', '1'],
			['B', '—']
		]);
		expect(document.querySelector('td.yc-empty')).not.toBeNull();
		expect(document.querySelector('.yaml-collection-count')!.textContent).toBe('2 entries');
		expect(document.querySelector('.yaml-collection-badge')!.textContent).toBe(
			'YAML collection · read-only'
		);
		expect(entryCount(1)).toBe('1 entry');
	});
});

describe('the data page', () => {
	it.each([
		[10, 1, 15],
		[14, 1, 15],
		[20, 1, 21],
		[28, 1, null],
		[10, -1, null],
		[14, -1, null],
		[15, -1, 14],
		[22, -1, 21]
	] as const)('stored %i stepped %i stores %j', (stored, step, next) => {
		expect(steppedFontSize(stored, step)).toBe(next);
	});

	it('shows the text 4 smaller than the view and maps the compare control back', () => {
		expect([viewerFontSize(10), viewerFontSize(14), viewerFontSize(28)]).toEqual([10, 10, 24]);
		expect([fontSizeFromCompare(12), fontSizeFromCompare(24), fontSizeFromCompare(27)]).toEqual([
			16, 28, 28
		]);
	});

	it('selects the first match of a new query, keeps the index in range later, and cycles', () => {
		let { state, scrollTo } = afterReport(emptyDataFind(), 'key', 3);
		expect([state.currentIndex, scrollTo]).toEqual([0, 0]);
		state = steppedMatch(steppedMatch(state, 1), 1);
		expect(state.currentIndex).toBe(2);
		expect(steppedMatch(state, 1).currentIndex).toBe(0);
		({ state, scrollTo } = afterReport(state, 'key', 2));
		expect([state.currentIndex, scrollTo]).toEqual([1, null]);
		expect(steppedMatch({ ...state, currentIndex: 0 }, -1).currentIndex).toBe(1);
		({ state } = afterReport(state, 'key', 0));
		expect(state).toEqual({ countQuery: 'key', matchCount: 0, currentIndex: -1 });
	});

	it('words the preview banner', () => {
		expect(previewBanner('v3')).toBe('Viewing version v3 — not the live document.');
		expect(previewBanner(null)).toBe(
			'Viewing an earlier version of this file — not the live document.'
		);
	});
});
