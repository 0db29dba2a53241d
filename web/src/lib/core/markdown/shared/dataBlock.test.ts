import { describe, expect, test } from 'vitest';
import {
	convertDataBlock,
	dataBlockFence,
	decodeDataConfig,
	defaultDataBlock,
	dumpDataBlock,
	maxPayloadLength,
	renderDataBlock,
	renderDataBlocksIn,
	validateDataBlock,
	type DataBlock
} from './dataBlock';
import { renderMarkdown, renderMarkdownResult } from '../render/renderer';

describe('validation', () => {
	test('a payload of exactly the limit is read; one more character is refused', () => {
		const head = 'type: bar\n#';
		const exact = head + 'x'.repeat(maxPayloadLength - head.length);
		expect(validateDataBlock(exact).type).toBe('bar');
		expect(() => validateDataBlock(exact + 'x')).toThrow(
			'data block payload exceeds 300000 characters'
		);
	});

	test.each([
		['- a', 'data block payload is not a YAML mapping'],
		['just text', 'data block payload is not a YAML mapping'],
		['', 'data block payload is not a YAML mapping'],
		['title: x', 'data block is missing "type"'],
		['type: pie', 'data block has unknown "type": pie'],
		['type: bar\ntitle: 5', 'data block "title" must be a string'],
		[`type: bar\ntitle: ${'t'.repeat(501)}`, 'data block "title" exceeds 500 characters'],
		['type: bar\ndata: {a: 1}', 'data block "data" must be an array'],
		[
			'type: stacked-bar\nseries:\n  - name: s\n    data: 3',
			'data block "series[0].data" must be an array'
		],
		['type: table\nrows:\n  - [1]\n  - x', 'data block "rows[1]" must be an array'],
		[
			`type: table\ncolumns: [${Array(101).fill('c').join(',')}]`,
			'data block "columns" exceeds the 100-item cap'
		],
		[
			'type: bar\noptions: {height: 0}',
			'data block "options.height" must be a number between 0 and 4000'
		],
		[
			'type: bar\noptions: {height: 4001}',
			'data block "options.height" must be a number between 0 and 4000'
		],
		[
			'type: bar\noptions: {height: .nan}',
			'data block "options.height" must be a number between 0 and 4000'
		]
	])('%j is refused', (yaml, message) => expect(() => validateDataBlock(yaml)).toThrow(message));

	test('a height of 4000 is accepted', () => {
		expect(validateDataBlock('type: line\noptions: {height: 4000}').options?.height).toBe(4000);
	});

	test('aliases that would expand into a huge tree are refused before dumping', () => {
		const bomb = [
			'type: bar',
			'a: &a ["xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx","xxxxxxxxxx"]',
			'b: &b [*a,*a,*a,*a,*a,*a,*a,*a,*a]',
			'c: &c [*b,*b,*b,*b,*b,*b,*b,*b,*b]',
			'd: &d [*c,*c,*c,*c,*c,*c,*c,*c,*c]',
			'e: &e [*d,*d,*d,*d,*d,*d,*d,*d,*d]',
			'f: &f [*e,*e,*e,*e,*e,*e,*e,*e,*e]',
			'g: &g [*f,*f,*f,*f,*f,*f,*f,*f,*f]'
		].join('\n');
		expect(() => validateDataBlock(bomb)).toThrow(/expands beyond/);
		expect(validateDataBlock('type: bar\nx: &x [1]\ny: *x').y).toEqual([1]);
	});
});

describe('normalised form and fence', () => {
	test('the dump keeps key order and long lines', () => {
		const long = 'word '.repeat(40).trim();
		const block = validateDataBlock(`type: bar\ntitle: "${long}"\ndata:\n  - {label: A, value: 1}`);
		expect(dumpDataBlock(block)).toBe(
			`type: bar\ntitle: ${long}\ndata:\n  - label: A\n    value: 1`
		);
	});

	test('a body with a run of three backticks gets a four-backtick fence', () => {
		const fence = dataBlockFence({ type: 'bar', title: 'a ``` b' });
		expect(fence).toBe('````data\ntype: bar\ntitle: a ``` b\n````');
	});

	test('an invalid data block renders as code of the language data; a valid one as its element', () => {
		expect(renderMarkdown('```data\ntype: pie\n```')).toContain('<code class="language-data">');
		const html = renderMarkdown('```data\ntype: bar\ndata: [{label: a, value: 1}]\n```');
		const root = document.createElement('div');
		root.innerHTML = html;
		const el = root.querySelector('[data-type="dataBlock"]')!;
		expect(decodeDataConfig(el.getAttribute('data-config')!)).toBe(
			'type: bar\ndata:\n  - label: a\n    value: 1'
		);
		expect(decodeDataConfig('%E0%A4%A')).toBe('%E0%A4%A');
	});
});

describe('repeated data blocks', () => {
	// A note that repeats its blocks reads each distinct one once: every repeat, and each block
	// around it, must still render as it does alone.
	const valid = '```data\ntype: bar\ndata: [{label: a, value: 1}] # kept\n```';
	const invalid = '```data\ntype: pie\n```';
	const escaped = '```data\ntype: bar\ntitle: "\\uD800"\n```';
	// Valid, but its source cannot ride along in an attribute: it stays code.
	const uncarried = '```data\ntype: bar # \uD800\n```';
	const html = (markdown: string): string =>
		renderMarkdownResult(markdown, { softWrapsLeft: true }).html;
	test.each([
		['valid', valid],
		['invalid', invalid],
		['escaped lone surrogate', escaped],
		['lone surrogate in the source', uncarried]
	])('%s, written three times among the others', (_name, block) => {
		const others = [valid, invalid, escaped, uncarried].filter((b) => b !== block);
		const blocks = [block, ...others, block, block];
		expect(html(blocks.join('\n\n'))).toBe(blocks.map(html).join(''));
	});
});

describe('defaults and conversion', () => {
	const table: DataBlock = {
		type: 'table',
		title: 'Sales',
		columns: ['Name', 'Q1', 'Q2'],
		rows: [
			['a', 1, '2'],
			['b', 'x', 4]
		]
	};

	test('a table becomes one series per column after the first', () => {
		expect(convertDataBlock(table, 'stacked-bar')).toEqual({
			type: 'stacked-bar',
			title: 'Sales',
			series: [
				{
					name: 'Q1',
					data: [
						{ label: 'a', value: 1 },
						{ label: 'b', value: 0 }
					]
				},
				{
					name: 'Q2',
					data: [
						{ label: 'a', value: 2 },
						{ label: 'b', value: 4 }
					]
				}
			]
		});
	});

	test('a table becomes a bar chart of its first value column', () => {
		expect(convertDataBlock(table, 'bar').data).toEqual([
			{ label: 'a', value: 1 },
			{ label: 'b', value: 0 }
		]);
	});

	test('a stacked bar sums its series; a table of it lists each series', () => {
		const stacked = defaultDataBlock('stacked-bar');
		expect(convertDataBlock(stacked, 'line').data).toEqual([
			{ label: 'A', value: 5 },
			{ label: 'B', value: 9 }
		]);
		expect(convertDataBlock(stacked, 'table')).toMatchObject({
			columns: ['Category', 'Series 1', 'Series 2'],
			rows: [
				['A', 3, 2],
				['B', 5, 4]
			]
		});
	});

	test('empty data falls back to the target default, keeping title and options', () => {
		const empty: DataBlock = { type: 'bar', title: 'T', options: { height: 100 }, data: [] };
		expect(convertDataBlock(empty, 'table')).toEqual({
			type: 'table',
			title: 'T',
			options: { height: 100 },
			columns: ['Label', 'Value'],
			rows: [
				['Row 1', 1],
				['Row 2', 2]
			]
		});
		expect(Object.keys(convertDataBlock(empty, 'area'))).toEqual([
			'type',
			'title',
			'options',
			'data'
		]);
	});
});

describe('reading view', () => {
	test.each([
		['bar', 'rect'],
		['stacked-bar', '.tv-data-legend-item'],
		['line', 'polyline'],
		['area', 'polygon'],
		['table', 'table.tv-data-table td']
	] as const)('%s draws %s', (type, selector) => {
		const figure = renderDataBlock(defaultDataBlock(type));
		expect(figure.className).toBe('tv-data-block');
		expect(figure.querySelector('figcaption')?.textContent).toMatch(/^Untitled/);
		expect(figure.querySelector(selector)).not.toBeNull();
	});

	test('a block without data says so; an invalid element becomes a code block', () => {
		expect(renderDataBlock({ type: 'bar' }).querySelector('.tv-data-empty')?.textContent).toBe(
			'No data to display'
		);
		const root = document.createElement('div');
		root.innerHTML = '<div data-type="dataBlock" data-config="type%3A%20pie"></div>';
		renderDataBlocksIn(root);
		expect(root.innerHTML).toBe(
			'<pre class="code-block" data-rendered="true"><code class="language-data">type: pie</code></pre>'
		);
	});
});
