import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test, vi } from 'vitest';
import {
	type ConvertedRoot,
	HtmlToMarkdownConversionError,
	TokenLinkageError,
	commentOnlySliceHtml,
	editorHtmlToMarkdown,
	emptyEditorContext,
	looksLikeMarkdown,
	markdownToEditorHtml,
	normalizeForComparison,
	normalizeForMerge,
	pasteMarkdownToHtml,
	serializerHooks
} from './roundtrip';
import { durableToken } from './load/durable';
import { cloneEditorContext } from './load/context';
import { detachedContainer } from './shared/html';

const notesDir = join(import.meta.dirname, '../../../../tests/fixtures/notes');
const notes = readdirSync(notesDir)
	.filter((name) => name.endsWith('.md') && !name.includes('.expected.'))
	.sort();

const read = (name: string): string => readFileSync(join(notesDir, name), 'utf8');
const expectedFor = (name: string): string => {
	const expected = name.replace(/\.md$/, '.expected.md');
	return readdirSync(notesDir).includes(expected) ? read(expected) : read(name);
};

/** Load then save without an edit. */
const roundTrip = (text: string): string => {
	const { html, context } = markdownToEditorHtml(text);
	return editorHtmlToMarkdown(html, context);
};

/** Load and save with no loaded text to keep blocks from: every block in the writer's form. */
const rewritten = (text: string): string => {
	const { html, context } = markdownToEditorHtml(text);
	return editorHtmlToMarkdown(html, { ...context, tokenText: '' });
};

/**
 * Load, let `edit` change the editor HTML, save; without `keepBlocks` the unchanged blocks are
 * not taken from the loaded text, so that only the recorded wraps and gaps restore them.
 */
function edited(
	text: string,
	edit: (root: HTMLElement) => void,
	{ keepBlocks = true } = {}
): string {
	const { html, context } = markdownToEditorHtml(text);
	const root = document.createElement('div');
	root.innerHTML = html;
	edit(root);
	return editorHtmlToMarkdown(root.innerHTML, keepBlocks ? context : { ...context, tokenText: '' });
}

describe('real notes', () => {
	test.each(notes)('%s comes back as it was, up to the documented normalisations', (name) => {
		expect(roundTrip(read(name))).toBe(expectedFor(name));
	});

	test.each(notes)('%s is stable once normalised', (name) => {
		const expected = expectedFor(name);
		expect(roundTrip(expected)).toBe(expected);
	});

	test('notes joined into one come back as each does alone', () => {
		// One note's inline HTML and the other's formula right above a paragraph: each alone
		// comes back as it was, and so must the two in one file.
		const bodies = ['html-heavy.md', 'setup-guide.md'].map(read);
		for (const body of bodies) expect(roundTrip(body)).toBe(body);
		const joined = bodies.join('\n');
		expect(roundTrip(joined)).toBe(joined);
	});

	test('editing one paragraph leaves every other line of the file as it was', () => {
		const text = read('research-notes.md');
		const out = edited(text, (root) => {
			const p = Array.from(root.querySelectorAll('p')).find((el) =>
				el.textContent!.startsWith('Terms are monotonic')
			)!;
			p.textContent = 'Terms only grow.';
		});
		const before = expectedFor('research-notes.md').split('\n');
		const after = out.split('\n');
		expect(after).toHaveLength(before.length);
		const changed = before.flatMap((line, i) => (line === after[i] ? [] : [[line, after[i]]]));
		expect(changed).toEqual([
			[
				'Terms are monotonic; a node that sees a higher term steps down at once.',
				'Terms only grow.'
			]
		]);
	});

	test('ticking a table checkbox changes one character and keeps the column widths', () => {
		const text = read('recipes.md');
		const out = edited(text, (root) => {
			const box = root.querySelectorAll('[data-type="cellCheckbox"]')[1]!;
			box.setAttribute('data-marker', '[x]');
			box.querySelector('input')!.setAttribute('checked', 'checked');
		});
		const carrots = text.split('\n').find((line) => line.startsWith('| Carrots'))!;
		expect(out).toBe(text.replace(carrots, carrots.replace('[ ]', '[x]')));
	});

	test('checkbox tables in several blocks, quoted and in a list, keep their source', () => {
		const table = (name: string) => [
			`| ${name} | Done |`,
			'|:--|:-:|',
			`| ${name} one   | [ ] |`,
			`| ${name} two | [x] |`
		];
		const text = [
			...table('Top'),
			'',
			'Between the tables.',
			'',
			...table('Quoted').map((line) => `> ${line}`),
			'',
			'- In a list:',
			'',
			...table('Listed').map((line) => `  ${line}`),
			''
		].join('\n');
		expect(roundTrip(text)).toBe(text);
		const out = edited(text, (root) => {
			const boxes = root.querySelectorAll('[data-type="cellCheckbox"]');
			expect(boxes).toHaveLength(6);
			const box = boxes[4]!;
			box.setAttribute('data-marker', '[x]');
			box.querySelector('input')!.setAttribute('checked', 'checked');
		});
		expect(out).toBe(text.replace('| Listed one   | [ ] |', '| Listed one   | [x] |'));
	});

	test('a wrapped paragraph keeps its wrapping after an unrelated edit', () => {
		const text = read('project-journal.md');
		const out = edited(text, (root) => {
			root.querySelector('h2')!.textContent = 'Week ten';
		});
		expect(out).toContain(
			'This journal keeps what happened on the storage migration, week by week. Each entry starts\nwith the date'
		);
		expect(out).toContain('## Week ten\n');
	});
});

describe('front matter, line endings and the end of the file', () => {
	test.each([
		['---\na: 1\n---\n# H\n', '---\na: 1\n---\n\n# H\n'],
		['---\na: 1\n---\n\n# H\n', '---\na: 1\n---\n\n# H\n'],
		['\uFEFF# H', '\uFEFF# H'],
		['a\r\nb\r\n\r\nc\r\n', 'a\r\nb\r\n\r\nc\r\n'],
		['a\r\n\r\nb\n\r\nc\r\n', 'a\n\nb\n\nc\n'],
		['text\n\n\n', 'text\n'],
		['- ~~~\n  ~~~\n\n\n', '- ~~~\n  ~~~\n'],
		['a\rb\r', 'a\nb\n'],
		['text', 'text'],
		['---\n---\nbody\n', '---\n---\n\nbody\n'],
		['---\n\nnot: front matter\n', '---\n\nnot: front matter\n'],
		// A no-break space is text, not a blank the end of the note may lose.
		['a&nbsp;', 'a&nbsp;'],
		['> &nbsp;', '> &nbsp;'],
		['- a&nbsp;', '- a&nbsp;'],
		['- &nbsp;a\n- &#9;b', '- &nbsp;a\n- &#9;b'],
		['- a\u00a0', '- a\u00a0'],
		['\u00a0\n', '\u00a0\n'],
		// A task item's box reading trims a no-break space alone: it stays a reference.
		['* [ ] &nbsp;', '* [ ] &nbsp;'],
		['1. [x] &nbsp;\n   - [ ] &nbsp;\n', '1. [x] &nbsp;\n   - [ ] &nbsp;\n'],
		['* [ ] a&nbsp;\n* [ ] b\n', '* [ ] a\u00a0\n* [ ] b\n'],
		// A marker that a no-break space follows is text, not an item.
		['0)&nbsp;', '0)&nbsp;'],
		['0)&nbsp;x\n', '0)&nbsp;x\n'],
		// A control character's reference stays one, and a bare one bare.
		['"&#1;\n', '"&#1;\n'],
		['> "&#127; a\n', '> "&#127; a\n'],
		['"\u0001\n', '"\u0001\n']
	])('%j', (text, expected) => {
		expect(roundTrip(text)).toBe(expected);
	});

	// A note of nothing but a no-break space is a paragraph holding it, written as it was.
	test('a note of one no-break space keeps it through two saves', () => {
		expect(roundTrip('&nbsp;')).toBe('&nbsp;');
		expect(roundTrip('\u00a0')).toBe('\u00a0');
	});

	test('saving empty HTML with front matter gives the front matter alone', () => {
		const context = { ...emptyEditorContext(), frontmatter: '---\na: 1\n---\n' };
		expect(editorHtmlToMarkdown('', context)).toBe('---\na: 1\n---\n');
		expect(editorHtmlToMarkdown('', emptyEditorContext())).toBe('');
	});

	// The text ends as its body does, or as the front matter where it stands alone.
	test.each([
		['---\na: 1\n---\n', '<p>x</p>', true, '---\na: 1\n---\n\nx\n'],
		['---\na: 1\n---\n', '<p>x</p>', false, '---\na: 1\n---\n\nx'],
		['---\na: 1\n---\n', '', true, '---\na: 1\n---\n'],
		['---\na: 1\n---\n', '', false, '---\na: 1\n---'],
		['---\na: 1\n---', '<p>x</p>', true, '---\na: 1\n---\n\nx\n'],
		['\uFEFF', '', true, '\uFEFF\n'],
		['\uFEFF', '<p>x</p>', false, '\uFEFFx'],
		['', '<p>x</p>', true, 'x\n'],
		['', '<p>x</p><p>a\u00a0</p>', false, 'x\n\na\u00a0']
	])(
		'front matter %j, HTML %j, final line break %s',
		(frontmatter, html, endsWithNewline, text) => {
			const context = { ...emptyEditorContext(), frontmatter, endsWithNewline };
			expect(editorHtmlToMarkdown(html, context)).toBe(text);
		}
	);
});

describe('durable blocks through the round trip', () => {
	test.each([
		['```mermaid\ng\n```\nmore\n', 0],
		['text\n<!-- c -->\nmore\n', 0],
		['$$\nx^2\n$$\nafter\n', 0],
		['- item\n\n  <!-- c -->\n  ```json\n  {}\n  ```\n', 1],
		['- item\n\n  ```mermaid\n  graph\n  ```\n\n  more text\n- next\n', 1],
		['- item\n  <!--\n  multi\n  -->\n  more\n', 1],
		// A list whose last line ends in one blank is found in the text all the same.
		['- <a> ', 0],
		['1. <b>x</b>\t', 0],
		// Raw markup after a comment that opens a block: a character reference the document
		// decodes, a tag cut short or a comment left open, which it drops.
		['<!-- c --> a &amp; b\n', 0],
		['<!--><a\n', 0],
		['2) <!-- x\n', 0],
		['> <!--\n', 0]
	])('%j shows a chip where its block stood and comes back unchanged', (text, inItems) => {
		const { html } = markdownToEditorHtml(text);
		const root = document.createElement('div');
		root.innerHTML = html;
		expect(root.querySelector('[data-durable-block]')).not.toBeNull();
		expect(root.querySelectorAll('li [data-durable-block]').length).toBe(inItems);
		expect(root.textContent).not.toContain('TVDURABLE');
		expect(roundTrip(text)).toBe(text);
	});

	// The block's source ends at its last line: the blank line of spaces after it stays in the
	// text, so the next block keeps its place and its form, and a save loses no tag.
	test.each([
		['saved unedited', '<div>\nx\n</div>\n\n ', null, '<div>\nx\n</div>'],
		[
			'saved after the quote after it is taken out',
			'<div>\nx\n</div>\n\n \n> q',
			(root: HTMLElement) => root.querySelector('blockquote')!.remove(),
			'<div>\nx\n</div>'
		],
		[
			'saved after a paragraph is put in before the heading after it',
			'<div>\nx\n</div>\n\n \nalpha\n---\n',
			(root: HTMLElement) => {
				const p = root.ownerDocument.createElement('p');
				p.textContent = 'New.';
				root.insertBefore(p, root.querySelector('h2'));
			},
			'<div>\nx\n</div>\n\nNew.\n\nalpha\n---\n'
		]
	])('an HTML block before a blank line of spaces, %s', (_name, text, edit, expected) => {
		const saved = edit ? edited(text, edit) : roundTrip(text);
		expect(saved).toBe(expected);
		expect(markdownToEditorHtml(saved).html).toContain('data-durable-block');
		expect(roundTrip(saved)).toBe(saved);
	});

	test('a chip naming a block the context does not hold refuses the save', () => {
		const html = '<div data-durable-block="" data-token-ids="7" data-durable-label="x">x</div>';
		expect(() => editorHtmlToMarkdown(html, emptyEditorContext())).toThrow(
			HtmlToMarkdownConversionError
		);
		expect(() => editorHtmlToMarkdown(html, emptyEditorContext())).toThrow(
			'Could not convert the editor content safely'
		);
	});

	test('deleting a chip removes its block; the others stay byte for byte', () => {
		const text = 'A\n\n<!-- one -->\n\nB\n\n```mermaid\ngraph\n```\n';
		const out = edited(text, (root) => root.querySelector('[data-durable-block]')!.remove());
		expect(out).toBe('A\n\nB\n\n```mermaid\ngraph\n```\n');
	});

	test('a chip whose token was lost is re-appended rather than dropped', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { context } = markdownToEditorHtml('A\n\n<!-- keep me -->\n');
		const html = '<p>A</p><div data-durable-block="" data-token-ids="0">keep me</div>';
		const out = editorHtmlToMarkdown(html, context);
		expect(out).toBe('A\n\n<!-- keep me -->\n');
		warn.mockRestore();
	});

	test.each<[string, boolean]>([
		['0', true],
		[' 0\t', true],
		['00', true],
		['x,0', true],
		[',0,', true],
		[' , 0 ,x', true],
		['0 0', false],
		['+0', false],
		['0x', false],
		['', false]
	])('a chip whose ids read "%s" names the block: %s', (ids, named) => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { context } = markdownToEditorHtml('A\n\n<!-- keep me -->\n');
		const html = `<p>A</p><div data-durable-block="" data-token-ids="${ids}">keep me</div>`;
		expect(editorHtmlToMarkdown(html, context).includes('<!-- keep me -->')).toBe(named);
		const unknown = `<p>A</p><div data-durable-block="" data-token-ids="${ids},7">x</div>`;
		expect(() => editorHtmlToMarkdown(unknown, context)).toThrow(HtmlToMarkdownConversionError);
		warn.mockRestore();
	});

	test('a conversion failure refuses the save and logs the size', () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const html =
			'<table><tr><td><span data-type="cellCheckbox" data-marker="[?]"><input type="checkbox"></span></td></tr></table>';
		expect(() => editorHtmlToMarkdown(html)).toThrow(HtmlToMarkdownConversionError);
		expect(error).toHaveBeenCalledWith(
			'[markdown] HTML-to-Markdown conversion failed; refusing to serialize',
			{ htmlBytes: html.length }
		);
		error.mockRestore();
	});
});

describe('serializer edge cases', () => {
	test.each([
		['\\*a\n', 'end', '#'],
		['\\*a\n', 'end', '+ b'],
		['\\_\n', 'end', '# x'],
		['\\# a\n', 'start', '#'],
		['\\+ a\n', 'start', '+'],
		['a \\* b\n', 'start', '# ']
	])('%j, at its %s, typing %j reads as the typed text', (text, where, typed) => {
		const saved = edited(text, (root) => {
			const p = root.querySelector('p')!;
			const node = root.ownerDocument.createTextNode(typed);
			if (where === 'end') p.appendChild(node);
			else p.insertBefore(node, p.firstChild);
		});
		const shown = detachedContainer(markdownToEditorHtml(saved).html);
		const { html } = markdownToEditorHtml(text);
		const original = detachedContainer(html).querySelector('p')!.textContent!;
		expect(shown.children).toHaveLength(1);
		expect(shown.querySelector('p')?.textContent).toBe(
			where === 'end' ? original + typed : typed + original
		);
	});

	const save = (html: string): string => editorHtmlToMarkdown(html);

	test.each([
		['<p>a*b</p>', 'a*b\n'],
		['<p>*a*</p>', '\\*a\\*\n'],
		['<p>snake_case_name</p>', 'snake_case_name\n'],
		['<p>_x_</p>', '\\_x\\_\n'],
		['<p>1. item</p>', '1\\. item\n'],
		['<p>see 1. item</p>', 'see 1. item\n'],
		['<h1>1. Intro</h1>', '# 1. Intro\n'],
		['<p>12. item</p>', '12\\. item\n'],
		['<p>1) item</p>', '1\\) item\n'],
		['<p>see 2) item</p>', 'see 2) item\n'],
		['<h2>1) Intro</h2>', '## 1) Intro\n'],
		['<p>#</p><p>+</p><p>2.</p>', '\\#\n\n\\+\n\n2\\.\n'],
		['<p>#<em> x</em></p>', '\\# *x*\n'],
		['<p>+<span> x</span></p>', '\\+ x\n'],
		['<h2>- a<br>b</h2>', '\\- a  \nb\n---\n'],
		// The line after a break in an item stands at the item's column: a marker there opens a block.
		['<ul><li><br data-tv-break="backslash">&gt;</li></ul>', '- \\\n  \\>\n'],
		['<ol><li>a<br data-tv-break="backslash">- b</li></ol>', '1. a\\\n   \\- b\n'],
		['<p>[x]: http://u</p>', '\\[x\\]: http://u\n'],
		['<p><code>a`b</code></p>', '``a`b``\n'],
		['<p><code>`a</code></p>', '`` `a ``\n'],
		['<p><code data-code-ticks="3">x</code></p>', '```x```\n'],
		['<p>[a](javascript:alert)</p>', '[a](javascript:alert)\n'],
		['<p>[a](javascript:alert(1))</p>', '\\[a\\](javascript:alert(1))\n'],
		['<p>[a](b)</p>', '\\[a\\](b)\n'],
		['<p>a &lt;T&gt; b</p>', 'a <T> b\n'],
		['<p>a &lt;div&gt; b</p>', 'a &lt;div&gt; b\n'],
		['<p>typed &lt;!-- text --&gt;</p>', 'typed &lt;!-- text --&gt;\n'],
		['<p>~~not struck~~ and ~this~</p>', '\\~\\~not struck\\~\\~ and \\~this\\~\n'],
		['<p>a ~ b ~~ c, ~/notes</p>', 'a ~ b ~~ c, ~/notes\n'],
		['<p>~~~</p><p>x</p>', '\\~\\~\\~\n\nx\n'],
		['<p><s>struck</s> ~kept~</p>', '~~struck~~ \\~kept\\~\n'],
		['<p>a</p><p><br></p><p><br></p><p>b</p>', 'a\n\n\u200B\n\n\u200B\n\nb\n'],
		['<p><br></p>', ''],
		[
			'<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>',
			'| a | b |\n|---|---|\n| c | d |\n'
		],
		[
			'<table><thead><tr><th>h</th></tr></thead><tbody><tr><td><ul><li>a</li><li>b</li></ul></td></tr></tbody></table>',
			'| h |\n|---|\n| - a<br>- b |\n'
		],
		['<ul><li><p>[x] not a task</p></li></ul>', '- \\[x] not a task\n'],
		[
			'<table><tr><th>a</th><th>b</th></tr><tr><td>`x`</td><td>[ ] not a box</td></tr></table>',
			'| a | b |\n|---|---|\n| \\`x\\` | \\[ ] not a box |\n'
		],
		['<ol data-tv-list-delimiter=")"><li>a</li><li>b</li></ol>', '1) a\n2) b\n'],
		['<p>para</p><ol data-tv-list-gap="0"><li>a</li></ol>', 'para\n1. a\n'],
		['<p>x <span data-tv-escape="">*</span>y</p>', 'x \\*y\n'],
		['<ul><li><p></p></li><li>b</li></ul>', '-\n- b\n'],
		['<p><sup data-type="footnoteRef" data-label="n">n</sup></p>', '[^n]\n'],
		[
			'<p><span data-type="wikiLink" data-target="P" data-heading="H">Shown</span></p>',
			'[[P#H|Shown]]\n'
		],
		['<p><img src="a b(1).png" alt="x*y" title="t"></p>', '![x\\*y](a%20b(1).png "t")\n'],
		['<p><strong>a</strong><strong>b</strong></p>', '**ab**\n'],
		['<p><code><em>x</em></code></p>', '*`x`*\n'],
		['<h1><code data-code-space-only="true">\uE000</code></h1>', '# ` `\n'],
		['<blockquote><p><code data-code-space-only="true">\uE000</code></p></blockquote>', '> ` `\n'],
		[
			'<p><a href="http://x"><code data-code-space-only="true">\uE000</code></a></p>',
			'[` `](http://x)\n'
		],
		['<p>text &amp;lt; &amp;#42; &amp;foo; AT&amp;T</p>', 'text &amp;lt; &amp;#42; &foo; AT&T\n']
	])('%j', (html, expected) => {
		expect(save(html)).toBe(expected);
	});

	// The marker is the text's only character; the blank after it is written with the comment.
	test.each([
		['&#35; <!-- c -->\n', '\\# <!-- c -->\n'],
		['&#43; <!-- c -->\n', '\\+ <!-- c -->\n'],
		['> 1&#46;\t<!-- c --> a\n', '> 1\\.\t<!-- c --> a\n'],
		['&#35;<!-- c -->\n', '#<!-- c -->\n']
	])('a marker a comment follows, %j, stays text', (text, written) => {
		expect(roundTrip(text)).toBe(text);
		expect(rewritten(text)).toBe(written);
	});

	test('text that spells a defined reference label stays text', () => {
		const { html, context } = markdownToEditorHtml('See [ref].\n\n[ref]: http://x\n');
		const typed = html.replace('See ', 'See [Ref] and ');
		expect(editorHtmlToMarkdown(typed, context)).toBe(
			'See \\[Ref\\] and [ref].\n\n[ref]: http://x\n'
		);
	});

	test('a data block element is written as its fence; an invalid one refuses the save', () => {
		const config = encodeURIComponent('type: bar\ndata: []');
		expect(save(`<div data-type="dataBlock" data-config="${config}">type: bar</div>`)).toBe(
			'```data\ntype: bar\ndata: []\n```\n'
		);
		expect(() =>
			save('<p>a</p><div data-type="dataBlock" data-config="type%3A%20pie">type: pie</div>')
		).toThrow(HtmlToMarkdownConversionError);
	});

	// The editor joins marks that meet into one run and writes it with one pair of delimiters;
	// unedited, the author's pairs stay.
	test.each([['__e__**o**\n'], ['*e*_o_\n'], ['x ~~a~~~b~ y\n']])(
		'%j keeps the delimiters of its marks that meet',
		(text) => {
			expect(roundTrip(text)).toBe(text);
		}
	);
});

describe('code, math and empty blocks in containers', () => {
	test.each([
		['```\n```\n'],
		['```js\n```\n'],
		['> ```\n> ```\n'],
		['```\na\n\n\nb\n```\n'],
		// A wide column of blanks (console output) once made a pass try every split of them.
		['```console\n' + ' '.repeat(90) + 'confidence improvement\n x ***  -3.76 %\n```\n'],
		['- ```js\n  code\n  ```\n- b\n'],
		['1. ```\n   x\n   ```\n2. b\n'],
		['- ```\n  ```\n- b\n'],
		['- $$\n  x^2\n  $$\n'],
		['> $$\n> x^2\n> $$\n'],
		['` `\n'],
		['# ` `\n'],
		['> #\n'],
		['>     **o **\n'],
		['> > ###\n'],
		['- > #\n'],
		// An empty item opening its parent item.
		['- -\n'],
		['3) *\n'],
		// An empty first item of a nested list after its parent's content: a heading, a code block
		// or a break ends its line, a loose item's paragraph its blank line.
		['- # a\n  -\n'],
		['- ~~~\n  ~~~\n  -\n'],
		['- a\n  ***\n  -\n'],
		['- a\n\n  -\n'],
		['- a\n\n  -\n  - b\n\n- c\n'],
		['- a\n\n  * \n  b\n'],
		['> 1. a\n>\n>    1.\n'],
		// Blanks after a comment in indented code are the code's.
		['    <!----> \n'],
		['- a\n\n      <!-- x -->  \n'],
		// A fence left open at the end holds its empty lines.
		['a\n~~~\n\n'],
		['```js\nx\n\n'],
		['~~~\n\n\n'],
		// So does one in a list item or quote, which the lexer ends before them.
		['- ~~~\n\n'],
		['- ~~~\n  a\n\n\n'],
		['>~~~\n>\n '],
		['1. > ~~~\n   > b\n\n'],
		['text &amp;lt; kept\n']
	])('%j comes back unchanged', (text) => {
		expect(roundTrip(text)).toBe(text);
	});
});

describe('lines that go on with a paragraph, or end it, as the grammar reads them', () => {
	// Each note is shown with the blocks the grammar reads in it, and comes back as it was.
	test.each([
		// A line of blanks holding a tab ends the paragraph like one of spaces.
		['e  \n\t\n=\n', '<p>=</p>'],
		['a\n \t \nb\n', '<p>b</p>'],
		['> e\n> \t\n> f\n', '<p>f</p>'],
		// A comment four columns past its item's content, or the margin, is the paragraph's text.
		[']\n    <!---->\n><a>\n', '<p>]\n    <span data-inline-html-comment'],
		['- a\n      <!-- x -->\n', '<li>a\n<span data-inline-html-comment'],
		['a\n    <!-- x --> b\n><a>\n', '<p>a\n    <span data-inline-html-comment'],
		['.  \n    <!--\n', 'data-durable-label="HTML comment"'],
		// After an item's text only an HTML block that may interrupt a paragraph ends the item.
		['* >g\n<n<a>\n', 'html-block">* &gt;g &lt;n&lt;a&gt;</div>'],
		['- a\n<div\n', '</ul> <div data-durable-block'],
		// Nor does an empty item or a numbered one that does not start at 1.
		['* a\n  *\n\n* c\n', '<li><p>a\n*</p>'],
		['- a\n  + \n  b\n', '<li>a\n+ \nb</li>'],
		['- a\n  12) b\n\n- x\n', '<li><p>a\n12) b</p>'],
		// A table's delimiter row with no head before it is a paragraph's text.
		[':-|\n', '<p>:-|</p>'],
		['a\n\n|-|\n', '<p>|-|</p>'],
		['x\n\n|--|--:|\n', '<p>|--|--:|</p>']
	])('%j', (text, shown) => {
		expect(markdownToEditorHtml(text).html).toContain(shown);
		expect(roundTrip(text)).toBe(text);
	});
});

describe('soft wraps and separation', () => {
	test.each([
		['- first\n  second\n'],
		['text\n- item\n'],
		['- a\n\n- b\n'],
		['> a wrapped\n> quote\n'],
		['1. one\n   continued\n2. two\n'],
		['para one\nwrapped\n\npara one\nwrapped\n'],
		['1. one\n1. two\n1. three\n'],
		['text with trailing blanks   \n'],
		['See <https://example.org> or www.example.org.\n'],
		['A [reference][ref] link.\n\n[ref]: https://example.org\n'],
		['A hard break\\\nwith a backslash.\n'],
		['- one list\n\n* another list\n'],
		['| a   | b |\n| --- | - |\n| 1   | 2 |\n'],
		['<!-- c --> raw *text* after [a] comment\n'],
		['a <!-- c --> *b*\n'],
		['> a\n>\n> b\n'],
		['## .filter(): Array&lt;Pathname&gt; or &lt;/T&gt;\n'],
		['> - a\n>\n>   9. b\n']
	])('%j comes back unchanged, from its records alone too', (text) => {
		expect(roundTrip(text)).toBe(text);
		expect(rewritten(text)).toBe(text);
	});

	// A line of inline HTML is a block the editor shows whole, which has the gaps checked with
	// each block's source in place; display math is a block of its own wherever it stands.
	test.each([
		['$$\nE = mc^2\n$$\nText right after the formula.\n'],
		['Text right above\n$$\nx\n$$\nand right after.\n'],
		['\\[\nx\n\\]\nText right after.\n'],
		['- a\n  $$\n  x\n  $$\n  More of the item.\n'],
		['$$\nx\n$$\nText.\n\n# Heading\nRight under it.\n']
	])('%j keeps its gaps beside a line of inline HTML', (text) => {
		const note = 'Line one<br>line two.\n\n' + text;
		expect(roundTrip(note)).toBe(note);
	});

	test('character references stay as written; the converter writes their characters', () => {
		expect(roundTrip('AT&amp;T &copy; 2026\n')).toBe('AT&amp;T &copy; 2026\n');
		expect(rewritten('AT&amp;T &copy; 2026\n')).toBe('AT&T © 2026\n');
	});

	test('runs of blank lines between blocks collapse; an unchanged block keeps its own form', () => {
		expect(roundTrip('para\n\n\n\npara two\n')).toBe('para\n\npara two\n');
		// As the converter writes them (after an edit of the block), and as they stay unedited.
		const forms: Array<[string, string]> = [
			['- a\n- b\n\n\n- c\n', '- a\n- b\n\n- c\n'],
			// An indented list moves to the margin and keeps its wrapping and its blank lines.
			['met:\n\n  * a\n    b\n\n  * c\n    d\n', 'met:\n\n- a\n  b\n\n- c\n  d\n'],
			// A fence deeper than its item's content column moves to it, and the list stays tight.
			['- a\n- b:\n    ```js\n    x\n    ```\n- c\n', '- a\n- b:\n  ```js\n  x\n  ```\n- c\n'],
			['- a  \n  b\n', '- a  \n  b\n']
		];
		for (const [text, written] of forms) {
			expect(roundTrip(text)).toBe(text);
			expect(rewritten(text)).toBe(written);
		}
	});

	test('a form typed once more than recorded: the loaded paragraph alone keeps its wrapping', () => {
		const text = 'same\ntext\n\nother\n';
		const typeAgain = (root: HTMLElement): void => {
			const p = root.ownerDocument.createElement('p');
			p.textContent = 'same text';
			root.appendChild(p);
		};
		expect(edited(text, typeAgain)).toBe('same\ntext\n\nother\n\nsame text\n');
		// The recorded wraps alone cannot tell the two apart, and rewrap neither.
		expect(edited(text, typeAgain, { keepBlocks: false })).toBe(
			'same text\n\nother\n\nsame text\n'
		);
	});
});

describe('an edit leaves the blocks around it as they were', () => {
	/** The note saved after `word` is typed over with `typed` where the editor shows it. */
	const retyped = (text: string, word: string, typed: string): string =>
		edited(text, (root) => {
			const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
			for (let n = walker.nextNode(); n; n = walker.nextNode()) {
				const node = n as Text;
				if (!node.data.includes(word)) continue;
				node.data = node.data.replace(word, typed);
				return;
			}
			throw new Error(`no text holds ${word}`);
		});

	test.each([
		['the trailing blank of a list', '- a \n\nedit me\n'],
		['the trailing blank of a list item’s wrapped line', '1. a\n   b \n\nedit me\n'],
		['the trailing blank of a list’s last item', '- a\n- b\t\n\nedit me\n'],
		['a blank line of spaces after a list', '- a\n  \nedit me\n'],
		['a blank line of spaces after a paragraph', 'a\n \nedit me\n'],
		['a blank line of a tab before a heading', '# a\n\t\nedit me\n']
	])('%s before the edited block stays', (_name, text) => {
		expect(retyped(text, 'edit', 'changed')).toBe(text.replace('edit', 'changed'));
	});

	test.each([
		[
			'a paragraph put in after a list',
			'- a \n\nb\n',
			(root: HTMLElement) => {
				const p = root.ownerDocument.createElement('p');
				p.textContent = 'New.';
				root.insertBefore(p, root.querySelector('p'));
			},
			'- a \n\nNew.\n\nb\n'
		],
		[
			'a paragraph taken out after a list',
			'- a \n\nb\n\nc\n',
			(root: HTMLElement) => root.querySelector('p')!.remove(),
			'- a \n\nc\n'
		]
	])('the trailing blank of the block before %s stays', (_name, text, edit, expected) => {
		expect(edited(text, edit)).toBe(expected);
	});

	// Such a list cannot interrupt its item's paragraph: without the blank line it is that text.
	// A list the author wrote right under the paragraph is the renderer's own reading, and stays
	// right under it.
	test.each([
		['a bullet', '- edit me\n\n  9. b\n'],
		['an item', '1. edit me\n\n   3) b\n   4) c\n'],
		['a deeper item', '- a\n  - edit me\n\n    3. c\n'],
		['a task item', '- [ ] edit me\n\n  9. b\n'],
		['an item with an item after it', '- x\n\n- edit me\n\n  9. b\n\n- y\n'],
		['an item in a quote', '> - edit me\n>\n>   9. b\n'],
		['an item holding a heading', '- edit me\n\n  9. b\n\n  ## h\n']
	])('a nested list that starts at another number than 1 stays a list under %s', (_n, text) => {
		expect(retyped(text, 'edit', 'changed')).toBe(text.replace('edit', 'changed'));
	});

	test('a numbered line right under the text of an item is that text after an edit', () => {
		expect(retyped('- edit me\n  12) b\n\n- x\n', 'edit', 'changed')).toBe(
			'- changed me 12) b\n\n- x\n'
		);
	});

	// A list loose by the blank line before the list nested in one of its items alone stays
	// loose, that line where it was; a list loose between its items gains none.
	test.each([
		['a task list', '- [ ] a\n- [ ] b\n\n  - edit me\n'],
		['a bullet list', '- a\n- b\n\n  - edit me\n'],
		['a numbered list', '1. a\n2. b\n\n   1. edit me\n'],
		['a list with items after', '- a\n- b\n\n  - edit me\n  - c\n- d\n'],
		['a list loose between its items', '- a\n\n- b\n  - edit me\n'],
		['a list whose first item is edited', '- edit me\n- b\n\n  - c\n'],
		['a list whose item holding the nested list is edited', '- a\n- edit me\n\n  - c\n'],
		['a list with an item after the nested one', '- a\n- x\n\n  - edit me\n- d\n']
	])('%s keeps its blank lines when an item around them is edited', (_name, text) => {
		expect(retyped(text, 'edit', 'changed')).toBe(text.replace('edit', 'changed'));
	});

	// A list that may interrupt a paragraph, right under an item's later paragraph, is nested in
	// the item and stays right under the edited paragraph; one that may not (a first number other
	// than 1) is that paragraph's text, which the edited paragraph writes on its line.
	test.each([
		['with ")"', '- a\n\n  edit me\n  1) b\n', '- a\n\n  changed me\n  1) b\n'],
		['with "."', '- a\n\n  edit me\n  1. b\n', '- a\n\n  changed me\n  1. b\n'],
		['in a loose list', '- a\n- edit me\n\n  1) b\n', '- a\n- changed me\n\n  1) b\n'],
		['numbered from 12', '- a\n\n  edit me\n  12) b\n', '- a\n\n  changed me 12) b\n'],
		[
			'numbered from 3, in a numbered item',
			'1. a\n\n   edit me\n   3) b\n   4) c\n',
			'1. a\n\n   changed me 3) b 4) c\n'
		]
	])('a list right under an edited paragraph of an item, %s', (_name, text, saved) => {
		expect(retyped(text, 'edit', 'changed')).toBe(saved);
	});

	test('a numbered line under an edited paragraph of an item written anew is its text', () => {
		const text = '* x\n  1.   edit me\n       more\n       12.  b\n  2.   c\n\n       * d\n';
		expect(retyped(text, 'edit', 'changed')).toContain('  1. changed me more 12. b\n');
	});

	// The writer gives a list right after another a bullet of its own; the edited list keeps
	// the author's markers, so that the list after it can too.
	test.each([
		['a list of another bullet after it', '+ edit me\n\n- b\n  c\n'],
		['a list after one of wide markers', '+   edit me\n    d\n+   e\n\n- b\n'],
		['an ordered list after one of wide markers', '1.  edit me\n2.  e\n\n1) b\n'],
		['a quote after a list', '* edit me\n* e\n\n> b\n']
	])('an edited list keeps its markers, and %s stays', (_name, text) => {
		expect(retyped(text, 'edit', 'changed')).toBe(text.replace('edit', 'changed'));
	});
});

describe('blocks in lists and quotes, written anew', () => {
	// The writer's form of a block must read as the same block: a numbered list of task items
	// written with bullets is another list, quoted code is the author's to the character, and
	// a heading holding a line break is no heading once written on one line, nor code a fence
	// that a line of the code closes.
	test.each([
		['1. [x] a\n2. [ ] b\n'],
		['3) [X] a\n   b\n4) [ ] c\n'],
		['1. [ ] a\n\n   b\n2. [x] c\n'],
		['> ```\n> **o **\n>\n>   x  **\n> ```\n'],
		['> > ```\n> > a **b **\n> > ```\n'],
		['a  \nr\n---\n'],
		['> a\\\n> r\n> ===\n'],
		['````\n ```\n````\n'],
		['> `````\n>    ````\n> `````\n']
	])('%j comes back unchanged, from its records alone too', (text) => {
		expect(roundTrip(text)).toBe(text);
		expect(rewritten(text)).toBe(text);
	});
});

describe('paste and comparison helpers', () => {
	test('a paste with a literal token gets ids above the context and the fragment', () => {
		const { context } = markdownToEditorHtml('<!-- a -->\n');
		const pasted = pasteMarkdownToHtml(`Literal ${durableToken(5)}\n\n<!-- b -->\n`, context);
		expect([...pasted.context.durableBlocks.keys()]).toEqual([0, 6]);
		expect(context.durableBlocks.size).toBe(1);
		expect(pasted.html).toContain('data-token-ids="6"');
	});

	test('a paste without preserved blocks keeps the context', () => {
		const context = emptyEditorContext();
		expect(pasteMarkdownToHtml('**bold**', context).context).toBe(context);
	});

	test.each([
		['# Heading', '', true, true],
		['plain words', '', true, false],
		['- item', '', true, true],
		['[^1]: note', '', true, true],
		['~~~', '', true, true],
		['a <b>bold</b> word', '', true, true],
		['a <b>bold</b> word', '<b>x</b>', true, false],
		['a <br> b', '', false, false],
		['x <!-- c --> y', '', true, true],
		['Array<T>', '', true, false]
	])('looksLikeMarkdown(%j, %j, %s) is %s', (text, html, block, expected) => {
		expect(looksLikeMarkdown(text, html, block)).toBe(expected);
	});

	test('a clipboard slice of one comment becomes an inline chip', () => {
		expect(commentOnlySliceHtml('<p data-pm-slice="1 1 []"><!-- c --></p>')).toContain(
			'data-comment-source="&lt;!-- c --&gt;"'
		);
		expect(commentOnlySliceHtml('<p data-pm-slice="1 1 []">x</p>')).toBeNull();
		expect(commentOnlySliceHtml('<p>x</p>')).toBeNull();
	});

	test('normalisations', () => {
		expect(
			normalizeForMerge('a\r\n* b\r\n\r\n\r\n\r\nc&nbsp;x  \n\u200B\n\u200B\nd\n\u200B \n')
		).toBe('a\n- b\n\nc\u00A0x\n\u200B\nd');
		expect(normalizeForComparison('* a\n+ b\n\n\n1.   x\n| - | -- |\n* * *\n')).toBe(
			'- a\n- b\n1. x\n|---|---|\n---'
		);
		expect(normalizeForComparison('')).toBe('');
	});

	test('serializer hooks', () => {
		const hooks = serializerHooks();
		expect(hooks.emptyPlaceholder('x')).toBe('\u2063TVEMPTYLISTITEM0\u2063');
		expect(hooks.markEmpty('<ul><li><p></p></li><li>b</li></ul>')).toContain('TVEMPTYLISTITEM0');
		expect(hooks.prepare('<table><tr><td>a</td></tr></table>')).toContain('<thead>');
		const { context } = markdownToEditorHtml('[a]: javascript:x\n[b]: /ok\n');
		expect(hooks.refusedLabels(context)).toEqual(new Set(['a']));
		expect(cloneEditorContext(context).durableBlocks).not.toBe(context.durableBlocks);
	});
});

describe('incremental saves', () => {
	/** The prepared roots of a loaded note, as the editor's incremental serializer keeps them. */
	function rootsOf(html: string): { prepared: string; roots: ConvertedRoot[] } {
		const prepared = serializerHooks().prepare(html) as string;
		const holder = detachedContainer(prepared);
		const roots = Array.from(holder.children).map((el) => {
			const root: ConvertedRoot = {
				tag: el.nodeName.toLowerCase(),
				attributes: Array.from(el.attributes)
					.map((a) => `${a.name}="${a.value}"`)
					.join(' '),
				html: el.outerHTML,
				cached: null,
				capture(markdown) {
					root.cached = markdown;
				}
			};
			return root;
		});
		return { prepared, roots };
	}

	test('unchanged blocks keep their text, verbatim pieces included; changed ones are converted', () => {
		const text =
			'A $x^2$ and <Warning> here, &#9;\n\n\ttabbed start\n\n- a\n- b\n\n* c\n\n1) one\n\nPlain *end*.\n';
		const { html, context } = markdownToEditorHtml(text);
		const whole = editorHtmlToMarkdown(html, context);
		const { prepared, roots } = rootsOf(html);
		const hooks = { prepare: () => ({ html: prepared, text: '' }), roots };
		expect(editorHtmlToMarkdown(html, context, undefined, hooks)).toBe(whole);
		expect(roots.every((r) => r.cached !== null)).toBe(true);
		// Kept texts are used as they are, without converting their blocks again.
		expect(editorHtmlToMarkdown(html, context, undefined, hooks)).toBe(whole);
		roots.at(-1)!.cached = 'Kept text.';
		expect(editorHtmlToMarkdown(html, context, undefined, hooks)).toBe(
			whole.replace('Plain *end*.', 'Kept text.')
		);
		// A kept text that cannot be read back sends the editor to the whole document.
		roots[0]!.cached = roots[0]!.cached!.replace(/\]$/, '');
		expect(() => editorHtmlToMarkdown(html, context, undefined, hooks)).toThrow(TokenLinkageError);
	});
});
