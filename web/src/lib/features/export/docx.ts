/**
 * The Word export: a note as one section of paragraphs, tables and pictures built with the
 * docx library. Texts are written as they are (Word's fonts show emoji and symbols) and the
 * page layout is left to Word.
 */
import type * as Docx from 'docx';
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
	type Span
} from './export';
import { imagePlaceholder, loadExportImage, type ExportImage } from './exportImages';
import {
	defaultDocumentExportServices,
	saveDocument,
	type DocumentExportServices
} from './documentServices';
import type { SaveOutcome } from './exportSave';
import { exportedDate } from './naming';
import {
	docxColumnWidths,
	docxPictureSize,
	indentTwips,
	TABLE_WIDTH,
	TWIPS_PER_INCH,
	type DocxContext
} from './docxLayout';

export type DocxServices = DocumentExportServices;

export const defaultDocxServices: DocxServices = defaultDocumentExportServices;

let docxModule: Promise<typeof Docx> | null = null;
function loadDocx(): Promise<typeof Docx> {
	docxModule ??= import('docx');
	return docxModule;
}

type Block = Docx.Paragraph | Docx.Table;
type Run = Docx.ParagraphChild;

const BODY_SIZE = 22;
const HEADING_SIZES = [36, 28, 24, 22, 21, 20];
const HEADING_BEFORE = [360, 320, 280, 240, 220, 200];
const HEADING_COLOUR = '333333';
const HEADER_FILL = '505050';
const LINK_COLOUR = '175C94';
const MUTED = '808080';
const FOOTNOTE_COLOUR = '5A5A5A';

class DocxWriter {
	constructor(
		private readonly d: typeof Docx,
		private readonly input: ExportInput,
		private readonly services: DocxServices
	) {}

	private framing(context: DocxContext): Partial<Docx.IParagraphOptions> {
		const indent = indentTwips(context);
		return {
			...(indent > 0 ? { indent: { left: indent } } : {}),
			...this.quoteBorder(context)
		};
	}

	private quoteBorder(context: DocxContext): Partial<Docx.IParagraphOptions> {
		if (context.quoteDepth === 0) return {};
		return {
			border: { left: { style: this.d.BorderStyle.SINGLE, size: 12, color: '999999', space: 8 } }
		};
	}

	runs(spans: readonly Span[], override: { bold?: boolean; color?: string } = {}): Run[] {
		const d = this.d;
		const out: Run[] = [];
		for (const span of spans) {
			if (span.lineBreak) {
				out.push(new d.TextRun({ text: '', break: 1, size: BODY_SIZE }));
				continue;
			}
			if (span.text === '') continue;
			const bold = override.bold ?? span.bold;
			const styles = { bold, italics: span.italic, strike: span.strike };
			if (span.code || span.math)
				out.push(
					new d.TextRun({
						text: span.text,
						font: 'Consolas',
						size: 20,
						color: override.color ?? '505050',
						shading: { type: d.ShadingType.CLEAR, color: 'auto', fill: 'E8E8E8' },
						...styles
					})
				);
			else if (span.href)
				out.push(
					new d.ExternalHyperlink({
						link: span.href,
						children: [
							new d.TextRun({
								text: span.text,
								color: override.color ?? LINK_COLOUR,
								underline: {},
								size: BODY_SIZE,
								...styles
							})
						]
					})
				);
			else
				out.push(
					new d.TextRun({ text: span.text, size: BODY_SIZE, color: override.color, ...styles })
				);
		}
		return out;
	}

	private placeholder(text: string, context: DocxContext): Docx.Paragraph {
		return new this.d.Paragraph({
			children: [new this.d.TextRun({ text, italics: true, color: MUTED, size: 20 })],
			spacing: { after: 200 },
			...this.framing(context)
		});
	}

	picture(
		image: ExportImage | null,
		fallback: string,
		alt: string,
		context: DocxContext
	): Docx.Paragraph {
		if (!image) return this.placeholder(fallback, context);
		const size = docxPictureSize(image.width, image.height, indentTwips(context));
		return new this.d.Paragraph({
			children: [
				new this.d.ImageRun({
					type: image.type,
					data: image.bytes,
					transformation: size,
					...(alt ? { altText: { name: alt, description: alt, title: alt } } : {})
				})
			],
			spacing: { after: 200 },
			...this.framing(context)
		});
	}

	async pictures(images: readonly ExportPicture[], context: DocxContext): Promise<Block[]> {
		const out: Block[] = [];
		for (const picture of images) {
			const image = await loadExportImage(picture.src, this.input.images, this.services.images);
			out.push(
				this.picture(image, imagePlaceholder(picture.alt, picture.src), picture.alt, context)
			);
		}
		return out;
	}

	codeBlock(text: string, label: string | null, context: DocxContext): Block[] {
		const d = this.d;
		const indent = indentTwips(context);
		const out: Block[] = [];
		if (label)
			out.push(
				new d.Paragraph({
					children: [new d.TextRun({ text: label, size: 16, color: MUTED })],
					spacing: { before: 120, after: 0 },
					...(indent > 0 ? { indent: { left: indent } } : {})
				})
			);
		const lines = text.split('\n');
		const side = { style: d.BorderStyle.SINGLE, size: 1, color: 'CCCCCC' };
		lines.forEach((line, i) => {
			const first = i === 0;
			const last = i === lines.length - 1;
			out.push(
				new d.Paragraph({
					children: [
						new d.TextRun({ text: line === '' ? ' ' : line, font: 'Courier New', size: 20 })
					],
					shading: { type: d.ShadingType.CLEAR, color: 'auto', fill: 'F0F0F0' },
					border: {
						left: side,
						right: side,
						...(first ? { top: side } : {}),
						...(last ? { bottom: side } : {})
					},
					indent: { left: 0.15 * TWIPS_PER_INCH + indent, right: 0.15 * TWIPS_PER_INCH },
					spacing: {
						line: 276,
						before: first && !label ? 120 : 0,
						after: last ? 120 : 0
					}
				})
			);
		});
		out.push(new d.Paragraph({ spacing: { after: 200 } }));
		return out;
	}

	async heading(token: Tokens.Heading, context: DocxContext): Promise<Block[]> {
		const d = this.d;
		const depth = Math.min(token.depth, 6);
		const content = exportInline(token.tokens, token.text);
		const levels = [
			d.HeadingLevel.HEADING_1,
			d.HeadingLevel.HEADING_2,
			d.HeadingLevel.HEADING_3,
			d.HeadingLevel.HEADING_4,
			d.HeadingLevel.HEADING_5,
			d.HeadingLevel.HEADING_6
		];
		return [
			new d.Paragraph({
				heading: levels[depth - 1],
				children: [
					new d.TextRun({
						text: plainText(content),
						bold: true,
						size: HEADING_SIZES[depth - 1],
						color: HEADING_COLOUR
					})
				],
				spacing: { before: HEADING_BEFORE[depth - 1], after: 160 },
				...this.framing(context)
			}),
			...(await this.pictures(content.images, context))
		];
	}

	async paragraph(token: Tokens.Paragraph, context: DocxContext): Promise<Block[]> {
		const math = displayMathOf(token);
		if (math !== null) return this.codeBlock(math, 'math', context);
		const content = exportInline(token.tokens, token.text);
		const out: Block[] = [];
		if (content.spans.length > 0)
			out.push(
				new this.d.Paragraph({
					children: this.runs(content.spans),
					spacing: { after: 240 },
					...this.framing(context)
				})
			);
		out.push(...(await this.pictures(content.images, context)));
		return out;
	}

	async list(token: Tokens.List, context: DocxContext, depth: number): Promise<Block[]> {
		const d = this.d;
		const out: Block[] = [];
		const start = typeof token.start === 'number' ? token.start : 1;
		for (const [index, item] of token.items.entries()) {
			const itemContext = { ...context, indentLevel: context.indentLevel + depth + 1 };
			const indent = indentTwips(itemContext);
			const { content, blocks } = exportListItem(item);
			const runs = this.runs(content.spans);
			const border = this.quoteBorder(context);
			if (item.task || token.ordered) {
				const marker = item.task ? (item.checked ? '☑ ' : '☐ ') : null;
				out.push(
					new d.Paragraph({
						children: [
							marker !== null
								? new d.TextRun({ text: marker, size: BODY_SIZE })
								: new d.TextRun({
										children: [`${start + index}.`, new d.Tab()],
										size: BODY_SIZE
									}),
							...runs
						],
						indent: { left: indent, hanging: 0.25 * TWIPS_PER_INCH },
						spacing: { after: 120 },
						...border
					})
				);
			} else
				out.push(
					new d.Paragraph({
						children: runs,
						bullet: { level: Math.min(depth, 8) },
						...(context.quoteDepth > 0 ? { indent: { left: indent } } : {}),
						spacing: { after: 120 },
						...border
					})
				);
			out.push(...(await this.pictures(content.images, itemContext)));
			for (const block of blocks) {
				if (block.type === 'list')
					out.push(...(await this.list(block as Tokens.List, context, depth + 1)));
				else out.push(...(await this.block(block, itemContext)));
			}
		}
		if (depth === 0) out.push(new d.Paragraph({ spacing: { after: 120 } }));
		return out;
	}

	async table(token: Tokens.Table, context: DocxContext): Promise<Block[]> {
		const d = this.d;
		const header = token.header.map((cell) => exportInline(cell.tokens, cell.text));
		const rows = token.rows.map((row) => row.map((cell) => exportInline(cell.tokens, cell.text)));
		const length = (text: string) => [...text].length;
		const widths = docxColumnWidths(
			header.map((cell) => length(plainText(cell))),
			header.map((cell, column) =>
				Math.max(
					length(plainText(cell)),
					...rows.map((row) => (row[column] ? length(plainText(row[column]!)) : 0))
				)
			)
		);
		const alignment = (column: number) => {
			const align = token.align[column];
			return align === 'center'
				? d.AlignmentType.CENTER
				: align === 'right'
					? d.AlignmentType.RIGHT
					: d.AlignmentType.LEFT;
		};
		const margins = {
			top: 0.05 * TWIPS_PER_INCH,
			bottom: 0.05 * TWIPS_PER_INCH,
			left: 0.1 * TWIPS_PER_INCH,
			right: 0.1 * TWIPS_PER_INCH
		};
		const cell = (spans: readonly Span[], column: number, fill: string | null, isHeader: boolean) =>
			new d.TableCell({
				children: [
					new d.Paragraph({
						children: this.runs(spans, isHeader ? { bold: true, color: 'FFFFFF' } : {}),
						alignment: alignment(column)
					})
				],
				width: { size: widths[column]!, type: d.WidthType.DXA },
				margins,
				verticalAlign: d.VerticalAlign.CENTER,
				...(fill ? { shading: { type: d.ShadingType.CLEAR, color: 'auto', fill } } : {})
			});
		const table = new d.Table({
			width: { size: TABLE_WIDTH, type: d.WidthType.DXA },
			columnWidths: widths,
			rows: [
				new d.TableRow({
					tableHeader: true,
					children: header.map((content, column) => cell(content.spans, column, HEADER_FILL, true))
				}),
				...rows.map(
					(row, index) =>
						new d.TableRow({
							cantSplit: true,
							children: header.map((_, column) =>
								cell(row[column]?.spans ?? [], column, index % 2 === 0 ? 'F8F8F8' : null, false)
							)
						})
				)
			]
		});
		const out: Block[] = [table, new d.Paragraph({ spacing: { after: 200 } })];
		for (const content of [...header, ...rows.flat()])
			out.push(...(await this.pictures(content.images, context)));
		return out;
	}

	async code(token: Token, context: DocxContext): Promise<Block[]> {
		const block = codeBlockOf(token);
		if (!block) return [];
		if (block.kind === 'diagram') {
			const image = await this.services.renderDiagram(block.source);
			if (image) return [this.picture(image, '[image: diagram]', '', context)];
			return this.codeBlock(block.source, 'mermaid', context);
		}
		return this.codeBlock(block.text, block.label, context);
	}

	async block(token: Token, context: DocxContext): Promise<Block[]> {
		switch (token.type) {
			case 'heading':
				return this.heading(token as Tokens.Heading, context);
			case 'paragraph':
				return this.paragraph(token as Tokens.Paragraph, context);
			case 'list':
				return this.list(token as Tokens.List, context, 0);
			case 'code':
			case 'html':
				return this.code(token, context);
			case 'blockquote': {
				const inner = { ...context, quoteDepth: context.quoteDepth + 1 };
				const out: Block[] = [];
				for (const child of (token as Tokens.Blockquote).tokens)
					out.push(...(await this.block(child, inner)));
				out.push(new this.d.Paragraph({ spacing: { after: 200 } }));
				return out;
			}
			case 'table':
				return this.table(token as Tokens.Table, context);
			case 'hr':
				return [
					new this.d.Paragraph({
						border: {
							bottom: { style: this.d.BorderStyle.SINGLE, size: 6, color: 'C8C8C8', space: 1 }
						},
						spacing: { after: 200 }
					})
				];
			default:
				return [];
		}
	}

	footnotes(footnotes: readonly Footnote[]): Block[] {
		if (footnotes.length === 0) return [];
		const d = this.d;
		return [
			new d.Paragraph({
				border: { top: { style: d.BorderStyle.SINGLE, size: 6, color: 'C8C8C8', space: 4 } },
				spacing: { before: 400, after: 120 },
				children: [
					new d.TextRun({ text: 'Footnotes', bold: true, size: 20, color: FOOTNOTE_COLOUR })
				]
			}),
			...footnotes.map(
				(footnote) =>
					new d.Paragraph({
						spacing: { after: 80 },
						children: [
							new d.TextRun({
								text: `[${footnote.label}] `,
								bold: true,
								size: 18,
								color: FOOTNOTE_COLOUR
							}),
							new d.TextRun({ text: footnote.text, size: 18, color: FOOTNOTE_COLOUR })
						]
					})
			)
		];
	}

	async document(now: Date): Promise<Docx.Document> {
		const d = this.d;
		const children: Block[] = [
			new d.Paragraph({
				style: 'Title',
				children: [new d.TextRun({ text: this.input.title, bold: true, size: 48 })],
				spacing: { after: 200 }
			}),
			new d.Paragraph({
				children: [
					new d.TextRun({
						text: `Exported: ${exportedDate(now)}`,
						italics: true,
						size: 20,
						color: MUTED
					})
				],
				spacing: { after: 400 }
			})
		];
		const { tokens, footnotes } = exportTokens(this.input.content);
		const top: DocxContext = { quoteDepth: 0, indentLevel: 0 };
		for (const token of tokens) children.push(...(await this.block(token, top)));
		children.push(...this.footnotes(footnotes));
		return new d.Document({
			title: this.input.title,
			description: 'Exported Note',
			sections: [{ properties: {}, children }]
		});
	}
}

/** The .docx bytes of a note. */
export async function buildDocx(
	input: ExportInput,
	services: DocxServices = defaultDocxServices
): Promise<Uint8Array> {
	const d = await loadDocx();
	const document = await new DocxWriter(d, input, services).document(services.now());
	return new Uint8Array(await d.Packer.toArrayBuffer(document));
}

/** Writes a note as a Word document and saves it. */
export async function exportToDocx(
	input: ExportInput,
	services: DocxServices = defaultDocxServices
): Promise<SaveOutcome> {
	return saveDocument(services, input.title, 'docx', await buildDocx(input, services));
}
