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

export function threeWayMerge(base: string, ours: string, theirs: string): MergeOutcome {
	const b = normalizeForComparison(base);
	const o = normalizeForComparison(ours);
	const t = normalizeForComparison(theirs);
	if (o === t) return { merged: ours, clean: true };
	if (b === o) return { merged: theirs, clean: true };
	if (b === t) return { merged: ours, clean: true };

	const split = (text: string) => normalizeForMerge(text).split('\n');
	// A region both sides changed the same way is agreement, not a conflict.
	const result = merge(split(ours), split(base), split(theirs), { excludeFalseConflicts: true });
	if (result.conflict) return { merged: '', clean: false };
	// The merge works on "\n" lines; a note written with CRLF gets its line ends back.
	const eol =
		ours.includes('\r\n') || (!ours.includes('\n') && theirs.includes('\r\n')) ? '\r\n' : '\n';
	return { merged: result.result.join(eol), clean: true };
}
