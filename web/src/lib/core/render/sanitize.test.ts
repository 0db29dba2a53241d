import { describe, expect, it } from 'vitest';
import { dataBlockFence, defaultDataBlock } from '$lib/core/markdown/shared/dataBlock';
import { headingSlug } from './headings';
import { noteHtml, sanitizeNoteHtml } from './sanitize';

function dom(html: string): HTMLDivElement {
	const div = document.createElement('div');
	div.innerHTML = html;
	return div;
}

describe('sanitizeNoteHtml', () => {
	it.each([
		['a javascript link loses its href', '<a href="javascript:alert(1)">x</a>', 'a', 'href', null],
		['a data image loses its src', '<img src="data:image/png;base64,AAAA">', 'img', 'src', null],
		['a relative image keeps its src', '<img src="pics/a.png">', 'img', 'src', 'pics/a.png'],
		[
			'a note link becomes a share path',
			'<a href="note://ab12-cd">n</a>',
			'a',
			'href',
			'/s/ab12-cd'
		],
		[
			'a note link says which note it names',
			'<a href="note://ab12-cd">n</a>',
			'a',
			'data-note-link',
			'ab12-cd'
		],
		[
			'a typed data-note-link does not survive',
			'<a href="https://x.org" data-note-link="ab12">n</a>',
			'a',
			'data-note-link',
			null
		],
		[
			'a new-window link cannot reach its opener',
			'<a href="https://x.org" target="_blank" rel="opener">x</a>',
			'a',
			'rel',
			'noopener noreferrer'
		],
		[
			'task offsets are dropped',
			'<input type="checkbox" data-task-offset="4">',
			'input',
			'data-task-offset',
			null
		],
		[
			'task lines stay',
			'<input type="checkbox" data-tv-task-line="3">',
			'input',
			'data-tv-task-line',
			'3'
		],
		['src goes from anything but images', '<span src="x.png">s</span>', 'span', 'src', null],
		['an ordered list keeps its start', '<ol start="0"><li>a</li></ol>', 'ol', 'start', '0']
	])('%s', (_name, html, selector, attribute, expected) => {
		const el = dom(sanitizeNoteHtml(html)).querySelector(selector);
		expect(el).not.toBeNull();
		expect(el!.getAttribute(attribute)).toBe(expected);
	});

	it('drops active and foreign content with what it holds', () => {
		const out = sanitizeNoteHtml(
			'<p>a</p><script>alert(1)</script><svg><text>s</text></svg><iframe src="x"></iframe><style>p{}</style><p onclick="x()">b</p>'
		);
		expect(out).toBe('<p>a</p><p>b</p>');
	});

	it('turns images into chips that never load, when asked', () => {
		const root = dom(
			sanitizeNoteHtml('<p><img src="https://example.com/a.png" alt="A" title="T"></p>', {
				inertImages: true
			})
		);
		expect(root.querySelector('img')).toBeNull();
		const chip = root.querySelector('span.markdown-image-chip')!;
		expect(chip.getAttribute('data-type')).toBe('markdownImage');
		expect(chip.getAttribute('data-src')).toBe('https://example.com/a.png');
		expect(chip.textContent).toBe('![A](https://example.com/a.png "T")');
	});

	it('keeps a drive path only for chips', () => {
		const html = '<img src="C:%5Cpics%5Ca.png">';
		expect(dom(sanitizeNoteHtml(html)).querySelector('img')!.hasAttribute('src')).toBe(false);
		const chip = dom(sanitizeNoteHtml(html, { inertImages: 'resolvable' })).querySelector(
			'[data-type="markdownImage"]'
		)!;
		expect(chip.getAttribute('data-src')).toBe('C:%5Cpics%5Ca.png');
	});

	it('gives headings unique ids and leaves existing ids alone', () => {
		const root = dom(
			sanitizeNoteHtml('<h2 id="intro">Old</h2><h1>Intro</h1><h2>Intro</h2><h3>?!</h3>')
		);
		expect(Array.from(root.querySelectorAll('h1,h2,h3')).map((h) => h.id)).toEqual([
			'intro',
			'intro-1',
			'intro-2',
			headingSlug('?!')
		]);
		expect(headingSlug('?!')).toMatch(/^heading-[0-9a-z]+$/);
	});

	it('moves footnotes to a list at the end', () => {
		const root = dom(noteHtml('Text[^1] here.\n\n[^1]: The note.\n\nAfter.'));
		const list = root.lastElementChild!;
		expect(list.className).toBe('footnote-list');
		expect(list.firstElementChild!.textContent).toBe('Footnotes');
		expect(list.querySelector('[data-durable-kind="footnote"]')!.textContent).toContain(
			'The note.'
		);
	});

	it('shows data blocks beyond the hundredth as plain text', () => {
		const fence = dataBlockFence(defaultDataBlock('bar'));
		const root = dom(noteHtml(Array(101).fill(fence).join('\n\n')));
		const blocks = root.querySelectorAll('[data-type="dataBlock"]');
		expect(blocks.length).toBe(100);
		expect(root.querySelectorAll('[data-config]').length).toBe(100);
	});

	it('answers nothing for blank input', () => {
		expect(sanitizeNoteHtml('  \n ')).toBe('');
	});
});

describe('headingSlug', () => {
	it.each([
		['Hello World', 'hello-world'],
		['  Tom &amp; Jerry  ', 'tom--jerry'],
		['Ünïcödé Überschrift', 'ünïcödé-überschrift'],
		['C++ & C#', 'c--c'],
		['--x--', 'x'],
		['', '']
	])('%j -> %j', (text, slug) => {
		expect(headingSlug(text)).toBe(slug);
	});
});
