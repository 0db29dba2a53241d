import { expect, test } from 'vitest';
import { nextTag, topLevelBlocks } from './blocks';
import { markdownToEditorHtml } from '../load/load';

test.each([
	['<p>a<br>b</p> <table><tr><td>x</td></tr></table>\n<hr>', ['p', 'table', 'hr']],
	['<pre><code>&lt;div&gt; <b></code></pre><p title="a>b">t</p>', null],
	['<script>if (a < b) {}</script><div><div>x</div></div>', ['script', 'div']],
	['<p><!-- c --> x', null],
	['<p>a</span></p>', null],
	// Names are matched whatever their case, short or long, and only the same name closes.
	['<DIV><Span>x</SPAN></div><BLOCKQUOTE><p>q</P></blockquote>', ['div', 'blockquote']],
	['<details><summary>s</summary></DETAILS><abcdefgh>a</ABCDEFGH>', ['details', 'abcdefgh']],
	['<abcdefg>a</abcdefh>', null],
	['<abcdefgh>a</abcdefgi>', null],
	['<abcdefgh>a</abcdefg>', null],
	['<ab>a</ab-><hr>', ['ab', 'hr']],
	['<x-y>a</x-y><x_y>b</x_y>', ['x-y', '']]
])('%j', (html, names) => {
	const blocks = topLevelBlocks(html);
	expect(blocks && blocks.map((b) => b.name)).toEqual(names);
});

// The pattern the scanner reads tags as; the scanner itself avoids it for the web view's sake.
const tagPattern =
	/<!--[\s\S]*?-->|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

function tagsByPattern(html: string): string[] {
	return [...html.matchAll(tagPattern)].map(
		(m) => `${m.index}|${m[0]}|${m[1] ?? ''}|${m[2] ?? ''}|${m[3] ?? ''}`
	);
}

function tagsByScanner(html: string): string[] {
	const out: string[] = [];
	for (let m = nextTag(html, 0); m; m = nextTag(html, m.index + m.all.length))
		out.push(`${m.index}|${m.all}|${m.closing}|${m.name}|${m.selfClosing}`);
	return out;
}

test.each([
	'<p>a<br>b</p><br/><img src="x" />',
	'<p title="a>b" data-x=\'c>"d\'>t</p>',
	'<a-b-><a_b><ab_c><a-><x1-y>z</x1-y><A9>',
	'<!-- a --><!--> b --><!-- never closed <p>x</p>',
	'<p title="open>x</p><i>y</i>',
	'< p><1><//p></ p></a/ ><a/b>',
	'<div a=b/><div/ ><b c="/>">',
	'tail <p',
	'<p>x</p>\u00a0<span data-comment-source-encoded="%3C!--%20a%20--%3E">c</span>',
	// Attributes in double quotes, as the rendering writes them, and the shapes beside them.
	'<a href="a/b?c=\'d\'>" title="x"><img src="s" alt=">"/><li data-a="1" data-b="">',
	'<p a="x" b=\'y\' c=z>t</p><p a="x" / b="y"><p a="x"/><p a="x" b>',
	'<p a="x" b="never closed>t</p><i>y</i>',
	'<p a="x"b="y"c>t</p>\n<div\nclass="c"\n>d</div>'
])('tags of %j are those the pattern reads', (html) => {
	expect(tagsByScanner(html)).toEqual(tagsByPattern(html));
});

test('tags of a loaded note are those the pattern reads', () => {
	const note = [
		'# T',
		'',
		'- [ ] a <span title="x>y">b</span>',
		'',
		'<!-- c -->',
		'',
		'| a | b |\n|---|---|\n| <br> | `<i>` |',
		'',
		'<details>\n<summary>s</summary>\n</details>',
		''
	].join('\n');
	const html = markdownToEditorHtml(note).html;
	expect(tagsByScanner(html)).toEqual(tagsByPattern(html));
});
