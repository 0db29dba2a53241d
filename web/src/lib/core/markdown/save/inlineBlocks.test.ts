import { describe, expect, test } from 'vitest';
import { newConversionState } from './conversion';
import { detachedContainer } from '../shared/html';
import { htmlToMarkdown } from './htmlToMarkdown';
import { inlineBlockMarkdown, inlineContent } from './inlineBlocks';
import { lightContainer } from './lightTree';
import { lightTurndown } from './lightTurndown';
import { keepLeadingBlanks } from './preparation';
import { createTurndown } from './turndownRules';

const endWord = 'TVGROUPENDQ';

/** The scanned tree's road: the text and the verbatim sources it stored, or null. */
function scanned(source: string, end: string): string | null {
	const state = newConversionState(source);
	const tree = lightContainer(end ? source + '<p>' + end + '</p>' : source, true);
	if (!tree) return null;
	// The blanks opening a paragraph written as references first, as the converter writes them.
	keepLeadingBlanks(tree as unknown as Element, state);
	let text = lightTurndown(createTurndown(state), tree);
	if (end) text = text === end ? '' : text.slice(0, -end.length - 2);
	return text + ' ' + JSON.stringify(state.sources);
}

function direct(source: string, end: string): string | null {
	const state = newConversionState(source);
	const text = inlineBlockMarkdown(source, createTurndown(state), state, end);
	return text === null ? null : text + ' ' + JSON.stringify(state.sources);
}

const link = (text: string, attributes: string): string => `<a ${attributes}>${text}</a>`;
const recorded = (href: string, text: string, source: string, marks = ''): string =>
	`href="${href}" data-tv-link-source="${source}" data-tv-link-href="${href}" ` +
	`data-tv-link-text="${text}" data-tv-link-marks="${marks}"`;

// Shapes where white space at mark edges, escaping, code ticks and the link rule's branches
// decide the text.
const written: Array<[string, string]> = [
	['plain text and soft wraps', '<p>a  b\n c\t d </p>'],
	['spaces around marks', '<p>a <em> b </em>c<strong>d </strong> e <s> f</s>g <del>h</del></p>'],
	[
		'marks of other kinds nested',
		'<p><em>a <strong>b <code> c </code></strong></em> <i><b>d</b> </i></p>'
	],
	['no-break spaces at mark ends', '<p>x<em>\u00a0a\u00a0</em>y <strong>\u2003b</strong></p>'],
	['marks apart by a blank', '<p><em>a</em> <em>b</em></p>'],
	['code spans', '<p><code>a  b</code> <code data-code-ticks="2">`c`</code> <code>`d</code></p>'],
	[
		'code spans of blanks',
		'<p>a <code data-code-space-only="true" data-tv-code-blanks="3"></code> b <code>\u00a0</code> ' +
			'<code data-code-space-only="true" data-code-ticks="2" data-tv-code-blanks="2"> </code> ' +
			'<code data-code-space-only="true">\ue000\ue000</code>c<code data-code-space-only="true">a</code></p>'
	],
	['a code span of blanks opening the block', '<p><code data-code-space-only="true"></code> a</p>'],
	['an opening no-break space', '<p>&nbsp;a <em>b</em></p>'],
	['opening no-break spaces and blanks', '<h2>\u00a0&nbsp;  a\n<code>b</code></h2>'],
	['an opening no-break space before a break', '<p>\u00a0 <br>a</p>'],
	['escapes', '<p>* b _c_ [d] `e` &lt;f&gt; &amp; 1) x ~y~ a_b \\</p>'],
	['escapes opening the block', '<p>- a</p>'],
	['a number opening it', '<p>12. b</p>'],
	['a bare marker', '<p>#</p>'],
	['headings', '<h3>1. a # </h3>'],
	['heading escapes', '<h1>- b <em>c</em> ##</h1>'],
	['heading of a number', '<h6>7) z</h6>'],
	['plain link', '<p>' + link('a <em>b</em>', 'href="/x"') + ' c</p>'],
	['link with a title', '<p>' + link(' c ', 'href="/y(1)" title="t &quot;q&quot;\\"') + '</p>'],
	[
		'unchanged link',
		'<p>' + link('MIT', recorded('./LICENSE', 'MIT', '[MIT](./LICENSE)')) + '</p>'
	],
	['link of marks', '<p>' + link('<em>a</em>', recorded('/a', 'a', '[*a*](/a)', 'em')) + '</p>'],
	['link edited', '<p>' + link('MIT!', recorded('./LICENSE', 'MIT', '[MIT](./LICENSE)')) + '</p>'],
	[
		'reference link',
		'<p>' +
			link(
				'string',
				'href="/s" data-tv-reference="[1]" data-tv-reference-href="/s" data-tv-link-text="x"'
			) +
			'</p>'
	],
	[
		'autolinks',
		'<p>' +
			link('https://example.org/a', 'data-tv-autolink="angle" href="https://example.org/a"') +
			' and ' +
			link('www.example.com/b', 'data-tv-autolink="bare" href="http://www.example.com/b"') +
			'.</p>'
	],
	[
		'an autolink that no longer reads as one',
		'<p>' + link('x y', 'data-tv-autolink="bare" href="http://x"') + '</p>'
	],
	['a tag written as text', '<p>&lt;div&gt; and &lt;x-y&gt; a &lt;b&gt;</p>'],
	['refused link text', '<p>[a]() b</p>'],
	['math is not escaped', '<p>$a_b$ and *c*</p>'],
	['line breaks', '<p>a <br> b<br>\nc<br/>d <em>e<br>f</em><br></p>'],
	['a backslash break', '<p>a<br data-tv-break="backslash">b <a href="/x">c<br>d</a></p>'],
	['a heading with a break', '<h2>a<br>b</h2>'],
	['a link inside marks', '<p><strong>' + link('a', 'href="/a"') + '?</strong> b</p>'],
	// Elements the service's own rules write.
	['a picture', '<p>a <img src="a b.png" alt="x [y]" title="t &quot;q&quot;"> b</p>'],
	['a picture in marks', '<p><em>a <img src="a.png" alt="a"></em><img src="b.png"></p>'],
	['a picture in a link', '<p><a href="/a">a <img src="a.png" alt="a"></a></p>'],
	['a picture alone', '<p><img src="a.png" alt="a"></p>'],
	[
		'a paragraph of badges',
		'<p>' +
			link('<img src="a.svg" alt="A">', 'href="/a"') +
			'\n' +
			link('<img src="b.svg" alt="">', recorded('/b', '', '[![](b.svg)](/b)', 'img')) +
			' </p>'
	],
	[
		'badges',
		'<p>' +
			link(
				'<img src="b.svg" alt="Build">',
				recorded('/ci', 'Build', '[![Build](b.svg)](/ci)', 'img')
			) +
			' ' +
			link('<img src="v.svg" alt="v2">', recorded('/npm', 'v1', '[![v1](v.svg)](/npm)', 'img')) +
			' ' +
			link(
				'<em>x</em> <img src="y.svg" alt="y">',
				recorded('/x', 'x y', '[*x* ![y](y.svg)](/x)', 'em,img')
			) +
			'</p>'
	],
	[
		'an autolink of a picture',
		'<p>' +
			link('<img src="w.png" alt="www.a.com">', 'data-tv-autolink="bare" href="http://www.a.com"') +
			'</p>'
	],
	[
		'authored escapes',
		'<p><span data-tv-escape="">*</span>a<span data-tv-escape="">*</span> 1<span data-tv-escape="">.</span> b</p>'
	],
	['an escape of a mark', '<p><span data-tv-escape=""><em>*</em></span> a</p>'],
	[
		'footnotes',
		'<p>a<sup data-type="footnoteRef" data-label="1" contenteditable="false">1</sup> b' +
			'<sup data-type="footnoteRef" data-label="x y">x y</sup> <em>c</em></p>'
	],
	[
		'wiki links',
		'<p><span data-type="wikiLink" data-target="Home">Home</span>, <strong>' +
			'<span data-type="wikiLink" data-target="A/B" data-heading="G">the g</span></strong></p>'
	],
	[
		'math',
		'<p>x <span data-type="inlineMath" data-math-encoded="%24a_b%24" class="inline-math">$a_b$</span>' +
			' and <span data-math-encoded="%24c%" class="inline-math">$c</span> *</p>'
	],
	[
		'a tag written as text',
		'<p>a <span data-tv-entity-tag="%26lt%3Bdiv%26gt%3B">&lt;div&gt;</span> b ' +
			'<span data-tv-entity-tag="%26lt%3Bdiv%26gt%3B">&lt;p&gt;</span></p>'
	],
	[
		'a comment',
		'<p>a<span data-inline-html-comment="" data-comment-source="&lt;!-- r --&gt;" ' +
			'data-comment-prefix=" " data-comment-suffix=" " contenteditable="false">r</span>b</p>'
	],
	[
		'a comment of no source',
		'<p>a <span data-inline-html-comment="" data-comment-source-encoded="%E0">r</span></p>'
	],
	[
		'a span with blanks at its edges',
		'<p>a<span data-type="wikiLink" data-target="T"> t </span>b <em>c <span data-tv-escape="">_</span></em></p>'
	],
	[
		'a picture of a markdown image',
		'<p>a <span data-type="markdownImage" data-alt="x" data-src="y.png" data-title="">x</span></p>'
	]
];

describe('paragraphs and headings written from their HTML', () => {
	// Their backtick runs would meet: "`\u00a0``  `" reads as one span holding backticks.
	test.each([
		[
			'<p><code>\u00a0</code><code data-code-space-only="true" data-tv-code-blanks="2"></code></p>',
			'`\u00a0  `'
		],
		['<p>a <code>x</code><code>`y</code> b</p>', 'a ``x`y`` b'],
		[
			'<p><code data-code-space-only="true"></code><code data-code-space-only="true">\ue000</code></p>',
			'`  `'
		]
	])('code spans side by side are written as one: %s', (source, expected) => {
		expect(direct(source, '')).toBeNull();
		expect(scanned(source, '')).toBe(expected + ' []');
	});

	test.each(written)('%s: the scanned tree road writes the same', (_name, source) => {
		for (const end of ['', endWord]) {
			const expected = scanned(source, end);
			expect(expected).not.toBeNull();
			expect(direct(source, end)).toBe(expected);
		}
	});

	// Shapes the writer leaves to the roads that know them.
	test.each([
		['a span in a link', '<p><a href="/a">a <span data-tv-escape="">*</span></a></p>'],
		['a span of another kind', '<p>a <span class="x">b</span></p>'],
		['a blank span', '<p>a<span data-tv-escape=""> </span>b</p>'],
		['a footnote of another kind', '<p>a<sup>1</sup></p>'],
		['a picture holding text', '<p>a<img src="a.png">b</img></p>'],
		[
			'a cell checkbox',
			'<p>a <span data-type="cellCheckbox" data-marker="[ ]"><input type="checkbox"></span></p>'
		],
		['a break of another kind', '<p>a<br class="x">b</p>'],
		['a paragraph of breaks', '<p><br> <br></p>'],
		['a mark of a break', '<p>a<em><br></em>b</p>'],
		['a mark inside its kind', '<p><em>a <i>b</i></em></p>'],
		['strong inside strong', '<p><strong>a <b>b</b></strong></p>'],
		['marks of a kind side by side', '<p><em>a</em><i>b</i></p>'],
		['a blank mark', '<p>a<em> </em>b</p>'],
		['a blank code span', '<p>a<code> </code>b</p>'],
		['a blank paragraph', '<p> \n</p>'],
		['a paragraph of a no-break space', '<p>&nbsp;</p>'],
		['an opening tab', '<p>\ta</p>'],
		['an opening no-break space and tab', '<p>&nbsp;\ta <em>b</em></p>'],
		['a blank code span of no blanks', '<p>a<code></code>b</p>'],
		['a reference the scanner does not read', '<p>a &copy; b</p>'],
		['an attribute on a mark', '<p><em class="x">a</em></p>'],
		['a link without an address', '<p><a>a</a></p>'],
		['a link inside a link', '<p><a href="/a">a <a href="/b">b</a></a></p>'],
		['a code span holding a mark', '<p><code>a <em>b</em></code></p>'],
		['a paragraph with attributes', '<p class="x">a</p>'],
		['misnested marks', '<p><em>a<strong>b</em></strong></p>'],
		['an unclosed mark', '<p><em>a</p>'],
		['a stray "<"', '<p>a < b</p>'],
		['another block', '<blockquote><p>a</p></blockquote>'],
		['a block inside', '<p>a<div>b</div></p>'],
		['a code block', '<pre><code>a</code></pre>'],
		['a heading of no level', '<h7>a</h7>'],
		['a heading closed as another', '<h2>a <em>b</em></h3>'],
		['a paragraph closed as a heading', '<p>a <em>b</em></h1>'],
		['a paragraph not closed at its end', '<p>a <em>b</em></p> '],
		['a bare opening tag', '<p>']
	])('refuses %s', (_name, source) => {
		const state = newConversionState(source);
		expect(inlineBlockMarkdown(source, createTurndown(state), state, '')).toBeNull();
		expect(state.sources).toEqual([]);
	});
});

// Inside the scanned tree's walk, the content of paragraphs, headings and list items is written
// the same way; the blocks around them keep their rules.
describe('inline content inside the walk of a scanned tree', () => {
	const item = (content: string, attributes = ''): string => `<li${attributes}>${content}</li>`;
	const task = (content: string, checked: boolean): string =>
		`<li data-type="taskItem" data-checked="${checked}"><label><input type="checkbox"` +
		`${checked ? ' checked="checked"' : ''}><span></span></label><div><p>${content}</p></div></li>`;
	test.each([
		['a list', '<ul> ' + item('a <em>b</em>') + ' ' + item(' c ') + ' </ul>'],
		['an item that reads as a box', '<ul>' + item('[x] a') + item('[ ] <code>b</code>') + '</ul>'],
		[
			'ordered lists',
			'<ol start="4"> ' +
				item('e') +
				' ' +
				item('f', ' data-tv-number="9"') +
				' </ol>' +
				'<ol data-tv-list-delimiter=")">' +
				item('<strong>g</strong> h') +
				'</ol>'
		],
		['lists side by side', '<ul>' + item('a') + '</ul><ul>' + item('b') + '</ul>'],
		[
			'a nested list',
			'<ul> ' + item('a <ul> ' + item('<a href="/b">b</a>') + ' </ul>') + ' ' + item('d') + ' </ul>'
		],
		[
			'a loose list',
			'<ul data-tv-loose="true"> ' + item('<p>a</p> <p>b <em>c</em></p>') + ' </ul>'
		],
		[
			'a task list',
			'<ul data-type="taskList"> ' + task('done *x*', true) + ' ' + task('open', false) + ' </ul>'
		],
		['a quote', '<blockquote> <p>q <em>r</em></p> <h2>t</h2> </blockquote>'],
		[
			'items the writer leaves',
			'<ul>' + item('a<br>b') + item('<span class="x">*</span> c') + item('d') + '</ul>'
		],
		[
			'items of code spans of blanks',
			'<ul>' +
				item('a <code data-code-space-only="true" data-tv-code-blanks="2"></code>') +
				item('<code>\u00a0</code> b') +
				item('<p>c <code data-code-space-only="true"> </code></p>') +
				'</ul>'
		],
		[
			'items of pictures, footnotes and escapes',
			'<ul>' +
				item('<img src="a.png" alt="a"> b') +
				item('c<sup data-type="footnoteRef" data-label="1">1</sup>') +
				item('<span data-tv-escape="">*</span> d') +
				'</ul>'
		]
	])('%s', (_name, html) => {
		const tree = () => lightContainer(html, true)!;
		const walked = newConversionState(html);
		const expected = lightTurndown(createTurndown(walked), tree());
		const state = newConversionState(html);
		const service = createTurndown(state);
		let written = 0;
		const text = lightTurndown(service, tree(), (el) => {
			const content = inlineContent(el, state, service);
			if (content !== null) written++;
			return content;
		});
		expect(text).toBe(expected);
		expect(state.sources).toEqual(walked.sources);
		expect(written).toBeGreaterThan(0);
	});
});

test('a note of such blocks converts as its parsed whole does', () => {
	const html = written.map(([, source]) => source).join('\n') + '<ul><li>x</li></ul>';
	expect(htmlToMarkdown(html)).toBe(htmlToMarkdown(html, { parsed: detachedContainer(html) }));
});
