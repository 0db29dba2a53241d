import { describe, expect, it } from 'vitest';
import { buildPdf, exportToPDF, type PdfServices } from './pdf';
import { cleanPdfText, pdfColumnWidths } from './pdfText';
import {
	FIXTURE_TEXTS,
	READER_FIXTURE,
	fixtureDiagram,
	fixtureImages,
	packageFont,
	run,
	scratchFile
} from './testing/readerFixture';
import type { SaveRequest } from './exportSave';

describe('PDF text cleaning', () => {
	it.each([
		['✅ done → next', false, '(/) done -> next'],
		['🍕 pizza ✔️ ok ❌ ⚠️ ℹ x', false, ' pizza (/) ok (x) [warn] [info] x'],
		['\\*not\\* \\_em\\_', false, '*not* _em_'],
		['\\*kept\\*', true, '\\*kept\\*'],
		['╔══╗\n║ab║\n╚══╝', true, '+--+\n|ab|\n+--+'],
		['\u001b[31mred\u001b[0m\u001b]0;title\u0007 \u0001bell', true, 'red bell'],
		['← 📁 📄 💡', false, '<- [folder] [file] [idea]']
	])('%j (code %s) draws as %j', (text, code, drawn) => {
		expect(cleanPdfText(text, code)).toBe(drawn);
	});
});

describe('PDF column widths', () => {
	const total = (widths: number[]) => widths.reduce((a, b) => a + b, 0);

	it('scales natural widths up when they fit', () => {
		const widths = pdfColumnWidths([10, 20], [30, 10], 170);
		expect(total(widths)).toBeCloseTo(170);
		expect(widths[0]! / widths[1]!).toBeCloseTo(34 / 24);
	});

	it('gives equal shares when even the minimums overflow', () => {
		expect(pdfColumnWidths([100, 100], [0, 0], 170)).toEqual([85, 85]);
	});

	it('shares what is left over the minimums by what each column wants', () => {
		const widths = pdfColumnWidths([6, 20], [300, 44], 170);
		// minimums 14 and 24, wants 290 and 24: the rest of 132 is shared 290 : 24.
		expect(widths[0]).toBeCloseTo(14 + (132 * 290) / 314);
		expect(widths[1]).toBeCloseTo(24 + (132 * 24) / 314);
	});
});

const services: PdfServices = {
	fonts: packageFont,
	images: fixtureImages,
	renderDiagram: fixtureDiagram,
	save: async () => 'saved',
	now: () => new Date('2024-05-01T12:00:00Z')
};

describe('the PDF in real readers', () => {
	it('holds every construct of the fixture, numbered pages and both pictures', async () => {
		const bytes = await buildPdf(
			{
				title: 'Reader Fixture',
				content: READER_FIXTURE,
				images: { mode: 'local', absolutePath: '/notes/fixture.md' }
			},
			services
		);
		const file = scratchFile('fixture.pdf', bytes);

		const info = run('pdfinfo', [file]);
		expect(info).toMatch(/^Title:\s+Reader Fixture$/m);
		expect(info).toMatch(/^Subject:\s+Exported Note$/m);
		const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)![1]);
		expect(pages).toBeGreaterThanOrEqual(4);

		const text = run('pdftotext', ['-layout', file, '-']);
		const pageTexts = text.split('\f').filter((page) => page.trim() !== '');
		expect(pageTexts).toHaveLength(pages);
		pageTexts.forEach((page, i) => expect(page).toContain(`Page ${i + 1} of ${pages}`));
		expect(text).toContain('Exported: May 1, 2024');
		for (const expected of FIXTURE_TEXTS) expect(text).toContain(expected);
		expect(text).toContain('[1]');
		expect(text).toContain('[word]');
		// The code block spans pages; only its first box is labelled.
		expect(text.match(/^\s*python\s*$/gm)).toHaveLength(1);
		expect(text).toMatch(/0\.\s+Zeroth item\s+1\.\s+First item/);

		const images = run('pdfimages', ['-list', file])
			.split('\n')
			.slice(2)
			.filter((line) => line.trim() !== '');
		expect(images).toHaveLength(2);
	});

	it('saves under the dated slug with the PDF type', async () => {
		const saved: SaveRequest[] = [];
		const outcome = await exportToPDF(
			{ title: 'Été 2024: notes.', content: 'x', images: null },
			{ ...services, save: async (request) => (saved.push(request), 'cancelled') }
		);
		expect(outcome).toBe('cancelled');
		expect(saved[0]).toMatchObject({
			filename: 'ete-2024-notes-2024-05-01.pdf',
			mime: 'application/pdf',
			extension: 'pdf',
			formatLabel: 'PDF document'
		});
		expect(new TextDecoder().decode(saved[0]!.bytes.subarray(0, 5))).toBe('%PDF-');
	});
});
