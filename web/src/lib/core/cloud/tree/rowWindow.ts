/**
 * Which rows of a long tree are on the page: those in view and a margin around them, with the
 * room the others would take kept as space above and below so the scroll bar stays true.
 */

/** From this many rows on, only the rows near the view are on the page. */
export const WINDOW_FROM = 300;
/** Rows kept on the page beyond each edge of the view, for keys and quick scrolls. */
export const OVERSCAN = 30;

export interface RowWindow {
	start: number;
	/** One past the last row on the page. */
	end: number;
	/** The room, in pixels, of the rows above `start` and of those from `end` on. */
	before: number;
	after: number;
}

/**
 * `viewTop` is how far the list's top lies above the view's top (negative while the list starts
 * lower down the view); `viewHeight` is the view's height.
 */
export function rowWindow(
	count: number,
	rowHeight: number,
	viewTop: number,
	viewHeight: number,
	overscan = OVERSCAN
): RowWindow {
	const height = rowHeight > 0 ? rowHeight : 1;
	const first = Math.floor(Math.max(0, viewTop) / height);
	const last = Math.ceil(Math.max(0, viewTop + viewHeight) / height);
	const start = Math.min(count, Math.max(0, first - overscan));
	const end = Math.min(count, Math.max(start, last + overscan));
	return { start, end, before: start * height, after: (count - end) * height };
}

/** The scroll offset that brings row `index` into a view that shows [viewTop, viewTop + viewHeight). */
export function scrollToShow(
	index: number,
	rowHeight: number,
	viewTop: number,
	viewHeight: number
): number {
	const top = index * rowHeight;
	if (top < viewTop) return top;
	if (top + rowHeight > viewTop + viewHeight) return top + rowHeight - viewHeight;
	return viewTop;
}
