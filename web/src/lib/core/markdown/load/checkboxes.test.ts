import { fixtureNotes } from '../../../../../tests/fixtures/fixtureNotes';
import { describe, expect, test } from 'vitest';
import type { Links, Token } from 'marked';
import { lexedRanges, mayHoldRange } from '../render/cellMarkers';
import { markdownLexer } from '../lex/lexerRules';
import {
	blockRanges,
	cellMarkers,
	clearStamps,
	isCellMarkerOffset,
	markersOutsideBlocks,
	normalizedSourceFor,
	type ScannedMarker,
	scanTaskMarkers,
	stampingAllowed,
	stampsMatch,
	stampTaskOffsets,
	toggleMarker
} from './checkboxes';
import { markdownToEditorHtml } from './load';
import { TextFinder } from '../shared/offsets';
import { lexMarkdown } from '../render/renderer';
import { splitFrontmatter } from '../shared/frontmatter';
import { expandDurableChips, renderNoteHtml } from './reading';

/** Reading HTML of a note with positions, as the reading view builds it. */
function reading(text: string): HTMLElement {
	const offset = splitFrontmatter(text).frontmatter.split('\n').length - 1;
	const html = stampTaskOffsets(
		renderNoteHtml(text, { sourceLineOffset: offset, cellSource: text }),
		text
	);
	const root = document.createElement('div');
	root.innerHTML = html;
	return root;
}

const positions = (root: HTMLElement): Array<[string | null, string | null]> =>
	Array.from(root.querySelectorAll('input[type="checkbox"]')).map((i) => [
		i.getAttribute('data-task-kind'),
		i.getAttribute('data-task-offset')
	]);

describe('markers', () => {
	test.each([
		['[ ]', '[x]'],
		['[X]', '[ ]'],
		['- [x]', '- [ ]'],
		['☐', '☑'],
		['☒', '☐']
	])('toggle %s', (marker, toggled) => expect(toggleMarker(marker)).toBe(toggled));

	test('markers in a cell', () => {
		expect(cellMarkers('[x](link)')).toEqual([]);
		expect(cellMarkers('a<br>[ ] b')).toEqual([{ offset: 5, marker: '[ ]' }]);
		expect(cellMarkers(' ☑ done<BR/>- [X] too')).toEqual([
			{ offset: 1, marker: '☑' },
			{ offset: 12, marker: '- [X]' }
		]);
		expect(cellMarkers('<a href="x">t<br>[x]</a>')).toEqual([]);
	});

	test('a cell told to hold no protected range holds none as the lexer reads it', () => {
		const fixtureCells = fixtureNotes().flatMap(([, text]) => text.split(/\||\n/));
		const cells = [
			...fixtureCells,
			...['[ ] a', '- [x] b', ' ☐ c ', '[x] *d* **e** ~~f~~', '\\[x] g', '[x]: h', '[ ]'],
			...['[x](u)', '[x] a](u)', '![x](i.png)', '[x][r]', '[x][]', '`[ ]`', '<b>[ ]</b>'],
			...['a<br>[ ] b', '[ ] https://x.y', 'HTTP://x.y', 'WWW.x.y [x]', '[x] a@b.co', '<x@y.z>']
		];
		const told = cells.filter((cell) => !mayHoldRange(cell));
		expect(told.length).toBeGreaterThan(100);
		for (const cell of told) expect(lexedRanges(cell), cell).toEqual([]);
		for (const cell of cells.slice(-13)) expect(mayHoldRange(cell), cell).toBe(true);
		// A definition makes "[x]" a link: with its label defined, the lexer is asked.
		const links = { x: { href: 'u', title: null } };
		expect(lexedRanges('[x] a', links)).toEqual([[0, 3]]);
		expect(mayHoldRange('[x] a', links)).toBe(true);
	});

	test('a cell whose labels no definition holds holds no range, as the lexer reads it', () => {
		const notes = fixtureNotes().map(([, text]) => text);
		const defined = (labels: string[]): Links =>
			Object.fromEntries(labels.map((label) => [label, { href: 'u', title: null }]));
		const tricky = [
			...['[x] a', '[X] a', '[ x ] a', '[ ] a', '- [x] b', '☑ [y]', '[a  b] c', '[A\tB]'],
			...['[x\\] a', '[\\[x] a', '[a\\]b] c', '[[x]] d', '![x] e', '[x [y] z]', '[x', 'x]'],
			...['*[x]* a', '**[y]** b', '_[a b]_', '[ y]', '[]', '[ ] [x]', '\\[x] g', '☐ done']
		];
		// Each note's cells with its own definitions, and the tricky cells with some of theirs.
		const cases: Array<[string[], Links]> = [
			...notes.map((note): [string[], Links] => [
				note.split(/\||\n/),
				markdownLexer().lex(note).links
			]),
			[tricky, defined(['x', 'a b', 'y'])],
			[tricky, defined(['z'])],
			[tricky, {}]
		];
		let told = 0;
		for (const [cells, links] of cases)
			for (const cell of cells) {
				if (mayHoldRange(cell, links)) continue;
				told++;
				expect(lexedRanges(cell, links), cell).toEqual([]);
			}
		expect(told).toBeGreaterThan(100);
		const asked = defined(['x', 'a b']);
		for (const cell of ['[x] a', '[X] a', '- [x] b', '[a  b] c', '[A\tB]', '[x\\] a'])
			expect(mayHoldRange(cell, asked), cell).toBe(true);
		for (const cell of ['[ x ] a', '[ ] a', '[y] a', '☐ done', '[x'])
			expect(mayHoldRange(cell, asked), cell).toBe(false);
	});

	test('a state character is found at its offset, line endings normalised', () => {
		const text = 'a\r\n| [x] | b |\r\n';
		expect(isCellMarkerOffset(text, 5)).toBe(true);
		expect(isCellMarkerOffset(text, 4)).toBe(false);
		const crlf = normalizedSourceFor('a\r\nb\r\n', 'task');
		expect(crlf.source).toBe('a\nb\n');
		expect(crlf.offsetAt(3)).toBe(2);
		expect(normalizedSourceFor('a\r\nb\n', 'task').source).toBe('a\r\nb\n');
	});
});

describe('scanned task markers', () => {
	// Each case: the text, the block line ranges handed in, and the lines whose markers count.
	test.each<[string, string, Array<[number, number]>, number[]]>([
		['plain items', '- [ ] a\n- [x] b\ntext [ ] c\n* [X] d', [], [0, 1, 3]],
		['a fenced block hides its items', '- [ ] a\n```\n- [ ] b\n```\n- [ ] c', [], [0, 4]],
		['an unclosed fence runs to the end', '- [ ] a\n~~~\n- [ ] b', [], [0]],
		['a fence line that opens nothing', '- [ ] a ```\n- [ ] b', [], [0, 1]],
		['a comment over lines', '- [ ] a\n<!-- x\n- [ ] b\n-->- [ ] c\n- [ ] d', [], [0, 4]],
		['a comment closed on its own line', '- [ ] a <!-- x -->\n- [ ] b', [], [1]],
		['a comment never closed', '- [ ] a\n<!--\n- [ ] b\n- [ ] c', [], [0]],
		['close then open on one line', '<!--\n--> <!--\n- [ ] a\n-->\n- [ ] b', [], [4]],
		['an arrow without a comment', '- [ ] a -->\n- [ ] b', [], [0, 1]],
		['block ranges handed in', '- [ ] a\n- [ ] b\n- [ ] c\n- [ ] d', [[1, 2]], [0, 3]],
		['quotes, numbers and code before', '> - [x] a\n1. [ ] b\n`x` - [ ] c\n- [ ]x', [], [0, 1]],
		['a bracket late in a line, carriage returns', 'a [\r\n- [ ] b\r\n[[x]]\n- [x] c', [], [1, 3]],
		['display math', '$$\n- [ ] a\n$$\n- [ ] b', [], [3]],
		['a marker behind a lone carriage return', 'a [b\r- [x] c\n- [ ]\td\n[e] - [ ] f', [], [0]]
	])('%s', (_name, text, ranges, lines) => {
		const markers = scanTaskMarkers(text, ranges);
		expect(markers.map((m) => m.line)).toEqual(lines);
		const starts = [0, ...[...text.matchAll(/\n/g)].map((m) => m.index + 1)];
		for (const m of markers) {
			expect('xX '.includes(text[m.offset]!), text).toBe(true);
			expect(m.checked).toBe(text[m.offset] !== ' ');
			expect(m.offset - starts[m.line]!).toBeGreaterThanOrEqual(0);
		}
	});

	test('text and quote depth of a marker', () => {
		expect(scanTaskMarkers('> > - [x]  done  \r\n')).toEqual([
			{ offset: 7, checked: true, text: 'done', quoteDepth: 2, line: 0 }
		]);
	});
});

describe('task markers outside code and HTML blocks', () => {
	// Against the scan handed the blocks' ranges. Tokens given as [type, raw] stand for the lex of
	// a text with blocks cut out, whose search finds a block mid-line or where a line runs on.
	const outside = (text: string, tokens: Token[]): [ScannedMarker[], ScannedMarker[]] => [
		markersOutsideBlocks(text, tokens, new TextFinder(text)),
		scanTaskMarkers(text, blockRanges(text, tokens, new TextFinder(text)))
	];
	test.each<[string, string, Array<[string, string]> | null, number[]]>([
		['blocks without markers', '- [ ] a\n\n```\nx\n```\n<p>y</p>\n\n- [x] b', null, [0, 7]],
		['an indented code block holds one', 'a\n\n    - [ ] b\n\n- [x] c\n', null, [4]],
		['an HTML block holds one', '<div>\n- [ ] a\n</div>\n\n- [ ] b', null, [4]],
		['a block found mid-line', '- [ ] a <b>x</b>\n- [ ] c', [['html', '<b>x</b>\n']], [1]],
		[
			'a block without a line break there',
			'- [ ] a <b>x</b>\n- [ ] c',
			[['html', '<b>x</b>']],
			[1]
		],
		['a last line that runs on into one', '<div>\n- [ ] a\n- [ ] b', [['html', '<div>\n- ']], [2]],
		['a last line that cannot', '<div>\n</d\n- [ ] b', [['html', '<div>\n</d']], [2]],
		[
			'a block that starts with a line break',
			'- [ ] a\n\n```\nx\n```',
			[['code', '\n```\nx']],
			[0]
		],
		['an empty block', '- [ ] a\n- [ ] b', [['code', '']], [1]],
		[
			"a block's first line at the start of a marker's line, and past the start of a later one",
			'  - [ ] a\n- [ ] b  -\nc',
			[['code', '  -\n']],
			[0]
		],
		[
			'a block found past its place',
			'- [ ] a\n```\n```\n- [ ] b',
			[
				['paragraph', '- [ ] b'],
				['code', '```\n```']
			],
			[0, 3]
		]
	])('%s', (_name, text, given, lines) => {
		const tokens = given ? given.map(([type, raw]) => ({ type, raw }) as Token) : lexMarkdown(text);
		const [markers, scanned] = outside(text, tokens);
		expect(markers).toEqual(scanned);
		expect(markers.map((m) => m.line)).toEqual(lines);
	});

	test('the fixture notes', () => {
		for (const [name, text] of fixtureNotes()) {
			const [markers, scanned] = outside(text, lexMarkdown(text));
			expect(markers, name).toEqual(scanned);
		}
	});
});

describe('the stamp guard', () => {
	const li = (line: number): string =>
		`<li data-type="taskItem" data-tv-task-line="${line}">a</li>`;
	test.each<[string, string, number, boolean]>([
		['no stamps', '<p>x</p>', 0, true],
		['each stamp in a tag of its own', li(1) + '<p>x</p>' + li(2), 2, true],
		['fewer issued than written', li(1) + li(2), 1, false],
		['the word in text', li(1) + '<p>data-tv-task-line</p>', 2, false],
		['the word in a quoted value', li(1) + '<p title="data-tv-task-line=1">x</p>', 2, false],
		['two in one tag', '<li data-tv-task-line="1" data-tv-task-line="2">', 2, false],
		['a tag inside a quoted value of another', `<div title='${li(1)}'>` + li(2), 2, false]
	])('%s', (_name, html, issued, matches) => expect(stampsMatch(html, issued)).toBe(matches));

	/** The guard as a global search of every tag reads it: the road the scan must agree with. */
	function stampsMatchByTags(html: string, issued: number): boolean {
		const word = 'data-tv-task-line';
		if (html.split(word).length - 1 !== issued) return false;
		const tags = html.match(
			/<[a-zA-Z][^\s/>]*(?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*\s*\/?>/g
		);
		const carriers = (tags ?? []).filter((tag) =>
			/\sdata-tv-task-line\s*=/.test(tag.replace(/"[^"]*"|'[^']*'/g, '""'))
		);
		return carriers.length === issued;
	}

	test('agrees with a search of every tag, where tags nest in values, break off or hold the word twice', () => {
		const pieces = [
			li(1),
			'<p>x</p>',
			'<p>data-tv-task-line</p>',
			'<a title="<li data-tv-task-line=\'3\'>">',
			"<div title='",
			'<div title="',
			"'>",
			'">',
			'<',
			'<x',
			' data-tv-task-line="4">',
			'<li data-tv-task-line="5" data-tv-task-line="6">',
			'<br/>',
			'< p>',
			'<input data-tv-task-line=7 checked>',
			'data-tv-task-line',
			'</li>',
			'<LI data-tv-task-line="8">',
			'<1 data-tv-task-line="9">'
		];
		let seed = 7;
		const next = (n: number): number => {
			seed = (seed * 48271) % 2147483647;
			return seed % n;
		};
		for (let round = 0; round < 3000; round++) {
			let html = '';
			const length = 1 + next(8);
			for (let i = 0; i < length; i++) html += pieces[next(pieces.length)];
			const issued = html.split('data-tv-task-line').length - 1;
			for (const count of [issued, issued - 1])
				expect(stampsMatch(html, count), html).toBe(stampsMatchByTags(html, count));
		}
	});
});

describe('stamping allowed', () => {
	// The note's own text may hold the stamp word with backslashes anywhere and in any case.
	test.each([
		['no such letters', 'a plain note - with dashes'],
		['the hint alone', 'tv-t and TV-T'],
		['the word', 'x data-tv-task-line y'],
		['the word in upper case', 'DATA-TV-TASK-LINE'],
		['backslashes between its letters', 'data-t\\v\\-\\task-line'],
		['a backslash run before the dash', 'data-tv\\\\-task-line'],
		['the hint at the text edges', 'tv-task-line data-tv-t']
	])('%s', (_name, text) => {
		const holdsWord = text.replace(/\\/g, '').toLowerCase().includes('data-tv-task-line');
		expect(stampingAllowed(text)).toBe(!holdsWord);
	});
});

describe('task positions in the reading view', () => {
	test('task items get the offset of their state character', () => {
		const text = '---\nt: 1\n---\n- [ ] one\n- [x] two\n\n> - [ ] quoted\n';
		const root = reading(text);
		expect(positions(root)).toEqual([
			['task', String(text.indexOf('[ ] one') + 1)],
			['task', String(text.indexOf('[x] two') + 1)],
			['task', String(text.indexOf('[ ] quoted') + 1)]
		]);
	});

	test('two items with the same text both get positions; one in code gets none', () => {
		const text = '- [ ] same\n- [ ] same\n\n```\n- [ ] in code\n```\n';
		expect(positions(reading(text))).toEqual([
			['task', '3'],
			['task', '14']
		]);
	});

	test('a note holding the literal word of the stamp gets no task positions', () => {
		const text = '- [ ] a\n\ndata-tv-task-line\n';
		expect(positions(reading(text))).toEqual([[null, null]]);
	});

	test('a rendered state that differs from the source gets no position', () => {
		const text = '- [ ] a\n';
		const html = renderNoteHtml(text, { sourceLineOffset: 0 }).replace(
			'data-checked="false"',
			'data-checked="true"'
		);
		expect(stampTaskOffsets(html, text)).not.toContain('data-task-offset');
	});

	test('cell checkboxes get their offsets and an accessible name', () => {
		const text = '| Item | Done |\n|---|---|\n| Milk | [x] |\n| Eggs | ☐ |\n';
		const root = reading(text);
		expect(positions(root)).toEqual([
			['cell', String(text.indexOf('[x]') + 1)],
			['cell', String(text.indexOf('☐'))]
		]);
		expect(root.querySelector('input')!.getAttribute('aria-label')).toBe('Milk');
		clearStamps(root);
		expect(root.innerHTML).not.toMatch(/data-task-offset|data-tv-cell-offset/);
	});
});

describe('stamps in the editor HTML', () => {
	test('task items and chips carry the body line of their source', () => {
		const text = '---\na: 1\n---\nIntro\n\n- [ ] first\n- [x] second\n\n<!-- note -->\n';
		const { html } = markdownToEditorHtml(text);
		expect(html).toContain('data-tv-task-line="2"');
		expect(html).toContain('data-tv-task-line="3"');
		expect(html).toMatch(/data-durable-block="" [^>]*data-tv-task-line="5"/);
	});

	test('a note holding the word of the stamp is rendered without stamps', () => {
		const { html } = markdownToEditorHtml('- [ ] `data-tv-task-line`\n');
		expect(html.match(/data-tv-task-line="/g)).toBeNull();
	});
});

describe('reading form of editor HTML', () => {
	test('lossy blocks are rendered; other chips are relabelled', () => {
		const text = 'A <u>lossy</u> paragraph.\n\n<!-- remark -->\n\n`` ` ``\n';
		const { html, context } = markdownToEditorHtml(text);
		const out = expandDurableChips(
			html,
			context.durableBlocks,
			context.lossyHtmlBlockIds ?? new Set(),
			text
		);
		expect(out).toContain('<p>A <u>lossy</u> paragraph.</p>');
		expect(out).toContain('data-durable-label="HTML comment"');
		expect(out).not.toContain('data-tv-escape');
	});
});
