/**
 * The top-level blocks of a long text lexed along those of a similar text: the blocks the two
 * share are taken from the similar text's lex, and only windows around the places where they
 * differ are lexed again. The first save's output differs from the loaded text, and a pass's
 * result from its input, in many places spread all through a note, each a block or two: lexing
 * them costs a fraction of a whole lex.
 */
import type { Token, Tokens } from 'marked';
import { followsBlankLine, labelOpenBefore, opensFreshBlock, runsOnPastCut } from './blockCuts';
import { longText } from './pieces';
import { type BlockSpan, type LexedText, sharedRun } from './relex';

/** Whether a block follows a blank line, or nothing, in the lex that made it. */
function endsBlank(token: Pick<Token, 'type' | 'raw'> | undefined): boolean {
	return token !== undefined && (token.type === 'space' || endsWithBlankLine(token.raw));
}

/**
 * Whether a source ends with a blank line, as a heading or a rule takes the blank lines after
 * it into its own. Read back from the end: a pattern anchored there tried every line break of
 * the block, and the base's blocks are a whole note.
 */
function endsWithBlankLine(raw: string): boolean {
	let i = raw.length - 1;
	if (raw.charCodeAt(i) !== 10) return false;
	let c = raw.charCodeAt(--i);
	while (c === 32 || c === 9) c = raw.charCodeAt(--i);
	return c === 10;
}

/**
 * Whether a block of the base follows a blank line there, as the base's own lex tells: the lex
 * knows where its blocks end, so a window may start at any such block, even a list item (the
 * base's lex found the list before it ended).
 */
function isFresh(spans: readonly BlockSpan[], i: number): boolean {
	return i === 0 ? spans[0]!.start === 0 : endsBlank(spans[i - 1]);
}

// Above this share of the text lexed again in windows, the text is lexed whole: the two texts
// have too little in common.
const windowShare = 0.5;
// How far past a change a block of the base that follows it is looked for, and how many windows
// ending at such blocks are lexed before the rest of the text is. The blocks are first looked
// for near the change, where they stand after most changes: a block the change rewrote too is
// found nowhere, and searching the whole reach for it cost more than the window's lex.
const anchorReaches = [4 * 1024, 64 * 1024];
const anchorLexes = 8;

/**
 * The top-level block tokens of `text`, reusing those of `base` (a text it shares most blocks
 * with) wherever the two agree, and lexing again only windows around the places they differ.
 * Null where that cannot be done and the text must be lexed whole.
 *
 * The block lexer carries nothing from one top-level block to the next once a blank line stands
 * between them, so a block after a blank line ("fresh") lexes alike whether the text starts
 * there or not. Each window runs from the last fresh block wholly before a change to a fresh
 * block of the base found again after it, and must give that block back with the same source
 * and kind after a blank line, which shows that the text's own lex has a block boundary there:
 * what follows is the base's again until the next change. A definition's label is read across
 * blank lines, so no window starts or ends where a label may be open.
 */
export function tokensAlong(
	text: string,
	base: LexedText | null,
	lex: (window: string) => Token[] | null
): Token[] | null {
	return blocksAlong(text, base, lex)?.tokens ?? null;
}

/**
 * The top-level blocks of a text lexed along a similar text's, and where each came from: a
 * caller that knows the base's blocks takes what it made of them for the blocks taken over,
 * instead of reading them again.
 */
export interface BlocksAlong {
	tokens: Token[];
	/** Where each token's source starts in the text. */
	starts: number[];
	/** For each token, the index of the base's span it was taken from, or -1 where it was lexed. */
	origins: number[];
}

/** `tokensAlong`, with where each token starts and which of the base's it is. */
export function blocksAlong(
	text: string,
	base: LexedText | null,
	lex: (window: string) => Token[] | null
): BlocksAlong | null {
	if (!base || text.length < longText || base.spans.length === 0) return null;
	const old = base.text;
	const spans = base.spans;
	if (!isFresh(spans, 0) || spans.at(-1)!.end !== old.length) return null;
	const along: BlocksAlong = { tokens: [], starts: [], origins: [] };
	const defined = new Set<string>();
	let relexed = 0;
	// Span k of the base starts at b in the text, and both are block boundaries there.
	let k = 0;
	let b = 0;
	while (k < spans.length) {
		const a = spans[k]!.start;
		const same = sharedRun(old, a, text, b);
		if (a + same === old.length && b + same === text.length) {
			for (let i = k; i < spans.length; i++) takeSpan(along, spans, i, b - a);
			return along;
		}
		const changeAt = a + same;
		// Changes stand far apart in most notes: the last fresh block before one is sought back
		// from the change, not among all the blocks since the last.
		let first = lastEndingBy(spans, k, changeAt);
		while (first > k && !isFresh(spans, first)) first--;
		for (let i = k; i < first; i++) {
			takeSpan(along, spans, i, b - a);
			if (spans[i]!.type === 'def') defined.add(labelOf(spans[i]!.token));
		}
		const from = b + (spans[first]!.start - a);
		// A label opened before the window and closed in it or after it would make the blocks
		// between one definition: the text is lexed whole. (None is open where the last window
		// ended.)
		if (labelOpenBefore(text, b, from)) return null;
		const changeIn = b + same;
		// A fresh block of the base that starts after the change, found again in the text after a
		// blank line: the first few such blocks are tried, as the blocks after a change are often
		// changed too, or may stand in the text where the window's lex does not end a block.
		let anchor = first;
		let at = -1;
		let lexed: Token[] | null = null;
		for (const reach of anchorReaches) {
			anchor = first;
			for (let lexes = 0; lexed === null && lexes < anchorLexes;) {
				anchor++;
				while (
					anchor < spans.length &&
					(spans[anchor]!.start <= changeAt || !isFresh(spans, anchor))
				)
					anchor++;
				if (anchor >= spans.length || spans[anchor]!.start - changeAt > reach) break;
				const raw = spans[anchor]!.raw;
				at = foundAfterBlankLine(text, raw, Math.max(changeIn, from + 1), changeIn + reach);
				// A label open before the block may run on over it, to a "]:" however far after.
				if (at < 0 || labelOpenBefore(text, from, at)) continue;
				// A block in the first column that starts no list item is read as it is read
				// alone unless the block before it runs on (see `blockCuts.ts`): the window ends
				// before it, and its lex tells that. Else the window takes it in, and must give
				// it back.
				const cut = opensFreshBlock(text, at);
				const window = text.slice(from, cut ? at : at + raw.length);
				relexed += window.length;
				if (relexed > windowShare * text.length) return null;
				lexes++;
				const tokens = lexOrNull(window, lex);
				if (!tokens) return null;
				if (
					cut
						? !endsAtCut(tokens, window.length)
						: !endsWithBlock(tokens, spans[anchor]!, window.length)
				)
					continue;
				const before = cut ? tokens : tokens.slice(0, -1);
				const labels = newLabels(before, defined);
				if (!labels || !sameLabels(labels, spans.slice(first, anchor))) return null;
				for (const label of labels) defined.add(label);
				lexed = before;
			}
			if (lexed !== null) break;
		}
		if (lexed === null) {
			// No block of the base comes back: the rest of the text is lexed.
			const rest = text.slice(from);
			if (relexed + rest.length > windowShare * text.length) return null;
			const tail = lexOrNull(rest, lex);
			if (!tail || !covers(tail, rest.length) || !newLabels(tail, defined)) return null;
			pushLexed(along, tail, from);
			return along;
		}
		pushWindow(along, lexed, from, spans, first, b - a, changeIn);
		k = anchor;
		b = at;
	}
	return null;
}

/**
 * The last span from `k` on that ends by `at` (`k` where none after it does). The span is
 * galloped to from `k`, then halved down to: it lies a few spans on after most changes, and a
 * search of all the spans after `k` read spans spread through the whole note.
 */
function lastEndingBy(spans: readonly BlockSpan[], k: number, at: number): number {
	let low = k;
	let step = 1;
	for (; low + step < spans.length && spans[low + step]!.end <= at; step <<= 1) low += step;
	let high = Math.min(low + step, spans.length) - 1;
	while (low < high) {
		const middle = (low + high + 1) >> 1;
		if (spans[middle]!.end <= at) low = middle;
		else high = middle - 1;
	}
	return low;
}

/** Takes the base's span `i` over, standing `by` characters further on in the text. */
function takeSpan(along: BlocksAlong, spans: readonly BlockSpan[], i: number, by: number): void {
	along.tokens.push(spans[i]!.token);
	along.starts.push(spans[i]!.start + by);
	along.origins.push(i);
}

/**
 * Adds a window's tokens, the first starting at `from`. Those wholly before the change that
 * stand where a span of the base stood (`by` characters further on), as long and of its kind,
 * are that span's: the text is the base's there. So every window's block before its change is
 * taken as the base's, and its text is not read again.
 */
function pushWindow(
	along: BlocksAlong,
	lexed: readonly Token[],
	from: number,
	spans: readonly BlockSpan[],
	first: number,
	by: number,
	changeIn: number
): void {
	let start = from;
	let j = first;
	for (const token of lexed) {
		const end = start + token.raw.length;
		if (end <= changeIn) {
			while (j < spans.length && spans[j]!.start + by < start) j++;
			const span = spans[j];
			if (span && span.start + by === start && span.end + by === end && span.type === token.type) {
				takeSpan(along, spans, j, by);
				start = end;
				continue;
			}
		}
		along.tokens.push(token);
		along.starts.push(start);
		along.origins.push(-1);
		start = end;
	}
}

/** Adds lexed tokens, the first starting at `from`. */
function pushLexed(along: BlocksAlong, lexed: readonly Token[], from: number): void {
	let start = from;
	for (const token of lexed) {
		along.tokens.push(token);
		along.starts.push(start);
		along.origins.push(-1);
		start += token.raw.length;
	}
}

function lexOrNull(text: string, lex: (text: string) => Token[] | null): Token[] | null {
	try {
		return lex(text);
	} catch {
		return null;
	}
}

/**
 * Whether a window's tokens end with the given block, after a blank line, and cover the window
 * (the block then stands where the window ends).
 */
function endsWithBlock(tokens: readonly Token[], block: BlockSpan, length: number): boolean {
	const end = tokens.at(-1);
	return (
		end !== undefined &&
		end.raw === block.raw &&
		end.type === block.type &&
		endsBlank(tokens.at(-2)) &&
		covers(tokens, length)
	);
}

/**
 * Whether a window's tokens, lexed up to a block of the base that opens afresh after a blank
 * line, end with that blank line and cover the window, and their last block runs on no further.
 */
function endsAtCut(tokens: readonly Token[], length: number): boolean {
	let last = tokens.length - 1;
	if (!endsBlank(tokens[last])) return false;
	while (last >= 0 && tokens[last]!.type === 'space') last--;
	return !runsOnPastCut(tokens[last]) && covers(tokens, length);
}

/** Whether tokens cover a text of this length (none was dropped). */
function covers(tokens: readonly Token[], length: number): boolean {
	return tokens.reduce((sum, token) => sum + token.raw.length, 0) === length;
}

// Whether a link definition is a block of its own may depend on whether its label was defined
// before it, which a window's lex cannot know. A window is taken where the labels it defines are
// new to the text before it, and are those the base defined in its place: the labels defined
// stay the same for the blocks after it. (A definition met again inside a window may leave a gap
// in its lex, which `covers` finds.)
function labelOf(token: Token): string {
	return (token as Tokens.Def).tag;
}

/** The labels tokens define, in order, or null when one was defined before them. */
function newLabels(tokens: readonly Token[], defined: ReadonlySet<string>): string[] | null {
	const labels: string[] = [];
	for (const token of tokens) {
		if (token.type !== 'def') continue;
		if (defined.has(labelOf(token))) return null;
		labels.push(labelOf(token));
	}
	return labels;
}

function sameLabels(labels: readonly string[], spans: readonly BlockSpan[]): boolean {
	const replaced = spans.filter((span) => span.type === 'def').map((span) => labelOf(span.token));
	return replaced.length === labels.length && replaced.every((label, i) => label === labels[i]);
}

/**
 * Where `raw` stands in `text` after a blank line, from `from` on and starting before `limit`;
 * -1 if nowhere. The blank line is one `mayCutBefore` accepts; the line itself may start any
 * block, even a list item that a list before it would take in: the window's lex, which must end
 * with the block as the base's did, tells whether it stands on its own there.
 */
function foundAfterBlankLine(text: string, raw: string, from: number, limit: number): number {
	const reach = text.slice(0, limit + raw.length);
	for (let at = reach.indexOf(raw, from); at >= 0; at = reach.indexOf(raw, at + 1))
		if (followsBlankLine(text, at)) return at;
	return -1;
}
