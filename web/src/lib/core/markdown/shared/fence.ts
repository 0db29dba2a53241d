/**
 * The fence grammar shared by the durable-block cutter, the serializer and the soft-wrap pass:
 * code fences, display-math fences ("$$" and "\[") and where a fenced block ends.
 */
import { keepShapes } from './keptShapes';

export interface Fence {
	/** Leading whitespace of the opening line (for math in a list item: blanks as wide as the prefix). */
	indent: string;
	/** "```"-like run, "~~~"-like run, "$$" or "\[". */
	fence: string;
	/** Info string (empty for math). */
	info: string;
	/** True for "$$" and "\[" fences. */
	math: boolean;
	/** The list item prefix of a display-math fence opened on a list item line. */
	listPrefix?: string;
}

const codeFenceLine = /^(\s*)(`{3,}|~{3,})(.*)$/;
const mathFenceLine = /^(\s*)(\$\$|\\\[)[ \t]*$/;
const listMathFenceLine = /^(\s*(?:[-*+]|\d+[.)])[ \t]+)(\$\$|\\\[)[ \t]*$/;

/** Whether a line holds what every fence line holds: three backticks or tildes, "$$" or "\[". */
function mayHoldFence(line: string): boolean {
	return fenceNeedles.some((needle) => line.includes(needle));
}

/**
 * The lines the fence grammar reads, one by one: an array of them, or a view that slices each
 * from its text only where asked (a long note's lines are mostly never read).
 */
export interface LineList {
	readonly length: number;
	at(index: number): string | undefined;
}

/**
 * A text's lines, with any cuts made on them, kept as where each line starts: a line is sliced
 * from the text only when read, as the steps read only the few lines their needles mark and
 * the lines of the blocks these open: split into its tens of thousands of lines, a long note
 * costs each step a megabyte of small strings that it mostly never reads. A line that a cut
 * wrote stands nowhere in the text: its start is below zero, and names it among the written
 * lines.
 */
export class TextLines implements LineList {
	constructor(
		private readonly text: string,
		private readonly starts: readonly number[],
		private readonly written: readonly string[]
	) {}

	get length(): number {
		return this.starts.length;
	}

	at(index: number): string | undefined {
		if (index < 0 || index >= this.starts.length) return undefined;
		const start = this.starts[index]!;
		if (start < 0) return this.written[-1 - start];
		return this.text.slice(start, this.endOf(index));
	}

	/** Lines `from` up to `to` (not included), joined as they stand. */
	join(from: number, to: number): string {
		const lines: string[] = [];
		for (let k = from; k < to; k++) lines.push(this.at(k)!);
		return lines.join('\n');
	}

	/** Where a line starts in the text; below zero for a line a cut wrote. */
	startOf(index: number): number {
		return this.starts[index]!;
	}

	/** Where a line that stands in the text ends, before its line break. */
	endOf(index: number): number {
		const end = this.text.indexOf('\n', this.starts[index]!);
		return end < 0 ? this.text.length : end;
	}
}

/** What `lineMarks` looks for: the strings every fence line holds. */
export const fenceNeedles = ['```', '~~~', '$$', '\\['] as const;

/** Where each line of `text` starts, for the lines `text.split('\n')` gives. */
export function lineStarts(text: string): number[] {
	const starts: number[] = [0];
	for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
	return starts;
}

/**
 * `lineStarts` of a text already split into `lines` at its "\n": added up from the lines'
 * lengths, which costs far less than searching a long note for its line breaks once more.
 */
export function startsOfLines(lines: readonly string[]): number[] {
	// Filled in place: pushed one by one, a long note's lines cost several times as much.
	const starts = new Array<number>(lines.length);
	let at = 0;
	for (let i = 0; i < lines.length; i++) {
		starts[i] = at;
		at += lines[i]!.length + 1;
	}
	return starts;
}

/**
 * For each line of `text` (starting at `starts`), the bits of the needles it holds, each
 * needle with its bit. Searching the whole text once for each costs far less than searching
 * each of a long note's lines for each.
 */
export function lineMarks(
	text: string,
	starts: ArrayLike<number>,
	needles: ReadonlyArray<readonly [string, number]>
): Uint8Array {
	const marks = new Uint8Array(starts.length);
	for (const [needle, bit] of needles) {
		let line = 0;
		for (let at = text.indexOf(needle); at >= 0;) {
			line = lineHolding(starts, at, line);
			marks[line]! |= bit;
			// The line is marked: the needle is sought again from the next line on.
			const next = line + 1 < starts.length ? starts[line + 1]! : text.length;
			at = text.indexOf(needle, Math.max(at + 1, next));
		}
	}
	return marks;
}

/**
 * The last line from `from` on whose start is at most `at` (which line `from`'s start is). The
 * lines are leapt over in growing strides and the last stride halved: the needles of a long
 * note stand thousands of lines apart, and stepping over each line between two cost each
 * needle a walk over all of them.
 */
function lineHolding(starts: ArrayLike<number>, at: number, from: number): number {
	let lo = from;
	let stride = 1;
	while (lo + stride < starts.length && starts[lo + stride]! <= at) {
		lo += stride;
		stride *= 2;
	}
	let hi = Math.min(lo + stride, starts.length);
	while (hi - lo > 1) {
		const mid = (lo + hi) >> 1;
		if (starts[mid]! <= at) lo = mid;
		else hi = mid;
	}
	return lo;
}

/** Lines of a text keep a trailing "\r" in mixed files; the grammar reads the line without it. */
function bare(line: string): string {
	return line.endsWith('\r') ? line.slice(0, -1) : line;
}

export function openingFence(rawLine: string): Fence | null {
	// Most lines open no fence; the cut-out steps ask for every line of a note.
	if (!mayHoldFence(rawLine)) return null;
	const line = bare(rawLine);
	const code = codeFenceLine.exec(line);
	if (code) {
		const fence = code[2]!;
		const info = code[3]!;
		if (fence[0] === '`' && info.includes('`')) return null;
		return { indent: code[1]!, fence, info, math: false };
	}
	const math = mathFenceLine.exec(line);
	if (math) return { indent: math[1]!, fence: math[2]!, info: '', math: true };
	const listMath = listMathFenceLine.exec(line);
	if (listMath) {
		const prefix = listMath[1]!;
		return {
			indent: ' '.repeat(prefix.length),
			fence: listMath[2]!,
			info: '',
			math: true,
			listPrefix: prefix
		};
	}
	return null;
}

/** Whether a line is only a run of at least as many of the fence's characters. */
export function isClosingFence(line: string, fence: string): boolean {
	const ch = fence[0]!;
	if (ch !== '`' && ch !== '~') return false;
	const trimmed = line.trim();
	if (trimmed.length < fence.length) return false;
	for (const c of trimmed) if (c !== ch) return false;
	return true;
}

function escapeRegExp(text: string): string {
	return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Visual width of leading whitespace; a tab reaches the next multiple of 4. */
export function indentWidth(line: string): number {
	let width = 0;
	for (const c of line) {
		if (c === ' ') width++;
		else if (c === '\t') width += 4 - (width % 4);
		else break;
	}
	return width;
}

/**
 * The closing patterns made so far, by the fence and its indent: a long note opens hundreds of
 * fences of a few shapes, and making each one's pattern anew cost more than reading its lines.
 * Bounded, as the indents may vary at will. The patterns keep no state between tests.
 */
const closingPatterns = new Map<string, RegExp>();
const closingPatternsBound = 256;

function closingPattern(open: Fence): RegExp {
	// A fence holds no line break: the key's last one ends the indent.
	const key = open.indent + '\n' + open.fence;
	let pattern = closingPatterns.get(key);
	if (!pattern) {
		if (closingPatterns.size >= closingPatternsBound) closingPatterns.clear();
		pattern = newClosingPattern(open);
		closingPatterns.set(key, pattern);
	}
	return pattern;
}

function newClosingPattern(open: Fence): RegExp {
	if (open.fence === '$$') return new RegExp('^' + escapeRegExp(open.indent) + '\\$\\$[ \\t]*$');
	if (open.fence === '\\[') return new RegExp('^' + escapeRegExp(open.indent) + '\\\\\\][ \\t]*$');
	const ch = escapeRegExp(open.fence[0]!);
	return new RegExp('^' + escapeRegExp(open.indent) + ch + '{' + open.fence.length + ',}\\s*$');
}

const listItemLine = /^(\s*)([-*+]|\d{1,9}[.)])(?:[ \t]+|$)/;

export interface FenceEnd {
	/** Index of the block's last line. */
	end: number;
	/** The block ended because its list item's content ended, not at a closing fence. */
	atContainer: boolean;
}

/**
 * Where the fenced block opened on line `start` ends, or null when it is no block (a math
 * fence without its closer before a blank line). `fenceMarks`, where given, has bit 1 set for
 * each line that holds a fence needle (see `lineMarks`): a code fence outside a list item can
 * close only on such a line, and the lines of its code between are not read.
 */
export function fenceBlockEnd(
	lines: LineList,
	start: number,
	open: Fence,
	fenceMarks?: Uint8Array
): FenceEnd | null {
	if (open.math && open.listPrefix !== undefined) {
		const own = indentWidth(open.listPrefix);
		const closer = open.fence === '$$' ? '$$' : '\\]';
		for (let j = start + 1; j < lines.length; j++) {
			const line = bare(lines.at(j)!);
			if (line.trim() === closer && indentWidth(line) > own) return { end: j, atContainer: false };
			if (line.trim() === '') return null;
		}
		return null;
	}
	const w = indentWidth(open.indent);
	let container = -1;
	if (!open.math && w > 0) {
		for (let j = start - 1; j >= 0; j--) {
			const line = bare(lines.at(j)!);
			if (line.trim() === '') continue;
			if (indentWidth(line) >= w) continue;
			const item = listItemLine.exec(line);
			if (item && item[1] === '') {
				const rest = line.slice(item[0].length);
				const column = rest.trim() === '' ? item[2]!.length + 1 : item[0].length;
				if (column <= w) container = column;
			}
			break;
		}
	}
	const closing = closingPattern(open);
	const ch = open.fence[0]!;
	// Only a closing run of the fence's characters ends a code fence outside a list item.
	const closerLinesOnly = fenceMarks !== undefined && !open.math && container < 0;
	let previousBlank = false;
	for (let j = start + 1; j < lines.length; j++) {
		if (closerLinesOnly && (fenceMarks[j]! & 1) === 0) continue;
		const line = bare(lines.at(j)!);
		if (open.math) {
			if (line.trim() === '') return null;
			if (openingFence(line) && !openingFence(line)!.math) return null;
		}
		if (closing.test(line)) return { end: j, atContainer: false };
		if (!open.math) {
			const trimmed = line.trimStart();
			if (trimmed.startsWith(ch) && isClosingFence(trimmed, open.fence)) {
				const width = indentWidth(line);
				// A fence four columns in or more stands in a container whose content starts at
				// most three columns before it: a run further out is past that container (or the
				// opening line was indented code), and closes nothing of the block.
				if (width < w - 3) return { end: j - 1, atContainer: true };
				if (width <= Math.max(3, w)) return { end: j, atContainer: false };
			}
			if (container >= 0) {
				const item = listItemLine.exec(line);
				if (item && indentWidth(line) < container) return { end: j - 1, atContainer: true };
				if (line.trim() !== '' && previousBlank && indentWidth(line) < container)
					return { end: j - 1, atContainer: true };
			}
		}
		previousBlank = line.trim() === '';
	}
	if (open.math) return null;
	return { end: lines.length - 1, atContainer: false };
}

const listCodeFenceLine = /^(\s*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)+)(`{3,}|~{3,})(.*)$/;

/**
 * The last line of a code fence opened on a list item's marker line ("- ```js"), or null when
 * the line opens none. Such a fence belongs to its item: its closing line must never be read as
 * a fence of its own, or the code around it would be cut apart.
 */
export function listCodeFenceEnd(lines: LineList, start: number): number | null {
	if (!mayHoldFence(lines.at(start)!)) return null;
	const m = listCodeFenceLine.exec(bare(lines.at(start)!));
	if (!m) return null;
	const fence = m[2]!;
	if (fence[0] === '`' && m[3]!.includes('`')) return null;
	const column = indentWidth(m[1]!.replace(/[^\t]/g, ' '));
	for (let j = start + 1; j < lines.length; j++) {
		const line = bare(lines.at(j)!);
		if (line.trim() === '') continue;
		const width = indentWidth(line);
		if (width < column) return j - 1;
		if (width - column <= 3 && isClosingFence(line, fence) && line.trim()[0] === fence[0]) return j;
	}
	return lines.length - 1;
}

const texCharacters = /[\\^_={}+<>*/|~&%]/;

/** Whether the body of a "\[" block holds a TeX character (otherwise it is bracketed text). */
export function looksLikeTex(body: string): boolean {
	return texCharacters.test(body);
}

/** "math" for a display-math fence, else the lowercased first word of the info string, else "". */
export function fenceLanguage(source: string): string {
	const first = source.split('\n', 1)[0]!;
	const open = openingFence(first);
	if (!open) return '';
	if (open.math) return 'math';
	const word = open.info.trim().split(/\s+/, 1)[0] ?? '';
	return word.toLowerCase();
}

/** The lines between a block's opening fence and its closing fence. */
export function fenceInner(source: string): string {
	const lines = source.split('\n');
	if (lines.length === 1) return '';
	const open = openingFence(lines[0]!);
	if (!open) return source;
	const last = lines[lines.length - 1]!;
	const closes = closingPattern(open).test(bare(last)) || isClosingFence(bare(last), open.fence);
	return lines.slice(1, closes ? -1 : undefined).join('\n');
}

export interface LineRange {
	startIdx: number;
	endIdx: number;
}

/** Line ranges of the display-math blocks of a list of lines; code fences are skipped whole. */
export function mathFenceRanges(rawLines: readonly string[]): LineRange[] {
	const lines = rawLines.map((l) => l.replace(/\r?\n$/, ''));
	const ranges: LineRange[] = [];
	for (let i = 0; i < lines.length; i++) {
		const open = openingFence(lines[i]!);
		if (!open) continue;
		const end = fenceBlockEnd(lines, i, open);
		if (!end) continue;
		if (open.math) {
			if (open.fence === '\\[' && !looksLikeTex(lines.slice(i + 1, end.end).join('\n'))) continue;
			ranges.push({ startIdx: i, endIdx: end.end });
		}
		i = end.end;
	}
	return ranges;
}

keepShapes(new TextLines('a', [0], []));
