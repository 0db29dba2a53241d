import { describe, expect, test } from 'vitest';
import { detachedContainer } from '../shared/html';
import { htmlToMarkdown } from '../save/htmlToMarkdown';
import { markdownToEditorHtml } from '../load/load';
import {
	type CheckboxTable,
	findTables,
	parsedBlock,
	protectTables,
	readRenderedTable
} from './tables';
import { topLevelBlocks } from '../shared/blocks';
import { lexMarkdown } from '../render/renderer';

const table = (name: string, state = ' ') => [
	`| ${name} | Done |`,
	'|:--|:-:|',
	`| ${name} one   | [${state}] |`,
	`| ${name} two | [x] |`
];

function tick(html: string, index: number): string {
	const root = detachedContainer(html);
	const box = root.querySelectorAll('[data-type="cellCheckbox"]')[index]!;
	box.setAttribute('data-marker', '[x]');
	box.querySelector('input')!.setAttribute('checked', 'checked');
	return root.innerHTML;
}

const retitle = (html: string): string => html.replace('Edited one', 'Edited uno');

const withoutOffsets = (records: CheckboxTable[]): CheckboxTable[] =>
	records.map((r) => ({ ...r, offsets: r.offsets.map((o) => ({ ...o, offset: null })) }));

describe('shielding checkbox tables at a later save of the same HTML', () => {
	// Each case's text is its own, so the first call meets its blocks for the first time (the
	// parse) and the second takes what that parse told (the later save).
	const cases: Array<{
		name: string;
		lines: string[];
		edit?: (html: string) => string;
		records?: (records: CheckboxTable[]) => CheckboxTable[];
		shielded: number;
	}> = [
		{ name: 'a table as rendered', lines: table('Plain'), shielded: 1 },
		{ name: 'a quoted table', lines: table('Quoted').map((l) => '> ' + l), shielded: 1 },
		{
			name: 'a table in a list item',
			lines: ['- Listed:', '', ...table('Listed').map((l) => '  ' + l)],
			shielded: 1
		},
		{
			name: 'tables in several blocks, one ticked',
			lines: [...table('First'), '', 'Between.', '', ...table('Second')],
			edit: (html) => tick(html, 2),
			shielded: 2
		},
		// Refused by both roads: the table's text changed, or its record lost its offsets.
		{ name: 'an edited cell', lines: table('Edited'), edit: retitle, shielded: 0 },
		{
			name: 'a record without offsets',
			lines: table('Lost'),
			records: withoutOffsets,
			shielded: 0
		}
	];
	test.each(cases)('$name', ({ lines, edit, records, shielded }) => {
		const loaded = markdownToEditorHtml(lines.join('\n') + '\n');
		const html = edit ? edit(loaded.html) : loaded.html;
		const tables = (records ?? ((r) => r))(loaded.context.checkboxTables ?? []);
		const toShape = (h: string): string => htmlToMarkdown(h);
		const first = protectTables(html, tables, toShape);
		const later = protectTables(html, tables, toShape);
		expect(later.html).toBe(first.html);
		const words = first.html.match(/TVCHECKBOXTABLEQ*\d+END/g) ?? [];
		expect(words).toHaveLength(shielded);
		const converted = htmlToMarkdown(first.html);
		expect(later.restore(converted)).toBe(first.restore(converted));
	});
});

describe('a table as rendered read from its tags, as its parse tells', () => {
	const box = (marker: string, checked = false, tag = 'span'): string =>
		`<${tag} data-type="cellCheckbox" data-marker="${marker}" contenteditable="false">` +
		`<input type="checkbox" disabled="disabled"${checked ? ' checked="checked"' : ''}></${tag}>`;
	const rows = (...cells: string[]): string =>
		'<tbody>' + cells.map((c) => `<tr> <td>${c}</td> </tr>`).join(' ') + '</tbody>';
	const tableOf = (body: string, id = 'tv2359-0-a-b'): string =>
		`<table data-tv-checkbox-source="${id}"> <thead> <tr> <th>A</th> </tr> </thead> ${body}</table>`;
	const rendered = markdownToEditorHtml(
		[...table('Shop', 'x'), '', ...table('Other', ' ').map((l) => l.replace('[x]', '☐'))].join(
			'\n'
		) + '\n'
	).html;
	const accepted: Array<[string, string]> = [
		['the renderer’s first table', rendered.slice(0, rendered.indexOf('</table>') + 8)],
		['the renderer’s second table', rendered.slice(rendered.lastIndexOf('<table')).trimEnd()],
		[
			'states its inputs show',
			tableOf(rows(box('[ ]', true), box('[x]'), box('☑'), box('☐', true)))
		],
		['a marker that is no cell marker', tableOf(rows(box('foo', true), box('- [X]')))],
		[
			'a checkbox on a cell',
			tableOf('<tbody><tr> ' + box('[ ]', true, 'td') + ' <td>x</td> </tr></tbody>')
		],
		[
			'a checkbox without input',
			tableOf(rows('<span data-type="cellCheckbox" data-marker="[x]">x</span>'))
		],
		[
			'checkboxes one inside the other',
			tableOf(rows(`<span data-type="cellCheckbox" data-marker="[ ]">${box('[x]')}</span>`))
		],
		[
			'marks, links and code around',
			tableOf(rows(`<em><a href="/u?a=1&amp;b=2">${box('[ ]', true)}</a></em> <code>[x]</code>`))
		],
		[
			'a table in a cell',
			tableOf(rows(`<table><tbody><tr><td>${box('[ ]', true)}</td></tr></tbody></table>`))
		],
		['rows without a body', tableOf(`<tr><td>${box('[x]')}</td></tr>`)],
		['no checkbox at all', tableOf(rows('plain'))]
	];
	test.each(accepted)('%s', (_name, html) => {
		const read = readRenderedTable(html);
		expect(read).not.toBeNull();
		expect(read).toEqual(parsedBlock(detachedContainer(html)));
	});
	const cell = box('[ ]', true);
	const refused: Array<[string, string]> = [
		['a comment', tableOf(rows('<!-- c -->' + cell))],
		['a paragraph in a cell', tableOf(rows('<p>' + cell + '</p>'))],
		['text between rows', tableOf('<tbody>x<tr><td>' + cell + '</td></tr></tbody>')],
		['a cell inside a mark', tableOf(rows('<em><td>' + cell + '</td></em>'))],
		['a link in a link', tableOf(rows('<a href="a"><a href="b">' + cell + '</a></a>'))],
		['a reference a parse decodes', tableOf(rows(box('&lbrack; ]')))],
		['a second record', tableOf(rows(`<span data-tv-checkbox-source="x">${cell}</span>`))],
		['a tag in capitals', tableOf(rows('<SPAN>' + cell + '</SPAN>'))],
		['a cell left open', tableOf('<tbody><tr><td>' + cell + '</tr></tbody>')],
		['text after the table', tableOf(rows(cell)) + ' '],
		['a block before it', '<p>a</p>' + tableOf(rows(cell))],
		['an element written closed', tableOf(rows('<span/>' + cell))],
		['a closing break', tableOf(rows(cell + '</br>'))],
		['a caption', tableOf('<caption>c</caption>' + rows(cell))],
		['no record', tableOf(rows(cell)).replace(' data-tv-checkbox-source="tv2359-0-a-b"', '')]
	];
	test.each(refused)('refused: %s', (_name, html) => expect(readRenderedTable(html)).toBeNull());
});

describe('table records of a note', () => {
	// Tables stand at the top, in quotes and in list items; a paragraph with bars holds none.
	test('each top-level block that holds tables gets one record, its checkboxes placed', () => {
		const text = [
			...table('Top'),
			'',
			'a | b, not a table',
			'',
			...table('Quoted').map((line) => '> ' + line),
			'',
			'- item',
			'',
			...table('Listed', 'x').map((line) => '  ' + line),
			'',
			'> - nested',
			'>',
			...table('Deep').map((line) => '>   ' + line),
			'',
			'| plain | table |',
			'|--|--|',
			'| a | b |'
		].join('\n');
		const records = findTables(lexMarkdown(text));
		expect(records.map((r) => r.source.split('\n')[0])).toEqual([
			'| Top | Done |',
			'> | Quoted | Done |',
			'- item',
			'> - nested',
			'| plain | table |'
		]);
		for (const record of records.slice(0, 4)) {
			expect(record.offsets).toHaveLength(2);
			for (const { marker, offset } of record.offsets)
				expect(text[text.indexOf(record.source) + offset!]).toBe(marker[1]);
		}
		expect(records[4]!.offsets).toEqual([]);
	});
});

describe('putting shielded tables back', () => {
	// The whole text read line by line with one multiline pattern: what the restore must equal.
	function lineByLine(markdown: string, word: string, sources: string[]): string {
		const pattern = new RegExp(
			'^([ \\t>]*(?:(?:[-*+]|\\d{1,9}[.)])[ \\t]+)?)' + word + '(\\d+)END[ \\t]*$',
			'gm'
		);
		return markdown.replace(pattern, (all, prefix: string, digits: string) => {
			const source = sources[Number(digits)];
			if (source === undefined) return all;
			const continuation = prefix.replace(/(?:[-*+]|\d{1,9}[.)])([ \t]+)$/, (m) =>
				' '.repeat(m.length)
			);
			return source
				.replace(/\n+$/, '')
				.split('\n')
				.map((l, i) => (i === 0 ? prefix + l : continuation + l))
				.join('\n');
		});
	}
	const loaded = markdownToEditorHtml(table('Kept').join('\n') + '\n');
	const tables = loaded.context.checkboxTables ?? [];
	const shield = protectTables(loaded.html, tables, (h) => htmlToMarkdown(h));
	const word = /(TVCHECKBOXTABLEQ*)0END/.exec(shield.html)![1]!;
	const source = tables[0]!.source;
	const at = word + '0END';
	test.each([
		['alone', at],
		['between paragraphs', `Before.\n\n${at}\n\nAfter.`],
		['in a quote, blanks after', `> Quoted\n>\n> ${at} \t\n> more`],
		['in a bullet item', `- item\n\n  - ${at}\n`],
		['in an ordered item', `1. item\n\n12) ${at}`],
		['after text on its line', `text ${at}`],
		['before text on its line', `${at} text`],
		['twice on a line', `${at}${at}`],
		['on two lines', `${at}\n${at}`],
		['an unknown number', `${word}7END\n${at}`],
		['lines ended by other breaks', `a\r${at}\u2028b\u2029${at}\r\nc`],
		['no placeholder', 'Nothing here.']
	])('%s', (_name, markdown) => {
		expect(shield.restore(markdown)).toBe(lineByLine(markdown, word, [source]));
	});
});

describe('the blocks of the shielded HTML, told to its conversion', () => {
	// What the conversion takes must be what a scan of the shielded HTML finds; where the shield
	// cannot tell them (a replacement that does not start and end with an element, a tag left
	// open), the conversion scans.
	const loaded = (lines: string[]) => markdownToEditorHtml(lines.join('\n') + '\n');
	const plainTable = ['| a | b |', '|---|---|', '| 1 | 2 |'];
	const cases: Array<{
		name: string;
		lines: string[];
		edit?: (html: string) => string;
		/** Whether the shield knows the blocks, or leaves the conversion to scan. */
		told: boolean;
	}> = [
		{ name: 'a checkbox table alone', lines: table('Alone'), told: true },
		{
			name: 'a checkbox table ticked',
			lines: table('Ticked'),
			edit: (h) => tick(h, 0),
			told: true
		},
		{
			name: 'tables between paragraphs, in a quote and in a list',
			told: true,
			lines: [
				'Before.',
				'',
				...table('One'),
				'',
				'Between.',
				'',
				...table('Two').map((l) => '> ' + l),
				'',
				...table('Three').map((l, i) => (i === 0 ? '- ' : '  ') + l),
				'',
				...plainTable,
				'',
				'After.'
			]
		},
		{
			name: 'tables side by side',
			told: true,
			lines: [...table('Left'), '', ...table('Right'), '', ...table('Last')]
		},
		{
			name: 'text before a table, moved out of it by a parser',
			lines: table('Moved'),
			edit: (h) => h.replace(/<table([^>]*)>/, '<table$1>moved'),
			told: false
		},
		{
			name: 'a comment after a table',
			lines: [...table('Commented'), '', 'After.'],
			edit: (h) => h.replace('</table>', '</table><!-- note -->'),
			told: true
		},
		{
			name: 'a tag left open at the end',
			lines: [...table('Open'), '', 'After.'],
			edit: (h) => h + '<a title="open',
			told: false
		}
	];
	test.each(cases)('$name', ({ lines, edit, told }) => {
		const note = loaded(lines);
		const html = edit ? edit(note.html) : note.html;
		const tables = note.context.checkboxTables ?? [];
		const shield = protectTables(html, tables, (h) => htmlToMarkdown(h));
		expect(shield.blocks ?? null).toEqual(told ? topLevelBlocks(shield.html) : null);
		// The pieces come with the blocks, and the conversion reading them writes what it
		// writes of the joined HTML.
		expect(shield.pieces?.join('') ?? null).toBe(told ? shield.html : null);
		expect(
			htmlToMarkdown(shield.html, { blocks: shield.blocks, pieces: shield.pieces, tables: shield })
		).toBe(htmlToMarkdown(shield.html, { tables: shield }));
	});
});
