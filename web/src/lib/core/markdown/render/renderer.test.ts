import { describe, expect, test, vi } from 'vitest';
import {
	protectSoftWrap,
	blockSpans,
	editorPostSteps,
	lexMarkdown,
	markTaskLists,
	markedInstance,
	renderMarkdown,
	renderMarkdownResult,
	type RenderResult,
	lexStructure,
	structuralLex
} from './renderer';
import { escapeElementTags, isAllowedHref, isNonElementTag } from '../shared/html';
import { decodeMathSpan, mathAt, mathStart } from '../shared/math';
import { topLevelBlocks } from '../shared/blocks';
import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';

/** Renders as the load does: authored escapes on, then the editor post-steps. */
const render = (markdown: string): string =>
	editorPostSteps(renderMarkdown(markdown, { authoredEscapes: true }));

function contains(markdown: string, ...fragments: string[]): void {
	const html = render(markdown);
	for (const fragment of fragments) expect(html, markdown).toContain(fragment);
}

function lacks(markdown: string, ...fragments: string[]): void {
	const html = render(markdown);
	for (const fragment of fragments) expect(html, markdown).not.toContain(fragment);
}

describe('block constructs', () => {
	test.each([
		['# Title', '<h1>Title</h1>'],
		['###### Six', '<h6>Six</h6>'],
		['Setext\n===', '<h1>Setext</h1>'],
		['- a\n- b', '<ul> <li>a</li> <li>b</li> </ul>'],
		['- a\n\n- b', '<li><p>a</p> </li>'],
		['1. a\n2. b', '<ol> <li>a</li>'],
		['3. a', '<ol start="3">'],
		['> quote', '<blockquote> <p>quote</p> </blockquote>'],
		['---', '<hr>'],
		['```\nx\n```', '<pre><code>x</code></pre>'],
		['```py\nx = 1\n```', '<pre><code class="language-py">x = 1</code></pre>'],
		['~~~\ny\n~~~', '<pre><code>y</code></pre>'],
		['a\n\n    indented', '<pre><code>indented</code></pre>']
	])('%j', (markdown, fragment) => contains(markdown, fragment));

	test('leading indentation is kept only when asked for', () => {
		expect(renderMarkdown('\n    code', { preserveLeadingIndent: true })).toContain('<pre><code>');
		expect(renderMarkdown('\n    code')).toBe('<p>code</p>\n');
	});

	test('a trailing empty line of code survives', () => {
		expect(render('```js\ncode\n\n```')).toContain('<code class="language-js">code\n</code></pre>');
	});

	test('an ordered list written with ")" carries its delimiter, and its gap after a paragraph', () => {
		contains('para\n1) a', 'data-tv-list-delimiter=")"', 'data-tv-list-gap="0"');
		contains('para\n\n1) a', 'data-tv-list-delimiter=")"');
		lacks('para\n\n1) a', 'data-tv-list-gap');
		lacks('1. a', 'data-tv-list-delimiter');
	});

	// The marks are made where the rendering meets a list's container: at the top, in an item,
	// in a quote, and in an item of a quote.
	test.each([
		['at the top', 'para\n1) a\n2) b\n\n1. c\n1. d'],
		['in an item', '- x\n\n  para\n  1) a\n  2) b\n\n  1. c\n  1. d'],
		['in a quote', '> para\n> 1) a\n> 2) b\n>\n> 1. c\n> 1. d'],
		['in an item of a quote', '> - x\n>\n>   para\n>   1) a\n>   2) b\n>\n>   1. c\n>   1. d']
	])('a list gap and authored numbers %s', (_name, markdown) => {
		const html = render(markdown);
		expect(html.match(/data-tv-list-gap="0"/g)).toHaveLength(1);
		expect(html.match(/data-tv-number="1"/g)).toHaveLength(2);
		lacks(markdown.replace(/1\. d/, '2. d'), 'data-tv-number');
	});

	test('list delimiters are only marked with authored escapes on', () => {
		expect(renderMarkdown('1) a')).not.toContain('data-tv-list-delimiter');
	});

	test('tight and loose task items take the editor shape', () => {
		const tight = render('- [ ] a\n- [x] b');
		expect(tight).toContain('<ul data-type="taskList">');
		expect(tight).toContain(
			'<li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li>'
		);
		expect(tight).toContain('data-checked="true"><label><input type="checkbox" checked="checked">');
		const loose = render('- [ ] first\n\n  more\n- [x] two');
		expect(loose).toMatch(/<div><p>first<\/p>\s*<p>more<\/p>/);
		expect(loose).toContain('data-checked="true"');
		expect(loose).toContain('<ul data-type="taskList" data-tv-loose="true">');
		expect(loose).not.toContain('<p></p>');
	});

	test('a paragraph of one zero-width space is an empty paragraph', () => {
		expect(render('a\n\n\u200B\n\nb')).toContain('<p><br></p>');
	});
});

describe('inline extensions', () => {
	test.each([
		[
			'[[Page#Intro|Read]]',
			'<span data-type="wikiLink" data-target="Page" data-heading="Intro">Read</span>'
		],
		['[[Page]]', '<span data-type="wikiLink" data-target="Page">Page</span>'],
		['[[ A & "B" ]]', 'data-target="A &amp; &quot;B&quot;">A & "B"</span>'],
		['[[Page# ]]', '<span data-type="wikiLink" data-target="Page">Page</span>'],
		[
			'x[^note]',
			'<sup data-type="footnoteRef" data-label="note" contenteditable="false">note</sup>'
		],
		[
			'$x^2$',
			'<span data-type="inlineMath" data-math-encoded="%24x%5E2%24" class="inline-math">$x^2$</span>'
		],
		['\\(a+b\\)', 'class="inline-math">\\(a+b\\)</span>'],
		['$$a+b$$', 'class="inline-math inline-math-display">$$a+b$$</span>'],
		['\\[a^2\\]', 'class="inline-math inline-math-display">\\[a^2\\]</span>'],
		['&lt;div&gt;', '<p><span data-tv-entity-tag="%26lt%3Bdiv%26gt%3B">&lt;div&gt;</span></p>'],
		['<T>', '<p>&lt;T&gt;</p>'],
		['a <T> b', '<p>a &lt;T&gt; b</p>']
	])('%j', (markdown, fragment) => contains(markdown, fragment));

	test.each([
		['[[Page|]]'],
		['[[Page#]]'],
		['$ x$'],
		['$x $'],
		['$x$5'],
		['\\[a\\]'],
		['$$a\n\nb$$'],
		['$a`b$']
	])('%j is no extension', (markdown) =>
		lacks(markdown, 'data-type="wikiLink"', 'data-type="inlineMath"')
	);

	test('an entity-written tag reads as the tag text, and carries its source in the editor', () => {
		expect(renderMarkdown('&lt;div class="x"&gt;')).toBe('<p>&lt;div class="x"&gt;</p>\n');
		expect(render('&lt;div class="x"&gt;')).toBe(
			'<p><span data-tv-entity-tag="%26lt%3Bdiv%20class%3D%22x%22%26gt%3B">' +
				'&lt;div class="x"&gt;</span></p>\n'
		);
	});

	test('display math dedents its continuation lines', () => {
		const math = mathAt('$$a\n    + b\n    + c$$')!;
		expect(math.raw).toBe('$$a\n+ b\n+ c$$');
		expect(math.consumed).toBe('$$a\n    + b\n    + c$$');
		expect(math.display).toBe(true);
	});

	test('math may not start right after "\\]"', () => {
		expect(mathStart('\\]\\[x')).toBe(-1);
		expect(mathStart('ab$c')).toBe(2);
		expect(mathStart('a\\$b')).toBe(-1);
	});

	test('a math span decodes only when its source is intact', () => {
		const span = (encoded: string, text: string): Element => {
			const el = document.createElement('span');
			el.setAttribute('data-math-encoded', encoded);
			el.textContent = text;
			return el;
		};
		expect(decodeMathSpan(span('%24x%24', '$x$'))?.raw).toBe('$x$');
		expect(decodeMathSpan(span('%24x%24', '$y$'))).toBeNull();
		expect(decodeMathSpan(span('%E0%A4%A', '$x$'))).toBeNull();
		expect(decodeMathSpan(span('%24x%24%20tail', '$x$ tail'))).toBeNull();
	});
});

describe('links, images and code spans', () => {
	test.each([
		['[](x)', '<p>[](x)</p>'],
		['[a](javascript:alert(1))', '<p>[a](javascript:alert(1))</p>'],
		['[a](JavaScript:alert(1))', '<p>[a](JavaScript:alert(1))</p>'],
		['[a]( )', '<p>[a]( )</p>'],
		['[a](http://x.org)', '<a href="http://x.org" '],
		['[a](note://abc)', '<a href="note://abc" '],
		['[a](./rel/path.md)', '<a href="./rel/path.md" '],
		['![a*b* $x$ [^1] \\*](i.png "t")', '<img src="i.png" alt="ab $x$ [^1] *" title="t">'],
		['![q"<>](i.png)', 'alt="q&quot;&lt;&gt;"'],
		['`` ` ``', '<code data-code-ticks="2">`</code>'],
		['`a`', '<code>a</code>'],
		['` `', '<code data-code-space-only="true">\uE000</code>'],
		['`   `', '<code data-code-space-only="true" data-tv-code-blanks="3">\uE000</code>'],
		[
			'``  ``',
			'<code data-code-ticks="2" data-code-space-only="true" data-tv-code-blanks="2">\uE000</code>'
		]
	])('%j', (markdown, fragment) => contains(markdown, fragment));

	test.each([
		['http://x', true],
		['/a:b', true],
		['a?b:c', true],
		['#x:y', true],
		['mailto:a@b.c', true],
		['javascript:x', false],
		[' java\u0000script:x', false],
		['data:text/html,x', false],
		['vbscript:x', false],
		['', true]
	])('isAllowedHref(%j) is %s', (url, allowed) => expect(isAllowedHref(url)).toBe(allowed));
});

describe('HTML and comments', () => {
	test('escapes of the author are marked', () => {
		expect(render('\\*a\\* \\_')).toBe(
			'<p><span data-tv-escape="">*</span>a<span data-tv-escape="">*</span> <span data-tv-escape="">_</span></p>\n'
		);
		expect(renderMarkdown('\\*a')).toBe('<p>*a</p>\n');
	});

	test('an inline comment becomes a chip with the blanks around it', () => {
		const html = render('a \t<!-- note --> b');
		const root = document.createElement('div');
		root.innerHTML = html;
		const chip = root.querySelector('[data-inline-html-comment]')!;
		expect(chip.getAttribute('data-comment-source')).toBe('<!-- note -->');
		expect(chip.getAttribute('data-comment-prefix')).toBe(' \t');
		expect(chip.getAttribute('data-comment-suffix')).toBe(' ');
		expect(chip.getAttribute('data-comment-kind')).toBe('comment');
		expect(chip.getAttribute('contenteditable')).toBe('false');
		expect(chip.textContent).toBe('note');
		expect(root.querySelector('p')!.textContent).toBe('anoteb');
	});

	test('a comment opening a block with text after it lands in a paragraph as a chip', () => {
		const html = render('<!-- BEGIN --> tail');
		expect(html).toMatch(
			/^<p><span data-inline-html-comment="" [^>]*data-comment-kind="comment-begin">BEGIN<\/span>tail/
		);
	});

	test('a comment inside a list item loses continuation indentation', () => {
		const html = render('- a <!-- x\n  y -->');
		expect(html).toContain('data-comment-source="&lt;!-- x\ny --&gt;"');
	});

	test('a comment holding a placeholder token stays a comment', () => {
		expect(render('a <!-- TVDURABLE\u20631\u2063 -->')).toContain('<!-- TVDURABLE');
	});

	test.each([
		['<div>\n*raw*\n</div>', '<div>\n*raw*\n</div>'],
		['<div><T></div>', '<div>&lt;T&gt;</div>'],
		['<script>x<T></script>', '<script>x<T></script>'],
		['a <span>b</span>', '<p>a <span>b</span></p>'],
		['<!DOCTYPE html>', '<p>&lt;!DOCTYPE html&gt;</p>']
	])('%j', (markdown, fragment) => contains(markdown, fragment));

	test.each([
		['<div>', false],
		['</SPAN>', false],
		['<T>', true],
		['<my-widget>', true],
		['<!DOCTYPE x>', true],
		['<?xml ?>', true],
		['<!-- c -->', false],
		['<annotation-xml>', false]
	])('isNonElementTag(%j) is %s', (tag, expected) => expect(isNonElementTag(tag)).toBe(expected));

	test('escapeElementTags escapes only real element tags', () => {
		expect(escapeElementTags('a <b>x</b> <T> & <br/>')).toBe(
			'a &lt;b&gt;x&lt;/b&gt; <T> & &lt;br/&gt;'
		);
	});
});

describe('tables with checkboxes', () => {
	const table = (...rows: string[]): string => ['| A | B |', '|---|---|', ...rows].join('\n');

	test('markers at the start of a cell and after a break become checkbox elements', () => {
		const html = render(table('| [x] done | ☐ |', '| a<br>[ ] b | - [X] c |'));
		expect(html).toContain(
			'<td><span data-type="cellCheckbox" data-marker="[x]" contenteditable="false"><input type="checkbox" aria-label="Task" disabled="disabled" checked="checked"></span> done</td>'
		);
		expect(html).toContain('data-marker="☐"');
		expect(html).toContain('a<br><span data-type="cellCheckbox" data-marker="[ ]"');
		expect(html).toContain('data-marker="- [X]"');
		expect(html.match(/data-type="cellCheckbox"/g)).toHaveLength(4);
	});

	test.each([
		['| [x](link) | b |'],
		['| `[x]` | b |'],
		['| a [x] | b |'],
		['| <code>x<br>[x]</code> | b |']
	])('%j holds no marker', (row) => {
		expect(render(table(row))).not.toContain('cellCheckbox');
	});

	test('a literal element of the same shape in a cell is not taken for a checkbox', () => {
		const fake = '<span data-tv-cell-source="TVCELLSOURCE" data-marker="[x]"></span>';
		const html = render(table(`| ${fake} | b |`));
		expect(html).not.toContain('data-type="cellCheckbox"');
	});
});

describe('structure and failures', () => {
	test('top-level spans are located in the text', () => {
		const text = '# a\n\npara\n\n- x\n';
		const spans = blockSpans(text)!;
		expect(spans.map((s) => s.type).filter((t) => t !== 'space')).toEqual([
			'heading',
			'paragraph',
			'list'
		]);
		spans.forEach((s, i) => {
			expect(text.slice(s.start, s.end)).toBe(s.raw);
			expect(s.start).toBe(i === 0 ? 0 : spans[i - 1]!.end);
		});
		expect(spans.at(-1)!.end).toBe(text.length);
	});

	test('a long text with "\\r\\n" line breaks in places: each span holds its own source', () => {
		const block = 'A paragraph\nof two lines.\n\n- an item\n- another\n\n```\ncode\n```\n\n';
		const text = Array.from({ length: 600 }, (_, i) =>
			i % 7 === 3
				? block.replace(/\n/g, '\r\n')
				: i % 11 === 5
					? block.replace('\n', '\r\n')
					: block
		).join('');
		const spans = lexStructure(text)!.spans;
		expect(spans.length).toBeGreaterThan(3000);
		spans.forEach((s, i) => {
			expect(text.slice(s.start, s.end)).toBe(s.raw);
			expect(s.start).toBe(i === 0 ? 0 : spans[i - 1]!.end);
		});
		expect(spans.at(-1)!.end).toBe(text.length);
	});

	test('the shared lex is refused for carriage returns and footnote definitions', () => {
		expect(structuralLex('a\r\nb')).toBeNull();
		expect(structuralLex('a\n\n[^1]: b')).toBeNull();
		expect(structuralLex('')).toBeNull();
		expect(structuralLex('a')?.finishInline()[0]?.type).toBe('paragraph');
	});

	test('a rendering failure gives the escaped text and says so', () => {
		const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
		const bad = { source: '<b>x</b>', tokens: [{ type: 'nonsense', raw: 'x' }] } as never;
		const result = renderMarkdownResult('<b>x</b>', { tokenSource: bad });
		expect(result).toMatchObject({ html: '<p>&lt;b&gt;x&lt;/b&gt;</p>', failed: true });
		expect(spy).toHaveBeenCalledWith('Error converting markdown to HTML:', expect.any(Error));
		spy.mockRestore();
	});

	test('blank text renders as nothing', () => {
		expect(renderMarkdown(' \n\t')).toBe('');
	});
});

describe('the inline tokens of a block asked for before the inline pass', () => {
	// A paragraph's or heading's are lexed from its text alone, without looking up the lexer's
	// queue: they must be those the inline pass gives it, with the note's definitions, the cell
	// word, and lazy and merged lines.
	const shapes = [
		'Para one\ncontinued *em* [ref] and [other][ref]\n\n[ref]: /u "t"',
		'Setext with [ref]\n===\n\n# ATX [ref] #\n\n#\n\n#\u00a0no heading\n\n[ref]: /x',
		'- item\nlazy line\n\nAfter the list <b>bold</b> <span>x</span>\n\n> quote\nlazy *too*',
		'| a | b |\n|---|---|\n| [ref] | `c` |\n\nAfter the table *x* | y\n\n[ref]: /y',
		'Tags <kbd>K</kbd>, `<i>code</i>`, \\<b>, $a<b$, [[wiki|<b>]] and ==mark==\n\n## <em>h</em>',
		'Two blanks  \nnext\\\nbackslash\n    indented continuation\n\n[^1]: note\n\nPara[^1]',
		'para\n```\ncode\n```\nafter [a [b](/u)](/v) ![i [c](/w)](/z)',
		'<div>\nhtml block\n</div>\ntext after\n\n<!-- c -->\nPara <!-- inline --> end'
	];
	// Without the labels of repeated definitions, which count the definitions of all lexes.
	const data = (token: unknown): string =>
		JSON.stringify(token, (k, v: unknown) => (k === 'tag' ? undefined : v));
	test.each(shapes)('%j', (text) => {
		for (const twice of [false, true]) {
			const s = lexStructure(twice ? text + '\n\n' + text : text)!;
			const asked = s.spans.map((_, i) => data(s.inlineToken(i)));
			expect(asked).toEqual(s.finishInline().map(data));
		}
	});
});

describe("the page's lexers give the instance's own tokens", () => {
	// Texts are lexed with only the definitions they can reach in sight (none without a "[",
	// the repeated ones only with their mark); a note with repeated definitions has many.
	const definitions =
		'[a]: /1\n[b]: /2\n[a*]: /3\n[x\u2063y]: /4\n' + '[a]: /again\n[B]: /again\n'.repeat(40);
	// A repeated definition's label carries a counter that runs on across lexes.
	const comparable = (tokens: unknown): unknown =>
		JSON.parse(JSON.stringify(tokens).replace(/\u2063duplicate\d+/g, '\u2063duplicate'));

	test.each([
		['no brackets at all', '*a* **b** _c_ ~~d~~ `e` https://x.org\n\n# h *i*\n\n> q **r**'],
		['references inside emphasis', '**see [a] and *[b][]* here** [c] [A][]'],
		['a defined label that masks a delimiter', '*foo [a*] bar* and *baz [c*] qux*'],
		[
			'brackets only in some blocks',
			'- *x*\n- [a] *y*\n  - *z*\n\n| *t* | [b] |\n|---|---|\n| u | *v* |'
		],
		['links whose text has emphasis', '[*a* b](/u) and __[b]__ and ![*c*][a]'],
		['extensions', '$x$ &lt;div&gt; [[Page]] [^1] \\* <span>s</span>'],
		['a text that holds the repeated mark', '*[x\u2063y]* [a\u2063duplicate] **[a]**'],
		['texts without inline syntax, one inside a raw element', 'a\n\nb <pre>\n\nc!\n\nd </pre> e']
	])('%s', (_name, body) => {
		const text = body + '\n\n' + definitions;
		const own = markedInstance.lexer(text);
		const page = lexMarkdown(text);
		expect(comparable(page)).toEqual(comparable(own));
		expect(comparable({ ...page.links })).toEqual(comparable({ ...own.links }));
	});
});

describe('code block ends and task lists', () => {
	// The rendering writes code blocks without the break before their closing tag; a break that
	// the code's own blank line leaves stays, as it did when every break was dropped afterwards.
	test.each([
		['```\nfoo\n```', '<pre><code>foo</code></pre>'],
		['```\nfoo\n\n```', '<pre><code>foo\n</code></pre>'],
		['```\nfoo\n\n\n```', '<pre><code>foo\n\n</code></pre>'],
		['```\n```', '<pre><code></code></pre>'],
		['x\n\n    a\n    b', '<pre><code>a\nb</code></pre>'],
		['```js\n</code>\n```', '<pre><code class="language-js">&lt;/code&gt;</code></pre>'],
		['- a\n\n  ```\n  b\n  ```', '<li><p>a</p>\n<pre><code>b</code></pre>'],
		['```data\n: x\n```', '<pre><code class="language-data">: x</code></pre>'],
		['<pre><code>x\n</code></pre>', '<pre><code>x</code></pre>'],
		['<pre><code>x\n\n</code></pre>\n\n```\ny\n\n```', '<pre><code>x\n</code></pre>']
	])('%j', (markdown, fragment) => contains(markdown, fragment));

	test('the blank-line break stays in the code when the document holds others', () => {
		const html = render('```\na\n\n```\n\n```\nb\n```\n\n<code>c\n</code>');
		expect(html).toContain('<pre><code>a\n</code></pre>');
		expect(html).toContain('<pre><code>b</code></pre>');
		expect(html).toContain('<code>c</code>');
		// A rendering that lexes as it goes (no authored escapes) drops the breaks afterwards.
		expect(renderMarkdown('```\na\n\n```\n\n```\nb\n```')).toBe(
			'<pre><code>a\n</code></pre>\n<pre><code>b</code></pre>\n'
		);
		// Outside the editor's rendering the library's own shape is kept.
		expect(markedInstance.parser(lexMarkdown('```\nb\n```'))).toBe('<pre><code>b\n</code></pre>\n');
	});

	// The list marking must mark what the regular expression it stands for marks.
	const taskListPattern = /<ul( data-tv-loose="true")?>(\s*<li data-type="taskItem")/g;
	const item = '<li data-type="taskItem" data-checked="false">';
	test.each([
		['<ul>\n' + item + '</li></ul>'],
		['<ul data-tv-loose="true">\n' + item],
		['<ul>' + item + '<ul>\n\t ' + item + '</ul></ul>'],
		['<ul>\u00a0\u2028\ufeff\u3000' + item],
		['<ul>\n<li>a</li>' + item],
		['<UL>\n' + item],
		['<ul class="x">\n' + item],
		['<ol>\n' + item],
		['<xul>\n' + item],
		[item + '<ul>\n' + item + '\n<ul>\n\u200b' + item],
		['<ul data-tv-loose="true" >\n' + item],
		['<ul>\n<li data-type="taskItem"' + '<ul>' + item],
		['no task items: <ul>\n<li>']
	])('%j', (html) =>
		expect(markTaskLists(html)).toBe(html.replace(taskListPattern, '<ul data-type="taskList"$1>$2'))
	);
	// Written as the rendering wrote them when every list was marked afterwards, the raw HTML
	// task items (which are rebuilt on a parse of the whole HTML) among them.
	test.each([
		[
			'<ul>\n<li><p><input type="checkbox" checked> y</p></li>\n</ul>\n\n- [ ] a\n\n- [ ] b\n\n* [x] c\n\n* d',
			'<ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>y</p></div></li> </ul>\n\n<ul data-tv-loose="true" data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ul> <ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>c</p></div></li> <li><p>d</p> </li> </ul>\n'
		],
		[
			'> - [ ] a\n>\n> - [x] b\n>   - [ ] c\n>\n>     - [ ] d\n>\n>     - [ ] e',
			'<blockquote> <ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>b</p><ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>c</p><ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>d</p></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>e</p></div></li> </ul></div></li> </ul></div></li> </ul> </blockquote>\n'
		],
		[
			'- [ ] a\n\n  - b\n\n- [ ] c\n\n<li><p><input type="checkbox"></p></li>',
			'<ul data-tv-loose="true" data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p><ul> <li>b</li> </ul></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>c</p></div></li> </ul> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p></p></div></li>'
		],
		[
			'- [ ] a\n- [x] b',
			'<ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>b</p></div></li> </ul>\n'
		],
		[
			'- [ ] a\n\n- [ ] b',
			'<ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ul>\n'
		],
		[
			'- a\n- [ ] b',
			'<ul> <li>a</li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ul>\n'
		],
		[
			'- [ ] a\n  - [ ] b\n- c',
			'<ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p><ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ul></div></li> <li>c</li> </ul>\n'
		],
		[
			'<ul><li><input type="checkbox"> x</li></ul>\n\n- [ ] a\n- [ ] b\n\n* [ ] c\n\n  * [x] d\n\n+ [ ] e\n\n+ f',
			'<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>x</p></div></li></ul>\n\n<ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ul> <ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>c</p><ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>d</p></div></li> </ul></div></li> </ul> <ul data-type="taskList" data-tv-loose="true"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>e</p></div></li> <li><p>f</p> </li> </ul>\n'
		],
		[
			'<ul>\n<li><p><input type="checkbox" checked> y</p></li>\n</ul>\n\n- [ ] a\n- b',
			'<ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>y</p></div></li> </ul>\n\n<ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li>b</li> </ul>\n'
		],
		[
			'1. [ ] a\n2. [ ] b',
			'<ol> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>b</p></div></li> </ol>\n'
		],
		[
			'> - [ ] q\n>   - [x] r',
			'<blockquote> <ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>q</p><ul data-type="taskList"> <li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked="checked"><span></span></label><div><p>r</p></div></li> </ul></div></li> </ul> </blockquote>\n'
		],
		[
			'```\nx\n\n```\n- [ ] a',
			'<pre><code>x\n</code></pre>\n<ul data-type="taskList"> <li data-type="taskItem" data-checked="false"><label><input type="checkbox"><span></span></label><div><p>a</p></div></li> </ul>\n'
		]
	])('task lists of %j', (markdown, html) => expect(render(markdown)).toBe(html));
});

describe('soft wraps between tags', () => {
	test.each([
		['one break', '<p>a</p>\n<p>b</p>', '<p>a</p> <p>b</p>'],
		['a break and two blanks', '<ul>\n  <li>a</li>\n</ul>', '<ul> <li>a</li> </ul>'],
		['two other blanks', '<b>\n\u00a0\u2028<i>', '<b> <i>'],
		['three blanks stay', '<b>\n   <i>', '<b>\n   <i>'],
		['one blank stays', '<b>\n <i>', '<b>\n <i>'],
		['text between', '<b>\nx<i>', '<b>\nx<i>'],
		[
			'a comment after a block tag',
			'</p>\n<!-- c --><b>\n<!-- d -->',
			'</p>\n<!-- c --><b> <!-- d -->'
		],
		['a comment whose tag is cut off', 'x>\n<!-- c -->', 'x> <!-- c -->'],
		[
			'code and the break after it kept',
			'<pre><code>a>\n<b</code></pre>\n<p>',
			'<pre><code>a>\n<b</code></pre>\n<p>'
		],
		['code holding a block', '<pre><p>a</p>\n</pre>', '<pre><p>a</p> </pre>'],
		['a break at the end', '<p>\n', '<p>\n']
	])('%s', (_name, html, protectedHtml) => {
		expect(protectSoftWrap(html)).toBe(protectedHtml);
	});
});

describe("the load's rendering writes the blanks between its own tags itself", () => {
	const protectedAfter = (markdown: string): string =>
		renderMarkdownResult(markdown, { authoredEscapes: true }).html;
	const withBlanks = (markdown: string): string =>
		renderMarkdownResult(markdown, { authoredEscapes: true, softWrapsLeft: true }).html;

	// The rendering that writes blanks, protected afterwards, is the one that leaves the
	// breaks for the protection. The blanks stop at the first raw tag that could open
	// preformatted text, inside which a break stays: one opened in the last item or cell and
	// closed after its list or table by a tag the protection does not take for a block's.
	test.each([
		[
			'top-level blocks',
			'# a\nb\n\n---\n***\n- c\n\n> d\n\ne\n| x |\n|---|\n\nf\n\n```\ng\n```\n\n<!-- h -->\n\ni\n[j]: /k\n\nl',
			true
		],
		['lists', '- a\n- b\n  - c\n\n1. d\n1. e\n\n3) f\n\n- [ ] g\n- [x] h\n\n-\n- i', true],
		['a loose list', '- a\n\n- b\n\n  c', true],
		['a table', '| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |', true],
		['a table in a list', '- a\n\n  | x |\n  |---|\n  | 1 |\n- b', true],
		['a list before a raw pre', '- a\n- b\n\n<pre>\n- c\n</pre>\n\n- d\n- e', true],
		['a pre opened in an item', '- a\n- b <pre> c\n\n<aside></pre></aside>', true],
		['a pre opened in a cell', '| a | b <PRE> |\n|---|---|\n\n<aside></pre></aside>', true],
		['a wiki link naming pre', '- a\n- [[<pre>]]\n\n<aside></pre></aside>', true],
		['a footnote label naming pre', '- a\n- [^<pre>]\n\n<aside></pre></aside>', true],
		['a raw checkbox item', '- <input type="checkbox"> a\n  - b\n  - c\n- d', false],
		['quotes', '> a\n>\n> b\n\n> - c\n> - d\n\n>\n\n> ```\n> e\n> ```\n\n> > f\n\ng', true],
		['a quote that opens with raw HTML', '>  <div>\n> a\n> </div>\n\n> <!-- b -->\n> c', true],
		['a quote before a comment', '> a\n\n<!-- b -->\n\n- c\n\n<!-- d -->', true],
		[
			'blocks at the end of items',
			'- a\n\n  b\n  - c\n\n  > d\n- e\n\n  | x |\n  |---|\n\n  # f\n\n  ---',
			true
		],
		['a loose task item holding a list', '- [ ] a\n\n  b\n\n  - c\n- [x] d\n\n  > e', true],
		[
			'containers nested in containers, blocks after them',
			'> - a\n>   > # b\n>   > - c\n>\n>   ---\n> - [ ] d\n>\n>   > e\n>\n>   f\n\n***\n\n- g\n  > h\n\n  i\n\nj',
			true
		],
		['a table without a body, then more', '| a |\n|---|\n\n| b |\n|---|\n| 1 |\n\nc', true],
		['a quote opening a raw pre', '> a\n> <pre>\n\n- b\n\n<aside></pre></aside>', true]
	])('%s', (_name, markdown, blanksFirst) => {
		const html = withBlanks(markdown);
		expect(protectSoftWrap(html)).toBe(protectedAfter(markdown));
		expect(/<\/?(?:li|td|th|tr|p|h[1-6]|ul|ol|blockquote|table|thead)> <|<hr> </.test(html)).toBe(
			blanksFirst
		);
	});

	// Where no raw tag stops them, each break between two of its own tags is a blank already,
	// however deep the blocks stand in lists and quotes and wherever they end them.
	test.each([
		['top-level blocks', '# a\nb\n\n---\n***\n- c\n\n> d\n\ne\n| x |\n|---|\n\nl'],
		['lists', '- a\n- b\n  - c\n\n1. d\n1. e\n\n3) f\n\n- [ ] g\n- [x] h\n\n-\n- i'],
		['quotes', '> a\n>\n> b\n\n> - c\n> - d\n\n>\n\n> ```\n> e\n> ```\n\n> > f\n\ng'],
		[
			'blocks at the end of items',
			'- a\n\n  b\n  - c\n\n  > d\n- e\n\n  | x |\n  |---|\n\n  # f\n\n  ---'
		],
		[
			'containers nested in containers',
			'> - a\n>   > # b\n>   > - c\n>\n>   ---\n> - [ ] d\n>\n>   > e\n>\n>   f\n\n***\n\n- g\n  > h\n\n  i\n\nj'
		]
	])('%s: every break between its own tags', (_name, markdown) => {
		const html = withBlanks(markdown);
		expect(html).toBe(protectSoftWrap(html));
	});
});

describe('the top-level blocks the rendering knows', () => {
	const rendered = (markdown: string): RenderResult =>
		renderMarkdownResult(markdown, { authoredEscapes: true, softWrapsLeft: true });

	/** The blocks a scan of the HTML finds reading only what it is not given. */
	function expectScanAgrees(result: RenderResult, name: string): void {
		expect(topLevelBlocks(result.html, undefined, result.blocks), name).toEqual(
			topLevelBlocks(result.html)
		);
	}

	// Each case: whether blocks are known, and whether every tag is the renderer's own.
	test.each<[string, string, boolean, boolean]>([
		[
			'blocks of its own',
			'# a\n\nb *c* [d](/e "f")\n\n---\n\n- [ ] g\n- h\n\n> i\n\n| j |\n|---|\n| k |\n\n```js\nl\n```\n\n    m',
			true,
			true
		],
		['a data block', '```data\nn: 1\n```\n\no', true, true],
		[
			'tags that are no elements, and line breaks',
			'a <T> b<br>c\n\n<?php d ?>\n\ne <br/>',
			true,
			true
		],
		['comments', 'a <!-- b --> c\n\n<!-- d -->\n\ne', true, false],
		['a comment holding a tag', 'a <!-- <b> --> c\n\nd', true, false],
		[
			'raw HTML blocks and tags',
			'<div>\n\na\n\n</div>\n\n<aside>b</aside>\n\nc <span>d\n\ne',
			true,
			false
		],
		['an element left open', '<div>\n\n- a\n\nb', true, false],
		['a raw text element', '<script>\n<p>\n</script>\n\na', true, false],
		// After an inline "<code>", the library writes the text of later blocks unescaped.
		['text left unescaped', 'a <code> b\n\nc <b/x> d', false, false],
		['the same tag in an image description', '![a <kbd> b](/c)\n\nd <b/x> e', false, false]
	])('%s', (name, markdown, known, ownTags) => {
		const result = rendered(markdown);
		expectScanAgrees(result, name);
		expect(result.blocks.length > 0).toBe(known);
		expect(result.ownTags).toBe(ownTags);
	});

	test('the unescaped text is the raw tag a scan reads', () => {
		expect(rendered('a <code> b\n\nc <b/x> d').html).toContain('c <b/x> d');
		expect(rendered('![a <kbd> b](/c)\n\nd <b/x> e').html).toContain('d <b/x> e');
	});

	test('the fixture notes', () => {
		for (const [name, text] of fixtureNotes()) expectScanAgrees(rendered(text), name);
	});
});
