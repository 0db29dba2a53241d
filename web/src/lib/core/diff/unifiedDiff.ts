/**
 * Reads the unified diff of one file that the native git commands answer. They ask git for the
 * whole file as context, so a diff normally holds one hunk from which the newer file can be
 * rebuilt; the parser still handles several hunks, and anything it does not understand is
 * skipped rather than refused.
 */
import {
	emptyTextDiff,
	GAP_TEXT,
	type DiffSegment,
	type DiffSegmentType,
	type TextDiff
} from './textDiff';

const HUNK_HEADER = /^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@/;
const INDEX_LINE = /^index ([0-9a-f]+)\.\.([0-9a-f]+)(?: [0-9]+)?$/;
const NO_NEWLINE_MARKER = '\\ No newline at end of file';

/** Where the header ends: the first line that begins "@@ ", or the end of the text. */
function headerEnd(text: string): number {
	if (text.startsWith('@@ ')) return 0;
	const at = text.indexOf('\n@@ ');
	return at === -1 ? text.length : at + 1;
}

function isBinaryLine(line: string): boolean {
	return line.startsWith('Binary files ') && line.indexOf(' differ', 'Binary files '.length) !== -1;
}

/** The new object id of the header's index line, or null when there is none. */
function newerObjectId(lines: string[]): string | null {
	for (const line of lines) {
		const match = INDEX_LINE.exec(line);
		if (match) return match[2] ?? null;
	}
	return null;
}

/**
 * Parses the diff text of one file. emptyBlobId is the repository's empty-blob id that the
 * commit diff answers with; the other diffs pass nothing.
 */
export function parseUnifiedDiff(text: string, emptyBlobId?: string | null): TextDiff {
	const result = emptyTextDiff();
	if (text.trim() === '') return result;

	// Only the header is read for these tests: inside a hunk every line starts with its marker,
	// so a note that holds a line "++ /dev/null" or "Binary files … differ" is never taken for
	// a deletion or a binary file.
	const end = headerEnd(text);
	const header = text.slice(0, end).split('\n');
	if (header.some(isBinaryLine)) {
		result.binary = true;
		return result;
	}
	result.deleted = header.some(
		(line) => line === '+++ /dev/null' || line.startsWith('deleted file mode ')
	);
	const newerId = newerObjectId(header);
	result.newerIsEmptyBlob = newerId !== null && !!emptyBlobId && newerId === emptyBlobId;

	readHunks(text, end, result);
	return result;
}

/**
 * Walks the hunks from `start` and fills the segments and counts. The lines are grouped as they
 * are read, so memory stays proportional to the text, whatever a hunk header claims.
 */
function readHunks(text: string, start: number, result: TextDiff): void {
	const segments: DiffSegment[] = [];
	let hunks = 0;
	let newStart = -1;
	let newCount = -1;

	// The run being gathered: its type, its lines joined with "\n" so far, how many, and
	// whether its last line ends with "\n".
	let runType: DiffSegmentType | null = null;
	let runText = '';
	let runCount = 0;
	let runLastHasNewline = true;

	const flush = () => {
		if (runType === null) return;
		segments.push({ type: runType, text: runLastHasNewline ? `${runText}\n` : runText });
		if (runType === 1) result.additions += runCount;
		else if (runType === -1) result.deletions += runCount;
		runType = null;
		runText = '';
		runCount = 0;
		runLastHasNewline = true;
	};
	/** Adds the line text[from, to) to the run of its type. */
	const addLine = (type: DiffSegmentType, from: number, to: number) => {
		if (type !== runType) {
			flush();
			runType = type;
		}
		const line = from < to ? text.slice(from, to) : '';
		runText = runCount === 0 ? line : `${runText}\n${line}`;
		runCount += 1;
		runLastHasNewline = true;
	};

	let position = start;
	const length = text.length;
	while (position < length) {
		let next = text.indexOf('\n', position);
		// A final "\n" ends the last line; it does not open an empty one.
		if (next === -1) next = length;
		const lineStart = position;
		position = next + 1;

		const first = lineStart < next ? text.charCodeAt(lineStart) : -1;
		if (first === 0x40 /* @ */ && text.startsWith('@@ -', lineStart)) {
			const match = HUNK_HEADER.exec(text.slice(lineStart, next));
			if (match) {
				hunks += 1;
				if (hunks === 1) {
					newStart = Number(match[1]);
					newCount = match[2] === undefined ? 1 : Number(match[2]);
				} else {
					flush();
					segments.push({ type: 0, text: GAP_TEXT });
				}
				continue;
			}
		}
		if (hunks === 0) continue;
		if (first === -1) addLine(0, lineStart, lineStart);
		else if (first === 0x2b /* + */) addLine(1, lineStart + 1, next);
		else if (first === 0x2d /* - */) addLine(-1, lineStart + 1, next);
		else if (first === 0x20 /* space */) addLine(0, lineStart + 1, next);
		else if (first === 0x5c /* \ */ && text.startsWith(NO_NEWLINE_MARKER, lineStart)) {
			if (runCount > 0) runLastHasNewline = false;
		}
	}
	flush();

	result.segments = segments;
	result.coversWholeFile = hunks === 1 && (newStart === 1 || (newStart === 0 && newCount === 0));
}

/** The newer file's content rebuilt from a diff that covers it whole, or null when it cannot be. */
export function contentFromWholeFileDiff(diff: TextDiff): string | null {
	if (diff.binary || diff.deleted) return null;
	if (diff.newerIsEmptyBlob) return '';
	if (!diff.coversWholeFile) return null;
	let content = '';
	for (const segment of diff.segments) {
		if (segment.type !== -1) content += segment.text;
	}
	return content;
}
