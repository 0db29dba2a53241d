/**
 * Where each tree row lies and which rows the tree draws. The tree draws only the rows that
 * come within a margin of the scrolled view, so expanding 10,000 rows costs the same as 50;
 * every row has a known height, so the positions are one pass of sums over the flat row list.
 */

/** The height of one row, in CSS pixels (the tree's stylesheet gives rows this height). */
export const ROW_HEIGHT = 24;
/** The height of a paging sentinel. */
export const SENTINEL_HEIGHT = 1;
/** Rows are drawn this far above and below the view, so a scroll shows no empty space. */
export const DRAW_MARGIN = 480;
/** A sentinel this close to the view loads the next page. */
export const SENTINEL_REACH = 200;

/** The top of every row and, last, the height of the whole tree (`rows.length + 1` entries). */
export function rowOffsets<R>(rows: readonly R[], heightOf: (row: R) => number): Float64Array {
	const offsets = new Float64Array(rows.length + 1);
	let top = 0;
	for (let i = 0; i < rows.length; i++) {
		offsets[i] = top;
		top += heightOf(rows[i] as R);
	}
	offsets[rows.length] = top;
	return offsets;
}

/** The index of the row that holds the position `y` (0 above, the row count below). */
export function rowAt(offsets: Float64Array, y: number): number {
	const count = offsets.length - 1;
	let low = 0;
	let high = count;
	while (low < high) {
		const mid = (low + high) >> 1;
		if ((offsets[mid + 1] as number) <= y) low = mid + 1;
		else high = mid;
	}
	return low;
}

/** The rows `[first, end)` that meet the band from `top` to `bottom`. */
export function rowsBetween(
	offsets: Float64Array,
	top: number,
	bottom: number
): { first: number; end: number } {
	const count = offsets.length - 1;
	if (count === 0 || bottom <= 0 || top >= (offsets[count] as number)) return { first: 0, end: 0 };
	const first = rowAt(offsets, Math.max(0, top));
	const end = Math.min(count, rowAt(offsets, bottom) + 1);
	return { first, end: Math.max(first, end) };
}

/**
 * How far the view must scroll to show the band from `top` to `bottom`: by the least amount
 * ("nearest", 0 when already in view) or so that its middle is in the middle of the view.
 */
export function scrollDelta(
	band: { top: number; bottom: number },
	view: { top: number; height: number },
	block: 'nearest' | 'center'
): number {
	if (block === 'center') return (band.top + band.bottom) / 2 - (view.top + view.height / 2);
	if (band.top < view.top) return band.top - view.top;
	const over = band.bottom - (view.top + view.height);
	if (over > 0) return Math.min(over, band.top - view.top);
	return 0;
}
