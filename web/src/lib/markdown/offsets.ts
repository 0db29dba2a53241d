/** Positions kept as sorted offsets, counted by bisection: a long note holds thousands. */

/** How many of the ascending `offsets` are below `limit` (or equal to it, when `inclusive`). */
export function offsetsBefore(
	offsets: readonly number[],
	limit: number,
	inclusive = false
): number {
	let lo = 0;
	let hi = offsets.length;
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		const offset = offsets[mid]!;
		if (offset < limit || (inclusive && offset === limit)) lo = mid + 1;
		else hi = mid;
	}
	return lo;
}

// How many characters before a line break key the lines of a long text.
const keyLength = 8;

/**
 * `text.indexOf(needle, from)` for many needles sought in one long text. A needle the text
 * lacks costs indexOf a scan to the text's end, and the tokens of a note whose blocks were cut
 * out, or whose lines end in "\r\n", lack many. A needle with a line long enough before one of
 * its line breaks is sought instead among the text's lines that end the same way: any place
 * that holds the needle holds that line right before a line break. Other needles are left to
 * indexOf.
 */
export class TextFinder {
	private lineEnds: Map<string, number[]> | null = null;

	constructor(readonly text: string) {}

	indexOf(needle: string, from: number): number {
		from = Math.max(from, 0);
		const lineBreak = keyedBreak(needle);
		if (lineBreak < 0) return this.text.indexOf(needle, from);
		const ends = this.endsByKey().get(needle.slice(lineBreak - keyLength, lineBreak));
		if (!ends) return -1;
		for (let i = offsetsBefore(ends, from + lineBreak); i < ends.length; i++) {
			const at = ends[i]! - lineBreak;
			if (this.text.startsWith(needle, at)) return at;
		}
		return -1;
	}

	/** The line breaks of the text, by the characters before them (lines long enough only). */
	private endsByKey(): Map<string, number[]> {
		if (this.lineEnds) return this.lineEnds;
		const map = new Map<string, number[]>();
		const { text } = this;
		let lineStart = 0;
		for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', end + 1)) {
			if (end - lineStart >= keyLength) {
				const key = text.slice(end - keyLength, end);
				const ends = map.get(key);
				if (ends) ends.push(end);
				else map.set(key, [end]);
			}
			lineStart = end + 1;
		}
		this.lineEnds = map;
		return map;
	}
}

/** The first line break of a text with at least a key's length of line before it, else -1. */
function keyedBreak(text: string): number {
	let lineStart = 0;
	for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', end + 1)) {
		if (end - lineStart >= keyLength) return end;
		lineStart = end + 1;
	}
	return -1;
}
