/** The one-character change of a checkbox toggled in the reading view. */
import { isCellMarkerOffset } from '$lib/core/markdown/load/checkboxes';

export type TaskKind = 'task' | 'cell';

const glyphs: Record<string, string> = { '☐': '☑', '☑': '☐', '☒': '☐' };
const boxes: Record<string, string> = { ' ': 'x', x: ' ', X: ' ' };

/**
 * The raw index of a view offset: the view reads "\r\n" as one "\n" (for cells, and for every
 * kind in a CRLF file); the answer is the smallest raw index whose view offset is not below it.
 */
export function rawIndexOf(text: string, viewOffset: number, crlfAsOne: boolean): number {
	if (!crlfAsOne) return viewOffset;
	// View offsets of the raw indices grow by one except at the "\r" of each "\r\n".
	const pairs: number[] = [];
	for (let i = text.indexOf('\r\n'); i >= 0; i = text.indexOf('\r\n', i + 2)) pairs.push(i);
	let lo = 0;
	let hi = text.length;
	const viewOf = (raw: number): number => {
		let removed = 0;
		let a = 0;
		let b = pairs.length;
		while (a < b) {
			const m = (a + b) >> 1;
			if (pairs[m]! < raw) a = m + 1;
			else b = m;
		}
		removed = a;
		return raw - removed;
	};
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		if (viewOf(mid) < viewOffset) lo = mid + 1;
		else hi = mid;
	}
	return lo;
}

/** The text with the checkbox at the view offset toggled, or null when no checkbox stands there. */
export function toggledTaskText(text: string, offset: number, kind: TaskKind): string | null {
	const crlf = text.includes('\n') && !/(^|[^\r])\n/.test(text);
	const crlfAsOne = kind === 'cell' || crlf;
	const raw = rawIndexOf(text, offset, crlfAsOne);
	const c = text[raw];
	if (c === undefined) return null;
	let replacement: string | undefined;
	if (c in glyphs) {
		const view = crlfAsOne ? text.replace(/\r\n/g, '\n') : text;
		if (isCellMarkerOffset(view, offset)) replacement = glyphs[c];
	} else if (c in boxes && text[raw - 1] === '[' && text[raw + 1] === ']') replacement = boxes[c];
	if (replacement === undefined) return null;
	return text.slice(0, raw) + replacement + text.slice(raw + 1);
}
