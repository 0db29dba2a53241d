/** The measures of the Word export that are worth knowing on their own: column widths, indents, picture sizes. */
import { fitImageSize } from './exportImages';

export const TABLE_WIDTH = 9360;
export const TWIPS_PER_INCH = 1440;
export const TWIPS_PER_PIXEL = 15;
export const PICTURE_WIDTH_LIMIT = 624;
export const PICTURE_HEIGHT_LIMIT = 864;

/** Where a block stands: inside how many quotes and how deep in lists. */
export interface DocxContext {
	quoteDepth: number;
	indentLevel: number;
}

/** A block's left indent in twips: 0.3 inch per quote and 0.25 inch per list level. */
export function indentTwips(context: DocxContext): number {
	return Math.round((0.3 * context.quoteDepth + 0.25 * context.indentLevel) * TWIPS_PER_INCH);
}

/**
 * Column widths over the table's 9360 twips: each column at least its header's share, the
 * rest shared by how much longer each column's longest cell is than its header.
 */
export function docxColumnWidths(
	headerLengths: readonly number[],
	longestLengths: readonly number[]
): number[] {
	const n = headerLengths.length;
	if (n === 0) return [];
	const minimum = Math.floor(TABLE_WIDTH / (4 * n));
	const a = headerLengths.map((length) => Math.max(1, length));
	const c = a.map((header, i) => Math.max(1, header, longestLengths[i] ?? 0));
	const total = c.reduce((x, y) => x + y, 0);
	const widths = a.map((ai) =>
		Math.max(minimum, Math.round((ai / total) * TABLE_WIDTH), Math.round(ai * 130))
	);
	const sum = widths.reduce((x, y) => x + y, 0);
	if (sum >= TABLE_WIDTH) return widths.map(() => Math.round(TABLE_WIDTH / n));
	const rest = TABLE_WIDTH - sum;
	const extra = c.map((ci, i) => Math.max(0, ci - a[i]!));
	const shares = extra.reduce((x, y) => x + y, 0);
	return widths.map((w, i) => w + Math.round(shares > 0 ? (extra[i]! / shares) * rest : rest / n));
}

/** A picture's size in pixels for a block with the given indent. */
export function docxPictureSize(
	width: number,
	height: number,
	indent: number
): { width: number; height: number } {
	const limit = Math.max(48, PICTURE_WIDTH_LIMIT - Math.round(indent / TWIPS_PER_PIXEL));
	let size = fitImageSize(width, height, limit);
	if (size.height > PICTURE_HEIGHT_LIMIT)
		size = {
			width: (size.width * PICTURE_HEIGHT_LIMIT) / size.height,
			height: PICTURE_HEIGHT_LIMIT
		};
	return {
		width: Math.max(1, Math.round(size.width)),
		height: Math.max(1, Math.round(size.height))
	};
}
