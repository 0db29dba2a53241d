/**
 * The data view's own rules around the viewer: its font size (never below 14, the text shown
 * 4 smaller), stepping through find matches, and the banner over an earlier version.
 */
import { maxFontSize } from '$lib/core/render/preferences';

export const DATA_MIN_FONT = 14;
const VIEWER_OFFSET = 4;

/** The data view's size: the stored editor size, at least 14. */
export function dataFontSize(stored: number): number {
	return Math.max(stored, DATA_MIN_FONT);
}

/** The size the viewer draws its text at. */
export function viewerFontSize(stored: number): number {
	return dataFontSize(stored) - VIEWER_OFFSET;
}

/** The size to store after a step of the header's buttons; null when nothing changes. */
export function steppedFontSize(stored: number, step: -1 | 1): number | null {
	const shown = dataFontSize(stored);
	if (step > 0) return shown >= maxFontSize ? null : shown + 1;
	return shown === DATA_MIN_FONT ? null : shown - 1;
}

/** The size to store when the compare view's control shows `value`. */
export function fontSizeFromCompare(value: number): number {
	return Math.min(maxFontSize, value + VIEWER_OFFSET);
}

export interface DataFindState {
	/** The query the count belongs to ('' before the first report). */
	countQuery: string;
	matchCount: number;
	currentIndex: number;
}

export const emptyDataFind = (): DataFindState => ({
	countQuery: '',
	matchCount: 0,
	currentIndex: -1
});

/**
 * The find state after the viewer reported `matchCount` matches of `query`: the first report
 * of a query selects match 0 (and asks for it to be scrolled to); later ones keep the current
 * match within range.
 */
export function afterReport(
	state: DataFindState,
	query: string,
	matchCount: number
): { state: DataFindState; scrollTo: number | null } {
	if (!query || matchCount === 0)
		return { state: { countQuery: query, matchCount: 0, currentIndex: -1 }, scrollTo: null };
	if (query !== state.countQuery)
		return { state: { countQuery: query, matchCount, currentIndex: 0 }, scrollTo: 0 };
	const currentIndex = Math.min(Math.max(state.currentIndex, 0), matchCount - 1);
	return { state: { countQuery: query, matchCount, currentIndex }, scrollTo: null };
}

/** The next or previous match, cycling. */
export function steppedMatch(state: DataFindState, step: -1 | 1): DataFindState {
	if (state.matchCount === 0) return state;
	const from = state.currentIndex < 0 ? (step > 0 ? -1 : 0) : state.currentIndex;
	return { ...state, currentIndex: (from + step + state.matchCount) % state.matchCount };
}

export const DATA_MIME: Record<'json' | 'yaml', string> = {
	json: 'application/json',
	yaml: 'application/x-yaml'
};
