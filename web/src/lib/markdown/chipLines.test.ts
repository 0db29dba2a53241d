// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { type BodyLines, finishByBlocks, stampChipLinesIn } from './chipLines';
import { detachedContainer } from './html';
import { inlineCommentChipsIn } from './renderer';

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
	const lines: BodyLines = { body, breaks: null };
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
		const lines: BodyLines = { body, breaks: null };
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
		const lines: BodyLines = { body, breaks: null };
		expect(
			finishByBlocks([block, quoted, commented].join('\n'), lines, blocks, true, [])
		).toBeNull();
	});

	test('a chip that stands once in the body gets its line', () => {
		const lines: BodyLines = { body, breaks: null };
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
		const lines: BodyLines = { body, breaks: null };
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
});
