/**
 * Notes opened and saved without an edit, family by family. Unedited, each input comes back
 * byte for byte; written by the converter alone (as a block is after an edit of its own), it
 * comes back as the expected text (itself, or its canonical form) with the same meaning, and
 * converting that again changes nothing.
 */
import { describe, expect, test } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from './roundtrip';

const roundTrip = (text: string): string => {
	const { html, context } = markdownToEditorHtml(text);
	return editorHtmlToMarkdown(html, context);
};

/** Load and save with no loaded text to keep blocks from: every block in the writer's form. */
const rewritten = (text: string): string => {
	const { html, context } = markdownToEditorHtml(text);
	return editorHtmlToMarkdown(html, { ...context, tokenText: '' });
};

/** [input, expected output of the converter (the input itself when absent)] */
type Case = [string, string?];

function expectKept(cases: Case[]): void {
	test.each(cases)('%j', (input, expected = input) => {
		expect(roundTrip(input)).toBe(input);
		const written = rewritten(input);
		expect(written).toBe(expected);
		expect(rewritten(written)).toBe(written);
	});
}

describe('code and empty blocks keep their content', () => {
	expectKept([
		// Runs of blanks in a code span are its content.
		['a ` ` b `   ` c ``  `` d\n'],
		['`foo   bar \nbaz`\n', '`foo   bar  baz`\n'],
		['`&nbsp;` and `&#9;`\n'],
		// Blank lines of code keep the blanks beyond their container's indentation.
		['```\n\n  \n```\n'],
		['    chunk1\n      \n      chunk2\n', '```\nchunk1\n  \n  chunk2\n```\n'],
		['- item\n\n  ```sh\n  a\n\n  b\n  ```\n'],
		// Indented code is what follows the fourth column, a tab counting to the next stop.
		['  \tfoo\tbaz\t\tbim\n', '```\nfoo\tbaz\t\tbim\n```\n'],
		// An indented fence takes up to its own indentation off each line.
		['   ```\n   aaa\n    aaa\n  aaa\n   ```\n', '```\naaa\n aaa\naaa\n```\n'],
		// Empty headings and quotes stay.
		['## \n', '##\n'],
		['>\n'],
		['>\n>  \n> \n', '>\n'],
		// A leading tab or no-break space is text.
		['&#9;foo\n'],
		['\u00a0foo\n', '&nbsp;foo\n'],
		['&nbsp; &amp; x\n', '&nbsp; & x\n'],
		// A no-break space alone is text, not blank.
		['`\u00a0`\n`  `\n'],
		['\u00a0\n\na\n'],
		// A paragraph of a no-break space alone, wherever it stands, keeps its reference.
		['a\n\n&nbsp;\n\nb\n', 'a\n\n\u00a0\n\nb\n'],
		['a\n\n&#160;\n\nb\n', 'a\n\n\u00a0\n\nb\n'],
		['a\n\n&#xa0;&nbsp;\n\nb\n', 'a\n\n\u00a0\u00a0\n\nb\n'],
		['* x\n* y\n\n&nbsp;\n\n## Usage\n', '- x\n- y\n\n\u00a0\n\n## Usage\n'],
		['# h\n\n&nbsp;\n\nb\n', '# h\n\n\u00a0\n\nb\n'],
		['a\n\n&nbsp;\n', 'a\n\n\u00a0\n'],
		['&nbsp;\n', '\u00a0\n'],
		['> a\n>\n> &nbsp;\n>\n> b\n', '> a\n>\n> \u00a0\n>\n> b\n'],
		// A heading's reading trims its text: one of a no-break space alone keeps the reference.
		['## &nbsp;\n'],
		['&nbsp;\n---\n', '## &nbsp;\n'],
		// After a list, in an item and as an item's lazy line, it is text the list does not swallow.
		['- x\n\n\u00a0\n'],
		['- \u00a0\n'],
		['- &nbsp;\n', '- \u00a0\n'],
		['* x\n\u00a0\n', '- x\n\u00a0\n'],
		// The letter of a checked task stays.
		['- [X] done\n- [x] also\n- [ ] open\n']
	]);
});

describe('emphasis keeps its nesting', () => {
	expectKept([
		['*_foo_*\n'],
		['_*foo*_\n', '*_foo_*\n'],
		['__foo, __bar__, baz__\n', '**foo, __bar__, baz**\n'],
		['____foo__ bar__\n', '**__foo__ bar**\n'],
		['**foo **bar****\n', '**foo __bar__**\n'],
		['**foo *bar **baz**\nbim* bop**\n', '**foo *bar __baz__\nbim* bop**\n'],
		['**a**b**c**\n'],
		// Emphasis and strong emphasis over the same text are one style, written one way.
		['**_As far\nas x._**\n', '***As far\nas x.***\n'],
		['***x***\n'],
		['_**x**_\n', '***x***\n']
	]);

	test('a mark inside the same mark next to a word cannot be written, so the save refuses', () => {
		expect(() => editorHtmlToMarkdown('<p><em>a<em>b</em>c</em></p>')).toThrow(
			'Could not convert the editor content safely'
		);
	});
});

describe('links keep their form and their meaning', () => {
	expectKept([
		// Shown as source by the renderer (an empty destination, a refused definition).
		['[link](<>)\n'],
		['[foo]: <>\n\n[foo]\n'],
		// An unedited reference is written as it was: its label is matched literally.
		['[foo*]: /url\n\n*[foo*]\n', '[foo*]: /url\n\n\\*[foo*]\n'],
		['[Foo\n  bar]: /url\n\n[Baz][Foo bar]\n'],
		// The library nests a link inside a link or an image; the grammar does not.
		['[foo [bar](/uri)](/uri)\n'],
		['![[[foo](uri1)](uri2)](uri3)\n'],
		['[foo *bar [baz][ref]*][ref]\n\n[ref]: /uri\n'],
		// A bare address the library links with a ">" at its end.
		['Copyright <www.openjsf.org>\n'],
		// Links around pictures (badges) are unchanged while their pictures are: a picture's
		// reference, the line breaks between badges and inside a link's text, and a destination
		// written with a character reference stay as written.
		[
			'[![npm][npm-image]][npm-url]\n[![ci][ci-image]][ci-url]\n\n' +
				'[npm-image]: /a.svg\n[npm-url]: /b\n[ci-image]: /c.svg\n[ci-url]: /d\n'
		],
		['[![support](/x.png)\n](/y)\n'],
		['[![C](/b.svg)](https://c.com/x?a=b&amp;c=d)\n[![D](/d.svg)](/y)\n'],
		['[a\n](/y) and [b\nc](/z)\n']
	]);

	test('a badge whose picture changed is written from what it now holds', () => {
		const { html, context } = markdownToEditorHtml('[![ci](/c.svg)](/d)\n');
		const edited = html.replace('alt="ci"', 'alt="build"');
		expect(editorHtmlToMarkdown(edited, context)).toBe('[![build](/c.svg)](/d)\n');
	});
});

describe('HTML blocks that are no elements stay as written', () => {
	expectKept([
		['<Warning>\n*bar*\n</Warning>\n'],
		['<?php\n  echo 1;\n?>\nokay\n'],
		['<!DOCTYPE html>\n\ntext\n'],
		['a\n<Warning>\nb\n']
	]);
});

describe('what the parsed HTML cannot give back is carried along', () => {
	expectKept([
		// Comments the HTML parser empties.
		['foo <!--> foo -->\n\nfoo <!---> foo -->\n'],
		// The same opening a paragraph, which the parser reads as an HTML block.
		['<!-->a\n\n<!--->x <!-- y -->\n\n> <!-->b\n'],
		// Destinations and titles written with character references or angle brackets.
		['[foo](/f&ouml;&ouml; "f&ouml;&ouml;")\n'],
		['[foo]\n\n[foo]: /f&ouml;&ouml; "f&ouml;&ouml;"\n'],
		['[link](foo%20b&auml;)\n'],
		['[a *b*](<x y> "t")\n'],
		// A break opening an item, and "#" at the end of a heading.
		['- Foo\n- * * *\n', '- Foo\n- ***\n'],
		['### foo \\##\n']
	]);

	test('an edited link is written from what it now holds', () => {
		const { html, context } = markdownToEditorHtml('[a](/x "t")\n');
		const edited = html.replace('>a</a>', '>b</a>');
		expect(editorHtmlToMarkdown(edited, context)).toBe('[b](/x "t")\n');
	});
});

describe('data blocks keep how they were written while their configuration is the same', () => {
	expectKept([
		['```data\n# sales 2024\ntype: bar\ndata:\n  - {label: A, value: 3} # Q1\n```\n'],
		['- item\n\n  ```data\n  type: bar\n  data: [{label: A, value: 1}]\n  ```\n'],
		['> ```data\n> type: table # t\n> ```\n']
	]);

	test('a changed configuration is written in the normalised form', () => {
		const { html, context } = markdownToEditorHtml('```data\ntype: bar # chart\n```\n');
		const changed = html.replace(
			/data-config="[^"]*"/,
			`data-config="${encodeURIComponent('type: line')}"`
		);
		expect(editorHtmlToMarkdown(changed, context)).toBe('```data\ntype: line\n```\n');
	});
});

describe('definitions inside quotes and list items stay where they are', () => {
	expectKept([
		['[foo]\n\n> [foo]: /url\n'],
		['- a\n- b\n\n  [ref]: /url\n- d\n'],
		['[x]\n\n> a\n>\n> [x]:\n> /u "t"\n> b\n'],
		['- [r]: /u\n\n[r]\n']
	]);

	test('the definition is a block of its own, and its links still resolve', () => {
		const { html, context } = markdownToEditorHtml('[foo]\n\n> [foo]: /url\n');
		expect(html).toContain('<a href="/url"');
		expect([...context.durableBlocks.values()]).toEqual(['[foo]: /url']);
	});
});

describe('definitions stay out of what the note leaves open at its end', () => {
	// A block left open runs to the note's end, and the last line of a paragraph holds a fence
	// or a tag that would open a block were a line to follow it: neither may take in the
	// definitions the load cuts out.
	expectKept([
		['[x]: /u\n~~~\nfoo', '[x]: /u\n\n```\nfoo\n```'],
		['[x]: /u\n```js\nfoo\n', '[x]: /u\n```js\nfoo\n```\n'],
		['> [x]: /u\n\n~~~\nfoo', '> [x]: /u\n\n```\nfoo\n```'],
		['- [x]: /u\n\n```\nfoo', '- [x]: /u\n\n```\nfoo\n```'],
		['[x]: /u\n[y]: /v\n~~~\nfoo', '[x]: /u\n[y]: /v\n\n```\nfoo\n```'],
		['[x]\n\n[x]: /u\n```\n[x]', '[x]\n\n[x]: /u\n```\n[x]\n```'],
		['[x]: /u\n\na\n~~~'],
		['[x]: /u\n\na\n<div'],
		['[x]: /u\n<?php']
	]);

	test.each([
		['[x]\n\n[x]: /u\n~~~', '<pre><code></code></pre>'],
		['[x]\n\n[x]: /u\n```', '<pre><code></code></pre>'],
		['[x]\n\n[x]: /u\n~~~\n[x]', '<pre><code>[x]</code></pre>']
	])('%j: the code holds its own lines, and the link still resolves', (input, code) => {
		const { html } = markdownToEditorHtml(input);
		expect(html).toContain(code);
		expect(html).toContain('<a href="/u"');
	});
});

describe('lists keep whether they are tight or loose', () => {
	expectKept([
		['- a\n\n- b\n'],
		['> - a\n>\n> - b\n'],
		['- [ ] a\n\n- [x] b\n'],
		['1. a\n\n   b\n2. c\n'],
		['1. Install:\n\n   x\n\n2. Run:\n   ```sh\n   a\n\n\n   b\n   ```\n3. C\n'],
		['* a\n*\n\n* c\n', '- a\n\n-\n\n- c\n'],
		// Blocks inside the items of a tight list follow each other without a blank line.
		[
			'-\n  foo\n-\n  ```\n  bar\n  ```\n-\n      baz\n',
			'- foo\n- ```\n  bar\n  ```\n- ```\n  baz\n  ```\n'
		],
		['- # Foo\n- Bar\n  ---\n  baz\n', '- # Foo\n- ## Bar\n  baz\n'],
		['* a\n  > b\n  >\n* c\n', '- a\n  > b\n- c\n']
	]);
});

describe('what the library reads unlike the grammar is written as the grammar reads it', () => {
	expectKept([
		// A heading needs a blank or tab after its "#" run, not a no-break space.
		['#\u00a02.0.0\n\n# real\n'],
		// A definition repeating a label is text the file holds, kept where it stands.
		['> a [o].\n>\n> [o]: /x\n\n---\n\n> b [o].\n>\n> [o]: /x\n'],
		['[o]: /x\n\n> [o]: /y\n'],
		['[o]: /x\n[o]: /y\n\n[o]\n'],
		// The library runs a paragraph on across a blank line after a line indented four more.
		['>    1. a\n>\n>       (b) x\n>           y\n>\n>       (c) z\n'],
		['1. a\n\n   b x\n       y\n\n   c z\n'],
		// A definition with a no-break space after its colon is one.
		['x [#1062]\n\n[#1032]: https://a\n[#1062]:\u00a0https://b\n'],
		// A first item of a marker and a blank is an empty item.
		['- \n\n## Checklist\n', '-\n\n## Checklist\n'],
		['1. \n2. b\n', '1.\n2. b\n']
	]);

	test('a link with an empty destination around an image stays a link', () => {
		const text = '[![npm](https://img.shields.io/x.svg)]()\n';
		expect(roundTrip(text)).toBe(text);
	});
});

describe('a lossy item keeps the blocks cut out of it at their indentation', () => {
	test.each([
		'1. a <u>b</u>\n\n   <!-- c -->\n   x\n',
		'- a\n\n  <!-- c -->\n  x <u>y</u>\n',
		'1. a <u>b</u>\n\n   ```mermaid\n   g\n   ```\n'
	])('%j', (input) => {
		expect(roundTrip(input)).toBe(input);
	});
});
