import { describe, expect, test } from 'vitest';
import { detachedContainer } from '../shared/html';
import { type LightNode, bareReferenceNames, lightContainer } from './lightTree';

type Shape = string | [string, Record<string, string>, Shape[]];

function shapeOf(node: Node | LightNode): Shape {
	if (node.nodeType === 3) return (node as Text).data;
	const el = node as Element;
	const attributes: Record<string, string> = {};
	for (const name of ['href', 'class', 'data-type', 'data-checked', 'title', 'start', 'checked'])
		if (el.hasAttribute(name)) attributes[name] = el.getAttribute(name)!;
	return [el.nodeName, attributes, Array.from(el.childNodes as ArrayLike<Node>, shapeOf)];
}

// What the scanner reads must be the tree the parser builds, or nothing.
const read: Array<[string, string]> = [
	['marks and code', '<p>a <em>b</em> <strong>c <code>d &amp; e</code></strong> &lt;f&gt;</p>'],
	['link', '<p><a href="/x?a=1" title="&quot;t&quot;">link</a> after</p>'],
	[
		'task list',
		'<ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label>' +
			'<input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li> </ul>'
	],
	['nested lists', '<ol start="3"> <li><p>a</p> <ul> <li>b</li> </ul> </li> </ol>'],
	[
		'quote',
		'<blockquote> <p>q</p> <pre><code class="language-js">x\n\ty</code></pre> </blockquote>'
	],
	['void elements', '<p>a<br>b<img src="i.png" alt="i"><wbr></p><hr>'],
	[
		'a query string in an address',
		'<p><a href="https://x.y/b?style=flat&amp;logo=git&label=v&amp=1">b</a></p>'
	],
	['single quotes and bare names', "<p><span data-x='1' hidden>s</span></p>"],
	[
		'names in a query string that are no references',
		'<p><a href="/p?utm_source=n&utm_medium=r&amp;utm_campaign=x&copy2=1&notin_x&ampx&lt=">x</a></p>'
	]
];

const refused: Array<[string, string]> = [
	['a block inside a paragraph', '<p>a<div>b</div></p>'],
	['a block inside a mark', '<ul><li><em><p>a</p></em></li></ul>'],
	['an item outside a list', '<div><li>a</li></div>'],
	['a link inside a link', '<p><a href="a">x<a href="b">y</a></a></p>'],
	['a heading inside a heading', '<h1>a<h2>b</h2></h1>'],
	['a line break opening a code block', '<pre>\n<code>a</code></pre>'],
	['text beside a code block', '<pre><code>a</code>b</pre>'],
	['a named reference', '<p>a &copy; b</p>'],
	['a numeric reference', '<p>a &#42; b</p>'],
	['a reference ending an address', '<p><a href="/a?b=1&copy">x</a></p>'],
	['a reference before a letter in an address', '<p><a href="/a?b=1&copy;x">x</a></p>'],
	['a numeric reference in an address', '<p><a href="/a&#38;b">x</a></p>'],
	['a bare reference before a mark in an address', '<p><a href="/a?b=1&not_c">x</a></p>'],
	['a bare reference before a read one in an address', '<p><a href="/a?b&copy&amp;=1">x</a></p>'],
	['a bare upper-case reference in an address', '<p><a href="/a?b&REG-1">x</a></p>'],
	['a named reference in an address', '<p><a href="/a?b&hellip;">x</a></p>'],
	['a carriage return', '<p>a\rb</p>'],
	['a repeated attribute', '<p class="a" class="b">x</p>'],
	['a self-closed span', '<p><span/>x</p>'],
	['an upper-case tag', '<P>x</P>'],
	['a comment', '<p>a<!-- c -->b</p>'],
	['a table', '<table><tr><td>a</td></tr></table>'],
	['an unclosed element', '<p>a<em>b</p>'],
	['a stray closing tag', '<p>a</em></p>'],
	['text between blocks', '<p>a</p>b'],
	['text in a list', '<ul>a<li>b</li></ul>'],
	['a raw "<"', '<p>a < b</p>'],
	// The preparation would change these.
	['marks of one kind side by side', '<p><em>a</em><i>b</i></p>'],
	['marks inside code', '<p><code><em>a</em></code></p>'],
	['an empty item', '<ul><li> </li></ul>'],
	['a paragraph opening with a tab', '<p>\ta</p>'],
	['a heading opening with a no-break space', '<h2>\u00a0a</h2>'],
	['a space-only code block', '<pre><code data-code-space-only="true">\uE000</code></pre>']
];

describe('light tree', () => {
	test.each(read)('reads %s as the parser does', (_name, html) => {
		const light = lightContainer(html);
		expect(light).not.toBeNull();
		expect(shapeOf(light!)).toEqual(shapeOf(detachedContainer(html)));
	});

	test.each(refused)('gives up on %s', (_name, html) => {
		expect(lightContainer(html)).toBeNull();
	});

	test('gives up on every bare reference the parser reads in an address', () => {
		for (const name of bareReferenceNames) {
			const html = `<p><a href="/a?b&${name}_c">x</a></p>`;
			expect(detachedContainer(html).querySelector('a')!.getAttribute('href')).not.toBe(
				`/a?b&${name}_c`
			);
			expect(lightContainer(html)).toBeNull();
		}
	});
});
