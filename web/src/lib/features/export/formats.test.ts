import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderMarkdown } from '$lib/core/markdown/render/renderer';
import {
	exportFileName,
	exportSlug,
	frontmatterForExport,
	linkedinCopyText,
	restoreMarkersAndComments,
	richTextCopyHtml,
	standaloneHtml,
	textWithComments
} from './formats';
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { styledLetters } from './linkedin';

const bold = (text: string) => styledLetters(text, 'bold');

describe('export names', () => {
	it.each([
		['Été 2024: notes.', 'ete-2024-notes'],
		['  Plan.md ', 'plan-md'],
		['a -- b   c', 'a-b-c'],
		['日本語', 'untitled'],
		['', 'untitled'],
		[undefined, 'untitled'],
		['x'.repeat(99) + ' y', 'x'.repeat(99)]
	])('slug of %j is %j', (title, slug) => {
		expect(exportSlug(title)).toBe(slug);
	});

	it('names the file with the UTC date', () => {
		const clock = new Date('2024-05-01T23:30:00-02:00');
		expect(exportFileName('Été 2024: notes.', 'pdf', clock)).toBe('ete-2024-notes-2024-05-02.pdf');
		expect(exportFileName('Été 2024: notes.', 'pdf', new Date('2024-05-01T10:00:00Z'))).toBe(
			'ete-2024-notes-2024-05-01.pdf'
		);
	});
});

describe('frontmatterForExport', () => {
	it('leaves the body alone without a mapping', () => {
		expect(frontmatterForExport('# Hi\n', null)).toBe('# Hi\n');
		expect(frontmatterForExport('# Hi\n', {})).toBe('# Hi\n');
	});

	it('keeps the key order of an ordinary mapping, with long lines unbroken', () => {
		const long = 'word '.repeat(40).trim();
		expect(frontmatterForExport('Body', { zeta: 1, alpha: { b: 2, a: [1, 2] }, long })).toBe(
			`---\nzeta: 1\nalpha:\n  b: 2\n  a:\n    - 1\n    - 2\nlong: ${long}\n---\n\nBody`
		);
	});

	it('puts a skill\u2019s keys first and the rest alphabetically', () => {
		const shared = { x: 1 };
		const text = frontmatterForExport('B', {
			zebra: 1,
			author: 'me',
			apple: shared,
			name: 'nm',
			_skill: true,
			again: shared
		});
		expect(text).toBe(
			'---\n_skill: true\nname: nm\nauthor: me\nagain:\n  x: 1\napple:\n  x: 1\nzebra: 1\n---\n\nB'
		);
	});
});

describe('LinkedIn text', () => {
	const copy = (markdown: string) => linkedinCopyText(renderMarkdown(markdown));

	it('styles ASCII emphasis and leaves other scripts alone', () => {
		expect(copy('**Hi 2** and **Grüße**')).toBe('\u{1d407}\u{1d422} \u{1d7d0} and Grüße');
		expect(copy('*hi* `a1` ***Ab***')).toBe(
			'\u{210e}\u{1d456} \u{1d68a}\u{1d7f7} \u{1d468}\u{1d483}'
		);
	});

	it('writes list markers: circled up to 20, plain above, plain throughout from 0', () => {
		const items = Array.from({ length: 21 }, (_, i) => `${i + 1}. i${i + 1}`).join('\n');
		const lines = copy(items).split('\n');
		expect(lines[0]).toBe('\u2460 i1');
		expect(lines[19]).toBe('\u2473 i20');
		expect(lines[20]).toBe('21. i21');
		expect(copy('0. a\n1. b')).toBe('0. a\n1. b');
		expect(copy('- a\n  - b\n- c')).toBe('• a\n   ◦ b\n• c');
		expect(copy('- [x] done\n- [ ] open')).toBe('✓ done\n☐ open');
	});

	it('writes links once when the text is the address, else with the address after', () => {
		expect(copy('[https://a.example/x](https://a.example/x)')).toBe('https://a.example/x');
		expect(copy('[site](https://a.example)')).toBe('site (https://a.example)');
		expect(copy('[top](#top)')).toBe('top');
	});

	it('keeps the shape of headings, quotes, code, rules and tables', () => {
		const text = copy(
			'# Title\n\nPara one\n\n> quoted\n> line\n\n```\ncode\n```\n\n---\n\n| A | B |\n|---|---|\n| 1 | [x] |\n\nend'
		);
		expect(text).toBe(
			[
				bold('Title'),
				'\u2800',
				'Para one',
				'\u2800',
				'│ quoted line',
				'\u2800',
				'```',
				'code',
				'```',
				'\u2800',
				'\u2500'.repeat(15),
				'\u2800',
				'A | B',
				'1 | ☑',
				'\u2800',
				'end'
			].join('\n')
		);
	});
});

describe('richTextCopyHtml', () => {
	// The stylesheet is not loaded here: the paper tokens are given on the root, as app.css would.
	const paper = { '--paper-link': '#0066cc', '--paper-rule': '#ccc', '--paper-code-bg': '#f4f4f4' };
	const root = document.documentElement;
	beforeEach(() =>
		Object.entries(paper).forEach(([name, value]) => root.style.setProperty(name, value))
	);
	afterEach(() => Object.keys(paper).forEach((name) => root.style.removeProperty(name)));

	it('carries the tokens as colours, since the paste lands where they do not exist', () => {
		const root = detachedContainer(richTextCopyHtml(renderMarkdown('> quote\n\n---\n\n`c`')));
		expect(root.querySelector('code')!.getAttribute('style')).toContain(
			'background-color: #f4f4f4;'
		);
		expect(root.querySelector('hr')!.getAttribute('style')).toBe(
			'border: none; border-top: 1px solid #ccc; margin: 2em 0;'
		);
		// --paper-text-muted is not given: its declaration is left out, not written as var(…).
		const quote = root.querySelector('blockquote')!.getAttribute('style')!;
		expect(quote).toBe('border-left: 4px solid #ccc; padding-left: 1em; margin: 1em 0;');
	});

	it('styles every element and turns task items into symbols', () => {
		const html = richTextCopyHtml(
			renderMarkdown('## Head\n\nSome **b** `c` [l](https://x.example)\n\n- [x] done\n- [ ] open')
		);
		const root = detachedContainer(html);
		expect(root.querySelector('h2')!.getAttribute('style')).toBe(
			'font-size: 1.5em; font-weight: bold; margin: 0.83em 0;'
		);
		expect(root.querySelector('strong')!.getAttribute('style')).toBe('font-weight: bold;');
		expect(root.querySelector('code')!.getAttribute('style')).toContain('font-family: monospace');
		expect(root.querySelector('a')!.getAttribute('style')).toBe(
			'color: #0066cc; text-decoration: underline;'
		);
		const items = Array.from(root.querySelectorAll('li'));
		expect(items.map((li) => li.textContent)).toEqual(['☑ done', '☐ open']);
		expect(items[0]!.getAttribute('style')).toBe('list-style: none; margin: 0.5em 0;');
		const list = root.querySelector('ul')!;
		expect(list.hasAttribute('data-type')).toBe(false);
		expect(list.getAttribute('style')).toContain('list-style: none;');
		expect(richTextCopyHtml('')).toBe('');
	});

	it('appends to a style already there', () => {
		expect(richTextCopyHtml('<p style="color: red;">x</p>')).toBe(
			'<p style="color: red; margin: 1em 0;">x</p>'
		);
	});
});

describe('markers and comments', () => {
	it('restores chips and cell checkboxes and writes comments as text', () => {
		const root = detachedContainer(
			'<p>a<span data-inline-html-comment="" data-comment-source-encoded="%3C!--%20note%20--%3E" data-comment-prefix=" " data-comment-suffix="">chip</span>' +
				'<span data-type="cellCheckbox" data-marker="[x]"><input type="checkbox"></span></p>'
		);
		expect(textWithComments(root)).toBe('a <!-- note -->[x]');
		restoreMarkersAndComments(root);
		expect(textWithComments(root)).toBe('a <!-- note -->[x]');
	});
});

describe('standaloneHtml', () => {
	it('adds the scroll style and an inline icon before the head ends', async () => {
		const html = await standaloneHtml('<html><head><title>t</title></head><body>x</body></html>');
		expect(html).toMatch(
			/<title>t<\/title><style>html,body\{overflow:auto!important\}<\/style><link rel="icon" type="image\/svg\+xml" href="data:image\/svg\+xml[^"]+"><\/head>/
		);
		expect(await standaloneHtml('<p>x</p>')).toMatch(/^<style>.*<p>x<\/p>$/);
	});
});
