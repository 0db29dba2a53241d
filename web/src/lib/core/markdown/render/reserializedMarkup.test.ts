/**
 * The markup read without a parse must be exactly what the engine's parse and serialization
 * give back, and every shape the parse could change must be refused.
 */
import { describe, expect, test } from 'vitest';
import { renderingsAlike } from '../passes/authoredBlocks';
import { detachedContainer } from '../shared/html';
import { linkDefinitions, renderedForComparison } from './renderer';
import { reserializedMarkup } from './reserializedMarkup';

const parsedAgain = (html: string): string => detachedContainer(html).innerHTML;
const links = linkDefinitions('[a]: /1?x=1&y=2 "it\'s"\n');

describe('markup read without a parse', () => {
	test.each([
		['references in text', '<p>it&#39;s &quot;so&quot; &copy; &#x41;&#65; &amp; &lt;b&gt;</p>'],
		['unknown and prefixed names', '<p>&foo; &notit; &ampx; &#0; &#x80; &#xD800;</p>'],
		['no-break spaces', '<p>a\u00a0b&nbsp;c</p>'],
		['raw angle and quote in text', '<p>a > b "c"</p>'],
		[
			'references in attributes',
			'<a href="/a?b=1&amp;c=2" title="it&#39;s &quot;x&quot; &notit;">a</a>'
		],
		['bare ampersands in attributes', '<img src="/b?s=1&logo=x&copy=2&amp;d" alt="a&b">'],
		['no-break space in an attribute', '<a href="/x" title="a\u00a0b&nbsp;">x</a>'],
		[
			'nested lists and quotes',
			'<ul>\n<li><p>a&#39;</p>\n<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n<blockquote>\n<p>c</p>\n</blockquote>\n'
		],
		['code block', '<pre><code class="language-js">a &lt; b &amp;&amp; c\n\n</code></pre>\n'],
		[
			'table',
			'<table>\n<thead>\n<tr>\n<th align="left">a&#39;</th>\n</tr>\n</thead>\n<tbody><tr>\n<td><em>b</em></td>\n</tr>\n</tbody></table>\n'
		],
		[
			'task item',
			'<ul>\n<li><input checked="" disabled="" type="checkbox"> it&#39;s</li>\n</ul>\n'
		],
		['same marks nested four deep', '<p><em><em><em><em>a&#39;</em></em></em></em></p>'],
		[
			'marks the editor keeps',
			'<p><strong><em>a</em></strong> <del>b</del><br data-tv-break="backslash">c&#39;</p>'
		],
		['headings and rules', '<h1 id="x">a&#39;</h1>\n<hr>\n<h6>b</h6>\n<div><p>c</p></div>'],
		['text only', 'a &#39; b']
	])('%s', (_, html) => {
		expect(reserializedMarkup(html)).toBe(parsedAgain(html));
	});

	// Each of these is changed by the parse in some way the reading does not follow.
	test.each([
		['a comment', '<p>a&#39;</p><!-- b -->'],
		['a carriage return', '<p>a\r\nb</p>'],
		['a NUL', '<p>a\u0000b</p>'],
		['a bare ampersand in text', '<p>&copy 2026</p>'],
		['angle brackets in an attribute', '<a title="&lt;b&gt;">a</a>'],
		['a tag in capitals', '<P>a</P>'],
		['a self-closing tag', '<p>a<br/>b</p>'],
		['an attribute without a value', '<input checked>'],
		['an attribute in single quotes', "<a href='x'>a</a>"],
		['a repeated attribute', '<a href="x" href="y">a</a>'],
		['an unclosed element', '<p>a'],
		['a stray end tag', '<p>a</p></p>'],
		['misnested marks', '<p><em>a<strong>b</em>c</strong></p>'],
		['a list in a paragraph', '<p>a<ul><li>b</li></ul></p>'],
		['a link in a link', '<a href="x">a<a href="y">b</a></a>'],
		['an item outside a list', '<li>a</li>'],
		['text between table rows', '<table><tbody>x<tr><td>a</td></tr></tbody></table>'],
		['a row without a body', '<table><tr><td>a</td></tr></table>'],
		['a line break after a pre tag', '<pre>\na</pre>'],
		['a raw-text element', '<style>a &#39; b</style>'],
		['an element not known', '<details><summary>a</summary>b</details>'],
		['an end tag of a void element', '<p>a<br></br></p>']
	])('refuses %s', (_, html) => {
		expect(reserializedMarkup(html)).toBeNull();
	});

	test.each([
		"It's *a* [link][a] & more: <http://x.y/?a=1&b=2>",
		"| a | b |\n|:--|--:|\n| it's | `c < d` |",
		'1. one\n2. two\n   - [x] done\n   - [ ] "not"',
		'> quote &copy;\n> ```\n> code\n> ```',
		'![alt "x"](/img.png?a=1&b=2 "title\'s")',
		'Text with &nbsp; and\u00a0spaces\\\nand a break'
	])('reads the rendering of %j as a parse does', (text) => {
		const html = renderedForComparison(text, links)!;
		expect(reserializedMarkup(html)).toBe(parsedAgain(html));
	});
});

describe('renderings compared without a parse', () => {
	// [alike, a, b]: the verdict the forms of the parsed renderings give.
	test.each([
		[true, "it's a\nwrapped line", "it's a wrapped line"],
		[true, "it's &copy; 2026", "it's © 2026"],
		[true, "it's ***a***", "it's **_a_**"],
		[true, "[it's](/x 'a') b", '[it&#39;s](/x "a")  b'],
		[true, "it's&nbsp;a", "it's\u00a0a"],
		[false, "it's a", "it's\u00a0a"],
		[false, "it's `a  b`", "it's `a b`"],
		[false, "it's *a*", "it's **a**"],
		[false, "[it's](/x) b", "[it's](/y) b"]
	])('%s: %j and %j', (alike, a, b) => {
		const x = { html: renderedForComparison(a, links) };
		const y = { html: renderedForComparison(b, links) };
		expect(renderingsAlike(x, y)).toBe(alike);
		expect(reserializedMarkup(x.html!)).toBe(parsedAgain(x.html!));
		expect(reserializedMarkup(y.html!)).toBe(parsedAgain(y.html!));
	});
});
