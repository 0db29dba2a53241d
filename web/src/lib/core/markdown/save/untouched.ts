/**
 * An edit changes only what the user changed. The converter writes the whole note in its own
 * form, and the editor's document already differs from the note's text in ways the author never
 * chose (the order of marks, "_" for "*", a link's brackets around its strong text); after one
 * keystroke, blocks the user never touched would come back rewritten.
 *
 * So the save after an edit starts from the text the note had (`source`) and carries into it
 * only what changed between two of the converter's writings: of the document as it was
 * (`before`) and as it is (`after`). Both are written by the same converter, so what differs
 * between them is the edit and nothing else. Each changed stretch is placed in the source
 * where the source's lines agree with `before` around it; inside a stretch where the author's
 * form and the converter's differ, the change is placed between the author's characters where
 * both agree on either side of it, and otherwise the stretch is written as the converter wrote
 * it (the edited block alone takes the converter's form).
 */
import { diffArrays, diffChars } from 'diff';

/** A stretch of lines of `before` [from, to) replaced by lines of `after`. */
interface Hunk {
	from: number;
	to: number;
	lines: string[];
}

/** Lines of `a` that stand unchanged in `b`, as the index in `b` of each line of `a` (or -1). */
interface Alignment {
	at: Int32Array;
}

/** Past this much difference between two writings the alignment is not worth its time. */
const maxEditLength = 20_000;

function hunksOf(a: string[], b: string[]): Hunk[] | null {
	// An edit changes a line or two of a long note: the lines around it are passed over first,
	// so that the diff's cost follows the change, not the note.
	let head = 0;
	while (head < a.length && head < b.length && a[head] === b[head]) head++;
	let tail = 0;
	while (
		tail < a.length - head &&
		tail < b.length - head &&
		a[a.length - 1 - tail] === b[b.length - 1 - tail]
	)
		tail++;
	const changes = diffArrays(a.slice(head, a.length - tail), b.slice(head, b.length - tail), {
		maxEditLength
	});
	if (!changes) return null;
	const hunks: Hunk[] = [];
	let i = head;
	let open: Hunk | null = null;
	for (const c of changes) {
		if (!c.added && !c.removed) {
			if (open) hunks.push(open);
			open = null;
			i += c.count!;
			continue;
		}
		open ??= { from: i, to: i, lines: [] };
		if (c.removed) {
			i += c.count!;
			open.to = i;
		} else open.lines.push(...(c.value as string[]));
	}
	if (open) hunks.push(open);
	return hunks;
}

const blank = (line: string): boolean => line.trim() === '';

/** Runs of blank lines in lines [from, to), as [start, end) pairs. */
function blankRuns(lines: string[], from: number, to: number): Array<[number, number]> {
	const runs: Array<[number, number]> = [];
	for (let i = from; i < to; i++) {
		if (!blank(lines[i]!)) continue;
		const last = runs.at(-1);
		if (last && last[1] === i) last[1] = i + 1;
		else runs.push([i, i + 1]);
	}
	return runs;
}

/**
 * Aligns the lines that carry text first: blank lines match anything, and matched first they
 * would pull a paragraph's neighbours out of place. The blank lines between two aligned lines
 * are then paired in order, where nothing else stands between them.
 */
function alignmentOf(a: string[], b: string[]): Alignment | null {
	const ia: number[] = [];
	const ib: number[] = [];
	a.forEach((l, i) => blank(l) || ia.push(i));
	b.forEach((l, j) => blank(l) || ib.push(j));
	const changes = diffArrays(
		ia.map((i) => a[i]!),
		ib.map((j) => b[j]!),
		{ maxEditLength }
	);
	if (!changes) return null;
	const at = new Int32Array(a.length).fill(-1);
	const pairs: Array<[number, number]> = [[-1, -1]];
	let p = 0;
	let q = 0;
	for (const c of changes) {
		if (c.added) q += c.count!;
		else if (c.removed) p += c.count!;
		else
			for (let k = 0; k < c.count!; k++) {
				at[ia[p]!] = ib[q]!;
				pairs.push([ia[p++]!, ib[q++]!]);
			}
	}
	pairs.push([a.length, b.length]);
	for (let k = 1; k < pairs.length; k++) {
		const [i1, j1] = pairs[k - 1]!;
		const [i2, j2] = pairs[k]!;
		let onlyBlanks = true;
		for (let i = i1 + 1; i < i2 && onlyBlanks; i++) onlyBlanks = blank(a[i]!);
		if (onlyBlanks) {
			let j = j1 + 1;
			for (let i = i1 + 1; i < i2; i++) {
				while (j < j2 && !blank(b[j]!)) j++;
				if (j >= j2) break;
				at[i] = j++;
			}
			continue;
		}
		// Blocks written otherwise on both sides (a bullet, the order of marks) but as many of
		// them: the blank lines between them are the same separations, and aligned they keep a
		// change in one block from taking its neighbours in.
		const gapsA = blankRuns(a, i1 + 1, i2);
		const gapsB = blankRuns(b, j1 + 1, j2);
		if (gapsA.length !== gapsB.length) continue;
		gapsA.forEach(([from, to], g) => {
			const [start, end] = gapsB[g]!;
			for (let i = from, j = start; i < to && j < end; i++, j++) at[i] = j;
		});
	}
	return { at };
}

/** Past this many ways of placing one stretch's change, the converter's form is written. */
const maxPlacements = 12;

/** One way of carrying a change into the author's text: `text` in place of [at, end). */
interface Placement {
	at: number;
	end: number;
	text: string;
}

/**
 * Ways of placing the change from `c0` to `c1` into `s`, the author's form of the same stretch,
 * best first. The first places every changed character inside one run where `s` agrees with
 * `c0` on both sides of it, so that the marks around it are the same. Where a change sits at
 * the edge of such a run (a letter typed where the author's markup begins or ends), the marks
 * may differ across that edge: each position among the author's markup characters there is a
 * way. Where the change touches characters the two forms spell otherwise (an entity, a soft
 * line break), the last way writes only those characters in the converter's spelling. Only
 * reading a way back tells whether it means what the editor shows.
 */
function placementsInside(
	c0: string,
	c1: string,
	source: string,
	view: SourceView = plainView(source)
): string[] {
	const s = view.text;
	const toSource = diffChars(c0, s, { maxEditLength: 2_000 });
	const edits = diffChars(c0, c1, { maxEditLength: 2_000 });
	if (!toSource || !edits) return [];
	// Runs of c0 that stand as they are in s: [start, end) in c0 and their start in s.
	const runs: Array<[number, number, number]> = [];
	let i = 0;
	let j = 0;
	for (const c of toSource) {
		const n = c.value.length;
		if (c.added) j += n;
		else if (c.removed) i += n;
		else {
			runs.push([i, i + n, j]);
			i += n;
			j += n;
		}
	}
	/** Where c0's position `x` stands in s, when it is in (or at an edge of) an agreeing run. */
	const sourceAt = (x: number): number | null => {
		for (const [start, end, at] of runs) if (x >= start && x <= end) return at + (x - start);
		return x === 0 ? 0 : x === c0.length ? s.length : null;
	};
	/** Ways to put `inserted` in place of c0's [from, to), best first. */
	const placesOf = (from: number, to: number, inserted: string): Placement[] => {
		const places: Placement[] = [];
		for (let r = 0; r < runs.length; r++) {
			const [start, end, at] = runs[r]!;
			if (from < start || to > end) continue;
			const startOk = from > start || from === 0;
			const endOk = to < end || to === c0.length;
			const here = at + (from - start);
			const put = (p: number) => places.push({ at: p, end: p + (to - from), text: inserted });
			if (startOk && endOk) return [{ at: here, end: here + (to - from), text: inserted }];
			if (from === to && to === end && !endOk) {
				// Typed at the run's end: anywhere up to where the next run starts in s.
				const next = runs[r + 1]?.[2] ?? s.length;
				// Beside either run first: between them may stand more blanks than ways are tried.
				put(here);
				if (next > here) put(next);
				for (let p = here + 1; p < next; p++) put(p);
			} else if (from === to && from === start && !startOk) {
				// Typed at the run's start: from where the run before it ends in s.
				const previous = r > 0 ? runs[r - 1]![2] + runs[r - 1]![1] - runs[r - 1]![0] : 0;
				put(here);
				if (previous < here) put(previous);
				for (let p = here - 1; p > previous; p--) put(p);
			} else put(here);
		}
		// The characters between the nearest agreeing positions around the change, in the
		// converter's spelling.
		let left = from;
		while (left > 0 && sourceAt(left) === null) left--;
		let right = to;
		while (right < c0.length && sourceAt(right) === null) right++;
		const at = sourceAt(left);
		const end = sourceAt(right);
		if (at !== null && end !== null && at <= end)
			places.push({ at, end, text: c0.slice(left, from) + inserted + c0.slice(to, right) });
		return places;
	};
	let ways: Array<{ out: string; last: number }> = [{ out: '', last: 0 }];
	let k = 0;
	for (let e = 0; e < edits.length; e++) {
		const c = edits[e]!;
		if (!c.added && !c.removed) {
			k += c.value.length;
			continue;
		}
		const from = k;
		let inserted = '';
		let removed = '';
		while (e < edits.length && (edits[e]!.added || edits[e]!.removed)) {
			const d = edits[e]!;
			if (d.removed) {
				k += d.value.length;
				removed += d.value;
			} else inserted += d.value;
			e++;
		}
		e--;
		// A line break the converter no longer writes in an edited paragraph (its soft wraps are
		// recorded for the paragraph as loaded) is the author's, not an edit.
		if (inserted === ' ' && softBreak.test(removed)) continue;
		// Typed beside a marked run, the converter writes the letter in marks of its own
		// ("[**PHP**](x)**Z**"); where the author's marks close after the link, the bare letter
		// inside them is the same text.
		const bare = markedAlone.exec(inserted)?.[2];
		const places = [
			...(bare === undefined ? [] : placesOf(from, k, bare)),
			...placesOf(from, k, inserted)
		];
		const grown: Array<{ out: string; last: number }> = [];
		const seen = new Set<string>();
		for (const way of ways)
			for (const place of places) {
				if (place.at < way.last || grown.length >= maxPlacements) continue;
				const from = view.sourceAt(way.last);
				const to = view.sourceAt(place.at);
				if (from === null || to === null) continue;
				const out = way.out + source.slice(from, to) + place.text;
				const key = `${place.end}:${out}`;
				if (seen.has(key)) continue;
				seen.add(key);
				grown.push({ out, last: place.end });
			}
		ways = grown;
		if (ways.length === 0) return [];
	}
	const ends = ways.map((way) => view.sourceAt(way.last));
	return ways.flatMap((way, w) => (ends[w] === null ? [] : [way.out + source.slice(ends[w]!)]));
}

/** The author's text as the placements read it, and where each of its positions stands in it. */
interface SourceView {
	text: string;
	/** The author's offset of a position of `text`, or null inside a character reference. */
	sourceAt(at: number): number | null;
}

const plainView = (source: string): SourceView => ({ text: source, sourceAt: (at) => at });

const characterReference = /&(?:#\d{1,7}|#[xX][\da-fA-F]{1,6}|[A-Za-z][A-Za-z\d]{1,31});/g;

let referenceDecoder: HTMLTextAreaElement | null = null;

/**
 * The author's text with its character references read ("&frac34;" as "¾"), which the
 * converter writes as the characters they stand for: a change beside one is then placed
 * between the author's references instead of rewriting the line they stand on.
 */
function readReferences(source: string): SourceView | null {
	if (!source.includes('&') || typeof document === 'undefined') return null;
	referenceDecoder ??= document.implementation.createHTMLDocument('').createElement('textarea');
	let text = '';
	// For each position of `text`, its offset in the source (-1 inside a reference).
	const offsets: number[] = [];
	let last = 0;
	for (const m of source.matchAll(characterReference)) {
		referenceDecoder.innerHTML = m[0];
		const read = referenceDecoder.value;
		if (read === m[0]) continue;
		for (let i = last; i < m.index; i++) offsets.push(i);
		text += source.slice(last, m.index);
		offsets.push(m.index, ...Array<number>(read.length - 1).fill(-1));
		text += read;
		last = m.index + m[0].length;
	}
	if (last === 0) return null;
	for (let i = last; i <= source.length; i++) offsets.push(i);
	text += source.slice(last);
	return {
		text,
		sourceAt: (at) => {
			// The end of a reference is the start of what follows it.
			const offset = offsets[at];
			return offset === undefined || offset < 0 ? null : offset;
		}
	};
}

const softBreak = /^\n[ \t>]*$/;

/** A text in one pair of emphasis or strike marks, and the text inside them. */
const markedAlone = /^([*_~]+)([^*_~]+)\1$/;

/** The ways of placing a change in the author's text as written, then among its references read. */
function placementsWithReferences(c0: string, c1: string, source: string): string[] {
	const ways = placementsInside(c0, c1, source);
	const read = readReferences(source);
	if (!read) return ways;
	const more = placementsInside(c0, c1, source, read).filter((way) => !ways.includes(way));
	return [...ways, ...more];
}

/** A table row's cells as written, and whether it opens and closes with a pipe. */
function cellsOf(row: string): { cells: string[]; lead: boolean; trail: boolean } | null {
	if (!row.includes('|')) return null;
	const parts = row.split(/(?<!\\)\|/);
	const lead = row.trimStart().startsWith('|');
	const trail = /(?<!\\)\|\s*$/.test(row) && parts.length > 1;
	return { cells: parts.slice(lead ? 1 : 0, trail ? -1 : undefined), lead, trail };
}

/** A line's "\r" of a "\r\n" ending, which the author's rows keep. */
const endingOf = (line: string): string => (line.endsWith('\r') ? '\r' : '');
const withoutEnding = (line: string): string => (line.endsWith('\r') ? line.slice(0, -1) : line);

const delimiterCell = /^\s*(:?)-+(:?)\s*$/;

let entityDecoder: HTMLTextAreaElement | null = null;

/** A cell's text with its character references and backslash escapes read. */
function cellText(cell: string): string {
	let text = cell.trim().replace(/\\([!-/:-@[-`{-~])/g, '$1');
	if (text.includes('&') && typeof document !== 'undefined') {
		entityDecoder ??= document.implementation.createHTMLDocument('').createElement('textarea');
		text = text.replace(/&(?:#\d+|#x[\da-f]+|\w+);/gi, (entity) => {
			entityDecoder!.innerHTML = entity;
			return entityDecoder!.value;
		});
	}
	return text;
}

/**
 * What a cell says: its text, or a delimiter cell's alignment alone. The converter spells a
 * cell's text its own way ("E&nbsp;F" as "E\u00a0F"); a row that says what it said keeps the
 * author's line, and reading the table back checks the guess.
 */
function cellMeaning(cell: string): string {
	const d = delimiterCell.exec(cell);
	return d ? `\u0000${d[1]}${d[2]}` : cellText(cell);
}

/**
 * A table the converter writes anew when a cell changes, padding every row to the new widths:
 * each row whose cells say what they said keeps the author's line, and in a changed row only
 * the changed cells take their new text, in the author's padding where it fits.
 */
function placedInTable(c0: string[], c1: string[], s: string[]): string[] | null {
	if (c0.length !== c1.length || c0.length !== s.length || c0.length < 2) return null;
	const out: string[] = [];
	for (let i = 0; i < c0.length; i++) {
		const a = cellsOf(withoutEnding(c0[i]!));
		const b = cellsOf(withoutEnding(c1[i]!));
		const w = cellsOf(withoutEnding(s[i]!));
		if (!a || !b || !w) return null;
		const n = a.cells.length;
		if (b.cells.length !== n || w.cells.length !== n) return null;
		const before = a.cells.map(cellMeaning);
		const after = b.cells.map(cellMeaning);
		if (before.every((m, j) => m === after[j])) {
			out.push(s[i]!);
			continue;
		}
		if (before.some((m, j) => m.startsWith('\u0000') || after[j]!.startsWith('\u0000')))
			return null;
		const cells = w.cells.map((raw, j) => {
			if (before[j] === after[j]) return raw;
			const lead = /^\s*/.exec(raw)![0];
			const text = lead + after[j]!;
			return text.length < raw.length
				? text.padEnd(raw.length)
				: text + (raw.endsWith(' ') ? ' ' : '');
		});
		const indent = /^\s*/.exec(s[i]!)![0];
		out.push(
			(w.lead ? indent + '|' : '') + cells.join('|') + (w.trail ? '|' : '') + endingOf(s[i]!)
		);
	}
	return out;
}

/** A line's text after the quote markers and the list marker that may stand before a fence. */
const fencePrefix = /^[ \t]*(?:>[ \t]?)*[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?/;
const fenceOpening = /^(`{3,}|~{3,})/;
const fenceClosing = /^(`{3,}|~{3,})[ \t]*$/;

/**
 * The converter's fenced code blocks, as [opening line, closing line] (the closing line is the
 * last when a fence runs to the end).
 */
function fencedBlocks(lines: string[]): Array<[number, number]> {
	const blocks: Array<[number, number]> = [];
	for (let i = 0; i < lines.length; i++) {
		const open = fenceOpening.exec(lines[i]!.replace(fencePrefix, ''))?.[1];
		if (!open) continue;
		let j = i + 1;
		for (; j < lines.length; j++) {
			const close = fenceClosing.exec(lines[j]!.replace(fencePrefix, ''))?.[1];
			if (close && close[0] === open[0] && close.length >= open.length) break;
		}
		blocks.push([i, Math.min(j, lines.length - 1)]);
		i = j;
	}
	return blocks;
}

/**
 * A code line the converter writes inside a fence the source does not have (the author's code
 * was indented) reads as code only there: the same line in the source (a rule "---", a
 * paragraph) is another block, and taken for it a change would land outside its block.
 */
function withoutStrayCode(alignment: Alignment | null, before: string[]): Alignment | null {
	if (!alignment) return null;
	for (const [open, close] of fencedBlocks(before))
		if (alignment.at[open]! < 0) alignment.at.fill(-1, open + 1, close + 1);
	return alignment;
}

/** What a save keeps of its note between edits: the text as loaded and its writing. */
export interface UntouchedBaseline {
	source: string;
	before: string;
	/** Lines of each, and which of `before` stand unchanged in the source (made once). */
	sourceLines: string[];
	beforeLines: string[];
	alignment: Alignment | null;
}

export function untouchedBaseline(source: string, before: string): UntouchedBaseline {
	const sourceLines = source.split('\n');
	const beforeLines = before.split('\n');
	return {
		source,
		before,
		sourceLines,
		beforeLines,
		alignment:
			source === before
				? { at: Int32Array.from(beforeLines, (_l, i) => i) }
				: withoutStrayCode(alignmentOf(beforeLines, sourceLines), beforeLines)
	};
}

/** What the editor shows of a text, as a text to compare (the note read as the editor reads it). */
export type ShownAs = (text: string) => string;

/**
 * Lines read around a changed stretch, at most, on either side: the reading runs at each save,
 * and its cost follows the edited block, not the note.
 */
const aroundLines = 150;

/** Whether line `i` starts a top-level block: unindented, after a blank line or at the start. */
const startsBlock = (lines: string[], i: number): boolean =>
	i === 0 || (!blank(lines[i]!) && !/^\s/.test(lines[i]!) && blank(lines[i - 1]!));

/**
 * The lines before a stretch that its reading depends on: back to the start of the top-level
 * block it stands in (a list item's continuation means nothing without its item), and the
 * block before that (an underline or a lazy line may belong to it).
 */
function precedingBlock(lines: string[], start: number): string {
	let i = start;
	let blocks = 0;
	while (i > 0 && start - i < aroundLines) {
		i--;
		if (startsBlock(lines, i) && ++blocks === 2) break;
	}
	return lines.slice(i, start).join('\n');
}

/** The lines after a stretch up to the end of the next top-level block. */
function followingBlock(lines: string[], end: number): string {
	let i = end;
	let blocks = 0;
	while (i < lines.length && i - end < aroundLines) {
		if (i > end && startsBlock(lines, i) && ++blocks === 2) break;
		i++;
	}
	return lines.slice(end, i).join('\n');
}

/** Characters of context kept on either side of a reading's change. */
const editContext = 12;

/**
 * What changed between two readings, with a little of what stands around it: two readings
 * that differ otherwise around an equal change (a list's spacing) give the same answer.
 */
function shownEdit(from: string, to: string): string {
	let p = 0;
	while (p < from.length && p < to.length && from[p] === to[p]) p++;
	let q = 0;
	while (
		q < from.length - p &&
		q < to.length - p &&
		from[from.length - 1 - q] === to[to.length - 1 - q]
	)
		q++;
	if (p === from.length && p === to.length) return '';
	return JSON.stringify([
		from.slice(Math.max(0, p - editContext), p),
		from.slice(p, from.length - q),
		to.slice(p, to.length - q),
		from.slice(from.length - q, from.length - q + editContext)
	]);
}

/**
 * The source with the change from `before` to `after` carried into it, or null when the two
 * writings are too far apart to align or a stretch cannot be written so that it reads as the
 * edited document (the caller then saves the converter's text).
 *
 * Each stretch, with the source's blocks around it, must read back (`shownAs`) as the
 * converter's writing of it among the converter's blocks around it: the author's form with the
 * edit carried in where one reads so, else the converter's form of the stretch alone. Where the
 * unedited stretch already reads otherwise in the two forms, the comparison says nothing of the
 * edit, and the converter's form of the stretch among the source's blocks is the reference.
 */
export function keepUntouched(
	baseline: UntouchedBaseline,
	after: string,
	shownAs: ShownAs
): string | null {
	const { source, before, sourceLines, beforeLines } = baseline;
	if (after === before) return source;
	const afterLines = after.split('\n');
	const hunks = hunksOf(beforeLines, afterLines);
	if (!hunks) return null;
	const alignment = baseline.alignment;
	if (!alignment) return null;
	const { at } = alignment;
	const agrees = (i: number): boolean => at[i]! >= 0;
	// Widen each hunk over the lines of `before` that the source writes otherwise, so that it
	// starts and ends on lines both share; hunks that then meet are one stretch.
	const stretches: Array<{ from: number; to: number; hunks: Hunk[] }> = [];
	for (const h of hunks) {
		let from = h.from;
		let to = h.to;
		while (from > 0 && !agrees(from - 1)) from--;
		// A change beside a line the source writes otherwise takes that line in: the change may
		// belong to its block.
		while (to < beforeLines.length && !agrees(to)) to++;
		const last = stretches.at(-1);
		if (last && from <= last.to) {
			last.to = Math.max(last.to, to);
			last.hunks.push(h);
		} else stretches.push({ from, to, hunks: [h] });
	}
	// Where each stretch sits in the source: between the source lines of the shared lines
	// around it.
	const out: string[] = [];
	let sourceAt = 0;
	// Lines the stretches so far added to `before`: where a stretch's lines stand in `after`.
	let shift = 0;
	for (const st of stretches) {
		// Lines the source has and `before` has not, beside a stretch whose own edge lines both
		// have, are the author's between blocks: they stay outside it.
		const end =
			st.to > st.from && agrees(st.to - 1)
				? at[st.to - 1]! + 1
				: st.to === beforeLines.length
					? sourceLines.length
					: at[st.to]!;
		const start =
			st.to === st.from
				? end
				: agrees(st.from)
					? at[st.from]!
					: st.from === 0
						? 0
						: at[st.from - 1]! + 1;
		if (start < sourceAt || end < start) return null;
		out.push(...sourceLines.slice(sourceAt, start));
		const c0Lines = beforeLines.slice(st.from, st.to);
		const c1Lines: string[] = [];
		let k = st.from;
		for (const h of st.hunks) {
			c1Lines.push(...beforeLines.slice(k, h.from), ...h.lines);
			k = h.to;
		}
		c1Lines.push(...beforeLines.slice(k, st.to));
		const sLines = sourceLines.slice(start, end);
		const c1 = c1Lines.join('\n');
		const table = placedInTable(c0Lines, c1Lines, sLines);
		const placements = table
			? [table.join('\n')]
			: placementsWithReferences(c0Lines.join('\n'), c1, sLines.join('\n'));
		const shownInSource = new Map<string, string>();
		const inSource = (text: string): string => {
			let shown = shownInSource.get(text);
			if (shown === undefined) {
				const around = [precedingBlock(sourceLines, start), followingBlock(sourceLines, end)];
				shown = shownAs(`${around[0]}\n${text}\n${around[1]}`);
				shownInSource.set(text, shown);
			}
			return shown;
		};
		const inWriting = (lines: string[], from: number, to: number, text: string): string =>
			shownAs(`${precedingBlock(lines, from)}\n${text}\n${followingBlock(lines, to)}`);
		const afterFrom = st.from + shift;
		const written = inWriting(afterLines, afterFrom, afterFrom + c1Lines.length, c1);
		const comparable =
			inSource(sLines.join('\n')) === inWriting(beforeLines, st.from, st.to, c0Lines.join('\n'));
		// Where the unedited stretch reads otherwise in the two forms (a list loose in one, tight
		// in the other), a placement is still the user's edit when reading it changes the
		// source's reading just as the edit changes the converter's.
		const before = comparable ? null : inWriting(beforeLines, st.from, st.to, c0Lines.join('\n'));
		const sameEdit = (p: string): boolean =>
			before !== null &&
			shownEdit(before, written) === shownEdit(inSource(sLines.join('\n')), inSource(p));
		const target = comparable ? written : inSource(c1);
		const text =
			placements.find(sameEdit) ?? [...placements, c1].find((p) => inSource(p) === target);
		if (text === undefined) return null;
		shift += c1Lines.length - c0Lines.length;
		if (c1Lines.length > 0 || text !== '') out.push(...text.split('\n'));
		sourceAt = end;
	}
	out.push(...sourceLines.slice(sourceAt));
	return out.join('\n');
}
