/**
 * HTML held as the pieces it is joined from: a long note's HTML with a few of its blocks
 * replaced (the table shield's placeholders). Joined, it would be a copy of the whole note made
 * only to be read in blocks and searched for a few words, which the pieces answer as well. The
 * pieces are cut only before a tag or after one, so that a word holding neither "<" nor ">"
 * stands within one piece.
 */
import { offsetsBefore } from '../shared/offsets';

/** A slicer of the joined pieces that copies nothing but what runs from one piece into the next. */
export function piecesSlicer(pieces: readonly string[]): (start: number, end: number) => string {
	const starts: number[] = [];
	let length = 0;
	for (const piece of pieces) {
		starts.push(length);
		length += piece.length;
	}
	return (start, end) => {
		// The last piece starting at or before `start`.
		const low = Math.max(0, offsetsBefore(starts, start, true) - 1);
		const from = starts[low] ?? 0;
		const piece = pieces[low] ?? '';
		if (end <= from + piece.length) return piece.slice(start - from, end - from);
		let out = piece.slice(start - from);
		for (let i = low + 1; i < pieces.length && starts[i]! < end; i++)
			out += pieces[i]!.slice(0, end - starts[i]!);
		return out;
	};
}
