/**
 * The line merge of a cloud note: what the editor's edits (ours) and another editor's save
 * (theirs) make together, given the text both started from (base). A merge with an
 * overlapping region is never used as text, so the answer is either clean or a refusal.
 */
import { merge } from 'node-diff3';
import { normalizeForComparison, normalizeForMerge } from '$lib/core/markdown/roundtrip';

export interface MergeOutcome {
	merged: string;
	clean: boolean;
}

const BLANK = '\u0000\u2063blank\u2063';

/**
 * Each blank line named after the line before it. The library's line matching slows down with
 * the square of how often one line repeats, and a note's blank lines repeat thousands of times:
 * an 800 KB note took minutes. Named, nearly every line is distinct.
 */
export function withBlankLinesNamed(lines: readonly string[]): string[] {
	return lines.map((line, i) => (line === '' ? BLANK + (i > 0 ? lines[i - 1] : '') : line));
}

const withBlankLinesBack = (lines: readonly string[]) =>
	lines.map((line) => (line.startsWith(BLANK) ? '' : line));

/** Up to this many lines a named merge's conflict is checked again with plain lines. */
const PLAIN_RECHECK_LINES = 2000;

export function threeWayMerge(base: string, ours: string, theirs: string): MergeOutcome {
	const b = normalizeForComparison(base);
	const o = normalizeForComparison(ours);
	const t = normalizeForComparison(theirs);
	if (o === t) return { merged: ours, clean: true };
	if (b === o) return { merged: theirs, clean: true };
	if (b === t) return { merged: ours, clean: true };

	const [mine, origin, other] = [ours, base, theirs].map((text) =>
		normalizeForMerge(text).split('\n')
	);
	// A region both sides changed the same way is agreement, not a conflict.
	const options = { excludeFalseConflicts: true };
	let result = merge(
		withBlankLinesNamed(mine!),
		withBlankLinesNamed(origin!),
		withBlankLinesNamed(other!),
		options
	);
	let lines = withBlankLinesBack(result.result);
	// A named blank line moves with the line before it, so edits of two neighbouring paragraphs
	// touch; plain lines, where the note is short enough, tell whether they really overlap.
	if (result.conflict && origin!.length <= PLAIN_RECHECK_LINES) {
		result = merge(mine!, origin!, other!, options);
		lines = result.result;
	}
	if (result.conflict) return { merged: '', clean: false };
	// The merge works on "\n" lines; a note written with CRLF gets its line ends back.
	const eol =
		ours.includes('\r\n') || (!ours.includes('\n') && theirs.includes('\r\n')) ? '\r\n' : '\n';
	return { merged: lines.join(eol), clean: true };
}
