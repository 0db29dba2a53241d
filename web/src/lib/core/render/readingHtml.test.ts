import { describe, expect, it } from 'vitest';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { readingHtml } from './readingHtml';

const note =
	'---\ntitle: A\n---\n# Plan\n\nSee [the site] and a note[^1].\n\n<!-- a comment -->\n\n' +
	'$$\nx^2\n$$\n\n```mermaid\ngraph TD\nA-->B\n```\n\n<div class="box">Boxed</div>\n\n' +
	'[the site]: https://example.com\n\n[^1]: The footnote.\n';

function read(text: string): HTMLElement {
	const { html, context } = markdownToEditorHtml(text);
	const root = document.createElement('div');
	root.innerHTML = readingHtml(html, context, { documentText: text });
	return root;
}

describe('the reading form of a loaded note', () => {
	it('draws formulas, diagrams and HTML as they read; comments and footnotes stay chips', () => {
		const root = read(note);
		expect(root.querySelector('[data-math-encoded]')?.textContent).toContain('x^2');
		expect(root.querySelector('pre > code.language-mermaid')?.textContent).toBe('graph TD\nA-->B');
		expect(root.querySelector('div.box')?.textContent).toBe('Boxed');
		const chips = Array.from(root.querySelectorAll('[data-durable-block]'));
		expect(chips.map((chip) => chip.getAttribute('data-durable-kind'))).toEqual([
			'comment',
			'footnote'
		]);
		// Nothing kept shows as a "preserved" stand-in, and the front matter is not read out.
		expect(root.textContent).not.toContain('(preserved)');
		expect(root.textContent).not.toContain('title: A');
		expect(root.querySelector('a[href="https://example.com"]')?.textContent).toBe('the site');
	});

	// Paragraphs holding inline HTML are kept blocks that the reading form renders one by one,
	// each with the definitions it may refer to.
	it.each([
		['a label in another case and spacing', '<b>a</b> [The   SITE]', 'https://site.example/'],
		['a label across two lines', '<b>b</b> [the\nsite][]', 'https://site.example/'],
		['a label holding an escaped bracket', '<b>c</b> [x\\]y]', 'https://bracket.example/'],
		['a Greek label', '<b>d</b> [ΟΔΟΣ]', 'https://greek.example/'],
		['a full reference', '<b>e</b> [here][THE SITE]', 'https://site.example/']
	])('a rendered HTML paragraph resolves %s', (_name, block, href) => {
		const definitions =
			'[the site]: https://site.example/\n\n[x\\]y]: https://bracket.example/\n\n' +
			'[οδος]: https://greek.example/\n\n[unused]: https://unused.example/\n';
		const root = read(`Text.\n\n${block}\n\nMore.\n\n${definitions}`);
		expect(root.querySelector('a[href]')?.getAttribute('href')).toBe(href);
	});
});
