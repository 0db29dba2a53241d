/**
 * The lines a compared version did not have, marked in the shown text. The marking runs in
 * slices, a frame apart, so a long file stays responsive, and it is abandoned as soon as the
 * comparison it was started for is no longer the one shown.
 */
import type { DiffSegment } from '$lib/core/diff/textDiff';
import { clearRenderedDiff, MARK_ATTRIBUTE, wrapRange } from '$lib/core/diff/rendered/marking';
import { splitLines } from '$lib/core/diff/rendered/projection';
import { buildTextIndex, positionAt } from '$lib/core/diff/rendered/textIndex';

export const INSERT_CLASS = 'diff-insert';
export const MARKS_PER_FRAME = 50;

export interface InsertedLines {
	/** Lines of the newer side. */
	lineCount: number;
	/** Indices, among those lines, of the lines the diff adds. */
	lines: number[];
}

export function insertedLines(segments: readonly DiffSegment[]): InsertedLines {
	const lines: number[] = [];
	let lineCount = 0;
	for (const segment of segments) {
		if (segment.type === -1) continue;
		const count = splitLines(segment.text).length;
		if (segment.type === 1) for (let i = 0; i < count; i++) lines.push(lineCount + i);
		lineCount += count;
	}
	return { lineCount, lines };
}

/** Takes out the marks of an earlier pass and joins what their wrapping split. */
export function clearInsertionMarks(root: Element): void {
	clearRenderedDiff(root);
}

export interface MarkingPace {
	/** Resolves on the next animation frame. */
	nextFrame(): Promise<void>;
	/** False once the comparison changed: the pass stops. */
	alive(): boolean;
}

const lineBreak = /\r?\n$/;

function insertionSpan(doc: Document, text: string): HTMLElement {
	const span = doc.createElement('span');
	span.className = INSERT_CLASS;
	span.setAttribute(MARK_ATTRIBUTE, 'true');
	span.textContent = text;
	return span;
}

/**
 * Marks the inserted lines of `segments` in `root`. Answers how many lines were marked (0 when
 * the text does not line up with the diff or nothing was inserted), or null when abandoned.
 */
export async function markInsertions(
	root: HTMLElement,
	segments: readonly DiffSegment[],
	pace: MarkingPace
): Promise<number | null> {
	const { lineCount, lines: inserted } = insertedLines(segments);
	const lines = splitLines(root.textContent ?? '');
	if (inserted.length === 0 || lines.length !== lineCount) return 0;
	const wanted = inserted.filter((i) => lines[i]!.replace(lineBreak, '') !== '');
	const doc = root.ownerDocument;

	if (root.children.length === 0) {
		// Plain text: rebuilt off the page, then swapped in whole, so no frame shows half of it.
		const fragment = doc.createDocumentFragment();
		const marked = new Set(wanted);
		let pending = '';
		let sinceFrame = 0;
		for (let i = 0; i < lines.length; i++) {
			const line = lines[i]!;
			if (!marked.has(i)) {
				pending += line;
				continue;
			}
			const body = line.replace(lineBreak, '');
			if (pending) fragment.append(pending);
			fragment.append(insertionSpan(doc, body));
			pending = line.slice(body.length);
			if (++sinceFrame === MARKS_PER_FRAME) {
				sinceFrame = 0;
				await pace.nextFrame();
				if (!pace.alive()) return null;
			}
		}
		if (pending) fragment.append(pending);
		if (!pace.alive()) return null;
		root.replaceChildren(fragment);
		return wanted.length;
	}

	// Highlighted text: each line wrapped through a range, from the last line to the first, so
	// the offsets of the lines still to do are never moved by a wrap.
	const starts: number[] = [];
	let offset = 0;
	for (const line of lines) {
		starts.push(offset);
		offset += line.length;
	}
	const index = buildTextIndex(root);
	let done = 0;
	for (let k = wanted.length - 1; k >= 0; k--) {
		const i = wanted[k]!;
		const from = starts[i]!;
		const to = from + lines[i]!.replace(lineBreak, '').length;
		const start = positionAt(index, from, false);
		const end = positionAt(index, to, true);
		if (start && end) {
			const range = doc.createRange();
			range.setStart(start.node, start.offset);
			range.setEnd(end.node, end.offset);
			wrapRange(range, INSERT_CLASS);
		}
		if (++done % MARKS_PER_FRAME === 0 && k > 0) {
			await pace.nextFrame();
			if (!pace.alive()) return null;
		}
	}
	return wanted.length;
}
