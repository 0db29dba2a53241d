import { describe, expect, it } from 'vitest';
import { buildDocx, exportToDocx, type DocxServices } from './docx';
import { docxColumnWidths, docxPictureSize, indentTwips } from './docxLayout';
import {
	FIXTURE_TEXTS,
	READER_FIXTURE,
	fixtureDiagram,
	fixtureImages,
	run,
	scratchFile,
	solidPng
} from './testing/readerFixture';
import type { SaveRequest } from './exportSave';

describe('Word measures', () => {
	it.each([
		[
			[1, 11],
			[30, 120],
			[2591, 6769]
		],
		[
			[4, 4],
			[4, 4],
			[4680, 4680]
		],
		[
			[40, 40, 40],
			[40, 40, 40],
			[3120, 3120, 3120]
		]
	])('headers %j, longest %j: widths %j', (headers, longest, widths) => {
		expect(docxColumnWidths(headers, longest)).toEqual(widths);
	});

	it.each([
		['top level', { quoteDepth: 0, indentLevel: 0 }, 624],
		['in a quote', { quoteDepth: 1, indentLevel: 0 }, 595],
		['in a list', { quoteDepth: 0, indentLevel: 1 }, 600],
		['deep down', { quoteDepth: 20, indentLevel: 20 }, 48]
	])('a picture 2000 pixels wide %s', (_where, context, width) => {
		expect(docxPictureSize(2000, 1000, indentTwips(context)).width).toBe(width);
	});

	it('keeps pictures within 864 pixels of height and never enlarges them', () => {
		expect(docxPictureSize(100, 2000, 0)).toEqual({ width: 43, height: 864 });
		expect(docxPictureSize(100, 50, 0)).toEqual({ width: 100, height: 50 });
	});
});

const services: DocxServices = {
	images: fixtureImages,
	renderDiagram: fixtureDiagram,
	save: async () => 'saved',
	now: () => new Date('2024-05-01T12:00:00Z')
};

function unzip(file: string, part: string): string {
	return run('unzip', ['-p', file, part]);
}

describe('the Word document in real readers', () => {
	it('unzips into well-formed parts that pandoc reads with every text', async () => {
		const bytes = await buildDocx(
			{
				title: 'Reader Fixture',
				content: READER_FIXTURE,
				images: { mode: 'local', absolutePath: '/notes/fixture.md' }
			},
			services
		);
		const file = scratchFile('fixture.docx', bytes);
		const unpacked = `${file}.parts`;
		run('unzip', ['-q', file, '-d', unpacked]);
		const parts = run('find', [unpacked, '-name', '*.xml', '-o', '-name', '*.rels'])
			.split('\n')
			.filter(Boolean);
		expect(parts).toContain(`${unpacked}/word/document.xml`);
		run('xmllint', ['--noout', ...parts]);
		expect(unzip(file, 'docProps/core.xml')).toContain('Exported Note');

		const text = run('pandoc', ['-f', 'docx', '-t', 'plain', '--wrap=none', file]);
		expect(text).toContain('Reader Fixture');
		expect(text).toContain('Exported: May 1, 2024');
		for (const expected of FIXTURE_TEXTS) expect(text).toContain(expected);
		expect(text).toContain('[1] https://example.com/source');
		expect(text).toMatch(/☑ Task done/);
		expect(text).toMatch(/0\.\s+Zeroth item/);
		expect(text).toMatch(/1\.\s+First item/);

		const document = unzip(file, 'word/document.xml');
		for (const size of [36, 28, 24, 22, 21, 20])
			expect(document).toContain(`<w:sz w:val="${size}"/>`);
		expect(document.match(/<pic:pic\b/g)).toHaveLength(2);
	});

	it('sizes pictures by where they stand', async () => {
		const wide = solidPng(2000, 10, [0, 0, 0]);
		const images = {
			...fixtureImages,
			resolve: async () => 'fixture:wide',
			fetch: async () => new Response(wide as BodyInit)
		};
		const bytes = await buildDocx(
			{
				title: 'Pictures',
				content: '![a](w.png)\n\n> ![b](w.png)\n\n- item\n\n  ![c](w.png)\n',
				images: { mode: 'local', absolutePath: '/n/p.md' }
			},
			{ ...services, images }
		);
		const document = unzip(scratchFile('p.docx', bytes), 'word/document.xml');
		const widths = [...document.matchAll(/<wp:extent cx="(\d+)"/g)].map((m) => Number(m[1]) / 9525);
		expect(widths).toEqual([624, 595, 600]);
	});

	it('saves under the dated slug with the Word type', async () => {
		const saved: SaveRequest[] = [];
		await exportToDocx(
			{ title: 'Plan.md', content: 'x', images: null },
			{ ...services, save: async (request) => (saved.push(request), 'saved') }
		);
		expect(saved[0]).toMatchObject({
			filename: 'plan-md-2024-05-01.docx',
			mime: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
			extension: 'docx',
			formatLabel: 'Word document'
		});
	});
});
