// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { type BodyLines, bodyLinesOf, finishByBlocks, stampChipLinesIn } from './chipLines';
import type { CheckboxTable } from '../passes/tables';
import { type TextEdit, withEdits } from '../shared/replaceMatches';
import { detachedContainer } from '../shared/html';
import { inlineCommentChipsIn } from '../render/renderer';

// Two kept blocks, each once in the body, and one that occurs twice (no line for it).
const body = 'intro\n\n[a]: /one\n\nmore\n\n<!-- kept -->\n\ntwice\ntwice\n';
const blocks = new Map([
	[1, '[a]: /one'],
	[2, '<!-- kept -->'],
	[3, 'twice']
]);
const chip = (id: number, text = '🔒 Link reference (preserved)'): string =>
	`<div data-durable-block="" data-token-ids="${id}" data-durable-label="Link reference">${text}</div>`;

/** The slow road: every block that needs it parsed alone, as the load did before. */
function blockByBlock(blocksHtml: string[]): string {
	const lines: BodyLines = bodyLinesOf(body);
	return blocksHtml
		.map((block) => {
			if (!block.includes('<!--') && !block.includes('data-durable-block')) return block;
			const root = detachedContainer(block);
			inlineCommentChipsIn(root);
			stampChipLinesIn(root, lines, blocks);
			return root.innerHTML;
		})
		.join('\n');
}

describe('finishByBlocks', () => {
	const quoted = `<blockquote> ${chip(1)} </blockquote>`;
	const listed = `<ol data-tv-loose="true"> <li><p>Add:</p> ${chip(2)}\n<pre><code>{ &quot;a&quot;: 1 }</code></pre>\n</li> </ol>`;
	const commented = '<p>Some text <!-- a remark --> with a comment &amp; more.</p>';
	const cases: Array<[string, string[]]> = [
		// Shapes the stand-ins and the shared parse take.
		['chips in a quote and a list', [quoted, listed, '<p>plain</p>']],
		['blocks repeated', [quoted, quoted, commented, commented, listed, listed]],
		[
			'two chips and a comment in one block',
			[`<ul> <li>${chip(1)} <!-- c --> ${chip(3)}</li> </ul>`, quoted]
		],
		['a chip alone and an unknown id', [chip(1), `<blockquote>${chip(9)}</blockquote>`, commented]],
		// Shapes whose parse is special, but stays inside their block.
		[
			'tables, objects, selects and foreign content',
			[
				'<p><table><td>x</td></table></p>',
				`<div><object>${chip(1)}</object></div>`,
				'<div><select><p>x</p></select></div>',
				`<div><svg>${chip(2)}</svg></div>`,
				commented
			]
		],
		[
			'formatting inside blocks',
			['<p><b>x<div>y</div></b></p>', '<div><nobr><nobr>x</nobr></nobr></div>', quoted, commented]
		],
		// Shapes that could reach past their wrapper, or pass for a stand-in: each parsed alone.
		[
			'a section or a form',
			['<div><xmp></section></xmp></div>', `<div><form>${chip(2)}</form></div>`, quoted, commented]
		],
		['a chip inside a comment', [`<p><!-- TVDURABLE ${chip(1)} --></p>`, quoted]],
		['a chip inside raw text', [`<div><textarea>${chip(1)}</textarea></div>`, quoted]],
		[
			'a stand-in written by the note',
			['<div><div data-tv-chip-stand-in="0">x</div></div>', quoted]
		],
		[
			'a chip with a repeated attribute',
			[
				`<blockquote><div data-durable-block="" data-token-ids="1" data-a="1" data-a="2">t</div></blockquote>`,
				quoted
			]
		],
		['a chip without text', [`<blockquote>${chip(1, ' ')}</blockquote>`, listed]]
	];

	test.each(cases)('%s', (_name, blocksHtml) => {
		const lines: BodyLines = bodyLinesOf(body);
		expect(finishByBlocks(blocksHtml.join('\n'), lines, blocks, true, [])).toBe(
			blockByBlock(blocksHtml)
		);
	});

	// Blocks that leave something open are refused: the caller parses the whole HTML.
	test.each([
		['formatting left open', '<p><b>bold</p>'],
		['a table left open', `<table><tr><td>${chip(1)}`],
		['raw text left open', '<div><textarea></div>'],
		['plaintext', `<div><plaintext>${chip(1)}</div>`]
	])('refused: %s', (_name, block) => {
		const lines: BodyLines = bodyLinesOf(body);
		expect(
			finishByBlocks([block, quoted, commented].join('\n'), lines, blocks, true, [])
		).toBeNull();
	});

	// With edits still to make, the blocks are found on the HTML without them: the answer is
	// the one for the HTML with them made, or a refusal where the edits could change the blocks.
	describe('with edits still to make', () => {
		const at = (html: string, needle: string, from = 0): number => {
			const found = html.indexOf(needle, from);
			if (found < 0) throw new Error('no ' + needle);
			return found;
		};
		/** Each line break between two tags made a blank, as the soft wraps are. */
		const wraps = (html: string): TextEdit[] => {
			const edits: TextEdit[] = [];
			for (let i = html.indexOf('>\n<'); i >= 0; i = html.indexOf('>\n<', i + 1))
				edits.push({ start: i + 1, end: i + 2, text: ' ' });
			return edits;
		};
		const inOrder = (edits: TextEdit[]): TextEdit[] => edits.sort((a, b) => a.start - b.start);
		/** A paragraph that becomes a chip, as the load's chip paragraphs do. */
		const chipped = (html: string, paragraph: string, id: number): TextEdit => {
			const start = at(html, paragraph);
			return { start, end: start + paragraph.length, text: chip(id) };
		};
		const tables = (): CheckboxTable[] =>
			['t0', 't1'].map((id) => ({ id, source: '', html: '', offsets: [] }));

		const table = '<table>\n<tr><td>a</td></tr>\n</table>';
		const accepted: Array<[string, string, (html: string) => TextEdit[]]> = [
			['soft wraps only', [quoted, commented, '<p>x</p>'].join('\n'), wraps],
			[
				'a paragraph that becomes a chip at the top and in a quote',
				['<p>T1</p>', '<blockquote>\n<p>T2</p>\n</blockquote>', commented, table].join('\n'),
				(html) =>
					inOrder([...wraps(html), chipped(html, '<p>T1</p>', 1), chipped(html, '<p>T2</p>', 3)])
			],
			[
				'a space-only code written anew beside a comment',
				['<p><code> </code> <!-- c --></p>', table, '<p>y</p>'].join('\n'),
				(html) =>
					inOrder([
						...wraps(html),
						{
							start: at(html, '<code>'),
							end: at(html, '</code>') + 7,
							text: '<code x="1">\uE000</code>'
						}
					])
			],
			[
				'a break dropped before a closing pre',
				['<pre><code>a\n</code></pre>', '<div><pre>b\n</pre></div>', commented].join('\n'),
				(html) => [{ start: at(html, '\n</pre>'), end: at(html, '\n</pre>') + 1, text: '' }]
			]
		];
		test.each(accepted)('%s', (_name, html, editsOf) => {
			const edits = editsOf(html);
			for (const stamp of [true, false]) {
				const slow = tables();
				const fast = tables();
				const made = finishByBlocks(withEdits(html, edits), bodyLinesOf(body), blocks, stamp, slow);
				expect(made).not.toBeNull();
				expect(finishByBlocks(html, bodyLinesOf(body), blocks, stamp, fast, edits)).toBe(made);
				expect(fast).toEqual(slow);
				// Told what the HTML lacks, the blocks still hold what the edits write.
				const lacks = ['<!--', 'data-durable-block', '<table'].filter((n) => !html.includes(n));
				const told = tables();
				expect(finishByBlocks(html, bodyLinesOf(body), blocks, stamp, told, edits, lacks)).toBe(
					made
				);
				expect(told).toEqual(slow);
			}
		});

		const refused: Array<[string, string, (html: string) => TextEdit[]]> = [
			[
				'an edit across the edge of a block',
				['<p>a</p>', '<p>b</p>'].join('\n'),
				(html) => [{ start: at(html, 'a</p>'), end: at(html, '<p>b'), text: 'a</p> ' }]
			],
			[
				'an edit that only adds text',
				['<p>a</p>', commented].join('\n'),
				(html) => [{ start: at(html, 'a'), end: at(html, 'a'), text: 'b' }]
			],
			[
				'an edit that writes a tag between the blocks',
				['<p>a</p>', '<p>b</p>'].join('\n'),
				(html) => [{ start: at(html, '\n'), end: at(html, '\n') + 1, text: '<!-- c -->' }]
			],
			[
				'an edit that takes a comment away',
				['<p>a <!-- c --></p>', quoted].join('\n'),
				(html) => [{ start: at(html, '<!--'), end: at(html, '-->') + 3, text: 'c' }]
			]
		];
		test.each(refused)('refused: %s', (_name, html, editsOf) => {
			const edits = editsOf(html);
			expect(finishByBlocks(html, bodyLinesOf(body), blocks, true, [], edits)).toBeNull();
		});
	});

	test('a chip that stands once in the body gets its line', () => {
		const lines: BodyLines = bodyLinesOf(body);
		const out = finishByBlocks([quoted, listed].join('\n'), lines, blocks, true, []);
		expect(out).toContain(
			'data-token-ids="1" data-durable-label="Link reference" data-tv-task-line="2">'
		);
		expect(out).toContain('data-tv-task-line="6">');
		expect(out).not.toContain('stand-in');
	});

	// Whether a block holds a table is asked of the finished block where it was finished, and
	// of the HTML where it was not: a comment or a chip that spells a table holds none.
	test.each([true, false])('table marks, chips stamped: %s', (stamp) => {
		const titled = (id: number): string =>
			`<div data-durable-block="" data-token-ids="${id}" data-durable-label="L" title="&lt;table">x</div>`;
		const parts = [
			'<table><tr><td>a</td></tr></table>',
			'<div><!-- <table> --></div>',
			`<blockquote>${titled(1)} <!-- c --></blockquote>`,
			`<blockquote>${titled(2)}</blockquote>`,
			'<p>x &lt;table</p>',
			'<div><table><tr><td>b</td></tr></table></div>',
			'<p>y</p>'
		];
		const tables = ['t0', 't1', 't2'].map((id) => ({ id, source: '', html: '', offsets: [] }));
		const lines: BodyLines = bodyLinesOf(body);
		const out = finishByBlocks(parts.join('\n'), lines, blocks, stamp, tables)!;
		const marked = '<div data-tv-checkbox-source="t1"><table><tr><td>b</td></tr></table></div>';
		expect(tables.map((t) => t.html)).toEqual([
			'<table data-tv-checkbox-source="t0"><tr><td>a</td></tr></table>',
			marked,
			''
		]);
		expect(out.split('\n').slice(4)).toEqual(['<p>x &lt;table</p>', marked, '<p>y</p>']);
		expect(out).toContain('data-comment-source-encoded="%3C!--%20%3Ctable%3E%20--%3E"');
	});

	// Many single-line sources that occur once are sought together after the first few: each
	// chip's line is the one a search of the body one source at a time gives.
	test('many single-line sources', () => {
		const sources = [
			...Array.from({ length: 6 }, (_, i) => `<!-- remark ${i} -->`),
			'<img src="twice.png">',
			'<!-- cut from the note -->',
			'<hr>',
			'<div>\nkeyed by its lines\n</div>'
		];
		const manyBody = [
			'intro',
			...sources.slice(0, 6),
			'<img src="twice.png"> and <img src="twice.png">',
			'<hr>',
			'<div>\nkeyed by its lines\n</div>',
			'end <!-- remark 5 -->x'
		].join('\n\n');
		const many = new Map(sources.map((source, i) => [i + 1, source]));
		const lineOf = (source: string): number | null => {
			const at = manyBody.indexOf(source);
			if (at < 0 || manyBody.indexOf(source, at + 1) >= 0) return null;
			return manyBody.slice(0, at).split('\n').length - 1;
		};
		const html = sources.map((_, i) => chip(i + 1)).join('\n');
		const lines: BodyLines = bodyLinesOf(manyBody);
		const out = finishByBlocks(html, lines, many, true, [])!;
		const stamped = out.split('\n').map((block) => /data-tv-task-line="(\d+)"/.exec(block)?.[1]);
		expect(stamped).toEqual(sources.map((source) => lineOf(source)?.toString()));
		expect(stamped.filter((line) => line !== undefined)).toHaveLength(7);
		expect(lines.together).toBe(true);
	});
});
