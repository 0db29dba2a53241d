import { diffLines } from 'diff';
import type { DiffSegment, LineDiffResult } from './textDiff';

/**
 * The line diff of two versions the page holds itself (local snapshots). Lines are compared
 * with their line ends, so a change of line ending alone shows as a changed line.
 */
export function lineDiff(older: string, newer: string): LineDiffResult {
	const segments: DiffSegment[] = [];
	let additions = 0;
	let deletions = 0;
	for (const part of diffLines(older, newer)) {
		if (part.added) {
			segments.push({ type: 1, text: part.value });
			additions += part.count;
		} else if (part.removed) {
			segments.push({ type: -1, text: part.value });
			deletions += part.count;
		} else {
			segments.push({ type: 0, text: part.value });
		}
	}
	return { segments, additions, deletions };
}
