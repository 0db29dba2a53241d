import TurndownService from 'turndown';
import { describe, expect, test } from 'vitest';
import { newConversionState } from './conversion';
import { detachedContainer } from '../shared/html';
import { htmlToMarkdown } from './htmlToMarkdown';
import { lightContainer } from './lightTree';
import { Output, blockEnding, lightTurndown, ruleNodeNames } from './lightTurndown';
import { textEnd } from '../shared/markdownBlanks';
import { plainBlockMarkdown } from './plainBlocks';
import { createTurndown } from './turndownRules';

// Shapes where turndown's white space handling, blank elements and rule order decide the text.
const shapes: Array<[string, string]> = [
	['spaces around marks', '<p>a <em> b </em>c<strong>d </strong> e <s> f</s>g</p>'],
	['nested marks', '<p><em>a <strong>b <code> c </code></strong></em> <i><b>d</b> </i></p>'],
	['no-break spaces at mark ends', '<p>x<em>\u00a0a\u00a0</em>y <strong>\u2003b</strong></p>'],
	['blank marks and spans', '<p>a<em> </em>b<span> </span><strong></strong>c</p>'],
	['breaks and void elements', '<p>a <br> b<wbr>c <img src="i.png" alt="i"> d<br></p><hr>'],
	['code spans', '<p><code>a  b</code> <code data-code-ticks="2">`c`</code><code> </code></p>'],
	['links', '<p><a href="/x">a <em>b</em></a> <a href="/y" title="t"> c </a><a href="">e</a></p>'],
	['white space between blocks', '\n <p>\n a \n</p>\n\n <h2>  b  </h2> <p></p>\n'],
	[
		'lists',
		'<ul> <li>a <ul> <li><p>b</p> <p>c</p></li> </ul></li> <li> d </li> </ul>' +
			'<ol start="4"> <li>e</li> <li data-tv-number="9">f</li> </ol>'
	],
	[
		'task list',
		'<ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label>' +
			'<input type="checkbox" checked="checked"><span></span></label><div><p>done</p></div></li>' +
			' <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span>' +
			'</label><div><p>open</p><ul> <li>sub</li> </ul></div></li> </ul>'
	],
	[
		'quote and code',
		'<blockquote> <p>q <em>r</em></p> <pre><code class="language-js">a\n  b\n```</code></pre>' +
			' <blockquote><p></p></blockquote> </blockquote><pre><code></code></pre>'
	],
	['escapes', '<h3>1. a # </h3><p>* b _c_ [d] `e` &lt;f&gt; &amp;</p><p>+ g</p>']
];

describe('turndown on a scanned tree', () => {
	test.each(shapes)('%s: the text turndown writes', (_name, html) => {
		const state = newConversionState(html);
		const expected = textEnd(
			createTurndown(state).turndown(lightContainer(html) as unknown as HTMLElement)
		);
		const light = lightContainer(html);
		expect(light).not.toBeNull();
		expect(lightTurndown(createTurndown(newConversionState(html)), light!)).toBe(expected);
	});

	test('a service that walks code spans as text is left to turndown', () => {
		const html = '<p>a <code> b  c </code> <em>d</em></p>';
		const service = new TurndownService();
		const expected = service.turndown(lightContainer(html) as unknown as HTMLElement);
		expect(lightTurndown(service, lightContainer(html)!)).toBe(expected);
	});
});

// Blocks read by the scanner whose opening blanks the save writes as references, beside blocks
// it does not read: the note's text is the one the parsed whole writes.
test.each([
	['no-break space', '<p>&nbsp;Indented <em>a</em></p>\n<p>b</p>'],
	[
		'tab and no-break space',
		'<h2>\t&nbsp;Title</h2><p><em>x</em></p><p>&nbsp;</p><p>\u00a0\u00a0y</p>'
	],
	['in a list and a quote', '<ul><li><p>&nbsp;a</p></li></ul><blockquote><p>\tb</p></blockquote>'],
	['a reference the scanner does not read', '<p>&nbsp;a &copy;</p><p>&nbsp;b</p>']
])('opening blanks: %s', (_name, html) => {
	expect(htmlToMarkdown(html)).toBe(htmlToMarkdown(html, { parsed: detachedContainer(html) }));
});

// Code blocks and breaks are written without a tree; their text must be the converter's.
describe('code blocks and breaks without a tree', () => {
	const code = (body: string, attributes = ' class="language-js"', pre = '') =>
		`<pre${pre}><code${attributes}>${body}</code></pre>`;
	test.each([
		['code with a language', code('const a = 1;\n  b &lt;c&gt; &amp;&amp; d\n')],
		['fences inside', code('```\nx\n````', '')],
		[
			'empty, with and without its blank line',
			code('', '', ' data-tv-blank-line="true"') + code('', '')
		],
		['a leading line break and blanks', code('\n\n  a  \n', ' class="language-c++"')],
		['a no-break space', code('a&nbsp;b')],
		['breaks', '<hr><p>a</p><hr>\n<hr>']
	])('%s', (_name, html) => {
		const note = '<p>x</p>' + html + '<p>y</p>';
		for (const h of [html, note])
			expect(htmlToMarkdown(h)).toBe(htmlToMarkdown(h, { parsed: detachedContainer(h) }));
	});

	test.each([
		['two classes', code('a', ' class="language-a b"')],
		['a reference other than the basic ones', code('&copy;')],
		['a carriage return', code('a\rb')],
		['marks in the code', code('a<em>b</em>')],
		['a space-only code block', code('\uE000', ' data-code-space-only="true"')],
		['a break with attributes', '<hr class="x">']
	])('left to the converter: %s', (_name, html) => {
		expect(plainBlockMarkdown(html, newConversionState(html))).toBeNull();
	});
});

// The walk of a scanned tree tries a rule of a function filter only on the elements it names:
// each such rule of the save's service must match no element of another name.
test('rules that name their elements match no other element', () => {
	const service = createTurndown(newConversionState(''));
	const rules = (service as unknown as { rules: { array: TurndownService.Rule[] } }).rules.array;
	const named = rules.filter((r) => ruleNodeNames.has(r));
	expect(named.length).toBeGreaterThan(15);
	// Turndown's own and its GFM plugin's rules of function filters are named as well.
	expect(rules.filter((r) => typeof r.filter === 'function' && !ruleNodeNames.has(r))).toEqual([]);
	const attributes =
		'href="/x" data-type="taskItem" data-checked="true" data-tv-escape="" ' +
		'data-tv-entity-tag="%26lt%3Bb%26gt%3B" data-durable-block="" data-token-ids="1" ' +
		'data-inline-html-comment="" data-comment-source="&lt;!-- c --&gt;" data-label="1" ' +
		'data-math-encoded="x" data-tv-list-gap="0" data-tv-break="backslash" data-config="a" ' +
		'data-target="t" data-alt="a" data-src="s" data-marker="[ ]"';
	const names = (
		'p div span a code pre br hr li ul ol sup sub em strong i b s del strike img input td th ' +
		'table tr blockquote h1 h6 label u mark kbd'
	).split(' ');
	const contexts = (x: string): string[] => [
		`<p>${x}</p>`,
		`<ul><li>${x}</li></ul>`,
		`<ol><li>${x}</li></ol>`,
		`<table><tbody><tr><td>${x}</td></tr></tbody></table>`,
		`<pre>${x}</pre>`,
		`<div>${x}</div>`
	];
	const types = ['taskItem', 'taskList', 'footnoteRef', 'wikiLink', 'markdownImage', 'dataBlock'];
	let tried = 0;
	for (const name of names)
		for (const type of types)
			for (const html of contexts(
				`<${name} ${attributes.replace('taskItem', type)}>` +
					(name === 'pre' ? '<code>c</code>' : 'text') +
					`</${name}>` +
					`<${name} ${attributes.replace('taskItem', type)}><br></${name}>`
			)) {
				const root = detachedContainer(html);
				for (const el of Array.from(root.querySelectorAll('*'))) {
					for (const rule of named) {
						tried++;
						const filter = rule.filter as (node: HTMLElement, options: unknown) => boolean;
						// The GFM table filter reads the first row, which a table without rows lacks:
						// a filter that throws on an element is tried on it, so it must name it too.
						let matched: boolean;
						try {
							matched = !!filter.call(rule, el as HTMLElement, service.options);
						} catch {
							matched = true;
						}
						if (matched) expect(ruleNodeNames.get(rule)!.has(el.nodeName)).toBe(true);
					}
				}
			}
	expect(tried).toBeGreaterThan(10_000);
});

// A block's ending read off its body must be the one the joins and the appending rules
// make: a service appending a line break as well takes the joins' road.
test.each([
	'X',
	'X  ',
	'\tX\u00a0',
	'- a\n- b  \n',
	'X\n\n\n\nY',
	'\n\n',
	'\n\tX',
	'\t',
	'\r\nX ',
	'X  \n',
	''
])('a block ending read off its body: %j', (body) => {
	const service = createTurndown(newConversionState(''));
	const joining = createTurndown(newConversionState(''));
	joining.addRule('lineBreakAtEnd', {
		filter: [],
		replacement: () => '',
		append: () => '\n'
	} as TurndownService.Rule);
	for (const word of ['', 'TVGROUPEND'])
		expect(blockEnding(service, body, word, word)).toBe(blockEnding(joining, body, word, word));
});

// The ends an output reports are those of its joined text, and a block ending given them is the
// one read off the text.
test.each([
	[['a', 'b']],
	[['\n\na\n\n', 'b  \n']],
	[['', '\n\n', '\ta', ' ']],
	[['\n', '\n']],
	[['a\n', '', '\n\nb\n\n', '\r']],
	[['  \n', 'x', '\n\n\n']],
	[['', '']],
	[['a', '\n\n']]
])('an output knows the ends of its text: %j', (pieces) => {
	const out = new Output();
	for (const piece of pieces) out.join(piece);
	const text = out.text();
	const edges = out.edges();
	if (text === '') expect(edges).toBeNull();
	else expect(edges).toEqual({ first: text.charCodeAt(0), last: text.charCodeAt(text.length - 1) });
	const service = createTurndown(newConversionState(''));
	for (const word of ['', 'TVGROUPEND'])
		expect(blockEnding(service, text, word, word, edges)).toBe(
			blockEnding(service, text, word, word)
		);
});

// A block joined as its content ([true, content]) leaves what its replacement, the content
// between blank lines, leaves when joined, and the same ends.
test.each([
	[
		[
			[true, 'a'],
			[true, 'b']
		]
	],
	[
		[
			[false, 'x\n'],
			[true, '\n\na\n']
		]
	],
	[[[true, '']]],
	[
		[
			[false, 'a'],
			[true, '\n\n\n'],
			[false, 'b']
		]
	],
	[
		[
			[false, '\t'],
			[true, 'c  '],
			[false, '\n']
		]
	],
	[
		[
			[false, '\n\n\n'],
			[true, '\n'],
			[true, 'd']
		]
	]
] as Array<[Array<[boolean, string]>]>)('a block joined as its content: %j', (pieces) => {
	const framed = new Output();
	const blocks = new Output();
	for (const [block, text] of pieces) {
		framed.join(block ? '\n\n' + text + '\n\n' : text);
		if (block) blocks.joinBlock(text);
		else blocks.join(text);
	}
	expect(blocks.text()).toBe(framed.text());
	expect(blocks.edges()).toEqual(framed.edges());
});
