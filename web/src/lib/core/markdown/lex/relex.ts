/**
 * The top-level blocks of a text, lexed again only around what changed since a similar text was
 * lexed. A save after a keystroke hands the passes a text that differs from the previous save's
 * in one place; lexing a megabyte for that costs more than all the rest of the save.
 *
 * The block lexer carries nothing from one top-level block to the next once a blank line stands
 * between them, so a block that follows a blank line ("fresh") lexes alike whether the text
 * starts there or not. The text is lexed again from the last fresh block wholly before the
 * change to the first fresh block wholly after it; that block must come back with the same
 * source and kind, or the whole text is lexed (an unclosed fence typed in swallows what follows).
 */
import type { Token } from 'marked';
import { labelOpenBefore } from './blockCuts';
import type { TextEdit } from '../shared/replaceMatches';

export interface BlockSpan {
	type: string;
	raw: string;
	start: number;
	end: number;
	token: Token;
}

/** Locates top-level tokens in the text they were lexed from; null when one cannot be found. */
export function locateSpans(text: string, tokens: readonly Token[]): BlockSpan[] | null {
	const spans: BlockSpan[] = [];
	let cursor = 0;
	for (const token of tokens) {
		let raw = token.raw;
		// Mostly a token starts where the one before it ended, where the search finds it first:
		// checking that with `startsWith` called into the engine's runtime for each source cut
		// from the text (most are), which cost several times the search.
		let start = text.indexOf(raw, cursor);
		if (start < 0) {
			start = beforeLoneBlankLine(text, raw, cursor);
			if (start < 0) return null;
			raw = text.slice(start);
		}
		cursor = start + raw.length;
		spans.push({ type: token.type, raw, start, end: cursor, token });
	}
	return spans;
}

/**
 * Where the last token starts when the text ends in one space or tab that the block before it
 * leaves (a line of its own, or the end of a list's last line): the lexer takes it into that
 * block, and writes it there as a line break. -1 when the token is not that one.
 */
function beforeLoneBlankLine(text: string, raw: string, cursor: number): number {
	const start = text.length - raw.length;
	const last = text.charCodeAt(text.length - 1);
	if (start < cursor || !raw.endsWith('\n') || (last !== 32 && last !== 9)) return -1;
	return text.startsWith(raw.slice(0, -1), start) ? start : -1;
}

/** A text and its located top-level blocks. */
export interface LexedText {
	text: string;
	spans: readonly BlockSpan[];
}

/** Lexes the block level of a whole text; throws or answers null when it cannot. */
export type BlockLexer = (text: string) => Token[] | null;

function wholeLex(text: string, lex: BlockLexer): LexedText | null {
	let tokens: Token[] | null;
	try {
		tokens = lex(text);
	} catch {
		return null;
	}
	if (!tokens) return null;
	const spans = locateSpans(text, tokens);
	return spans ? { text, spans } : null;
}

function isFresh(spans: readonly BlockSpan[], i: number): boolean {
	if (i === 0) return spans[0]!.start === 0;
	return spans[i - 1]!.type === 'space';
}

function shifted(span: BlockSpan, by: number): BlockSpan {
	return by === 0 ? span : { ...span, start: span.start + by, end: span.end + by };
}

/**
 * The blocks of `text`, reusing `previous` (the blocks of another text) outside the stretch
 * where the two differ. Null when the text cannot be lexed or its blocks located.
 */
export function lexAlong(
	text: string,
	previous: LexedText | null,
	lex: BlockLexer
): LexedText | null {
	if (!previous || previous.spans.length === 0) return wholeLex(text, lex);
	const old = previous.text;
	if (old === text) return previous;
	const prefix = sharedHead(old, text);
	const suffix = sharedTail(old, text, prefix);
	const spans = previous.spans;
	let first = 0;
	for (let i = 0; i < spans.length && spans[i]!.end <= prefix; i++)
		if (isFresh(spans, i)) first = i;
	const changeEnd = old.length - suffix;
	let last = -1;
	for (let j = spans.length - 1; j > first && spans[j]!.start >= changeEnd; j--)
		if (isFresh(spans, j)) last = j;
	const from = first === 0 ? 0 : spans[first]!.start;
	const delta = text.length - old.length;
	const to = last < 0 ? text.length : spans[last]!.end + delta;
	const window = text.slice(from, to);
	// A definition that repeats an earlier label is no block of its own in the whole text.
	if (window.includes(']:')) return wholeLex(text, lex);
	const lexed = wholeLex(window, lex);
	if (!lexed) return wholeLex(text, lex);
	const middle = lexed.spans.map((span) => shifted(span, from));
	if (last >= 0) {
		const end = middle.at(-1);
		const anchor = spans[last]!;
		if (
			!end ||
			end.start !== anchor.start + delta ||
			end.raw !== anchor.raw ||
			end.type !== anchor.type ||
			middle.at(-2)?.type !== 'space'
		)
			return wholeLex(text, lex);
		middle.pop();
	}
	const out = spans.slice(0, first);
	for (const span of middle) out.push(span);
	if (last >= 0) for (let j = last; j < spans.length; j++) out.push(shifted(spans[j]!, delta));
	return { text, spans: out };
}

/**
 * The changes that make `text` of `old`, for two texts that differ in a few places (a step of
 * opening a note cut a few blocks out and put a token line in each one's place): after a
 * difference, the two texts meet again where the line after it in `text` stands in `old`. Each
 * stretch between changes is compared, so the changes make `text` of `old` exactly, however
 * the two were aligned. Null when more than `most` changes are needed, or the texts do not
 * meet again near a difference.
 */
export function changesBetween(old: string, text: string, most = 4096): TextEdit[] | null {
	const changes: TextEdit[] = [];
	let i = 0;
	let j = 0;
	for (;;) {
		const same = sharedRun(old, i, text, j);
		i += same;
		j += same;
		if (i === old.length && j === text.length) return changes;
		if (changes.length === most) return null;
		// The texts meet again at the start of one of the next lines of `text`.
		let next = j;
		let meets = -1;
		for (let line = 0; meets < 0; line++) {
			if (line === linesTried) return null;
			const lineEnd = text.indexOf('\n', next);
			next = lineEnd < 0 ? text.length : lineEnd + 1;
			if (text.length - next < probeLength) break;
			const near = old.slice(i, i + farthestMeeting + probeLength);
			const at = near.indexOf(text.slice(next, next + probeLength));
			meets = at < 0 ? -1 : i + at;
		}
		if (meets < 0) {
			changes.push({ start: i, end: old.length, text: text.slice(j) });
			return changes;
		}
		changes.push({ start: i, end: meets, text: text.slice(j, next) });
		i = meets;
		j = next;
	}
}

// A line's first characters found again after a difference mostly stand where the texts meet;
// elsewhere the stretch after them differs, and is a change of its own.
const probeLength = 48;
// A cut block leaves a line or a few (its token's) that the other text lacks.
const linesTried = 64;
// A block cut out of a note is seldom longer; past this a whole lex costs little more.
const farthestMeeting = 32 * 1024;

// A window whose last block does not come back as it was grows to the next one, a few times.
const anchorsTried = 4;

// A copy even where nothing moves: a lex may set its spans' tokens once its inline pass ran.
function movedBy(span: BlockSpan, by: number): BlockSpan {
	return {
		type: span.type,
		raw: span.raw,
		start: span.start + by,
		end: span.end + by,
		token: span.token
	};
}

/**
 * Whether lexing may start again at block `i` of a whole lex and find the same blocks from
 * there on as long as the text is the same. The lexer looks back only at the type of the block
 * before, which makes a definition, indented code or text after a paragraph part of it: where
 * a block starts after one, it was none of those. It looks ahead from where a block ends to the
 * next line that is not blank, to tell whether the block goes on: the blank lines, a "space"
 * block, cannot start a window, the line after them is in the window.
 */
function restartsAt(spans: readonly BlockSpan[], i: number): boolean {
	if (i === 0) return spans[0]!.start === 0;
	return spans[i]!.type !== 'space' && spans[i - 1]!.raw.endsWith('\n');
}

/** A lex of a window of a text: its blocks' spans, from the window's start. */
export interface WindowLex {
	spans: readonly BlockSpan[];
}

/** The blocks of a text lexed along another's, and where each came from. */
export interface SpansAlong<W extends WindowLex> {
	spans: BlockSpan[];
	/** For each block, the window lex it comes from, or null: the previous text's. */
	lexes: Array<W | null>;
	/** For each block, its index among the blocks of where it comes from. */
	indices: number[];
}

/**
 * The blocks of `text`, which `changes` (ordered, on `previous.text`) make of the previous
 * text: each changed stretch is lexed again from the last block wholly before it where lexing
 * may start again to the first such block wholly after it, and the blocks between the windows
 * are the previous text's, moved. `lexWindow` lexes a window (given with the previous
 * text's stretch it replaces) or refuses it with null; so is the whole answered null, and
 * where a window's last block does not come back as it was.
 */
export function spansAlongChanges<W extends WindowLex>(
	previous: LexedText,
	text: string,
	changes: readonly TextEdit[],
	lexWindow: (window: string, was: string) => W | null
): SpansAlong<W> | null {
	const spans = previous.spans;
	const n = spans.length;
	const out: SpansAlong<W> = { spans: [], lexes: [], indices: [] };
	const keep = (from: number, to: number, by: number): void => {
		for (let k = from; k < to; k++) {
			out.spans.push(movedBy(spans[k]!, by));
			out.lexes.push(null);
			out.indices.push(k);
		}
	};
	// The previous blocks before `copied` are placed; from it on they move by `delta`.
	let copied = 0;
	let delta = 0;
	let c = 0;
	// No definition's label is open where the last window ended (nor at the text's start).
	let settled = 0;
	while (c < changes.length) {
		const start = changes[c]!.start;
		let first = copied;
		// The block at `copied` starts fresh: it is the text's first, or the last window's end.
		for (let i = copied; i < n && spans[i]!.end <= start; i++)
			if (i === copied || restartsAt(spans, i)) first = i;
		keep(copied, first, delta);
		const from = first === 0 ? 0 : spans[first]!.start;
		// A label opened before the window, and closed in it or after it, would make the blocks
		// between one definition: the text is lexed whole.
		if (labelOpenBefore(text, settled, from + delta)) return null;
		let changeEnd = changes[c]!.end;
		let moved = delta;
		const take = (): void => {
			const change = changes[c++]!;
			changeEnd = change.end;
			moved += change.text.length - (change.end - change.start);
		};
		take();
		// The window ends with a block where lexing may start again, wholly after the changes
		// it holds, which must come back as it was; else it takes in the next such block.
		let last = first;
		let lexed: W | null = null;
		let count = 0;
		for (let attempt = 0; !lexed; attempt++) {
			if (attempt === anchorsTried) return null;
			let j = last + 1;
			for (;;) {
				while (j < n && (spans[j]!.start < changeEnd || !restartsAt(spans, j))) j++;
				if (j >= n || c >= changes.length || changes[c]!.start > spans[j]!.end) break;
				take();
			}
			last = j < n ? j : -1;
			if (last < 0) while (c < changes.length) take();
			const to = last < 0 ? text.length : spans[last]!.end + moved;
			const was = previous.text.slice(from, last < 0 ? previous.text.length : spans[last]!.end);
			const window = lexWindow(text.slice(from + delta, to), was);
			if (!window) return null;
			count = window.spans.length;
			if (last >= 0) {
				const end = window.spans[count - 1];
				const anchor = spans[last]!;
				if (
					!end ||
					end.start + from + delta !== anchor.start + moved ||
					end.raw !== anchor.raw ||
					end.type !== anchor.type ||
					// A label open before the anchor may run on over it, to a "]:" however far after.
					labelOpenBefore(text, from + delta, anchor.start + moved)
				)
					continue;
				count--;
				settled = anchor.start + moved;
			}
			lexed = window;
		}
		const windowSpans = lexed.spans;
		for (let k = 0; k < count; k++) {
			out.spans.push(movedBy(windowSpans[k]!, from + delta));
			out.lexes.push(lexed);
			out.indices.push(k);
		}
		copied = last < 0 ? n : last;
		delta = moved;
	}
	keep(copied, n, delta);
	return out;
}

/**
 * The last few texts lexed by one lexer, so that the next similar text is lexed along the most
 * similar of them. Texts shorter than `minimum` are lexed whole: their lex is cheap.
 */
export class RelexMemo {
	private recent: LexedText[] = [];

	constructor(
		private readonly lex: BlockLexer,
		private readonly size = 4,
		private readonly minimum = 16 * 1024
	) {}

	spans(text: string): readonly BlockSpan[] | null {
		if (text.length < this.minimum) return wholeLex(text, this.lex)?.spans ?? null;
		const hit = this.recent.find((r) => r.text === text);
		if (hit) return hit.spans;
		const base = this.closest(text);
		const lexed = lexAlong(text, base, this.lex);
		if (!lexed) return null;
		this.recent.unshift(lexed);
		if (this.recent.length > this.size) this.recent.pop();
		return lexed.spans;
	}

	/** The remembered text sharing the longest head and tail with `text`. */
	private closest(text: string): LexedText | null {
		let best: LexedText | null = null;
		let bestShared = text.length >> 1;
		for (const r of this.recent) {
			const shared = sharedEnds(r.text, text);
			if (shared > bestShared) {
				best = r;
				bestShared = shared;
			}
		}
		return best;
	}
}

// Texts are compared a chunk at a time: the engine compares a chunk far faster than a loop
// compares its characters.
const chunk = 2048;
const leastChunk = 16;

/** The length of the run that `a` from `i` on and `b` from `j` on share. */
export function sharedRun(a: string, i: number, b: string, j: number): number {
	const limit = Math.min(a.length - i, b.length - j);
	let at = 0;
	while (at + chunk <= limit && a.slice(i + at, i + at + chunk) === b.slice(j + at, j + at + chunk))
		at += chunk;
	// The first difference stands within a chunk from here: halving the chunk narrows it down to
	// a few characters, where comparing a character at a time cost as much as all the chunks.
	for (let size = chunk >> 1; size >= leastChunk; size >>= 1)
		if (at + size <= limit && a.slice(i + at, i + at + size) === b.slice(j + at, j + at + size))
			at += size;
	while (at < limit && a.charCodeAt(i + at) === b.charCodeAt(j + at)) at++;
	return at;
}

/** The length of the head two texts share. */
function sharedHead(a: string, b: string): number {
	return sharedRun(a, 0, b, 0);
}

/** The length of the tail two texts share, not reaching into the first `head` characters. */
function sharedTail(a: string, b: string, head: number): number {
	const limit = Math.min(a.length, b.length) - head;
	let at = 0;
	while (
		at + chunk <= limit &&
		a.slice(a.length - at - chunk, a.length - at) === b.slice(b.length - at - chunk, b.length - at)
	)
		at += chunk;
	while (at < limit && a.charCodeAt(a.length - 1 - at) === b.charCodeAt(b.length - 1 - at)) at++;
	return at;
}

/** The length of the head and the tail two texts share, together. */
export function sharedEnds(a: string, b: string): number {
	const head = sharedHead(a, b);
	return head + sharedTail(a, b, head);
}
