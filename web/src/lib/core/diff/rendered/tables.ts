/**
 * Table rows of markdown as a rendered-diff sees them: the raw cells of a row, the text each
 * cell shows, and the rows of a body with their offsets, column counts and checkbox markers.
 */
import type { Token } from 'marked';
import { markdownLexer } from '$lib/core/markdown/lex/lexerRules';
import { cellMarkers } from '$lib/core/markdown/render/cellMarkers';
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

const blankThenColumnZero = /\n[ \t]*\n(?=[^ \t\n])/g;
// What a piece of markdown needs before it can hold a table row or open a block that runs on
// past a blank line: a pipe, a "<tr", or a line starting a raw HTML block or a fence.
const mayMatter = /\||^ {0,3}(?:<|```|~~~)/m;

/**
 * The top-level block tokens of a markdown text that can matter to its tables: tables and raw
 * HTML blocks among them. The text is cut where a blank line is followed by a line in the first
 * column, where every top-level block but a fenced code block or a raw HTML block has ended, and
 * only the pieces that may hold a table row or open such a block are lexed (a piece that ends in
 * one is lexed again with the next one joined). Inline text is never lexed. Lexing a long note
 * in one go took the page seconds in the system web view; most of a note's pieces are skipped.
 */
export function topLevelBlocks(text: string): { token: Token; start: number }[] {
	const ends: number[] = [];
	blankThenColumnZero.lastIndex = 0;
	for (let match = blankThenColumnZero.exec(text); match; match = blankThenColumnZero.exec(text))
		ends.push(match.index + match[0].length);
	ends.push(text.length);
	const tokens: { token: Token; start: number }[] = [];
	let start = 0;
	for (let k = 0; k < ends.length; k++) {
		const piece = text.slice(start, ends[k]);
		if (!mayMatter.test(piece)) {
			start = ends[k]!;
			continue;
		}
		const chunk = markdownLexer().blockTokens(piece);
		const last = chunk.filter((token) => token.type !== 'space').at(-1);
		if (k < ends.length - 1 && (last?.type === 'code' || last?.type === 'html')) continue;
		let offset = 0;
		for (const token of chunk) {
			const at = piece.indexOf(token.raw, offset);
			const from = at < 0 ? offset : at;
			tokens.push({ token, start: start + from });
			offset = from + token.raw.length;
		}
		start = ends[k]!;
	}
	return tokens;
}

/** The table rows (header and body rows, no delimiter rows) of a markdown body, and its raw HTML blocks. */
export function bodyTables(body: string): BodyTables {
	const result: BodyTables = { rows: [], htmlBlocks: [] };
	if (!body.includes('|') && !/<tr\b/i.test(body)) return result;
	let tokens: { token: Token; start: number }[];
	try {
		tokens = topLevelBlocks(body);
	} catch {
		return result;
	}
	for (const { token, start } of tokens) {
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
	}
	return result;
}
