/** The tab strip's arithmetic: entry texts, scroll targets and the drop index of a drag. */
import { readableName } from '$lib/core/files/nameBytes';

export interface TabFileInfo {
	name: string;
	absolutePath?: string | null;
	relativePath?: string | null;
}

export function tabText(
	fileId: string | null,
	file: TabFileInfo | undefined,
	records: { loaded: boolean; failed: boolean }
): string {
	if (fileId === null) return 'New tab';
	if (file) return readableName(file.name);
	if (records.loaded) return 'Unavailable file';
	return records.failed ? 'File' : 'Loading…';
}

export function tabTooltip(file: TabFileInfo | undefined, text: string): string {
	const path = file?.absolutePath || file?.relativePath;
	return path ? readableName(path) : text;
}

export interface Span {
	start: number;
	end: number;
}

export interface View {
	scrollLeft: number;
	width: number;
	scrollWidth: number;
}

const maxScroll = (view: View) => Math.max(0, view.scrollWidth - view.width);
const clamp = (x: number, view: View) => Math.min(maxScroll(view), Math.max(0, x));

/** Where "›" scrolls: the first entry cut off on the right starts W after the visible start. */
export function scrollRightTarget(entries: readonly Span[], view: View, edge: number): number {
	const visibleStart = view.scrollLeft;
	const visibleEnd = view.scrollLeft + view.width;
	const atEnd = view.scrollLeft >= maxScroll(view) - 1;
	const cut = entries.find(
		(e) => (atEnd ? e.end > visibleEnd : e.end > visibleEnd - edge) && e.start - edge > visibleStart
	);
	return clamp(cut ? cut.start - edge : maxScroll(view), view);
}

/** Where "‹" scrolls: the last entry cut off on the left ends W before the visible end. */
export function scrollLeftTarget(entries: readonly Span[], view: View, edge: number): number {
	const visibleStart = view.scrollLeft;
	const visibleEnd = view.scrollLeft + view.width;
	const atStart = view.scrollLeft <= 1;
	const cut = [...entries]
		.reverse()
		.find(
			(e) =>
				(atStart ? e.start < visibleStart : e.start < visibleStart + edge) &&
				e.end + edge < visibleEnd
		);
	return clamp(cut ? cut.end + edge - view.width : 0, view);
}

/** The scroll offset that keeps the active entry (with W on each side) in view, or null. */
export function revealTarget(entry: Span, view: View, edge: number): number | null {
	const visibleStart = view.scrollLeft;
	const visibleEnd = view.scrollLeft + view.width;
	if (entry.end - entry.start + 2 * edge > view.width) {
		const target = entry.end + edge - view.width;
		return Math.abs(target - visibleStart) <= 1 ? null : clamp(target, view);
	}
	if (entry.start - edge < visibleStart) return clamp(entry.start - edge, view);
	if (entry.end + edge > visibleEnd) return clamp(entry.end + edge - view.width, view);
	return null;
}

/** The drop index: how many other entries' start centres lie left of the pointer. */
export function dropIndex(centres: readonly number[], from: number, pointer: number): number {
	let index = 0;
	centres.forEach((c, i) => {
		if (i !== from && c < pointer) index++;
	});
	return index;
}

/** Wheel distance in pixels: lines count as the font size, pages as the visible width. */
export function wheelPixels(delta: number, mode: number, fontSize: number, width: number): number {
	if (mode === 1) return delta * (fontSize || 16);
	if (mode === 2) return delta * width;
	return delta;
}
