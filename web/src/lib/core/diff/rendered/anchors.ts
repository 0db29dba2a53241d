/**
 * Where each line of the newer markdown shows up in the drawn note. One cursor walks the
 * note's text from start to end, and a piece is only accepted close to it, so a long note is
 * searched about once and a common word never lands far from its line.
 */
import {
	blockSpans,
	codeMap,
	displayMathLines,
	emphasisDelimiters,
	fenceOf,
	withoutLineEnd,
	withoutQuoteMarkers,
	type Fence
} from './blocks';
import type { RenderedProjection } from './projection';
import { renderedText, inlineCodeSpans } from './renderedText';
import { tableCells, withoutCellMarkers } from './tables';
import { buildTextIndex, type TextIndex } from './textIndex';

/** A place in the note's searchable text; `cell` is set for a whole table cell. */
export interface FoundPiece {
	start: number;
	end: number;
	cell?: Element;
}

export type LineAnchors = Map<number, (FoundPiece | null)[]>;

const NEAR = 64;
const LONG_PIECE = 24;
const markupOnly = /^[\s`~*_#>|+\-.[\]()!]*$/;

function plausible(piece: string, line: string, insideFence: boolean): boolean {
	const trimmed = line.trim();
	if (insideFence) return true;
	const spans = inlineCodeSpans(trimmed);
	if (spans.length === 1 && spans[0]!.start === 0 && spans[0]!.end === trimmed.length) return true;
	if (markupOnly.test(piece)) return false;
	if (trimmed.endsWith(piece) && trimmed.length > piece.length) {
		const before = trimmed.slice(0, trimmed.length - piece.length);
		if (/^[`~]+$/.test(before)) return false;
	}
	return true;
}

/** The anchors of every body line, with the text index they refer to. */
export function anchorLinesIn(
	root: Element,
	projection: RenderedProjection,
	index: TextIndex = buildTextIndex(root)
): LineAnchors {
	const anchors: LineAnchors = new Map();
	const first = projection.bodyStartLine;
	const lines = projection.newLines.slice(first);
	const spans = blockSpans(lines);
	const emphasis = emphasisDelimiters(lines, spans.codeSpans);
	const code = codeMap(lines);
	const math = displayMathLines(lines);
	const refs = projection.linkReferences.newer;
	const text = index.text;
	let cursor = 0;
	let slack = 0;
	let open: Fence | null = null;
	lines.forEach((raw, k) => {
		const lineIndex = first + k;
		const line = withoutLineEnd(raw);
		const inFence = open !== null;
		if (!inFence && math.has(k) && !code.has(k)) {
			anchors.set(lineIndex, [null]);
			slack += line.length;
			return;
		}
		if (code.get(k)?.kind === 'fence') {
			open = open ? null : fenceOf(raw);
			anchors.set(lineIndex, []);
			return;
		}
		let pieces: string[];
		if (inFence) {
			const shown = withoutQuoteMarkers(raw, open!.depth);
			pieces = shown === '' ? [] : [shown];
			slack += shown.length;
		} else {
			const cells = tableCells(line);
			pieces = cells
				? cells.map((cell) => renderedText(withoutCellMarkers(cell), { linkReferences: refs }))
				: [
						renderedText(line, {
							dropPositions: emphasis.get(k),
							codeSpans: spans.codeSpans.get(k) ?? [],
							linkDrops: spans.linkDrops.get(k) ?? [],
							linkReferences: refs
						})
					];
			slack += line.length;
		}
		const found = pieces.map((piece): FoundPiece | null => {
			if (piece === '' || !plausible(piece, line, inFence)) return null;
			// Only occurrences close to the cursor count, so the search never runs past them.
			const limit = cursor + (piece.length >= LONG_PIECE ? slack : 0) + NEAR;
			const window = text.slice(cursor, limit + piece.length * 2);
			const found = window.indexOf(piece);
			if (found < 0) return null;
			const at = cursor + found;
			if (at > limit) return null;
			let accepted = at <= cursor + NEAR;
			if (!accepted) {
				const again = window.indexOf(piece, found + 1);
				accepted = again < 0 || cursor + again > limit;
			}
			if (!accepted) return null;
			cursor = at + piece.length;
			slack = 0;
			return { start: at, end: at + piece.length };
		});
		anchors.set(lineIndex, found);
	});
	return anchors;
}

/** The anchors of every body line of the newer markdown in a drawn note. */
export function anchorLines(root: Element, projection: RenderedProjection): LineAnchors {
	return anchorLinesIn(root, projection);
}
