/**
 * The PDF export: a note laid out on A4 pages by the page itself, with jsPDF's text, line,
 * rectangle, image and link primitives and the embedded Roboto faces. Long code blocks and
 * table rows continue on the next page; quotes keep their bar across page breaks.
 */
import type { jsPDF } from 'jspdf';
import type { Token, Tokens } from 'marked';
import {
	codeBlockOf,
	displayMathOf,
	exportInline,
	exportListItem,
	exportTokens,
	plainText,
	type ExportInput,
	type ExportPicture,
	type Footnote,
	type InlineContent,
	type Span
} from './export';
import { fitImageSize, imagePlaceholder, loadExportImage, type ExportImage } from './exportImages';
import {
	defaultDocumentExportServices,
	saveDocument,
	type DocumentExportServices
} from './documentServices';
import type { SaveOutcome } from './exportSave';
import { exportedDate } from './naming';
import { loadExportFonts, type EmbeddedFont, type FontFetcher } from './exportFonts';
import { cleanPdfText, pdfColumnWidths } from './pdfText';

type Rgb = [number, number, number];

const MARGIN = 20;
const BODY = { size: 11, line: 5 };
const CODE = { size: 10, line: 4.6 };
const TABLE = { size: 9.5, line: 4.2, padding: 2 };
const PX_TO_MM = 25.4 / 96;
const TEXT: Rgb = [44, 44, 44];
const MUTED: Rgb = [128, 128, 128];
const RULE: Rgb = [200, 200, 200];
const PLACEHOLDER: Rgb = [130, 130, 130];
const LINK: Rgb = [23, 92, 148];
const CODE_TEXT: Rgb = [70, 70, 70];
const WHITE: Rgb = [255, 255, 255];

type FaceName = 'normal' | 'bold' | 'italic' | 'mono';

export interface PdfServices extends DocumentExportServices {
	fonts?: FontFetcher;
}

export const defaultPdfServices: PdfServices = defaultDocumentExportServices;

let jsPdfModule: Promise<typeof import('jspdf')> | null = null;
function loadJsPdf(): Promise<typeof import('jspdf')> {
	jsPdfModule ??= import('jspdf');
	return jsPdfModule;
}

interface Piece {
	kind: 'text' | 'checkbox';
	text: string;
	span: Span;
	width: number;
	blank: boolean;
}

type Line = Piece[];

class PdfLayout {
	readonly pageWidth: number;
	readonly pageHeight: number;
	readonly contentWidth: number;
	y = MARGIN;
	private readonly breakListeners = new Set<(endY: number) => void>();
	private readonly faces = new Set<string>();
	/** True while table header text is drawn: white on dark. */
	private headerText = false;

	constructor(
		readonly doc: jsPDF,
		fonts: EmbeddedFont[],
		private readonly input: ExportInput,
		private readonly services: PdfServices
	) {
		this.pageWidth = doc.internal.pageSize.getWidth();
		this.pageHeight = doc.internal.pageSize.getHeight();
		this.contentWidth = this.pageWidth - 2 * MARGIN;
		for (const font of fonts) {
			doc.addFileToVFS(font.file, font.base64);
			doc.addFont(font.file, font.family, font.style);
			this.faces.add(`${font.family}/${font.style}`);
		}
	}

	face(name: FaceName, size: number): void {
		// Setting a face costs a lookup in the document; measuring sets one for every word.
		if (this.currentFace === name && this.currentSize === size) return;
		const [family, style] =
			name === 'mono' ? (['RobotoMono', 'normal'] as const) : (['Roboto', name] as const);
		if (this.faces.has(`${family}/${style}`)) this.doc.setFont(family, style);
		else this.doc.setFont(name === 'mono' ? 'courier' : 'helvetica', style);
		this.doc.setFontSize(size);
		this.currentFace = name;
		this.currentSize = size;
	}

	private currentFace: FaceName | null = null;
	private currentSize = 0;
	private readonly widths = new Map<string, number>();

	color(rgb: Rgb): void {
		this.doc.setTextColor(rgb[0], rgb[1], rgb[2]);
	}

	pageBreak(): void {
		const endY = this.y;
		this.doc.addPage();
		this.y = MARGIN;
		for (const listener of [...this.breakListeners]) listener(endY);
	}

	ensure(height: number): void {
		if (this.y + height > this.pageHeight - MARGIN) this.pageBreak();
	}

	get bottom(): number {
		return this.pageHeight - MARGIN;
	}

	onPageBreak(listener: (endY: number) => void): () => void {
		this.breakListeners.add(listener);
		return () => this.breakListeners.delete(listener);
	}

	// ---- text --------------------------------------------------------------------------

	private spanFace(span: Span): FaceName {
		if (span.code || span.math) return 'mono';
		if (span.bold || this.headerText) return 'bold';
		return span.italic ? 'italic' : 'normal';
	}

	private spanSize(span: Span, size: number): number {
		return span.code || span.math ? size - 0.5 : size;
	}

	private measure(text: string, face: FaceName, size: number): number {
		const key = `${face}\u0000${size}\u0000${text}`;
		let width = this.widths.get(key);
		if (width === undefined) {
			this.face(face, size);
			width = this.doc.getTextWidth(text);
			this.widths.set(key, width);
		}
		return width;
	}

	/** Cuts a text into pieces no wider than `width`, by characters. */
	private cutByCharacters(text: string, face: FaceName, size: number, width: number): string[] {
		const parts: string[] = [];
		let current = '';
		for (const char of text) {
			if (current !== '' && this.measure(current + char, face, size) > width) {
				parts.push(current);
				current = char;
			} else current += char;
		}
		if (current !== '') parts.push(current);
		return parts;
	}

	/** Spans laid into lines of at most `width`. */
	layoutLines(spans: readonly Span[], size: number, width: number): Line[] {
		const lines: Line[] = [[]];
		let lineWidth = 0;
		const place = (piece: Piece) => {
			const line = lines[lines.length - 1]!;
			if (line.length > 0 && lineWidth + piece.width > width) {
				if (piece.blank) return;
				lines.push([piece]);
				lineWidth = piece.width;
				return;
			}
			line.push(piece);
			lineWidth += piece.width;
		};
		for (const span of spans) {
			if (span.lineBreak) {
				lines.push([]);
				lineWidth = 0;
				continue;
			}
			if (span.checkbox !== undefined) {
				place({ kind: 'checkbox', text: span.text, span, width: 4, blank: false });
				continue;
			}
			const face = this.spanFace(span);
			const spanSize = this.spanSize(span, size);
			const text = cleanPdfText(span.text, Boolean(span.code || span.math));
			for (const word of text.match(/\s+|\S+/g) ?? []) {
				const blank = /^\s+$/.test(word);
				const wordWidth = this.measure(word, face, spanSize);
				const parts =
					wordWidth > width && !blank ? this.cutByCharacters(word, face, spanSize, width) : [word];
				for (const part of parts)
					place({
						kind: 'text',
						text: part,
						span,
						width: parts.length === 1 ? wordWidth : this.measure(part, face, spanSize),
						blank
					});
			}
		}
		if (lines.length > 1 && lines[lines.length - 1]!.length === 0) lines.pop();
		return lines;
	}

	checkbox(left: number, baseline: number, checked: boolean): void {
		const top = baseline - 2.6;
		this.doc.setDrawColor(90, 90, 90);
		this.doc.setLineWidth(0.3);
		this.doc.rect(left, top, 3, 3, 'S');
		if (checked) {
			this.doc.setLineWidth(0.5);
			this.doc.lines(
				[
					[0.65, 0.8],
					[1.25, -1.7]
				],
				left + 0.6,
				top + 1.5,
				[1, 1],
				'S',
				false
			);
		}
	}

	/** Draws one laid-out line with its baseline at `baseline`. */
	drawLine(line: Line, x: number, baseline: number, size: number, align = 'left', width = 0): void {
		const lineWidth = line.reduce((sum, p) => sum + p.width, 0);
		let left = x;
		if (align === 'center') left = x + (width - lineWidth) / 2;
		else if (align === 'right') left = x + width - lineWidth;
		left = Math.max(left, x - 1);
		for (let i = 0; i < line.length;) {
			const span = line[i]!.span;
			if (line[i]!.kind === 'checkbox') {
				this.checkbox(left, baseline, Boolean(span.checkbox));
				left += line[i]!.width;
				i++;
				continue;
			}
			// The pieces of one span on this line are drawn as one text: a text operation costs
			// far more than measuring, and the words sit where their widths put them anyway.
			let end = i;
			while (end < line.length && line[end]!.span === span && line[end]!.kind === 'text') end++;
			const spanSize = this.spanSize(span, size);
			const boxTop = baseline - 0.32 * spanSize;
			const boxHeight = 0.42 * spanSize;
			let text = '';
			let at = left;
			for (const piece of line.slice(i, end)) {
				if (span.code || span.math) {
					this.doc.setFillColor(238, 238, 238);
					this.doc.rect(at, boxTop, piece.width, boxHeight, 'F');
				}
				if (span.strike && !piece.blank) {
					this.doc.setLineWidth(0.25);
					this.doc.setDrawColor(...(this.headerText ? WHITE : TEXT));
					const strikeY = baseline - 0.11 * spanSize;
					this.doc.line(at, strikeY, at + piece.width, strikeY);
				}
				if (span.href && !piece.blank)
					this.doc.link(at, boxTop, piece.width, boxHeight, { url: span.href });
				text += piece.text;
				at += piece.width;
			}
			this.face(this.spanFace(span), spanSize);
			this.color(
				this.headerText ? WHITE : span.href ? LINK : span.code || span.math ? CODE_TEXT : TEXT
			);
			this.doc.text(text, left, baseline);
			left = at;
			i = end;
		}
		this.face('normal', BODY.size);
		this.color(TEXT);
	}

	/** Draws spans as wrapped lines at the current y, breaking pages between lines. */
	drawSpans(spans: readonly Span[], x: number, width: number, size: number, line: number): void {
		for (const laid of this.layoutLines(spans, size, width)) {
			if (this.y + line > this.bottom) this.pageBreak();
			this.drawLine(laid, x, this.y, size);
			this.y += line;
		}
	}

	/** Plain text in one face, wrapped; answers the number of lines. */
	private wrapped(text: string, width: number): string[] {
		return this.doc.splitTextToSize(text, width) as string[];
	}

	// ---- pictures ----------------------------------------------------------------------

	placeholder(text: string, x: number, width: number): void {
		this.ensure(5);
		this.face('italic', TABLE.size);
		this.color(PLACEHOLDER);
		const lines = this.wrapped(cleanPdfText(text), width);
		this.doc.text(lines, x, this.y, { lineHeightFactor: 4.4 / (TABLE.size * 0.3528) });
		this.y += lines.length * 4.4 + 3;
		this.color(TEXT);
		this.face('normal', BODY.size);
	}

	placeImage(image: ExportImage | null, fallback: string, x: number, width: number): void {
		if (!image) return this.placeholder(fallback, x, width);
		let { width: w, height: h } = fitImageSize(
			image.width * PX_TO_MM,
			image.height * PX_TO_MM,
			width
		);
		if (w === 0 || h === 0) return this.placeholder('[image: could not be measured]', x, width);
		const tallest = this.pageHeight - 2 * MARGIN;
		if (h > tallest) {
			w = (w * tallest) / h;
			h = tallest;
		}
		this.ensure(h);
		try {
			this.doc.addImage(
				image.bytes,
				image.type === 'jpg' ? 'JPEG' : image.type.toUpperCase(),
				x,
				this.y,
				w,
				h
			);
		} catch {
			return this.placeholder('[image: could not be embedded]', x, width);
		}
		this.y += h + 4;
	}

	async pictures(images: readonly ExportPicture[], x: number, width: number): Promise<void> {
		for (const picture of images) {
			const image = await loadExportImage(picture.src, this.input.images, this.services.images);
			this.placeImage(image, imagePlaceholder(picture.alt, picture.src), x, width);
		}
	}

	// ---- blocks ------------------------------------------------------------------------

	codeBox(text: string, label: string | null, x: number, width: number): void {
		this.face('mono', CODE.size);
		const lines: string[] = [];
		for (const line of cleanPdfText(text, true).split('\n')) {
			if (line === '' || this.doc.getTextWidth(line) <= width - 8) lines.push(line);
			else lines.push(...this.cutByCharacters(line, 'mono', CODE.size, width - 8));
		}
		let first = true;
		while (lines.length > 0) {
			const labelSpace = first && label ? 4 : 0;
			const available = this.bottom - this.y - 8 - labelSpace;
			if (available < CODE.line) {
				this.pageBreak();
				continue;
			}
			const taken = lines.splice(0, Math.max(1, Math.floor(available / CODE.line)));
			const height = taken.length * CODE.line + 8 + labelSpace;
			this.doc.setFillColor(245, 245, 245);
			this.doc.setDrawColor(...RULE);
			this.doc.setLineWidth(0.3);
			this.doc.rect(x, this.y, width, height, 'FD');
			let baseline = this.y + 7;
			if (labelSpace > 0) {
				this.face('normal', 8);
				this.color(PLACEHOLDER);
				this.doc.text(label!, x + 4, baseline);
				baseline += 4;
			}
			this.face('mono', CODE.size);
			this.color([60, 60, 60]);
			for (const line of taken) {
				this.doc.text(line, x + 4, baseline);
				baseline += CODE.line;
			}
			this.y += height;
			first = false;
			if (lines.length > 0) this.pageBreak();
		}
		this.y += 4;
		this.color(TEXT);
	}

	async heading(token: Tokens.Heading, x: number, width: number): Promise<void> {
		const sizes = [18, 14, 12, 11.5, 11, 10.5];
		const size = sizes[Math.min(token.depth, 6) - 1]!;
		this.ensure(size / 2 + 10);
		const content = exportInline(token.tokens, token.text);
		this.face('bold', size);
		this.color([51, 51, 51]);
		const lines = this.wrapped(cleanPdfText(plainText(content)), width);
		for (const [i, line] of lines.entries()) this.doc.text(line, x, this.y + (i * size) / 2);
		this.y += (lines.length * size) / 2 + 8;
		this.color(TEXT);
		await this.pictures(content.images, x, width);
	}

	async paragraph(token: Tokens.Paragraph, x: number, width: number): Promise<void> {
		const math = displayMathOf(token);
		if (math !== null) return this.codeBox(math, 'math', x, width);
		const content = exportInline(token.tokens, token.text);
		if (content.spans.length > 0) {
			this.ensure(5);
			this.drawSpans(content.spans, x, width, BODY.size, BODY.line);
			this.y += 4;
		}
		await this.pictures(content.images, x, width);
	}

	async list(token: Tokens.List, x: number, width: number, depth: number): Promise<void> {
		const start = typeof token.start === 'number' ? token.start : 1;
		for (const [index, item] of token.items.entries()) {
			this.ensure(5);
			const indent = token.ordered ? 8 : 6;
			const textX = x + 6 + indent;
			const textWidth = width - 6 - indent;
			if (item.task) this.checkbox(x + 6, this.y, Boolean(item.checked));
			else {
				this.face('normal', BODY.size);
				this.color(TEXT);
				const marker = token.ordered
					? `${start + index}.`
					: depth === 0
						? '•'
						: depth === 1
							? '-'
							: '·';
				this.doc.text(marker, x + 6, this.y);
			}
			const { content, blocks } = exportListItem(item);
			if (content.spans.length > 0)
				this.drawSpans(content.spans, textX, textWidth, BODY.size, BODY.line);
			else this.y += BODY.line;
			await this.pictures(content.images, textX, textWidth);
			for (const block of blocks) {
				if (block.type === 'list')
					await this.list(block as Tokens.List, textX - 6, textWidth + 6, depth + 1);
				else await this.block(block, textX, textWidth);
			}
			this.y += 1;
		}
		this.y += 3;
	}

	async blockquote(token: Tokens.Blockquote, x: number, width: number): Promise<void> {
		const segments: { page: number; top: number; bottom: number }[] = [];
		let open = { page: this.doc.getCurrentPageInfo().pageNumber, top: this.y - 2 };
		const stop = this.onPageBreak((endY) => {
			segments.push({ ...open, bottom: endY });
			open = { page: this.doc.getCurrentPageInfo().pageNumber, top: MARGIN };
		});
		try {
			for (const child of token.tokens) await this.block(child, x + 5.2, width - 5.2);
		} finally {
			stop();
		}
		segments.push({ ...open, bottom: this.y });
		const current = this.doc.getCurrentPageInfo().pageNumber;
		for (const segment of segments) {
			if (segment.bottom <= segment.top) continue;
			// Colours are set in each page's own drawing, so they are set again per page.
			this.doc.setPage(segment.page);
			this.doc.setFillColor(160, 160, 160);
			this.doc.rect(x, segment.top, 1.2, segment.bottom - segment.top, 'F');
		}
		this.doc.setPage(current);
		this.y += 2;
	}

	async table(token: Tokens.Table, x: number, width: number): Promise<void> {
		const header = token.header.map((cell) => exportInline(cell.tokens, cell.text));
		const rows = token.rows.map((row) => row.map((cell) => exportInline(cell.tokens, cell.text)));
		const align = token.align.map((a) => a ?? 'left');
		const headerWidths = header.map((cell) =>
			this.measure(cleanPdfText(plainText(cell)), 'bold', TABLE.size)
		);
		const bodyWidths = header.map((_, column) =>
			Math.max(
				0,
				...rows.map((row) =>
					row[column]
						? this.measure(cleanPdfText(plainText(row[column]!)), 'normal', TABLE.size)
						: 0
				)
			)
		);
		const widths = pdfColumnWidths(headerWidths, bodyWidths, width);
		await this.tableRow(header, widths, align, x, 'header');
		for (const [index, row] of rows.entries())
			await this.tableRow(row, widths, align, x, index % 2 === 0 ? 'even' : 'odd');
		this.y += 6;
		for (const cell of [...header, ...rows.flat()]) await this.pictures(cell.images, x, width);
	}

	private async tableRow(
		cells: InlineContent[],
		widths: number[],
		align: string[],
		x: number,
		kind: 'header' | 'even' | 'odd'
	): Promise<void> {
		this.headerText = kind === 'header';
		const laid = widths.map((w, i) =>
			this.layoutLines(cells[i]?.spans ?? [], TABLE.size, Math.max(4, w - 4))
		);
		this.headerText = false;
		const lineCount = Math.max(1, ...laid.map((lines) => lines.length));
		const fullHeight = lineCount * TABLE.line + 4;
		if (fullHeight <= this.pageHeight - 2 * MARGIN) this.ensure(fullHeight);
		let from = 0;
		while (from < lineCount) {
			let fits = Math.floor((this.bottom - this.y - 4) / TABLE.line);
			if (fits < 1) {
				this.pageBreak();
				fits = Math.floor((this.bottom - this.y - 4) / TABLE.line);
			}
			const count = Math.min(lineCount - from, Math.max(1, fits));
			this.rowPiece(laid, widths, align, x, kind, from, count);
			from += count;
			if (from < lineCount) this.pageBreak();
		}
	}

	private rowPiece(
		laid: Line[][],
		widths: number[],
		align: string[],
		x: number,
		kind: 'header' | 'even' | 'odd',
		from: number,
		count: number
	): void {
		const height = count * TABLE.line + 4;
		const total = widths.reduce((a, b) => a + b, 0);
		const top = this.y;
		if (kind === 'header') this.doc.setFillColor(80, 80, 80);
		else this.doc.setFillColor(248, 248, 248);
		if (kind !== 'odd') this.doc.rect(x, top, total, height, 'F');
		this.headerText = kind === 'header';
		let left = x;
		for (const [column, lines] of laid.entries()) {
			const w = widths[column]!;
			let baseline = top + 5;
			for (const line of lines.slice(from, from + count)) {
				const cellAlign = align[column] ?? 'left';
				this.drawLine(line, left + 2, baseline, TABLE.size, cellAlign, w - 4);
				baseline += TABLE.line;
			}
			left += w;
		}
		this.headerText = false;
		this.doc.setDrawColor(...RULE);
		this.doc.setLineWidth(kind === 'header' ? 0.5 : 0.3);
		this.doc.line(x, top, x + total, top);
		this.doc.line(x, top + height, x + total, top + height);
		let edge = x;
		this.doc.line(edge, top, edge, top + height);
		for (const w of widths) {
			edge += w;
			this.doc.line(edge, top, edge, top + height);
		}
		this.y = top + height;
	}

	async code(token: Token, x: number, width: number): Promise<void> {
		const block = codeBlockOf(token);
		if (!block) return;
		if (block.kind === 'diagram') {
			const image = await this.services.renderDiagram(block.source);
			if (image) return this.placeImage(image, '[image: diagram]', x, width);
			return this.codeBox(block.source, 'mermaid', x, width);
		}
		this.codeBox(block.text, block.label, x, width);
	}

	async block(token: Token, x: number, width: number): Promise<void> {
		switch (token.type) {
			case 'heading':
				return this.heading(token as Tokens.Heading, x, width);
			case 'paragraph':
				return this.paragraph(token as Tokens.Paragraph, x, width);
			case 'list':
				return this.list(token as Tokens.List, x, width, 0);
			case 'code':
			case 'html':
				return this.code(token, x, width);
			case 'blockquote':
				return this.blockquote(token as Tokens.Blockquote, x, width);
			case 'table':
				return this.table(token as Tokens.Table, x, width);
			case 'hr':
				this.ensure(5);
				this.doc.setDrawColor(...RULE);
				this.doc.setLineWidth(0.5);
				this.doc.line(x, this.y, x + width, this.y);
				this.y += 8;
				return;
			case 'space':
				this.y += 4;
				return;
			case 'def':
				return;
			default:
				this.y += 2;
		}
	}

	footnotes(footnotes: readonly Footnote[]): void {
		if (footnotes.length === 0) return;
		this.ensure(16);
		this.doc.setDrawColor(...RULE);
		this.doc.setLineWidth(0.3);
		this.doc.line(MARGIN, this.y, MARGIN + this.contentWidth / 3, this.y);
		this.y += 6;
		this.face('bold', 10);
		this.color([90, 90, 90]);
		this.doc.text('Footnotes', MARGIN, this.y);
		this.y += 6;
		for (const footnote of footnotes) {
			this.ensure(5);
			this.face('normal', 9);
			this.color([90, 90, 90]);
			this.doc.text(cleanPdfText(`[${footnote.label}]`), MARGIN, this.y);
			this.drawSpans([{ text: footnote.text }], MARGIN + 10, this.contentWidth - 10, 9, 4.4);
			this.y += 1;
		}
	}

	pageNumbers(): void {
		const count = this.doc.getNumberOfPages();
		for (let page = 1; page <= count; page++) {
			this.doc.setPage(page);
			this.face('normal', 9);
			this.color(MUTED);
			this.doc.text(`Page ${page} of ${count}`, this.pageWidth / 2, this.pageHeight - 10, {
				align: 'center'
			});
		}
	}

	async document(now: Date): Promise<void> {
		this.face('bold', 24);
		this.color(TEXT);
		const title = this.wrapped(cleanPdfText(this.input.title), this.contentWidth);
		for (const [i, line] of title.entries()) this.doc.text(line, MARGIN, this.y + i * 10);
		this.y += title.length * 10 + 10;
		this.face('normal', 10);
		this.color(MUTED);
		this.doc.text(`Exported: ${exportedDate(now)}`, MARGIN, this.y);
		this.y += 15;
		this.color(TEXT);
		const { tokens, footnotes } = exportTokens(this.input.content);
		for (const token of tokens) await this.block(token, MARGIN, this.contentWidth);
		this.footnotes(footnotes);
		this.pageNumbers();
	}
}

/** The PDF bytes of a note. */
export async function buildPdf(
	input: ExportInput,
	services: PdfServices = defaultPdfServices
): Promise<Uint8Array> {
	const [{ jsPDF: JsPdf }, fonts] = await Promise.all([
		loadJsPdf(),
		loadExportFonts(services.fonts)
	]);
	const doc = new JsPdf({ orientation: 'portrait', unit: 'mm', format: 'a4' });
	doc.setProperties({ title: input.title, subject: 'Exported Note' });
	const layout = new PdfLayout(doc, fonts, input, services);
	await layout.document(services.now());
	return new Uint8Array(doc.output('arraybuffer'));
}

/** Lays a note out as a PDF and saves it. */
export async function exportToPDF(
	input: ExportInput,
	services: PdfServices = defaultPdfServices
): Promise<SaveOutcome> {
	return saveDocument(services, input.title, 'pdf', await buildPdf(input, services));
}
