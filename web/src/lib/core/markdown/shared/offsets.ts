import { lineStarts } from './fence';
import { keepShapes } from './keptShapes';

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
	private lineEnds: LineEndIndex | null = null;
	/** The first two places of each needle sought together, -1 where there are fewer. */
	private together: Map<string, [number, number]> | null = null;
	/** How many times a needle left to indexOf was sought to the text's end without a find. */
	fullReads = 0;
	private starts: number[] | null = null;

	constructor(readonly text: string) {}

	/**
	 * Where the text's lines start, found once: the task markers and the chip lines of a note
	 * both count lines of its body, and each search of a long note for its line breaks costs.
	 */
	lineStarts(): number[] {
		return (this.starts ??= lineStarts(this.text));
	}

	/** The line (from 0) that the offset stands on. */
	lineOf(offset: number): number {
		return offsetsBefore(this.lineStarts(), offset, true) - 1;
	}

	indexOf(needle: string, from: number): number {
		from = Math.max(from, 0);
		const places = this.together?.get(needle);
		if (places) {
			const [first, second] = places;
			if (first < 0 || from <= first) return first;
			if (second < 0 || from <= second) return second;
			return this.text.indexOf(needle, from);
		}
		const lineBreak = keyedBreak(needle);
		if (lineBreak < 0) {
			const at = this.text.indexOf(needle, from);
			if (at < 0) this.fullReads++;
			return at;
		}
		const { heads, next, ends, keys, shift, resumeAt, resumeFrom } = this.endsByKey();
		const key = lineKey(needle, lineBreak);
		const limit = from + lineBreak;
		const slot = Math.imul(key, slotMixer) >>> shift;
		// A chain of a line repeated all over the note is long, and the blocks' search moves on
		// through it: each search goes on from where one before it reached in that chain.
		let i = limit >= resumeFrom[slot]! ? resumeAt[slot]! : heads[slot]!;
		while (i >= 0 && ends[i]! < limit) i = next[i]!;
		resumeFrom[slot] = limit;
		resumeAt[slot] = i;
		for (; i >= 0; i = next[i]!) {
			if (keys[i] !== key) continue;
			const at = ends[i]! - lineBreak;
			if (this.text.startsWith(needle, at)) return at;
		}
		return -1;
	}

	/**
	 * Finds the first two places of the needles that no line keys, together: each such needle
	 * that occurs once is otherwise sought to the text's end, and a note with many single-line
	 * blocks cut out (link definitions, comments, HTML lines) read its text once for each. The
	 * needles are sought along the places in the text of the character they are anchored on,
	 * comparing a needle where the `keyLength` characters from its anchor hash the same. A needle
	 * is anchored on its first character, or past the blanks it starts with (an indented block):
	 * a blank stands at every word of the text, and its places cost more to visit than all the
	 * others together. A character too frequent for its needles (past `placesPerNeedle` places
	 * for each) leaves them to indexOf, and so do needles shorter than a key.
	 */
	seekTogether(needles: Iterable<string>): void {
		const together = (this.together ??= new Map());
		const byAnchor = new Map<string, string[]>();
		for (const needle of needles) {
			if (needle.length < keyLength || keyedBreak(needle) >= 0 || together.has(needle)) continue;
			together.set(needle, [-1, -1]);
			const anchor = needle[anchorOf(needle)]!;
			const group = byAnchor.get(anchor);
			if (group) group.push(needle);
			else byAnchor.set(anchor, [needle]);
		}
		for (const [anchor, group] of byAnchor) {
			const places = this.placesAlong(anchor, group);
			for (let k = 0; k < group.length; k++)
				if (places) together.set(group[k]!, [places[2 * k]!, places[2 * k + 1]!]);
				else together.delete(group[k]!);
		}
	}

	/**
	 * The first two places of each needle (all anchored on `anchor`), by pairs; null where
	 * `anchor` stands too often in the text.
	 */
	private placesAlong(anchor: string, needles: readonly string[]): Int32Array | null {
		let bits = 2;
		while (1 << bits < needles.length * 4) bits++;
		const heads = new Int32Array(1 << bits).fill(-1);
		const next = new Int32Array(needles.length);
		const hashes = new Int32Array(needles.length);
		const skips = new Int32Array(needles.length);
		const places = new Int32Array(needles.length * 2).fill(-1);
		for (let k = 0; k < needles.length; k++) {
			skips[k] = anchorOf(needles[k]!);
			hashes[k] = windowHash(needles[k]!, skips[k]!);
			const slot = Math.imul(hashes[k]!, slotMixer) >>> (32 - bits);
			next[k] = heads[slot]!;
			heads[slot] = k;
		}
		const { text } = this;
		const last = text.length - keyLength;
		let budget = needles.length * placesPerNeedle;
		// A needle's places come in order: its anchor stands at the same distance in each.
		for (let p = text.indexOf(anchor); p >= 0 && p <= last; p = text.indexOf(anchor, p + 1)) {
			if (--budget < 0) return null;
			const hash = windowHash(text, p);
			for (let k = heads[Math.imul(hash, slotMixer) >>> (32 - bits)]!; k >= 0; k = next[k]!) {
				const at = p - skips[k]!;
				if (
					hashes[k] !== hash ||
					at < 0 ||
					places[2 * k + 1]! >= 0 ||
					!text.startsWith(needles[k]!, at)
				)
					continue;
				places[places[2 * k]! < 0 ? 2 * k : 2 * k + 1] = at;
			}
		}
		return places;
	}

	/**
	 * The line breaks of the text, by a hash of the characters before them (lines long enough
	 * only). A hash rather than a copy of the characters: a long note has tens of thousands of
	 * lines, and the places a key gives are compared with the needle anyway. The breaks are
	 * chained by slot in typed arrays rather than listed for each key: a list for each of tens
	 * of thousands of lines cost more to build and collect than all the searches it served.
	 */
	private endsByKey(): LineEndIndex {
		if (this.lineEnds) return this.lineEnds;
		const { text } = this;
		// Each line but the last ends with a break right before the next line's start.
		const starts = this.lineStarts();
		let bits = 2;
		while (1 << bits < starts.length) bits++;
		const shift = 32 - bits;
		const heads = new Int32Array(1 << bits).fill(-1);
		const next = new Int32Array(starts.length);
		const ends = new Int32Array(starts.length);
		const keys = new Int32Array(starts.length);
		// From the text's end, so that each chain runs in the text's order.
		for (let i = starts.length - 1; i > 0; i--) {
			const end = starts[i]! - 1;
			if (end - starts[i - 1]! < keyLength) continue;
			const key = lineKey(text, end);
			const slot = Math.imul(key, slotMixer) >>> shift;
			ends[i] = end;
			keys[i] = key;
			next[i] = heads[slot]!;
			heads[slot] = i;
		}
		const resumeAt = heads.slice();
		const resumeFrom = new Int32Array(heads.length);
		this.lineEnds = { shift, heads, next, ends, keys, resumeAt, resumeFrom };
		return this.lineEnds;
	}
}

/**
 * The keyed line breaks of a text, chained by slot: the chain of slot `s` starts at
 * `heads[s]` and goes on by `next` (-1 ends it); `ends` and `keys` hold each break and its key.
 */
interface LineEndIndex {
	shift: number;
	heads: Int32Array;
	next: Int32Array;
	ends: Int32Array;
	keys: Int32Array;
	/** Where the last search of each slot reached: the first break at `resumeFrom` or after. */
	resumeAt: Int32Array;
	resumeFrom: Int32Array;
}

const hashBase = 31;
/**
 * How many places of a needle's first character a search of needles together may visit for
 * each needle: about what one search of the whole text by indexOf costs.
 */
const placesPerNeedle = 4096;
// Spreads a window's hash over the slots by its high bits.
const slotMixer = 0x9e3779b1 | 0;

/** The hash of the `keyLength` characters of `text` from `at`, modulo 2^32. */
function windowHash(text: string, at: number): number {
	let hash = 0;
	for (let i = at; i < at + keyLength; i++)
		hash = (Math.imul(hash, hashBase) + text.charCodeAt(i)) | 0;
	return hash;
}

/**
 * The key of the line break at `end`: a hash of the `keyLength` characters before it, kept to
 * a small integer, which the engine stores without allocating.
 */
function lineKey(text: string, end: number): number {
	return windowHash(text, end - keyLength) & 0x3fffffff;
}

/**
 * Where a needle sought together is anchored: past the spaces and tabs it starts with, where a
 * key's length of it is left there; else at its first character.
 */
function anchorOf(needle: string): number {
	let skip = 0;
	while (skip < needle.length && (needle[skip] === ' ' || needle[skip] === '\t')) skip++;
	return needle.length - skip >= keyLength ? skip : 0;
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

keepShapes(new TextFinder('a'));
