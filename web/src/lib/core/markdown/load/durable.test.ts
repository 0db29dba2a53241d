import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';
import type { Token } from 'marked';
import { describe, expect, test, vi } from 'vitest';
import {
	blockStructureLossy,
	durableChipsHtml,
	durableToken,
	extractDurableFences,
	extractDurableFencesAfter,
	extractFootnotes,
	extractHtmlBlocks,
	extractHtmlComments,
	extractHtmlCommentsAfter,
	extractHtmlCommentsAfterCuts,
	extractLinkRefs,
	htmlBlockCuts,
	linkRefCuts,
	linkRefCutsAfterFootnotes,
	extractLossyHtmlBlocks,
	footnoteLinesLexAsText,
	holdsFootnoteLabelLine,
	inlineDurableChipsHtml,
	isLossy,
	mayLoseInline,
	nextDurableId,
	restoreDurableBlocks
} from './durable';
import {
	fenceBlockEnd,
	fenceInner,
	fenceLanguage,
	fenceNeedles,
	lineMarks,
	lineStarts,
	mathFenceRanges,
	openingFence,
	startsOfLines
} from '../shared/fence';
import { durableDisplay, durableLabel } from '../shared/labels';
import { withEdits } from '../shared/replaceMatches';
import { lexMarkdown, lexPassCount, lexStructure } from '../render/renderer';

const T = durableToken;

describe('placeholder tokens', () => {
	test('ids start above every token written in the text', () => {
		expect(durableToken(12)).toBe('TVDURABLE\u206312\u2063');
		expect(nextDurableId('plain')).toBe(0);
		expect(nextDurableId(`a ${T(4)} b ${T(9)}`)).toBe(10);
		expect(nextDurableId(`${T(2)}`, 7)).toBe(7);
	});
});

describe('durable fences', () => {
	test.each([
		['```mermaid\ngraph TD\n```', true],
		['```js\nx\n```', false],
		['```js title=x\nx\n```', true],
		['~~~KaTeX\nx\n~~~', true],
		['```html_dashboard\n<b>\n```', true],
		['$$\nx^2\n$$', true],
		['$$\nx^2\n\n$$', false],
		['$$\nx^2', false],
		['\\[\nab12\n\\]', false],
		['\\[\na_1\n\\]', true],
		['- $$\n  x\n  $$', false]
	])('%j is cut: %s', (text, cut) => {
		const r = extractDurableFences(text + '\n\nafter', 0);
		expect(r.blocks.size).toBe(cut ? 1 : 0);
		if (cut) {
			expect(r.blocks.get(0)).toBe(text);
			expect(r.text).toBe(`${T(0)}\n\nafter`);
		} else expect(r.text).toBe(text + '\n\nafter');
	});

	test('an unclosed code fence runs to the end and is kept whole', () => {
		const r = extractDurableFences('```mermaid\na\nb', 3);
		expect([...r.blocks]).toEqual([[3, '```mermaid\na\nb']]);
		expect(r.nextId).toBe(4);
	});

	test('a code block that ends at its list item is cut with its trailing blank line', () => {
		const text = '- item\n\n  ```\n  code\n\n- next';
		const r = extractDurableFences(text, 0);
		expect(r.blocks.get(0)).toBe('  ```\n  code\n');
		expect(r.text).toBe(`- item\n\n  ${T(0)}\n\n- next`);
	});

	// Four columns in, the opening line is indented code or a fence in a container: a run of
	// backticks further out is past it, and opens a fence of its own.
	test.each([
		['    ```y x\n```\n<a>', `${T(0)}\n\`\`\`\n<a>`],
		['- a\n\n    ```y x\n    c\n```\n<a>', `- a\n\n    ${T(0)}\n\`\`\`\n<a>`]
	])('a closing run far left of the opening line closes nothing of it: %j', (text, cut) => {
		const r = extractDurableFences(text, 0);
		expect(r.text).toBe(cut);
		expect(restoreDurableBlocks(r.text, r.blocks, [0]).text).toBe(text);
	});

	test.each([
		['', [0]],
		['a', [0]],
		['a\n', [0, 2]],
		['\n\nb', [0, 1, 2]],
		['ab\r\ncd\n\u2063e', [0, 4, 7]]
	])('lines start where the line breaks before them end: %j', (text, starts) => {
		expect(lineStarts(text)).toEqual(starts);
		expect(startsOfLines(text.split('\n'))).toEqual(starts);
	});

	test('each line is marked with the bits of the needles it holds', () => {
		const needles = [
			['```', 1],
			['<!--', 2],
			['-->', 4]
		] as const;
		const far = 'a\n'.repeat(5000);
		const texts = [
			'',
			'```',
			'<!-- ```\n-->\n\n``` ``` <!--\n',
			`${far}<!--${far}--> ---> \`\`\`\n${far}\`\`\`\`\n`,
			...fixtureNotes().map(([, text]) => text)
		];
		for (const text of texts) {
			const expected = Uint8Array.from(text.split('\n'), (line) =>
				needles.reduce((bits, [needle, bit]) => (line.includes(needle) ? bits | bit : bits), 0)
			);
			expect(lineMarks(text, lineStarts(text), needles)).toEqual(expected);
		}
	});

	test('a fence ends where it does when only the lines holding a fence needle are read', () => {
		const shapes = [
			'```js\ncode\n  ````\n```\n\n~~~~\n~~~\n ~~~~~ \n',
			'- item\n\n  ```\n  code\n\n- next\n  ```\n',
			'  ```\n  a\n   ```\n\n    ```\n    b\n```\r\n',
			'$$\nx\n\n$$\n\\[\na\n\\]\n```\nopen to the end'
		];
		const notes = fixtureNotes().map(([, text]) => text);
		const needles = fenceNeedles.map((needle) => [needle, 1] as const);
		let fences = 0;
		for (const text of [...shapes, ...notes]) {
			const lines = text.split('\n');
			const marks = lineMarks(text, lineStarts(text), needles);
			lines.forEach((line, i) => {
				const open = openingFence(line);
				if (!open) return;
				fences++;
				expect(fenceBlockEnd(lines, i, open, marks)).toEqual(fenceBlockEnd(lines, i, open));
			});
		}
		expect(fences).toBeGreaterThan(40);
	});

	test('fence grammar helpers', () => {
		expect(openingFence('```js`x')).toBeNull();
		expect(openingFence('- $$')).toMatchObject({ indent: '  ', listPrefix: '- ', math: true });
		expect(fenceLanguage('```Mermaid extra\nx\n```')).toBe('mermaid');
		expect(fenceLanguage('$$\nx\n$$')).toBe('math');
		expect(fenceInner('```\na\nb\n```')).toBe('a\nb');
		expect(fenceInner('```\na')).toBe('a');
		expect(fenceInner('plain')).toBe('');
		expect(mathFenceRanges(['a\n', '$$\n', 'x\n', '$$\n', '```', '$$', '```'])).toEqual([
			{ startIdx: 1, endIdx: 3 }
		]);
	});
});

describe('HTML comments', () => {
	test('two comments on consecutive lines become two blocks in one paragraph', () => {
		const r = extractHtmlComments('<!-- a -->\n<!-- b -->\ntext', 0);
		expect(r.text).toBe(`${T(0)}\n${T(1)}\ntext`);
		expect([...r.blocks.values()]).toEqual(['<!-- a -->', '<!-- b -->']);
	});

	test.each([
		['<!-- a --> tail'],
		['text <!-- a -->'],
		['<!-- a\nb --> tail'],
		['```\n<!-- in code -->\n```'],
		[`<!-- ${T(3)} -->`]
	])('%j stays', (text) => {
		expect(extractHtmlComments(text, 5).text).toBe(text);
	});

	test('a multi-line comment becomes one block; one without an end runs to the end', () => {
		expect(extractHtmlComments('  <!--\nx\n-->\nafter', 0).blocks.get(0)).toBe('  <!--\nx\n-->');
		expect(extractHtmlComments('<!-- open\nrest', 0).text).toBe(T(0));
	});

	// In indented code, at the margin or in an item, they are the code's text.
	test.each([
		['<!-- a -->  ', '<!-- a -->'],
		['- a\n\n    <!-- b -->\t', '    <!-- b -->'],
		['    <!----> ', '    <!----> '],
		['\t<!-- c -->  \r\nd', '\t<!-- c -->  '],
		['- a\n\n      <!-- b --> ', '      <!-- b --> ']
	])('blanks after a one-line comment: %j keeps %j', (text, block) => {
		expect(extractHtmlComments(text, 0).blocks.get(0)).toBe(block);
	});
});

// The comment and fence steps read the cuts of the step before them on their lines, and write
// the text once with both: they must cut what they cut on the text written first.
describe('steps that read the cuts before them as made', () => {
	test.each([
		[
			'definitions, then comments',
			'[a]: /a\n<!-- c -->\ntext [a]\n\n[b]: /b\n\n<!--\nmulti\n-->\n'
		],
		['a definition and a comment in one item', '- item\n\n  [a]: /a\n\n  <!-- c -->\n- next [a]\n'],
		['a quote written whole ("\\r\\n")', '> [a]: /a\r\n> b\r\n\r\n<!-- c -->\r\n'],
		['a comment left open past a definition', '<!-- open\n\n[a]: /a\n'],
		[
			'an HTML block over a fence',
			'<div>\n```mermaid\n</div>\n\n```mermaid\ngraph\n```\n\n$$\nx\n$$\n'
		],
		['a fence run on past an HTML block', '```js title\n\n<div>\n</div>\n'],
		[
			"an item's fence after a block",
			'<details>\nx\n</details>\n\n- item\n\n  ```\n  code\n\n- next\n'
		],
		['a block that ends the text', 'a\n\n<Warning>\n~~~ a b'],
		[
			"an item's fence read back over a definition's token",
			'- item\n  [a]: /a\n\n  ```a b\n  x\n  ```\n\n  <!-- c\n  ~~~\n  -->\n'
		],
		['nothing to cut', 'plain\n\n```js\nx\n```\n'],
		[
			'comments and definitions over lines of their own and in items, with fences after them',
			'<!-- a -->\n[a]: /a\n<!--\nb\n-->\n```mermaid\ng\n```\n- i\n  <!-- c -->\n  ~~~a b\n  x\n  ~~~\n'
		],
		['a comment closed on a fence line', '<!-- a\n``` -->\n\n$$\nx\n$$\n'],
		['"\\r\\n" lines around a comment', '<!-- a -->\r\n\r\n```mermaid\r\ng\r\n```\r\n']
	])('%s', (_name, text) => {
		const refs = linkRefCuts(text, 0);
		const comments = extractHtmlCommentsAfter(text, refs);
		const written = extractHtmlComments(withEdits(text, refs.edits), refs.nextId);
		const { fenceLines, ...extraction } = comments;
		expect(extraction).toEqual({
			text: written.text,
			blocks: written.blocks,
			nextId: written.nextId
		});
		// The fence lines handed on are those of the text written.
		if (fenceLines) {
			const starts = lineStarts(comments.text);
			expect(fenceLines.source).toBe(comments.text);
			expect(fenceLines.starts).toEqual(starts);
			expect(fenceLines.marks).toEqual(lineMarks(comments.text, starts, fenceMarks));
		} else expect(text.includes('<!--')).toBe(false);
		const html = htmlBlockCuts(comments.text, comments.nextId);
		const fences = extractDurableFences(withEdits(comments.text, html.edits), html.nextId);
		expect(extractDurableFencesAfter(comments.text, html)).toEqual(fences);
		expect(extractDurableFencesAfter(comments.text, html, fenceLines)).toEqual(fences);
	});
	// After footnotes, the comment step reads the note with the footnote and definition cuts made
	// on its lines, not the text the footnote step wrote: it must cut as it would there.
	test.each([
		['a footnote, a definition, a comment', '[^a]: one two\n\n[x]: /u\n\n<!-- c -->\ntext\n'],
		['a comment right after a footnote', '[^a]: one two\n<!-- c -->\n[x]: /u\n'],
		['a comment over lines after a footnote', '[^a]: one two\n\n<!--\nx\n-->\n\n[x]: /u\n'],
		[
			"a footnote's continuation, then a comment and a fence",
			'[^a]: one two\n\n    more\n\n<!-- c -->\n```mermaid\ng\n```\n[x]: /u\n'
		],
		['two footnotes, then a comment in an item', '[^a]: a b\n[^b]: c d\n\n- i\n  <!-- c -->\n'],
		['"\\r\\n" lines', 'a\r\n\r\n[^a]: one two\r\n\r\n<!-- c -->\r\n[x]: /u\r\n'],
		['a footnote and a comment only', '<!-- c -->\n\n[^a]: one two\n']
	])('after footnotes: %s', (_name, text) => {
		const body = lexStructure(text)!;
		const footnotes = extractFootnotes(text, 0, body);
		expect(footnotes.cuts.length).toBeGreaterThan(0);
		const refs = linkRefCutsAfterFootnotes(text, footnotes, footnotes.nextId, { lex: body, body });
		const comments = extractHtmlCommentsAfter(footnotes.text, refs);
		expect(comments.blocks.size).toBeGreaterThan(0);
		const starts = (): number[] => lineStarts(text);
		expect(extractHtmlCommentsAfterCuts(text, footnotes.text, footnotes, refs, starts)).toEqual(
			comments
		);
	});
});

const fenceMarks = fenceNeedles.map((needle) => [needle, 1] as const);

describe('the fence lines the comment step hands on', () => {
	test.each([
		[
			'an edit that writes lines',
			'a\n<!-- c -->\nb <!-- kept -->\n```\nx\n```\n',
			0,
			1,
			'x\n~~~\ny\n~~~'
		],
		['an edit that takes line breaks away', 'a\nb\nc\n<!-- c -->\n~~~\n', 1, 4, ''],
		['an edit that ends the text', '<!-- c -->\n$$\nx\n$$', 17, 18, '$$\n\n\\['],
		['a comment left open to the end', 'a\n<!-- open\n```\n', 0, 1, 'b']
	])('are those of the text written: %s', (_name, text, start, end, written) => {
		const before = { edits: [{ start, end, text: written }], blocks: new Map(), nextId: 0 };
		const comments = extractHtmlCommentsAfter(text, before);
		const starts = lineStarts(comments.text);
		expect(comments.blocks.size).toBe(1);
		expect(comments.fenceLines).toEqual({
			source: comments.text,
			starts,
			marks: lineMarks(comments.text, starts, fenceMarks)
		});
	});
});

describe('HTML blocks', () => {
	test('a preserved block is cut at a block start, not in the middle of a paragraph', () => {
		const r = extractHtmlBlocks('# H\n<div>after heading</div>\n\npara\n<div>mid</div>\n', 0);
		expect([...r.blocks.values()]).toEqual(['<div>after heading</div>']);
		expect(r.text).toBe(`# H\n${T(0)}\n\npara\n<div>mid</div>\n`);
	});

	test('represented tags and tokens are left alone', () => {
		expect(extractHtmlBlocks('<table><tr><td>x</td></tr></table>\n', 0).blocks.size).toBe(0);
		expect(extractHtmlBlocks(`<details>\n${T(1)}\n</details>\n`, 2).blocks.size).toBe(0);
		expect(extractHtmlBlocks('<DETAILS>\n<summary>s</summary>\n</DETAILS>\n', 0).blocks.size).toBe(
			1
		);
	});
});

describe('lossy HTML blocks', () => {
	test('a paragraph with a span is lossy; one with a non-element tag is not', () => {
		const r = extractLossyHtmlBlocks('a <span>b</span> c\n\nplain <T> tag\n', 0, new Map());
		expect([...r.blocks.values()]).toEqual(['a <span>b</span> c']);
		expect(r.lossyIds).toEqual(new Set([0]));
		expect(r.text).toBe(`${T(0)}\n\nplain <T> tag\n`);
	});

	test('a lossy span absorbs the blocks of the tokens inside it', () => {
		const known = new Map([[0, '<!-- c -->']]);
		const r = extractLossyHtmlBlocks(`- <u>x</u>\n  ${T(0)}\n`, 1, known);
		expect(r.absorbedIds).toEqual(new Set([0]));
		expect(r.blocks.get(1)).toBe('- <u>x</u>\n  <!-- c -->');
		expect(r.text).toBe(`${T(1)}\n`);
	});

	test('a checkbox table with only simple markup is kept; other HTML in a table is lossy', () => {
		const table = (cell: string): string => `| a | b |\n|---|---|\n| [x] | ${cell} |\n`;
		expect(extractLossyHtmlBlocks(table('<b>x</b><br>y'), 0, new Map()).blocks.size).toBe(0);
		expect(extractLossyHtmlBlocks(table('<u>x</u>'), 0, new Map()).blocks.size).toBe(1);
		const plain = '| a | b |\n|---|---|\n| c | x<br>y |\n';
		expect(extractLossyHtmlBlocks(plain, 0, new Map()).blocks.size).toBe(0);
	});

	test.each([
		['[a [b](/u)](/v)', true],
		['[a \\] [b](/u)](/v)', true],
		['[a `]` [b](/u)](/v)', true],
		['[a <http://b.c>](/v)', true],
		['![a [b](/u)](/v)', true],
		['[a](/u) and [b](/v), [c][] and [d]', false],
		['[a] [b] [c]', false]
	])('a link inside a link is lossy however its brackets are written: %j', (line, lossy) => {
		// Inline HTML elsewhere in the note sends every block through the check.
		const text = `${line}\n\nx <span>y</span>\n\n[c]: /w\n`;
		const r = extractLossyHtmlBlocks(text, 0, new Map());
		expect([...r.blocks.values()]).toEqual([...(lossy ? [line] : []), 'x <span>y</span>']);
	});

	// Each row: the token text, the blocks its tokens stand for, the body they came from, and
	// whether the blocks put back give that body again (the comment's token keeps the item's
	// indentation, which its source holds as well, and gives way to it as a save puts it back).
	test.each([
		[
			'a block',
			`${T(0)}\n\na <u>b</u>\n`,
			['<div>\nx\n</div>'],
			'<div>\nx\n</div>\n\na <u>b</u>\n',
			true
		],
		[
			'a definition and a fence',
			`${T(0)}\n\n${T(1)}\n\n[a] <i>x</i>\n`,
			['[a]: /u', '```\ng\n```'],
			'[a]: /u\n\n```\ng\n```\n\n[a] <i>x</i>\n',
			true
		],
		[
			'a comment indented in an item',
			`1. a\n\n   ${T(0)}\n   x <u>y</u>\n`,
			['   <!-- c -->'],
			'1. a\n\n   <!-- c -->\n   x <u>y</u>\n',
			true
		]
	])(
		'the body\u2019s lex serves where the blocks put back give the body again: %s',
		(_name, text, sources, body, served) => {
			const known = new Map(sources.map((source, id) => [id, source]));
			const uncached = extractLossyHtmlBlocks(text, 2, known);
			const lex = lexStructure(body);
			const before = lexPassCount();
			expect(extractLossyHtmlBlocks(text, 2, known, { lex, body: lex })).toEqual(uncached);
			expect(lexPassCount() - before).toBe(served ? 0 : 1);
		}
	);

	// Each row: a block, whether its raw text sends it through the inline pass, and whether it is
	// lossy once its inline tokens are known. A block the raw text spares must never be lossy.
	test.each([
		['a <span>b</span> c', true, true],
		['Array<T> and <https://example.org> and <Warning>', false, false],
		['[a](</docs/read me.md> "t") and <mailto:a@b.c>', false, false],
		['</x-y:z> and <a:b>', false, false],
		['`<div>` in code', true, false],
		['x <!-- <b>y</b> --> z', true, false],
		['[[Home]], [[A/B#c|d]] and [[E]]', false, false],
		['[[a]](/u) then [b]', false, false],
		['\\[[a]] escaped', true, false],
		['\\[[http://x.y/|[c]][c]![b](/i)]', true, true],
		['[a [[b]]](/u)', true, false],
		['[a [b](/u)](/v)', true, true],
		['[x](/u) [[y]] [a [b](/u)](/v)', true, true],
		['![[[c]]](/u)', true, false],
		['![[c]] alone', true, false],
		['> [[a\n> b]] across lines', true, false],
		['- item <b>x</b>\n- [[w]] <kbd>k</kbd>', true, true],
		['| a | b |\n|---|---|\n| <T> | c |', true, false],
		['| a | b |\n|---|---|\n| <u>x</u> | c |', true, true],
		[
			'[![npm](https://img.shields.io/npm/v/x.svg)](https://npm.im/x) [![ci](/b.svg)](/c)',
			false,
			false
		],
		['[![a](/i.png) [b](/u)](/v)', true, true],
		['[![a [b](/u)](/i.png)](/v)', true, true],
		['[\\![a](/i)](/v)', true, true],
		['[![a](/i "t") [b](/u)](/v)', true, true],
		['- [`a]`](/u) and [`b`](/w)\n- `[c]` [`d`](/x)', false, false],
		['[a `b` [c](/u)](/v)', true, true],
		['[`[x](/u)```](/v)', true, true],
		['[``[x](/u)``](/v)', true, false],
		['[\\`[x](/u)`](/v)', true, false],
		['[`a](/u)', true, false]
	])('the raw text spares only blocks that cannot be lossy: %j', (raw, may, lossy) => {
		const tokens = lexMarkdown(`${raw}\n\n[c]: /w\n`);
		expect(mayLoseInline(raw)).toBe(may);
		expect(isLossy(tokens[0]!)).toBe(lossy);
	});

	test('a block whose inline tokens cannot lose is judged by its block structure alone', () => {
		// Blocks that inline HTML, nested links, blank lines, tabs behind quote markers and HTML
		// blocks make lossy or not, with their inline tokens lexed in place, and the fixture notes.
		const shapes = [
			'- x\n\n  para\n      deep\n\n      after blank',
			'- a\n\n  b\n- c\n\n  - d\n\n        code\n\n  e',
			'> quote\n>\tcode after tab\n>\n> more',
			'>\t\tindented code in a quote',
			'- item\n\n  <div>block</div>\n\n  <!-- only a comment -->',
			'<?php echo 1; ?>\n\n<!DOCTYPE html>\n\n<Warning>made up</Warning>',
			'| a | b |\n|---|---|\n| [x] | <!-- c --> |\n| `<b>` | [l](/u) |',
			'# heading [a](/u)\n\n> - [ ] task\n>   <!-- note -->',
			'1. one\n   > quote\n   >\n   > lazy\n\n2. two   \n   next'
		];
		const notes = fixtureNotes().map(([, text]) => text);
		const judged: Token[] = [];
		for (const text of [...shapes, ...notes])
			for (const token of lexMarkdown(text)) if (!mayLoseInline(token.raw)) judged.push(token);
		expect(judged.some((token) => isLossy(token))).toBe(true);
		expect(judged.filter((token) => blockStructureLossy(token) !== isLossy(token))).toEqual([]);
	});

	test('a lossy paragraph continuing a line gets its own block in the render text', () => {
		const r = extractLossyHtmlBlocks('para\n<div>mid</div>\n\nnext\n', 0, new Map());
		expect(r.blocks.get(0)).toBe('<div>mid</div>');
		expect(r.text).toBe(`para\n${T(0)}\n\nnext\n`);
		expect(withEdits(r.text, r.renderBreaks)).toBe(`para\n\n${T(0)}\n\nnext\n`);
	});
});

describe('footnotes and link references', () => {
	test('definitions and their continuations are cut one block each', () => {
		const text =
			'Body[^a].\n\n[^a]: First\n    more\n[^b]: Second  \nlazy\n\n    indented after blank\n\nend';
		const r = extractFootnotes(text, 0);
		expect([...r.blocks.values()]).toEqual([
			'[^a]: First\n    more',
			'[^b]: Second  \nlazy\n\n    indented after blank'
		]);
		expect(r.text).toBe(`Body[^a].\n\n${T(0)}\n${T(1)}\n\nend`);
	});

	// The footnote step reads its labels' lines as text. Where the note's own lex gives the same
	// blocks as a lex with the labels masked, that lex serves it; elsewhere it masks and lexes.
	const masked = (text: string): string =>
		text.replace(
			/^( {0,3})(\[\^[^\]\s]+\]:)/gm,
			(_m, b: string, l: string) => b + 'x'.repeat(l.length)
		);
	const blocksOf = (text: string): string =>
		lexStructure(text)!
			.spans.map((s) => `${s.type}@${s.start}-${s.end}`)
			.join(' ');
	test.each([
		['words after the label', 'Body[^a].\n\n[^a]: First note\n    more\n[^b]: Second one\n\nend\n'],
		['a bare label, words on the next line', 'x\n\n[^flp]:\n    Fischer, Lynch and Paterson\n'],
		['inside a list item', '- item\n\n  [^a]: in the item\n- next\n'],
		['under a table header', '[^a]: a | b\n--|--\n'],
		['a later bracket opens', '[^a]: one two\n\n[ref]: /url\n'],
		['line breaks of both kinds', 'a\r\n\r\n[^a]: First note\r\n\r\nb\r\n']
	])('the note lexes alike with its labels masked: %s', (_name, text) => {
		expect(footnoteLinesLexAsText(text)).toBe(true);
		expect(blocksOf(text)).toBe(blocksOf(masked(text)));
		expect(extractFootnotes(text, 0, lexStructure(text))).toEqual(extractFootnotes(text, 0));
	});
	test.each([
		['one word, a definition', '[^a]: http://example.com\n\ntext\n', true],
		['a word and a title', '[^a]: /url "title"\n', true],
		['a bare label, one word on the next line', '[^a]:\n  /url\n', true],
		['a masked label inside a definition opened before', '[foo\n[^a]: bar]: /url\n', true],
		['a backslash in the label', '[^a\\]: b c\n', false],
		['a no-break space after the colon', '[^a]:\u00a0one two\n', false]
	])('the footnote step masks and lexes: %s', (_name, text, differs) => {
		expect(footnoteLinesLexAsText(text)).toBe(false);
		if (differs) expect(blocksOf(text)).not.toBe(blocksOf(masked(text)));
		expect(extractFootnotes(text, 0, lexStructure(text))).toEqual(extractFootnotes(text, 0));
	});

	// The link step reads the note's own lex where the footnote cuts keep the blocks around
	// them: its cuts must be those the cut text's own lex gives. A continuation that a line
	// follows with no blank line between leaves that line to join the tokens' paragraph, where
	// the note's lex has it as a definition.
	test.each([
		['a definition after a footnote', '[^a]: note one\n\n[x]: /u\n\nSee [x].\n', true, 1],
		['a heading, then a definition', '[^a]: note one\n# Head\n[x]: /u\n', true, 1],
		[
			'a continuation, a blank line, a definition',
			'[^a]: a note\n\n    more\n\n[x]: /u\n',
			true,
			1
		],
		['a continuation, then a definition', '[^a]: a note\n\n    more\n[x]: /u\n', false, 0],
		['a continuation at the end', '[x]: /u\n\n[^a]: a note\n\n    more', true, 1],
		['a continuation running on as code', '[^a]: a b\n\n    more\n\n    code\n[x]: /u\n', true, 1],
		[
			'definitions in a list and a quote',
			'[^a]: a b\n\n- [x]: /u\n\n> [y]: /v\n\n[^b]: c d\n',
			true,
			2
		],
		['a repeated label', '[x]: /u\n\n[^a]: note one\n\n[x]: /dup\n[y]: /v\n', true, 3],
		['two footnotes before', '[^a]: one two\n\n[^b]: three four\n\n[x]: /u\n', true, 1],
		['line breaks of both kinds', 'a\r\n\r\n[^a]: note one\r\n\r\n[x]: /u\r\n', true, 1]
	])('the link step after footnote cuts: %s', (_name, text, keepsBlocks, definitions) => {
		expect(footnoteLinesLexAsText(text)).toBe(true);
		const body = lexStructure(text)!;
		const footnotes = extractFootnotes(text, 0, body);
		expect(footnotes.keepsBlocks).toBe(keepsBlocks);
		expect(withEdits(text, footnotes.cuts)).toBe(footnotes.text);
		const after = linkRefCutsAfterFootnotes(text, footnotes, footnotes.nextId, { lex: body, body });
		const { editsBefore, ...cuts } = after;
		expect(cuts).toEqual(linkRefCuts(footnotes.text, footnotes.nextId));
		expect(after.definitions).toHaveLength(definitions);
		// The same cuts on the note, beside the footnote cuts, where they are given there.
		expect(editsBefore !== undefined).toBe(keepsBlocks);
		if (editsBefore) {
			const both = [...footnotes.cuts, ...editsBefore].sort((a, b) => a.start - b.start);
			expect(withEdits(text, both)).toBe(withEdits(footnotes.text, after.edits));
		}
	});

	// The labels are found from their "[^": a line start is as the pattern's multiline "^" reads it.
	test.each([
		['three blanks before', 'x\n   [^a]: y'],
		['four blanks before', 'x\n    [^a]: y'],
		['a tab before', '\t[^a]: y'],
		['behind a lone "\\r"', 'x\r[^a]: y'],
		['behind a line separator', 'x\u2028[^a]: y'],
		['inside a line', 'x [^a]: y'],
		['a bracket opens the label', '[^[^a]: y'],
		['a blank in the label', '[^a b]: y'],
		['an empty label', '[^]: y'],
		['no colon', 'text\n[^a] y\n[^b]'],
		['a second "[^" after a failed one', '[^ x\n[^b]: y']
	])('a footnote label starts a line as the pattern finds it: %s', (_name, text) => {
		expect(holdsFootnoteLabelLine(text)).toBe(/^ {0,3}\[\^[^\]\s]+\]:/m.test(text));
	});

	test('a definition whose second line is neither indented nor after a hard break stays', () => {
		const text = '[^a]: First\nsecond\n';
		expect(extractFootnotes(text, 0).text).toBe(text);
	});

	test('link reference definitions are cut and listed, duplicates included', () => {
		const text =
			'See [a] and [b].\n\n[a]: http://a.org\n[b]: <http://b.org> "B"\n\n[a]: http://dup.org\n';
		const r = extractLinkRefs(text, 0);
		expect(r.definitions).toEqual([
			'[a]: http://a.org',
			'[b]: <http://b.org> "B"',
			'[a]: http://dup.org'
		]);
		expect(r.text).toBe(`See [a] and [b].\n\n${T(0)}\n${T(1)}\n\n${T(2)}\n`);
	});
});

describe('labels, chips and restoration', () => {
	test.each([
		['<!-- x -->', false, 'HTML comment'],
		['<div>x</div>', false, 'HTML block'],
		['a <span>x</span>', true, 'HTML block'],
		['[^1]: x', false, 'Footnote'],
		['[a]: b', false, 'Link reference'],
		['```mermaid\nx\n```', false, 'Mermaid diagram'],
		['$$\nx\n$$', false, 'Math equation'],
		['```html_dashboard\nx\n```', false, 'HTML dashboard'],
		['```js a\nx\n```', false, 'Code block (js)'],
		['```\nx\n```', false, 'Preserved block']
	])('label of %j', (source, lossy, label) => expect(durableLabel(source, lossy)).toBe(label));

	test('display texts collapse whitespace and are cut at 80 characters', () => {
		expect(durableDisplay('<!--  BEGIN  block -->')).toMatchObject({
			text: 'BEGIN block',
			kind: 'comment-begin'
		});
		expect(durableDisplay('<!---->')).toMatchObject({ text: '(empty comment)', kind: 'comment' });
		expect(durableDisplay('[^n]:')).toMatchObject({ text: '[n] (empty)', kind: 'footnote' });
		const long = durableDisplay('<div>' + 'x'.repeat(100) + '</div>');
		expect(long.text).toHaveLength(80);
		expect(long.text.endsWith('…')).toBe(true);
		expect(long.full).toHaveLength(111);
		expect(durableDisplay('```mermaid\nx\n```').text).toBe('🔒 Mermaid diagram (preserved)');
	});

	test('token paragraphs and cells become block chips; unknown ids stay', () => {
		const blocks = new Map([
			[1, '<!-- a -->'],
			[2, '<!-- b -->']
		]);
		expect(durableChipsHtml(`<p>${T(1)}\n${T(2)}</p>`, blocks)).toBe(
			'<div data-durable-block="" data-token-ids="1,2" data-durable-label="HTML comment + HTML comment" data-durable-kind="comment" data-comment-source-encoded="%3C!--%20a%20--%3E%0A%3C!--%20b%20--%3E">a · b</div>'
		);
		expect(durableChipsHtml(`<td align="left">${T(1)}</td>`, blocks)).toMatch(
			/^<td align="left"><div data-durable-block="" data-token-ids="1"/
		);
		expect(durableChipsHtml(`<p>${T(7)}</p>`, blocks)).toBe(`<p>${T(7)}</p>`);
		expect(durableChipsHtml(`<p>x ${T(1)}</p>`, blocks)).toBe(`<p>x ${T(1)}</p>`);
		expect(inlineDurableChipsHtml(`<p>x ${T(1)}</p>`, blocks)).toBe(
			'<p>x <span class="durable-block-chip-inline" data-comment-source-encoded="%3C!--%20a%20--%3E">a</span></p>'
		);
	});

	test('tokens are restored on lines of their own', () => {
		const blocks = new Map([
			[0, '```mermaid\nx\n```'],
			[1, '<!-- c -->']
		]);
		expect(restoreDurableBlocks(`a\n\n${T(0)}\n\nb ${T(1)} c\n`, blocks, [0, 1])).toEqual({
			text: 'a\n\n```mermaid\nx\n```\n\nb\n<!-- c -->\nc\n',
			recoveredIds: []
		});
	});

	test.each([
		// Tokens side by side, behind text and blanks, behind a container's prefix, unknown.
		[`a ${T(0)} ${T(1)} b`, 'a\n```\nx\n```\n<!-- c -->\nb'],
		[`${T(0)}${T(1)}`, '```\nx\n```\n<!-- c -->\n'],
		[`x  ${T(0)}\ty\n`, 'x\n```\nx\n```\ny\n'],
		[`> ${T(0)}\n> b`, '> ```\nx\n```\n> b'],
		[`- a\n  ${T(1)}  \n- b`, '- a\n<!-- c -->\n- b'],
		[`a\t ${T(5)} b`, `a\n${T(5)}\nb`]
	])('token placement %#', (text, expected) => {
		const blocks = new Map([
			[0, '```\nx\n```'],
			[1, '<!-- c -->\n']
		]);
		expect(restoreDurableBlocks(text, blocks, []).text).toBe(expected);
	});

	test('a deleted chip drops its block; a lost token of a present chip is re-appended', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const blocks = new Map([
			[0, '<!-- zero -->'],
			[1, '<!-- one -->']
		]);
		expect(restoreDurableBlocks('text\n', blocks, [0]).text).toBe('text\n\n<!-- zero -->\n');
		expect(restoreDurableBlocks(`${T(1)}\n`, blocks, [1]).text).toBe('<!-- one -->\n');
		const damaged = restoreDurableBlocks(`text TVDURABLE\u20639x\u2063\n`, blocks, [0, 1]);
		expect(damaged.recoveredIds).toEqual([0, 1]);
		expect(damaged.text.endsWith('\n\n<!-- zero -->\n\n<!-- one -->\n')).toBe(true);
		expect(warn).toHaveBeenCalledTimes(2);
		// The word typed as text brings back no block whose chip was deleted.
		for (const typed of ['TVDURABLE', `TVDURABLE\u20639x\u2063`, T(7)])
			expect(restoreDurableBlocks(`text ${typed}\n`, blocks, []).recoveredIds).toEqual([]);
		warn.mockRestore();
	});
});
