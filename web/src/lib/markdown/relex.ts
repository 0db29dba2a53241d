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
		const raw = token.raw;
		// Mostly a token starts where the one before it ended: checking that first spares the
		// search's setup for each of a long note's thousands of tokens.
		const start = raw === '' || text.startsWith(raw, cursor) ? cursor : text.indexOf(raw, cursor);
		if (start < 0) return null;
		cursor = start + raw.length;
		spans.push({ type: token.type, raw, start, end: cursor, token });
	}
	return spans;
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

/** The length of the head two texts share. */
function sharedHead(a: string, b: string): number {
	const limit = Math.min(a.length, b.length);
	let at = 0;
	while (at + chunk <= limit && a.slice(at, at + chunk) === b.slice(at, at + chunk)) at += chunk;
	while (at < limit && a.charCodeAt(at) === b.charCodeAt(at)) at++;
	return at;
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

function sharedEnds(a: string, b: string): number {
	const head = sharedHead(a, b);
	return head + sharedTail(a, b, head);
}
