/**
 * The PDF export of a 1 MB note without pictures (headings, paragraphs with emphasis, code and
 * links, lists, tables, code blocks), next to its baseline in the same run (`npm run bench`;
 * the summary prints the ratio): jsPDF writing the same text as plain wrapped lines in the same
 * embedded face. Target: the export at most 3 times the baseline.
 */
import { bench, describe } from 'vitest';
import { jsPDF } from 'jspdf';
import { buildPdf, type PdfServices } from '../src/lib/features/export/pdf';
import { loadExportFonts } from '../src/lib/features/export/exportFonts';
import { fixtureImages, packageFont } from '../src/lib/features/export/testing/readerFixture';

function section(i: number): string {
	return `## Section ${i}

A paragraph with **bold words**, *some emphasis*, \`inline code\` and [a link](https://example.com/${i}).
It wraps over several lines of the page so that the layout has real work to do: words are measured,
lines are broken and the page is turned when it fills up, just as in a long note.

- First point of section ${i}
- Second point with \`code\`
  - A nested point

1. Ordered one
2. Ordered two

| Name | Value | Notes |
|------|------:|-------|
| alpha | ${i} | the first row |
| beta | ${i * 2} | the second row |

\`\`\`ts
const value${i} = compute(${i});
console.log(value${i});
\`\`\`

`;
}

let note = '# Benchmark note\n\n';
for (let i = 0; note.length < 1024 * 1024; i++) note += section(i);

const services: PdfServices = {
	fonts: packageFont,
	images: fixtureImages,
	renderDiagram: async () => null,
	save: async () => 'saved',
	now: () => new Date('2024-05-01T12:00:00Z')
};

// The same text as the note shows, without its markup.
const plain = note.replace(/[#*`|[\]()-]/g, ' ');
const fonts = await loadExportFonts(packageFont);

function baseline(): Uint8Array {
	const doc = new jsPDF({ orientation: 'portrait', unit: 'mm', format: 'a4' });
	const regular = fonts.find((f) => f.file === 'Roboto-Regular.ttf')!;
	doc.addFileToVFS(regular.file, regular.base64);
	doc.addFont(regular.file, 'Roboto', 'normal');
	doc.setFont('Roboto', 'normal');
	doc.setFontSize(11);
	let y = 20;
	for (const paragraph of plain.split('\n')) {
		for (const line of doc.splitTextToSize(paragraph, 170) as string[]) {
			if (y + 5 > 277) {
				doc.addPage();
				y = 20;
			}
			doc.text(line, 20, y);
			y += 5;
		}
	}
	return new Uint8Array(doc.output('arraybuffer'));
}

const options = { time: 0, iterations: 3, warmupIterations: 1 };

describe(`PDF export of a ${Math.round(note.length / 1024)} KB note`, () => {
	bench('baseline: jsPDF writing the text as plain wrapped lines', () => void baseline(), options);
	bench(
		'exportToPDF layout and output',
		async () =>
			void (await buildPdf({ title: 'Benchmark', content: note, images: null }, services)),
		options
	);
});
