import { describe, expect, test } from 'vitest';
import { newConversionState } from './conversion';
import { detachedContainer } from '../shared/html';
import { htmlToMarkdown } from './htmlToMarkdown';
import { plainBlockMarkdown } from './plainBlocks';
import { markdownToEditorHtml } from '../roundtrip';

// The block by block conversion (plain blocks written without a parse) must write what one
// conversion of the whole parsed HTML writes.
const wholeHtml: Array<[string, string]> = [
	['paragraphs', '<p>One</p>\n<p>Two  words\nwrapped</p>'],
	['references', '<p>a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39; &amp;lt; &copy; &nbsp;x</p>'],
	['bare ampersand', '<p>fish & chips &amp chips</p>'],
	['escapes', '<p>1. not a list * or _ this_ [x] `y` # z</p>\n<h2>Heading ending in #</h2>'],
	['heading escapes', '<h3>1. one</h3><h1>- dash</h1><h2>+ plus</h2><h4>&gt; quote</h4>'],
	['hard break before paragraph', '<ul><li><p>a<br></p></li></ul>\n<p>b</p>'],
	['break then plain', '<p>end with break<br></p>\n<p>next</p>'],
	['blank paragraphs', '<p> </p>\n<p>x</p>\n<p>\n</p>\n<h2> </h2>'],
	['no-break space ends', '<p>trailing\u00a0</p>\n<p>\u2003lead</p>\n<p>em\u2003</p>'],
	['tab at start', '<p>\tTabbed</p><p>&#9;ref</p>'],
	['inline neighbours', 'text<p>para</p><em>x</em>\n<p>after</p>'],
	[
		'chips',
		'<p>a</p><div data-durable-block="" data-token-ids="3,4" data-durable-label="HTML block" ' +
			'data-durable-kind="html-block" title="&lt;div&gt;">&lt;div&gt;…</div>\n' +
			'<div data-durable-block="" data-token-ids="5"> </div>\n<p>b</p>'
	],
	[
		'lists and quotes',
		'<ul>\n<li>a</li>\n<li>b\n<ul>\n<li>c</li>\n</ul>\n</li>\n</ul>\n<ul>\n<li>d</li>\n</ul>\n' +
			'<blockquote>\n<p>q</p>\n<ul>\n<li>e</li>\n</ul>\n</blockquote>\n<ol start="3">\n<li>f</li>\n</ol>'
	],
	['code', '<pre><code>  a\n\n  <b>\n</code></pre>\n<p>x</p>\n<pre>\n\n<p>y</p></pre>'],
	[
		'table',
		'<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>\n<p>1</p>\n<p>2</p>\n</td>\n<td> </td>\n</tr>\n</tbody>\n</table>\n<p>z</p>'
	],
	['comments', '<p>a</p>\n<!-- c -->\n<p>b</p>\n<ul><!-- d --> <li>e</li></ul>'],
	// The first list goes to turndown (its text no scan reads), the second is scanned.
	['a scanned list after a list turndown writes', '<ul><li>&5;</li></ul><ul><li>r</li></ul>'],
	[
		'marks and links',
		'<p>a <em>b <strong>c</strong></em> <code data-code-ticks="2">d`e</code> ' +
			'<a href="/x" title="t">link</a><br>next <s>gone</s></p>\n<hr>\n<p><i>x</i> <b>y</b></p>'
	],
	[
		'adjacent lists',
		'<ul> <li>a</li> </ul>\n<ul> <li>b</li> </ul>\n<ul data-type="taskList"> <li data-type="taskItem" ' +
			'data-checked="false"><label><input type="checkbox"><span></span></label><div><p>c</p></div>' +
			'</li> </ul>\n<ol start="0" data-tv-list-delimiter=")"> <li>d</li> <li data-tv-number="7">e</li> </ol>'
	],
	[
		'quoted code',
		'<blockquote> <p>q</p> <pre><code class="language-js">a\n```\nb</code></pre> </blockquote>\n' +
			'<pre data-tv-blank-line="true"><code></code></pre>\n<ul> <li><p>a</p> <blockquote> <p>b</p> ' +
			'</blockquote> </li> </ul>'
	],
	[
		'data blocks',
		'<p>a</p>\n<div data-type="dataBlock" data-config="type%3A%20bar%0Adata%3A%20%5B%5D" ' +
			'data-tv-source="%60%60%60data%0Atype%3A%20bar%20%23%20c%0Adata%3A%20%5B%5D%0A%60%60%60">' +
			'type: bar\ndata: [] &lt;x&gt; *y* [z]</div>\n' +
			'<div data-type="dataBlock" data-config="type%3A%20bar%0Atitle%3A%20T%0Adata%3A%20%5B%5D">t</div>\n' +
			'<p>[b] &lt;c&gt;</p>\n<div data-type="dataBlock" data-config="type%3A%20bar%0Adata%3A%20%5B%5D"> </div>\n<p>d</p>'
	],
	[
		'chip with a comment source',
		'<div data-durable-block="" data-token-ids="9" data-durable-label="HTML comment" ' +
			'data-durable-kind="comment" data-comment-source-encoded="%3C!--%20c%20--%3E">c</div>\n<p>x</p>'
	]
];

// Notes whose blocks the save reads without parsing them (lightTree.ts), each in the shapes
// the renderer gives them.
const loadedNotes: Array<[string, string]> = [
	['bullet lists', '- a\n- b *c*\n\n+ d\n\ntext\n\n* e\n\n  f\n* g'],
	['ordered lists', '3) a\n4) b\n\n1. c\n1. d\n\n   ```sh\n   make\n   ```\n2. e'],
	['task lists', '- [ ] a\n- [X] b\n- [x] c\n  - [ ] d\n\n- [ ] e\n\n- [x] f'],
	[
		'numbered task lists',
		'1. [ ] a\n2. [x] b\n\n3) [X] c\n   d\n4) [ ] e\n\n1. [ ] f\n\n   g\n9. [x] h'
	],
	['quotes', '> a\n> b\n>\n> - c\n\n> > d\n\n> ```\n> e\n> ```'],
	['code', '```js\nconst a = 1;\n```\n\n    indented\n\n~~~\n```\n~~~\n\n```\n```'],
	[
		'inline',
		'**a** _b_ `c` ``d`e`` [f](/g "h") <https://x.y> [i][j] ![k](/l.png) ~~m~~ \\*n\\*\n\n[j]: /j'
	],
	['breaks', 'a  \nb\\\nc\n\n---\n\n***\n\n- x  \n  y'],
	['footnotes and math', 'a[^1] $x^2$\n\n[^1]: note\n\n$$\ny\n$$'],
	['html', '<div class="x">\n<b>html</b>\n</div>\n\na <!-- c --> b <span>s</span>\n\n<!-- d -->']
];

describe('block by block conversion', () => {
	test.each(wholeHtml)('%s', (_name, html) => {
		const whole = htmlToMarkdown(html, { parsed: detachedContainer(html) });
		expect(htmlToMarkdown(html)).toBe(whole);
	});

	test('a full group keeps the trailing blanks of its last block when more blocks follow', () => {
		const emptyTask =
			'<ul data-type="taskList"><li class="task-list-item" data-checked="false" data-type="taskItem">' +
			'<label><input type="checkbox"><span></span></label><div><p></p></div></li></ul>';
		for (const before of [0, 46, 47, 48]) {
			const html = '<p><em>x</em></p>'.repeat(before) + emptyTask + '<p><em>y</em></p>';
			const whole = htmlToMarkdown(html, { parsed: detachedContainer(html) });
			expect(whole).toContain('- [ ] \n');
			expect(htmlToMarkdown(html)).toBe(whole);
		}
	});

	test.each(loadedNotes)('%s, loaded, convert as their whole HTML does', (_name, note) => {
		const { html } = markdownToEditorHtml(note);
		expect(htmlToMarkdown(html)).toBe(htmlToMarkdown(html, { parsed: detachedContainer(html) }));
	});

	test('a loaded note converts as its whole HTML does', () => {
		const note = [
			'# Title #',
			'Some *text* and a [link](/x).\n',
			'- a\n- b\n\n  c\n- d',
			'> quote\n> - item',
			'| a | b |\n|---|---|\n| 1 | 2 |',
			'<div class="x">\n<b>html</b>\n</div>',
			'```js\nconst a = 1;\n```',
			'Last paragraph  \nwith a break.'
		].join('\n\n');
		const { html } = markdownToEditorHtml(note);
		expect(htmlToMarkdown(html)).toBe(htmlToMarkdown(html, { parsed: detachedContainer(html) }));
	});
});

describe('plain blocks', () => {
	const state = () => newConversionState('');
	test.each([
		['<p>plain</p>', 'plain'],
		['<h2>Title</h2>', '## Title'],
		[
			'<div data-durable-block="" data-token-ids="7, 8">x</div>',
			'TVDURABLE\u20637\u2063\nTVDURABLE\u20638\u2063'
		],
		[
			'<div data-durable-block="" data-token-ids="9" data-durable-kind="comment" ' +
				'data-comment-source-encoded="%3C!--%20c%20--%3E">c</div>',
			'TVDURABLE\u20639\u2063'
		],
		// A chip of blanks and references only is an empty block; any other character shows.
		['<div data-durable-block="" data-token-ids="2"> &nbsp;\n&#160; &amp_x;</div>', null],
		['<div data-durable-block="" data-token-ids="2">&nbsp;&amp</div>', null],
		['<div data-durable-block="" data-token-ids="2">&nbsp; &amp;-</div>', 'TVDURABLE\u20632\u2063'],
		['<div data-durable-block="" data-token-ids="2">&nbsp;;;</div>', 'TVDURABLE\u20632\u2063'],
		['<hr>', '---'],
		['<pre><code>a</code></pre>', '```\na\n```'],
		['<ul><li>a</li></ul>', null],
		['<p class="x">attributes</p>', null],
		['<p>has <em>markup</em></p>', null],
		['<p>&nbsp;</p>', null],
		['<p>a &copy; b</p>', null],
		['<div data-durable-block="" data-token-ids="1" data-type="dataBlock">x</div>', null],
		[
			'<div data-type="dataBlock" data-config="type%3A%20bar%0Adata%3A%20%5B%5D">type: bar</div>',
			'\u2063TVNONELEMENTTAGSOURCE0\u2063'
		],
		['<div data-type="dataBlock" data-config="type%3A%20bar" class="x">a</div>', null],
		['<div data-type="dataBlock" data-config="type%3A%20nothing">a</div>', null]
	])('%s', (html, markdown) => {
		expect(plainBlockMarkdown(html, state())).toBe(markdown);
	});
});
