import { describe, expect, test } from 'vitest';
import { type BlockNeighbours, newConversionState } from './conversion';
import { detachedContainer } from '../shared/html';
import { htmlToMarkdown } from './htmlToMarkdown';
import { inlineContent } from './inlineBlocks';
import { lightContainer } from './lightTree';
import { lightTurndown } from './lightTurndown';
import { containerBlockMarkdown } from './containerBlocks';
import { beforeGroupEnd } from '../shared/placeholders';
import { keepLeadingBlanks } from './preparation';
import { createTurndown } from './turndownRules';

const endWord = 'TVGROUPENDQ';
const afterParagraph: BlockNeighbours = {
	previous: 'p',
	next: 'p',
	allBlankParagraphs: false,
	previousBullet: '',
	bullet: ''
};
const afterDashList: BlockNeighbours = { ...afterParagraph, previous: 'ul', previousBullet: '-' };

/** The text, the verbatim sources stored and the bullet kept, as one string to compare. */
type Written = string | null;

/** The scanned tree's road for a list converted alone, as the block by block conversion takes it. */
function walked(source: string, end: string, block: BlockNeighbours): Written {
	const state = newConversionState(source);
	state.block = { ...block };
	const service = createTurndown(state);
	const tree = lightContainer(end ? source + '<p>' + end + '</p>' : source, true);
	if (!tree) return null;
	tree.setAttribute('data-tv-root', '');
	keepLeadingBlanks(tree as unknown as Element, state);
	let text: string | null = lightTurndown(service, tree, (el) => inlineContent(el, state, service));
	if (end) text = beforeGroupEnd(text, end);
	return `${text} ${JSON.stringify(state.sources)} ${state.block.bullet}`;
}

function direct(source: string, end: string, block: BlockNeighbours): Written {
	const state = newConversionState(source);
	state.block = { ...block };
	const text = containerBlockMarkdown(source, createTurndown(state), state, end);
	if (text === null) {
		expect(state.sources).toEqual([]);
		expect(state.block.bullet).toBe(block.bullet);
		return null;
	}
	return `${text} ${JSON.stringify(state.sources)} ${state.block.bullet}`;
}

const box = (checked: boolean): string =>
	`<label><input type="checkbox"${checked ? ' checked="checked"' : ''}><span></span></label>`;
const task = (text: string, checked = false, extra = ''): string =>
	`<li data-type="taskItem" data-checked="${checked}"${extra}>${box(checked)}<div><p>${text}</p></div></li>`;
const link =
	'<a href="/x" data-tv-link-source="[x](/x)" data-tv-link-href="/x" data-tv-link-text="x" ' +
	'data-tv-link-marks="">x</a>';

// Lists the writer answers for: its text must be the walk's, sources and bullet included.
const written: Array<[string, string]> = [
	['bullets', '<ul> <li>a</li> <li>b</li> </ul>'],
	['one item, marks and a link', `<ul><li>a <em>b </em><code>c</code> ${link}</li></ul>`],
	['soft wraps and blanks', '<ul>\n<li> a\n b  </li>\n\t<li>c </li> </ul>'],
	['escapes in items', '<ul> <li>1. x</li> <li>[ ] y</li> <li>[x]</li> <li># z *w*</li> </ul>'],
	// Items of text alone, which are written without a tree.
	[
		'references and blanks in text items',
		'<ul> <li>a &amp; &lt;b&gt; &quot;c&#39;&nbsp;d</li> <li>\n e\t\tf \n</li> <li>g\u00a0</li> </ul>'
	],
	['text items ending in blanks', '<ol> <li>a  </li> <li> b</li> <li>- c</li> </ol>'],
	[
		'a line break in an item',
		'<ul> <li>a<br>b</li> <li>c<br data-tv-break="backslash">d</li> </ul>'
	],
	['a line break ending an item', '<ul> <li>a<br></li> <li>b<br></li> </ul>'],
	['numbers', '<ol> <li>a</li> <li>b</li> </ol>'],
	['numbers from a start', '<ol start="7"> <li>a</li> <li>b</li> </ol>'],
	[
		'numbers from nought, parenthesis',
		'<ol start="0" data-tv-list-delimiter=")"> <li>a</li> </ol>'
	],
	['authored numbers', '<ol> <li data-tv-number="3">a</li> <li>b</li> </ol>'],
	['tasks', `<ul data-type="taskList"> ${task('a')} ${task('b', true)} </ul>`],
	['a capital box', `<ul data-type="taskList">${task('a', true, ' data-tv-task-marker="X"')}</ul>`],
	['task lines', `<ul data-type="taskList">${task('a', false, ' data-tv-task-line="4"')}</ul>`],
	['tasks among bullets', `<ul> <li>a</li> ${task('b *c*')} <li>d</li> </ul>`],
	['a nested list', '<ul> <li>a<ul> <li>b</li> <li>c</li> </ul> </li> <li>d</li> </ul>'],
	['nested numbers', '<ol> <li>a <em>b</em>\n<ol start="2"> <li>c</li> </ol>\n</li> </ol>'],
	[
		'three levels',
		'<ul> <li>a<ul> <li>b<ol> <li>c</li> </ol></li> </ul></li> <li>d<ul> <li>e</li> </ul></li> </ul>'
	],
	[
		'nested tasks',
		`<ul data-type="taskList"> ${task('a')} <li data-type="taskItem" data-checked="true">` +
			`${box(true)}<div><p>b</p><ul data-type="taskList"> ${task('c')} </ul></div></li> </ul>`
	],
	['tasks nested in a bullet', `<ul> <li>a<ul data-type="taskList">${task('b')}</ul></li> </ul>`],
	[
		'a nested list of an item that ends in a break',
		'<ul> <li>a<br><ul> <li>b</li> </ul></li> </ul>'
	],
	[
		'a loose list',
		'<ul data-tv-loose="true"> <li><p>a</p> </li> <li><p>b</p>\n<p>c</p> </li> </ul>'
	],
	['loose numbers', '<ol start="3" data-tv-loose="true"> <li><p>a</p> </li> <li>b</li> </ol>'],
	[
		'loose tasks',
		`<ul data-type="taskList" data-tv-loose="true"> ${task('a', true, ' data-tv-task-marker="X"')} ` +
			`<li data-type="taskItem" data-checked="false">${box(false)}<div><p>b</p><p>c</p></div></li> ` +
			`<li><p>d</p> </li> </ul>`
	],
	[
		'a tight task of two paragraphs',
		`<ul> <li data-type="taskItem" data-checked="false">${box(false)}<div><p>a</p><p>b</p></div></li> </ul>`
	],
	[
		'items holding code',
		'<ol data-tv-loose="true"> <li><p>a</p>\n<pre><code class="language-sh">make\n\n\nb</code></pre>\n</li> ' +
			'<li><pre data-tv-blank-line="true"><code></code></pre>\n<p>c</p></li> </ol>'
	],
	['a tight item of code', '<ul> <li><pre><code>a\n```\nb</code></pre>\n</li> <li>c</li> </ul>'],
	[
		'a tight item of paragraphs and code',
		'<ul> <li><p>a</p><p>b</p><pre><code>c</code></pre><p>d</p></li> </ul>'
	],
	[
		'items holding quotes',
		'<ol data-tv-loose="true"> <li><p>a</p> <blockquote> <p>b</p> <p>c</p> </blockquote> </li> ' +
			'<li><p>d</p> </li> </ol>'
	],
	['a tight item holding a quote', '<ul> <li><blockquote><p>a</p></blockquote><p>b</p></li> </ul>'],
	[
		'items holding chips',
		'<ol data-tv-loose="true"> <li><p>a</p> <div data-durable-block="" data-token-ids="6" ' +
			'data-durable-label="HTML comment" data-durable-kind="comment" ' +
			'data-comment-source-encoded="%3C!--%20c%20--%3E">c &lt;b&gt; *d*</div>\n</li> ' +
			`<li><div data-durable-block="" data-token-ids="7">  e [f]() g </div><p>${link}</p></li> </ol>`
	],
	[
		'lists side by side in an item',
		'<ul> <li><ul><li>a</li></ul><ul><li>b</li></ul><ol><li>c</li></ol><ul><li>d</li></ul></li> </ul>'
	],
	['an item opening with a list', '<ul> <li><ul> <li>b</li> </ul></li> </ul>'],
	['a quote', '<blockquote> <p>a <em>b</em>\nc</p> </blockquote>'],
	['a quote of paragraphs', '<blockquote> <p>a</p> <p>b</p> </blockquote>'],
	['a quote in a quote', '<blockquote> <blockquote> <p>a</p> </blockquote> <p>b</p> </blockquote>'],
	[
		'a quote of lists and code',
		'<blockquote> <ul> <li>a</li> </ul> <ul> <li>b</li> </ul> <pre><code>c</code></pre> </blockquote>'
	],
	[
		'a quote of a chip',
		'<blockquote> <div data-durable-block="" data-token-ids="3" data-durable-label="Link reference">' +
			'r</div> </blockquote>'
	]
];

// Shapes the writer leaves to the walk.
const refused: Array<[string, string]> = [
	['an item holding a heading', '<ul> <li><h2>a</h2></li> </ul>'],
	['an item holding a break', '<ul> <li><p>a</p><hr></li> </ul>'],
	['inline content before a quote', '<ul> <li>a<blockquote><p>b</p></blockquote></li> </ul>'],
	['an empty item', '<ul> <li> </li> </ul>'],
	['an item of an empty paragraph', '<ul> <li><p> </p></li> </ul>'],
	['an item of empty code', '<ul> <li><pre><code> </code></pre></li> </ul>'],
	['an empty list', '<ul> </ul>'],
	['a list that interrupted a paragraph', '<ol data-tv-list-gap="0"> <li>a</li> </ol>'],
	['an attribute the rules do not read', '<ul class="x"> <li>a</li> </ul>'],
	['an item attribute', '<ul> <li class="x">a</li> </ul>'],
	['a start that is no number', '<ol start="x"> <li>a</li> </ol>'],
	['text between items', '<ul> <li>a</li> b <li>c</li> </ul>'],
	['a mark inside its kind', '<ul> <li><em>a <i>b</i></em></li> </ul>'],
	['marks of a kind side by side', '<ul> <li><em>a</em><em>b</em></li> </ul>'],
	['an item opening with a no-break space', '<ul> <li>\u00a0a</li> </ul>'],
	['an item opening with a tab', '<ul> <li>\ta</li> </ul>'],
	['an item of a blank and a no-break space', '<ul> <li> \u00a0</li> </ul>'],
	['an item of a reference the scan does not read', '<ul> <li>a &copy; b</li> </ul>'],
	['a paragraph opening with a tab', '<blockquote> <p>\ta</p> </blockquote>'],
	['text after a nested list', '<ul> <li>a<ul> <li>b</li> </ul>c</li> </ul>'],
	[
		'two nested lists after text',
		'<ul> <li>a<ul> <li>b</li> </ul><ul> <li>c</li> </ul></li> </ul>'
	],
	['a task item of another kind', '<ul> <li data-type="other">a</li> </ul>'],
	[
		'a task of an empty paragraph',
		`<ul> <li data-type="taskItem" data-checked="false">${box(false)}<div><p></p></div></li> </ul>`
	],
	['code holding marks', '<blockquote> <pre><code>a<em>b</em></code></pre> </blockquote>'],
	[
		'a chip of blanks',
		'<blockquote> <div data-durable-block="" data-token-ids="3"> </div> </blockquote>'
	],
	['an empty quote', '<blockquote> </blockquote>'],
	['a quote with attributes', '<blockquote class="x"> <p>a</p> </blockquote>'],
	['an item opening with a self-closing paragraph', '<ul> <li><p/>a</li> </ul>'],
	[
		'an item opening with a quote read otherwise',
		'<ul> <li><blockquote title="&copy">a</blockquote></li> </ul>'
	],
	['an unclosed list', '<ul> <li>a</li>'],
	['a paragraph', '<p>a</p>']
];

describe('lists and quotes written from their source', () => {
	test.each(written)('%s', (_name, html) => {
		for (const end of ['', endWord])
			for (const block of [afterParagraph, afterDashList]) {
				const text = direct(html, end, block);
				expect(text).not.toBeNull();
				expect(text).toBe(walked(html, end, block));
			}
	});

	test.each(refused)('%s is left to the walk', (_name, html) => {
		for (const end of ['', endWord]) expect(direct(html, end, afterDashList)).toBeNull();
	});

	test('a note of lists converts as its whole parsed HTML does', () => {
		const html = [...written, ...refused.slice(0, -1)]
			.map(([, list], i) => (i % 3 === 2 ? '<p>p</p>' : '') + list)
			.join('\n');
		expect(htmlToMarkdown(html)).toBe(htmlToMarkdown(html, { parsed: detachedContainer(html) }));
	});
});
