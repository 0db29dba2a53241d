/**
 * The one shape of every version comparison on the page, whether git produced it or the page
 * computed it from two snapshots: runs of removed, unchanged and added text, in file order.
 */

/** −1 removed, 0 unchanged, 1 added. */
export type DiffSegmentType = -1 | 0 | 1;

export interface DiffSegment {
	type: DiffSegmentType;
	/** Whole lines; ends with "\n" unless the run's last line had none. */
	text: string;
}

/** What the line diff of two texts answers. */
export interface LineDiffResult {
	segments: DiffSegment[];
	/** Added lines. */
	additions: number;
	/** Removed lines. */
	deletions: number;
}

export interface TextDiff extends LineDiffResult {
	/** Git reported a binary difference: there is no text to show. */
	binary: boolean;
	/** The newer side deletes the file. */
	deleted: boolean;
	/** One hunk from the newer file's first line: the newer file can be rebuilt from it. */
	coversWholeFile: boolean;
	/** The newer side is git's empty blob. */
	newerIsEmptyBlob: boolean;
}

/** Stands for the unchanged lines left out between two hunks. */
export const GAP_TEXT = '\n\u22ef\n';

export function emptyTextDiff(): TextDiff {
	return {
		segments: [],
		additions: 0,
		deletions: 0,
		binary: false,
		deleted: false,
		coversWholeFile: false,
		newerIsEmptyBlob: false
	};
}
