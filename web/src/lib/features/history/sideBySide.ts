/** The rows of the side-by-side layout: removed lines left, added lines right, capped for size. */
import type { DiffSegment } from '$lib/core/diff/textDiff';

export const SIDE_BY_SIDE_CAP = 2000;
export const SIDE_BY_SIDE_CAP_NOTE =
	'Side-by-side is capped at 2000 rows for large diffs — switch to Unified to see the rest.';

export type CellKind = 'delete' | 'insert' | 'same' | 'empty';

export interface SideBySideRow {
	left: string | null;
	right: string | null;
	leftKind: CellKind;
	rightKind: CellKind;
}

/** A segment's lines: split at "\n", without the empty piece after a final "\n". */
export function segmentLines(text: string): string[] {
	if (text === '') return [];
	const lines = text.split('\n');
	if (text.endsWith('\n')) lines.pop();
	return lines;
}

export function sideBySideRows(
	segments: readonly DiffSegment[],
	cap = SIDE_BY_SIDE_CAP
): { rows: SideBySideRow[]; capped: boolean } {
	const rows: SideBySideRow[] = [];
	const push = (row: SideBySideRow) => {
		if (rows.length >= cap) return false;
		rows.push(row);
		return true;
	};
	for (let i = 0; i < segments.length; i++) {
		const segment = segments[i]!;
		const lines = segmentLines(segment.text);
		if (segment.type === 0) {
			for (const line of lines)
				if (!push({ left: line, right: line, leftKind: 'same', rightKind: 'same' }))
					return { rows, capped: true };
			continue;
		}
		const next = segments[i + 1];
		if (segment.type === -1 && next?.type === 1) {
			const added = segmentLines(next.text);
			for (let k = 0; k < Math.max(lines.length, added.length); k++) {
				const left = lines[k] ?? null;
				const right = added[k] ?? null;
				const row: SideBySideRow = {
					left,
					right,
					leftKind: left === null ? 'empty' : 'delete',
					rightKind: right === null ? 'empty' : 'insert'
				};
				if (!push(row)) return { rows, capped: true };
			}
			i++;
			continue;
		}
		for (const line of lines) {
			const row: SideBySideRow =
				segment.type === -1
					? { left: line, right: null, leftKind: 'delete', rightKind: 'empty' }
					: { left: null, right: line, leftKind: 'empty', rightKind: 'insert' };
			if (!push(row)) return { rows, capped: true };
		}
	}
	return { rows, capped: false };
}
