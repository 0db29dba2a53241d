import { describe, expect, test, vi } from 'vitest';
import { extractAll, finishedText, markdownToEditorHtml } from './load';
import { durableChipsHtml, durableToken } from './durable';
import { editorPostStepsText, editorTextEdits, protectSoftWrap } from '../render/renderer';
import { detachedContainer, reserializedOwnMarkup } from '../shared/html';
import {
	buildFrontmatter,
	detectEol,
	frontmatterYaml,
	joinFrontmatter,
	splitFrontmatter
} from '../shared/frontmatter';

describe('front matter and line endings', () => {
	test.each([
		['---\na: 1\n---\nbody', '---\na: 1\n---\n', 'body'],
		['\uFEFF---\na: 1\n---\r\nbody', '\uFEFF---\na: 1\n---\r\n', 'body'],
		['---\n---\nbody', '---\n---\n', 'body'],
		['---\n\na: 1\n---\nbody', '', '---\n\na: 1\n---\nbody'],
		['---  \na\n---\t', '---  \na\n---\t', ''],
		['\uFEFF# Title', '\uFEFF', '# Title'],
		['--- not\n', '', '--- not\n'],
		['', '', '']
	])('split %j', (text, frontmatter, body) => {
		expect(splitFrontmatter(text)).toEqual({ frontmatter, body });
	});

	test('join puts exactly one blank line after the front matter', () => {
		expect(joinFrontmatter('---\na\n---\n', '# H\n')).toBe('---\na\n---\n\n# H\n');
		expect(joinFrontmatter('---\na\n---\n', '\n\n\n# H')).toBe('---\na\n---\n\n# H');
		expect(joinFrontmatter('---\na\n---', 'x')).toBe('---\na\n---\n\nx');
		expect(joinFrontmatter('---\na\n---\n', '')).toBe('---\na\n---\n');
		expect(joinFrontmatter('\uFEFF', '\nx')).toBe('\uFEFF\nx');
		expect(joinFrontmatter('', '\nx')).toBe('\nx');
	});

	test('YAML between the fences', () => {
		expect(frontmatterYaml('\uFEFF---\na: 1\nb: 2\n---\n')).toBe('a: 1\nb: 2');
		expect(frontmatterYaml('---\n---\n')).toBe('');
		expect(buildFrontmatter('\n\na: 1\n\n  ')).toBe('---\na: 1\n---\n');
		expect(buildFrontmatter(' \n')).toBe('');
	});

	test.each([
		['no breaks', '\n'],
		['a\r\nb\r\n', '\r\n'],
		['a\r\nb\n', '\n'],
		['a\rb', '\n']
	])('detectEol(%j)', (text, eol) => expect(detectEol(text)).toBe(eol));
});

describe('load', () => {
	test('the empty string gives empty HTML and the empty context', () => {
		const r = markdownToEditorHtml('');
		expect(r.html).toBe('');
		expect(r.context.durableBlocks.size).toBe(0);
		expect(r.context).toMatchObject({ eol: '\n', endsWithNewline: true, frontmatter: '' });
	});

	test('front matter, line endings and the final line break are recorded', () => {
		const r = markdownToEditorHtml('\uFEFF---\r\ntitle: x\r\n---\r\n# H\r\n');
		expect(r.context).toMatchObject({
			frontmatter: '\uFEFF---\ntitle: x\n---\n',
			eol: '\r\n',
			endsWithNewline: true
		});
		expect(r.html).toBe('<h1>H</h1>\n');
		expect(markdownToEditorHtml('x').context.endsWithNewline).toBe(false);
	});

	test('every kind of durable block is cut out, numbered in step order', () => {
		const note = [
			'Text[^1] with [ref][r] and <span>html</span>.',
			'',
			'[^1]: Footnote',
			'',
			'[r]: https://example.com',
			'',
			'<!-- comment -->',
			'',
			'<details>',
			'<summary>More</summary>',
			'</details>',
			'',
			'```mermaid',
			'graph TD',
			'```',
			''
		].join('\n');
		const r = markdownToEditorHtml(note);
		expect([...r.context.durableBlocks]).toEqual([
			[0, '[^1]: Footnote'],
			[1, '[r]: https://example.com'],
			[2, '<!-- comment -->'],
			[3, '<details>\n<summary>More</summary>\n</details>'],
			[4, '```mermaid\ngraph TD\n```'],
			[5, 'Text[^1] with [ref][r] and <span>html</span>.']
		]);
		expect(r.context.lossyHtmlBlockIds).toEqual(new Set([5]));
		expect(r.html.match(/data-durable-block/g)).toHaveLength(6);
		expect(r.renderFailed).toBe(false);
	});

	test('reference links still resolve after their definitions were cut', () => {
		const r = markdownToEditorHtml('See [the docs][d].\n\n[d]: https://docs.example "Docs"\n');
		expect(r.html).toContain('href="https://docs.example" title="Docs">the docs</a>');
		expect(r.html).toContain('data-tv-reference="[d]"');
	});

	// The definitions lead the render text, and the breaks that start the text after them go, even
	// where they run over the pieces that the token lines' separation writes.
	const T = durableToken;
	test.each([
		[
			'a separated token line after a lone mark',
			'\u200B\n<!-- c -->\n\n[a]: /u\n',
			`${T(1)}\n\n${T(0)}\n`
		],
		['leading blank lines', '\n\n<!-- c -->\ntext\n\n[a]: /u\n', `${T(1)}\n\ntext\n\n${T(0)}\n`],
		[
			'a lossy block after a lone mark',
			'\u200B\n\n<!-- c -->\ntext <b>x</b>\n\n[a]: /u\n',
			`${T(1)}\n\n${T(2)}\n\n${T(0)}\n`
		],
		['text first', 'plain\n\n[a]: /u\n', `plain\n\n${T(0)}\n`]
	])('the render text starts with the definitions: %s', (_name, body, rest) => {
		expect(extractAll(body, 0).renderText).toBe('[a]: /u\n\n' + rest);
	});

	test('ids start above a placeholder token written literally in the note', () => {
		const r = markdownToEditorHtml(`Literal ${durableToken(41)}\n\n<!-- c -->\n`);
		expect([...r.context.durableBlocks.keys()]).toEqual([42]);
	});

	test('phases are timed and lexer passes counted', () => {
		const r = markdownToEditorHtml('# A\n\n[x]: /y\n\ntext\n');
		for (const name of [
			'eol',
			'splitFrontmatter',
			'footnotes',
			'linkRefs',
			'markdownToHtml',
			'placeholders'
		])
			expect(r.phases[name]).toBeTypeOf('number');
		expect(r.phases.lexCount).toBeGreaterThanOrEqual(1);
	});

	test('a failure while loading gives an escaped read-only stand-in', async () => {
		const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
		const durable = await import('./durable');
		const cut = vi.spyOn(durable, 'extractFootnotes').mockImplementation(() => {
			throw new Error('boom');
		});
		const r = markdownToEditorHtml('<img src=x onerror=alert(1)> [^a]:');
		cut.mockRestore();
		spy.mockRestore();
		expect(r.renderFailed).toBe(true);
		expect(r.html).toBe('<p>&lt;img src=x onerror=alert(1)&gt; [^a]:</p>');
	});
});

describe('chip blocks written without a parse', () => {
	test.each([
		['<div a="x&lt;y&gt;" b="&amp;&quot;\u00a0"', 'a &lt; b &amp; c\u00a0d &gt;'],
		['<div a=""', ''],
		['<div data-x="1,2"', '&amp;amp; &amp;lt;']
	])('%j reads back as a parse and serialization give it', (tag, text) => {
		const markup = reserializedOwnMarkup(tag, text);
		expect(markup).not.toBeNull();
		expect(markup!.startTag + '>' + markup!.text + '</div>').toBe(
			detachedContainer(tag + '>' + text + '</div>').innerHTML
		);
	});

	test.each([
		['<div a="x\ry"', ''],
		['<div', 'a\u0000'],
		['<div a="&nbsp;"', ''],
		['<div', '&quot;'],
		['<div', '&#60;']
	])('%j %j is left to a parse', (tag, text) => {
		expect(reserializedOwnMarkup(tag, text)).toBeNull();
	});

	test('chips stamped with their line are what a parse of them gives', () => {
		const note = [
			'- [ ] task',
			'',
			'<!-- a < b & c\u00a0d "q" -->',
			'',
			'<div title="x>y">',
			'\u00a0kept & <b>bold</b>',
			'</div>',
			'',
			'$$',
			'x < y',
			'$$',
			''
		].join('\n');
		const chips = markdownToEditorHtml(note).html.match(/<div data-durable-block[^]*?<\/div>/g);
		expect(chips).toHaveLength(3);
		for (const chip of chips!) {
			expect(chip).toMatch(/ data-tv-task-line="\d+"/);
			expect(detachedContainer(chip).innerHTML).toBe(chip);
		}
	});
});

describe('the finishing edits made at once', () => {
	const one = durableToken(1);
	const two = durableToken(2);
	const blocks = new Map([
		[1, '<div>\n  kept\n</div>'],
		[2, '<!-- note -->']
	]);
	const stepByStep = (html: string): string =>
		durableChipsHtml(editorPostStepsText(protectSoftWrap(html)), blocks, new Set());

	// Each shape is finished as the three steps one after the other finish it, whether the
	// edits are made at once or refused (null) and left to the steps.
	test.each([
		['plain blocks', '<p>a</p>\n<ul>\n<li>b</li>\n</ul>\n<hr>\n', 'once'],
		['a comment after a block tag', '<p>a</p>\n<!-- c -->\n<p>b</p>\n', 'once'],
		['preformatted code', '<pre><code>x\n</code></pre>\n<p>a</p>\n', 'once'],
		['a code block of raw HTML', '<div>\n<pre>a\n</pre>\n</div>\n<p>b</p>\n', 'once'],
		[
			'a soft wrap taking the break before a closing pre',
			'<div><pre><p>a</p>\n</pre></div>',
			'once'
		],
		['space-only code', '<p><code>  </code> and <code class="x"> </code></p>\n<p>b</p>\n', 'once'],
		['token paragraphs', `<p>${one}</p>\n<p>${one}<br>\n${two}</p>\n<p>x ${two}</p>\n`, 'once'],
		['a token beside code', `<p>${one}</p>\n<p><code> </code></p>\n<pre>a\n</pre>\n`, 'once'],
		['a soft wrap before a closing code tag', '<p><code>\n</code></p>\n', 'refused'],
		['a break before a closing pre inside a code tag', '<code\n</pre>  </code>\n', 'refused'],
		['a token left in a table cell', `<table><tr><td>${one}</td></tr></table>\n`, 'once'],
		[
			'a token in a cell after a chip',
			`<p>${one}</p>\n<table><tr><td>${two}</td></tr></table>\n`,
			'once'
		],
		[
			'a token in a cell after a paragraph',
			`<p>a</p>\n<table><tr><td>${one}</td></tr></table>\n`,
			'once'
		]
	])('%s', (_name, html, road) => {
		expect(editorTextEdits(html) === null ? 'refused' : 'once').toBe(road);
		expect(finishedText(html, blocks, new Set())).toBe(stepByStep(html));
	});
});
