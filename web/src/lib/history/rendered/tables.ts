/**
 * Table rows of markdown as a rendered-diff sees them: the raw cells of a row, the text each
 * cell shows, and the rows of a body with their offsets, column counts and checkbox markers.
 */
import { Lexer, type Token } from 'marked';
import { cellMarkers } from '$lib/markdown/cellMarkers';
import { renderedText } from './renderedText';

const delimiterCell = /^\s*:?-+:?\s*$/;

/** Whether the row's cells are all delimiter cells ("---", ":-:" ...). */
export function isDelimiterRow(line: string): boolean {
	const cells = splitCells(line.trim());
	return cells !== null && cells.length > 0 && cells.every((cell) => delimiterCell.test(cell));
}

function splitCells(trimmed: string): string[] | null {
	if (!trimmed.includes('|')) return null;
	let text = trimmed.startsWith('|') ? trimmed.slice(1) : trimmed;
	if (text.endsWith('|')) {
		const backslashes = /\\*$/.exec(text.slice(0, -1))![0].length;
		if (backslashes % 2 === 0) text = text.slice(0, -1);
	}
	const cells: string[] = [];
	let cell = '';
	for (let i = 0; i < text.length; i++) {
		if (text[i] === '\\' && text[i + 1] === '|') {
			cell += '|';
			i++;
		} else if (text[i] === '|') {
			cells.push(cell);
			cell = '';
		} else cell += text[i];
	}
	cells.push(cell);
	return cells;
}

/** The raw cells of a table row, or null (not a row, or a delimiter row). */
export function tableCells(line: string, allowWithoutEdgePipes = false): string[] | null {
	const trimmed = line.replace(/\r?\n$/, '').trim();
	if (
		!allowWithoutEdgePipes &&
		!(trimmed.startsWith('|') && trimmed.endsWith('|') && trimmed.length > 1)
	)
		return null;
	if (isDelimiterRow(trimmed)) return null;
	return splitCells(trimmed)?.map((cell) => cell.trim()) ?? null;
}

/** A cell's checkbox markers ("[x]", "☐" ...) in order. */
export function cellMarkerStates(cell: string): string[] {
	return cellMarkers(cell).map((m) => m.marker.replace(/^- /, '').toLowerCase());
}

/** A cell's text without its checkbox markers. */
export function withoutCellMarkers(cell: string): string {
	let text = cell;
	for (const m of cellMarkers(cell).reverse())
		text = text.slice(0, m.offset) + text.slice(m.offset + m.marker.length);
	return text;
}

/** The texts the cells of a row show, or null when the line is no table row. */
export function renderedCells(
	line: string,
	linkReferences: ReadonlySet<string> = new Set(),
	allowWithoutEdgePipes = false
): string[] | null {
	const cells = tableCells(line, allowWithoutEdgePipes);
	return cells?.map((cell) => renderedText(withoutCellMarkers(cell), { linkReferences })) ?? null;
}

/** The rendered cells of a row, or else the line's one rendered text. */
export function renderedPieces(line: string, linkReferences: ReadonlySet<string> = new Set()) {
	return renderedCells(line, linkReferences) ?? [renderedText(line, { linkReferences })];
}

export interface MarkdownTableRow {
	/** Offset of the row's first character in the text. */
	offset: number;
	text: string;
	columns: number;
	/** Checkbox markers of every cell, in order. */
	markers: string[];
}

export interface RawHtmlBlock {
	/** Markdown table rows before the block. */
	rowsBefore: number;
	/** Table rows written inside the block. */
	rows: number;
}

export interface BodyTables {
	rows: MarkdownTableRow[];
	htmlBlocks: RawHtmlBlock[];
}

/** The table rows (header and body rows, no delimiter rows) of a markdown body, and its raw HTML blocks. */
export function bodyTables(body: string): BodyTables {
	const result: BodyTables = { rows: [], htmlBlocks: [] };
	if (!body.includes('|') && !/<tr\b/i.test(body)) return result;
	let tokens: Token[];
	try {
		tokens = new Lexer({ gfm: true }).lex(body);
	} catch {
		return result;
	}
	let offset = 0;
	for (const token of tokens) {
		const at = body.indexOf(token.raw, offset);
		const start = at < 0 ? offset : at;
		if (token.type === 'table') {
			let lineStart = start;
			for (const line of token.raw.split('\n')) {
				const cells = tableCells(line, true);
				if (cells && line.trim() !== '') {
					result.rows.push({
						offset: lineStart,
						text: line,
						columns: cells.length,
						markers: cells.flatMap(cellMarkerStates)
					});
				}
				lineStart += line.length + 1;
			}
		} else if (token.type === 'html') {
			const rows = (token.raw.match(/<tr\b/gi) ?? []).length;
			if (rows) result.htmlBlocks.push({ rowsBefore: result.rows.length, rows });
		}
		offset = start + token.raw.length;
	}
	return result;
}
