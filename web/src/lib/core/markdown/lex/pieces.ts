/**
 * Lexing a long text a piece at a time, with the tokens a whole lex gives.
 *
 * The system web view's JavaScript runs the markdown library's lexer on a long text far more
 * slowly than on the same text in pieces, and the time grows faster than the length: 76 KiB of
 * notes took it about seven times as long whole as in pieces of 8 KiB. The library carries nothing from one top-level
 * block to the next across a blank line, apart from the link definitions it has met, and those
 * live on the lexer: the pieces are lexed one after another by one lexer into one token list,
 * so that a definition, or a repeated label, counts exactly as in a whole lex, and the inline
 * pass runs once at the end with every definition known.
 *
 * A piece ends where the text may be cut (see `blockCuts.ts`); of those places, the ones used
 * are chosen by the text that follows them, not by where they stand. Only a fenced code block or a raw HTML
 * block runs on past such a line; when a piece ends inside one, that block is lexed again with
 * more of the text joined, twice as much each time, so that a block left open costs a bounded
 * multiple of its length.
 */
import type { Lexer, Token, Tokenizer, TokensList } from 'marked';
import { opensFreshBlock, runsOnPastCut } from './blockCuts';
import { DURABLE_WORD } from '../shared/placeholders';
import { lexedPlain } from './plainInline';
import { tokenizerOf } from './blockLoop';

export interface PieceOptions {
	/**
	 * Characters a piece mostly holds: at least an eighth of them, and more than four times
	 * as many only where the text offers no place to end.
	 */
	size?: number;
	/** Texts shorter than this are lexed whole. */
	minimum?: number;
	/** Pieces lexed before by lexers of the same options, and what else their tokens depend on. */
	memo?: { pieces: PieceMemo; key: string };
	/**
	 * Filled with where each top-level token starts in the text, when every piece is made up
	 * exactly of its tokens' sources one after another; left empty otherwise. Each token ends
	 * where the next one starts, and the last one with the text.
	 */
	starts?: number[];
	/**
	 * Lex the text as the lexer reads it, with "\r\n" and "\r" made "\n": a piece at a time, so
	 * that a long text is not copied whole for it. The starts are offsets of the text as given.
	 */
	normaliseBreaks?: boolean;
	/**
	 * Whoever gets the tokens only reads them: an inline text met again in the pass shares the
	 * tokens it gave the first time instead of taking a copy of them (see `runInlineQueue`).
	 */
	readOnly?: boolean;
	/**
	 * Where a long text's inline pass keeps the texts it lexes (otherwise dropped with the
	 * pass), for whoever renders the same texts after it.
	 */
	inline?: MetInline;
}

interface QueuedInline {
	src: string;
	tokens: Token[];
}

/**
 * A piece's block tokens and the inline work they await, as lexed once. Every piece has all the
 * properties, set or not: the lexes of an opening note read thousands of them.
 */
interface LexedPiece {
	tokens: Token[];
	queue: QueuedInline[];
	/**
	 * The labels of the definitions the piece's lex met, in order, each with whether the label
	 * was defined already when it was met (which decides what the lexer made of it).
	 */
	met: Array<[string, boolean]> | undefined;
	/** The definitions the piece added to the lexer's, by label. */
	added: Lexer['tokens']['links'] | undefined;
	/**
	 * Where each token starts in the piece, where the tokens' sources follow one another from
	 * the piece's start and make up the whole piece (else null); found the first time a lex asks
	 * for where the tokens start.
	 */
	offsets: number[] | null | undefined;
	/** Whether the last token is a block that may run on past the piece; found when first asked. */
	runsOn: boolean | undefined;
	/**
	 * Set where a lex whose tokens are only read ran its inline pass on these tokens themselves
	 * (see `ownPieces`): for each queued text, how many tokens its array held before (a task
	 * item's checkbox stands first). The block level is unchanged, and lexes that only look at
	 * the blocks share the tokens still; one that does inline work again keeps no more than
	 * these in its copies.
	 */
	filledFrom: number[] | null;
}

/**
 * A deep copy of tokens: plain objects and arrays are copied, anything else is left shared
 * (strings, numbers) or copied by `structuredClone` (a rare object of another kind). Several
 * times as fast as `structuredClone` on the library's tokens, which are plain objects. An array
 * that is a key of `arrays` gets its copy recorded there, where the inline work awaiting it can
 * find it.
 */
export function copyTokens<T>(value: T, arrays?: Map<unknown, unknown[] | null>): T {
	return typeof value === 'object' && value !== null ? copyObject(value, arrays) : value;
}

// The properties are walked without listing their names, and a string or number is taken as it
// is without a call: a long note's blocks are hundreds of thousands of small objects, and the
// lists of names and the calls cost more than the copies.
function copyObject<T extends object>(value: T, arrays?: Map<unknown, unknown[] | null>): T {
	if (Array.isArray(value)) {
		const out: unknown[] = new Array(value.length);
		for (let i = 0; i < value.length; i++) {
			const item: unknown = value[i];
			out[i] = typeof item === 'object' && item !== null ? copyObject(item, arrays) : item;
		}
		if (arrays !== undefined && arrays.has(value)) arrays.set(value, out);
		return out as T;
	}
	const proto = Object.getPrototypeOf(value);
	if (proto !== Object.prototype && proto !== null) return structuredClone(value);
	const out: Record<string, unknown> = {};
	// A plain object inherits no enumerable property: its own are those of `Object.keys`.
	for (const key in value) {
		const item: unknown = value[key];
		out[key] = typeof item === 'object' && item !== null ? copyObject(item, arrays) : item;
	}
	return out as T;
}

/** A text's inline tokens, as lexed once in a pass, and the lexer's inline state after them. */
export interface LexedInline {
	tokens: Token[];
	inLink: boolean;
	inRawBlock: boolean;
}

/** Inline texts met, by the lexer's state where a text begins (in a link, in a raw block). */
export type MetInline = Array<Map<string, LexedInline>>;

export function newMetInline(): MetInline {
	return [0, 1, 2, 3].map(() => new Map<string, LexedInline>());
}

/**
 * The block tokens of recently lexed pieces. Opening a note lexes its text several times as
 * blocks are cut out of it: most pieces come back unchanged, and taking their tokens costs far
 * less than lexing them again: the lexes that only look at the blocks share the kept tokens,
 * the others copy them. A piece that holds a link definition is taken only where each label
 * it defines was defined before it, or not, as when it was lexed.
 */
export class PieceMemo {
	// By text, then by what else the tokens depend on: the text itself is the long part of the
	// key, and a key built by joining it to the rest would be copied and hashed anew each time.
	private readonly kept = new Map<string, KeptText>();
	private characters = 0;
	// The pieces whose own tokens a lex filled in with their inline tokens (see `ownPieces`).
	private readonly filled: LexedPiece[] = [];

	constructor(private readonly capacity = 4 * 1024 * 1024) {}

	/** Notes that a lex whose tokens are only read runs its inline pass on `piece`'s tokens. */
	fill(piece: LexedPiece): void {
		const queue = piece.queue;
		const from: number[] = new Array(queue.length);
		for (let i = 0; i < queue.length; i++) from[i] = queue[i]!.tokens.length;
		piece.filledFrom = from;
		this.filled.push(piece);
	}

	/**
	 * Cuts the filled tokens back to their block level, once the note has opened. The kept
	 * tokens are older than their inline tokens, and the collector keeps whatever an older object
	 * points to until it collects the older ones too: the inline tokens would outlive the note's
	 * opening by far. It also leaves the blocks that outlive the memo as a block lex gives them.
	 */
	release(): void {
		for (const piece of this.filled) {
			const from = piece.filledFrom!;
			// Popped one by one: a shorter length set is a call into the engine's runtime, which
			// cost several times the few pops an inline text's tokens take.
			for (let i = 0; i < from.length; i++) {
				const tokens = piece.queue[i]!.tokens;
				const length = from[i]!;
				while (tokens.length > length) tokens.pop();
			}
			piece.filledFrom = null;
		}
		this.filled.length = 0;
	}

	/**
	 * The kept text `text`, looked for first where it followed `after` (the text a lex met just
	 * before it) the last time. A lex of an opening note meets a few thousand pieces, most of
	 * them in the order the lex before met them: one comparison finds each, where the map hashed
	 * every character of every piece, a tenth of a lex the memo serves whole.
	 */
	find(text: string, after: KeptText | null): KeptText | null {
		const next = after?.next;
		if (next && next.kept && next.text === text) return next;
		const found = this.kept.get(text) ?? null;
		if (found && after) after.next = found;
		return found;
	}

	/**
	 * Keeps a copy of `lexed`, or `lexed` itself when its owner copies it before changing it, as
	 * met after `after`. Answers where it is kept, if it is. `unkept`: the caller found no kept
	 * text `text` just before, and the memo need not look for it again.
	 */
	keep(
		text: string,
		variant: string,
		lexed: LexedPiece,
		copy = true,
		after: KeptText | null = null,
		unkept = false
	): KeptText | null {
		if (text.length > this.capacity) return null;
		let entry = unkept ? undefined : this.kept.get(text);
		if (entry && lexedAs(entry, variant)) return entry;
		const tokens = copy ? copyTokens(lexed) : lexed;
		if (entry) (entry.others ??= new Map()).set(variant, tokens);
		else {
			entry = { text, variant, lexed: tokens, others: null, next: null, kept: true };
			this.kept.set(text, entry);
			this.characters += text.length;
			// Most keeps leave the memo within its capacity: no walk of its texts is begun.
			if (this.characters > this.capacity) this.evict();
		}
		if (!entry.kept) return null;
		if (after) after.next = entry;
		return entry;
	}

	/** Drops the oldest texts until the memo holds no more characters than its capacity. */
	private evict(): void {
		for (const [oldest, gone] of this.kept) {
			if (this.characters <= this.capacity) break;
			this.kept.delete(oldest);
			gone.kept = false;
			this.characters -= oldest.length;
		}
	}
}

/**
 * A text the memo keeps, with its tokens by what else they depend on. A text is nearly always
 * lexed one way while a note opens: those tokens stand in the entry itself, and a map is made
 * only for a second way.
 */
export interface KeptText {
	readonly text: string;
	/** What else the first tokens kept depend on. */
	readonly variant: string;
	readonly lexed: LexedPiece;
	/** The tokens of any other variant, by variant. */
	others: Map<string, LexedPiece> | null;
	/** The text a lex met after this one, the last time it met this one. */
	next: KeptText | null;
	/** Whether the memo keeps it still (a text dropped is not found after another). */
	kept: boolean;
}

/** The tokens a kept text has for a variant, if any. */
function lexedAs(entry: KeptText, variant: string): LexedPiece | null {
	if (entry.variant === variant) return entry.lexed;
	return entry.others?.get(variant) ?? null;
}

// Each step of opening a note cuts a few blocks out of its text: the fewer characters a piece
// holds, the more pieces the next lex finds unchanged and takes from the memo.
const defaultSize = 2 * 1024;
/** Texts at least this long are lexed in pieces. */
export const longText = 32 * 1024;

/**
 * Whether a piece may end before the line at `at`: decided by that line's first characters
 * alone, so that two texts that differ in a few places are cut alike everywhere else (their
 * pieces, and so their tokens, are the same there). About one place in `spread` qualifies.
 */
function endsHere(text: string, at: number, spread: number): boolean {
	let hash = 0;
	const end = Math.min(text.length, at + 24);
	for (let i = at; i < end; i++) {
		const c = text.charCodeAt(i);
		if (c === 10) break;
		hash = (Math.imul(hash, 31) + c) | 0;
	}
	return (hash >>> 0) % spread === 0;
}

// The start of a line that opens a block a step of opening a note may cut out: a definition
// (a label and its colon), an HTML comment or block, a fence, display math.
const cutBlockStart = /\[[^\]\n]*\]:|<|```|~~~|\$\$|\\\[/y;

const durableFirst = DURABLE_WORD.charCodeAt(0);

/**
 * Whether the line at `at` starts a block that a step of opening a note may cut out, or the
 * token that stands for one. Pieces end around such blocks wherever they can, so that the
 * next lex, which finds a token there, finds every other piece unchanged.
 */
function mayBeCut(text: string, at: number): boolean {
	// Asked at nearly every blank line of every text lexed while a note opens: the first
	// character rules out most lines without running a pattern or a comparison.
	const c = text.charCodeAt(at);
	if (c === durableFirst) return text.startsWith(DURABLE_WORD, at);
	// "[", "<", "`", "~", "$" or a backslash.
	if (c !== 91 && c !== 60 && c !== 96 && c !== 126 && c !== 36 && c !== 92) return false;
	cutBlockStart.lastIndex = at;
	return cutBlockStart.test(text);
}

// A line break, then a line of spaces at most that ends in "\n" or "\r\n" (the lexer reads the
// latter as "\n").
const blankLineAfterBreak = /\n *\r?\n/g;

/**
 * Where pieces of `text` may end: of the places `mayCutBefore` accepts, those chosen by the
 * lines that follow them. Every text lexed while a note opens is scanned here, so the scan goes
 * from one blank line to the next by a search, rather than asking at every line.
 *
 * A piece also ends before and after a run of lines that may be cut out (see `mayBeCut`).
 * No piece ends where a "[" before it is still open: the library reads a link definition's
 * label across blank lines, and a piece must not end inside one.
 */
export function pieceEnds(text: string, size: number): number[] {
	const ends: number[] = [];
	// Pieces are at least an eighth of `size` and mostly around it.
	const least = size >> 3;
	const spread = Math.max(1, size >> 8);
	const length = text.length;
	let last = 0;
	// The start of the run of lines before the current blank line.
	let runStart = 0;
	// Brackets are followed up to `scanned`; `open` tells whether a "[" stands unclosed. The
	// next of each bracket is found by a search (-1 when none is left), not character by
	// character: every text lexed while a note opens is scanned here.
	let scanned = 0;
	let open = false;
	let nextOpen = -2;
	let nextClose = -2;
	// The blank lines are found by one search each, the lines between them skipped unread: a
	// note's lines are several times as many as its blank lines.
	const blankLine = blankLineAfterBreak;
	blankLine.lastIndex = 0;
	while (blankLine.test(text)) {
		const at = blankLine.lastIndex;
		if (at >= length) break;
		const previousRun = runStart;
		const next = text.charCodeAt(at);
		// A "\r" is a line break to the lexer: a line that starts with one is blank.
		if (next !== 10 && next !== 13) runStart = at;
		if (next === 32 || next === 9 || next === 10 || next === 13) {
			// The line that follows may be blank too: the search goes on from the break before it.
			blankLine.lastIndex = at - 1;
			continue;
		}
		if (!opensFreshBlock(text, at)) continue;
		if (!mayBeCut(text, at) && !mayBeCut(text, previousRun)) {
			if (at - last < least) continue;
			if (at - last < size * 4 && !endsHere(text, at, spread)) continue;
		}
		for (;;) {
			if (nextOpen !== -1 && nextOpen < scanned) nextOpen = text.indexOf('[', scanned);
			if (nextClose !== -1 && nextClose < scanned) nextClose = text.indexOf(']', scanned);
			const k = nextOpen < 0 ? nextClose : nextClose < 0 ? nextOpen : Math.min(nextOpen, nextClose);
			if (k < 0 || k >= at) break;
			// A bracket after an odd run of backslashes is escaped.
			let escapes = 0;
			while (k - escapes > 0 && text.charCodeAt(k - escapes - 1) === 92) escapes++;
			if ((escapes & 1) === 0) open = k === nextOpen;
			scanned = k + 1;
		}
		// A backslash cannot skip the line's first character: a line break stands before it.
		scanned = at;
		if (open) continue;
		ends.push(at);
		last = at;
	}
	return ends;
}

// The suffix a repeated definition's label takes, so that it still makes a token of its own.
const repeatedLabel = /\u2063duplicate\d+$/;

/** Whether a piece lexed before can be copied here: each definition it met is as defined now. */
function fitsHere(lexer: Lexer, kept: LexedPiece): boolean {
	// A piece that met no definition (its text holds no "]:") fits anywhere.
	if (!kept.met) return true;
	const links = lexer.tokens.links;
	if (kept.met?.some(([label, defined]) => !!links[label] !== defined)) return false;
	// The same piece twice in one text: its repeated labels would clash.
	return !Object.keys(kept.added ?? {}).some((label) => label in links);
}

/**
 * Lexes `piece` while noting each definition the lexer meets: what the lexer makes of a
 * definition depends on the labels defined before it, in this piece or earlier ones.
 */
function lexNotingDefinitions(lexer: Lexer, piece: string): Pick<LexedPiece, 'met' | 'added'> {
	const links = lexer.tokens.links;
	const met: Array<[string, boolean]> = [];
	// Without a prototype the engine keeps the labels in a dictionary from the start: an object
	// literal takes a new hidden class for each label added to it, and the labels of a note's
	// definitions are thousands of distinct names.
	const added: Lexer['tokens']['links'] = Object.create(null);
	// The label of the last definition met while it was undefined. The lexer defines it, if it
	// does, as soon as the tokenizer answers, and before it meets another definition: so the
	// definitions the piece adds are found one by one, without listing the lexer's (a note
	// with many definitions would list them all at each piece that holds one).
	let pending: string | null = null;
	const settle = (): void => {
		const link = pending === null ? undefined : links[pending];
		if (link) added[pending!] = link;
		pending = null;
	};
	// Its methods are what this wraps for one lex.
	const tokenizer = tokenizerOf(lexer);
	const own = Object.prototype.hasOwnProperty.call(tokenizer, 'def');
	const def = tokenizer.def;
	tokenizer.def = function (this: typeof tokenizer, src: string) {
		settle();
		const token = def.call(this, src);
		if (token) {
			const label = token.tag.replace(repeatedLabel, '');
			met.push([label, !!links[label]]);
			if (!links[token.tag]) pending = token.tag;
		}
		return token;
	};
	try {
		lexer.blockTokens(piece, lexer.tokens);
	} finally {
		if (own) tokenizer.def = def;
		else delete (tokenizer as Partial<Tokenizer>).def;
	}
	settle();
	return { met, added };
}

/**
 * A run of a lexer's tokens and queued inline work that the memo holds too. Most lexes of an
 * opening note only look at the blocks, and share these with the memo; a lexer copies them
 * before its inline pass fills them in.
 */
interface SharedRun {
	memo: PieceMemo;
	piece: LexedPiece;
	tokenStart: number;
	tokenCount: number;
	queueStart: number;
	queueCount: number;
}

const sharedRuns = new WeakMap<Lexer, SharedRun[]>();

/**
 * Where each token from `first` on starts in the piece, where their sources follow one another
 * from its start, as a search for each token's source from where the one before it ended would
 * find them, and end with it; else null.
 */
function tokenOffsets(piece: string, tokens: readonly Token[], first: number): number[] | null {
	const offsets: number[] = new Array(tokens.length - first);
	let cursor = 0;
	for (let i = first; i < tokens.length; i++) {
		const raw = tokens[i]!.raw;
		// Not `startsWith`, which calls into the engine's runtime for a source cut from the piece
		// or joined by the lexer (most are): a search that finds the source where it stands costs
		// a fraction, and one that does not ends the walk.
		if (piece.indexOf(raw, cursor) !== cursor) return null;
		offsets[i - first] = cursor;
		cursor += raw.length;
	}
	return cursor === piece.length ? offsets : null;
}

/** Whether the piece may end inside its last token (from `first` on): a block left open. */
function runsOnPast(piece: string, tokens: readonly Token[], first: number): boolean {
	const last = tokens.length > first ? tokens[tokens.length - 1] : undefined;
	return !!last && runsOnPastCut(last) && piece.endsWith(last.raw);
}

/**
 * Lexes one piece into the lexer's tokens, or takes it from the memo, and answers what the
 * memo keeps of it (null without a memo). `met.last` is where the memo kept the piece before,
 * and becomes where it keeps this one.
 */
function lexPiece(
	lexer: Lexer,
	piece: string,
	memo: PieceOptions['memo'],
	variant: string | null,
	met: { last: KeptText | null; runs: SharedRun[] | null }
): LexedPiece | null {
	const tokens = lexer.tokens;
	const queue = lexer.inlineQueue;
	const tokenStart = tokens.length;
	const queueStart = queue.length;
	const text = variant !== null ? memo!.pieces.find(piece, met.last) : null;
	let kept = text ? lexedAs(text, variant!) : null;
	if (kept && !fitsHere(lexer, kept)) kept = null;
	let shared: LexedPiece;
	if (kept) {
		for (const token of kept.tokens) tokens.push(token);
		for (const queued of kept.queue) queue.push(queued);
		if (kept.added) Object.assign(tokens.links, kept.added);
		shared = kept;
		met.last = text;
	} else {
		let noted: Pick<LexedPiece, 'met' | 'added'> | null = null;
		// Only a text that holds a label's "]:" can make a definition.
		if (variant !== null && piece.includes(']:')) noted = lexNotingDefinitions(lexer, piece);
		else lexer.blockTokens(piece, tokens);
		if (variant === null) return null;
		shared = {
			tokens: tokens.slice(tokenStart),
			queue: queue.slice(queueStart),
			met: noted?.met,
			added: noted?.added,
			offsets: undefined,
			runsOn: undefined,
			filledFrom: null
		};
		met.last = memo!.pieces.keep(piece, variant, shared, false, met.last, text === null);
	}
	if (!met.runs) {
		met.runs = sharedRuns.get(lexer) ?? [];
		sharedRuns.set(lexer, met.runs);
	}
	met.runs.push({
		memo: memo!.pieces,
		piece: shared,
		tokenStart,
		tokenCount: tokens.length - tokenStart,
		queueStart,
		queueCount: queue.length - queueStart
	});
	return shared;
}

/**
 * How many tokens the array of the lexer's queued text `at` holds before its inline work, where
 * the memo's tokens it shares hold a lex's inline tokens already (see `LexedPiece.filledFrom`).
 */
export function blockLevelLength(lexer: Lexer, at: number): number | undefined {
	const runs = sharedRuns.get(lexer);
	if (!runs) return undefined;
	// The runs follow one another through the queue.
	let low = 0;
	let high = runs.length - 1;
	while (low <= high) {
		const middle = (low + high) >> 1;
		const run = runs[middle]!;
		if (at < run.queueStart) high = middle - 1;
		else if (at >= run.queueStart + run.queueCount) low = middle + 1;
		else return run.piece.filledFrom?.[at - run.queueStart];
	}
	return undefined;
}

/** Drops the lexer's last token, which the last shared run may hold. */
function dropLastToken(lexer: Lexer): void {
	lexer.tokens.pop();
	const run = sharedRuns.get(lexer)?.at(-1);
	if (run && run.tokenStart + run.tokenCount > lexer.tokens.length)
		run.tokenCount = lexer.tokens.length - run.tokenStart;
}

/**
 * Gives the lexer its own copies of the tokens and queued inline work it shares with the memo,
 * so that its inline pass, and whoever changes its tokens after, leave the memo's as they are.
 * Answers whether anything was copied (the lexer's top-level tokens are then new objects).
 *
 * With `readOnly`, whoever gets the tokens only reads them: the inline pass runs on the memo's
 * own tokens the first time one of its pieces is met (see `LexedPiece.filledFrom`), as copying
 * them cost far more than the rest of the pass. The lexes of an opening note that follow only
 * look at the blocks; one that does inline work again takes copies cut back to the block
 * level.
 */
export function ownPieces(lexer: Lexer, readOnly = false): boolean {
	const runs = sharedRuns.get(lexer);
	if (!runs) return false;
	sharedRuns.delete(lexer);
	const { tokens, inlineQueue: queue } = lexer;
	let copied = false;
	for (const run of runs) {
		const end = run.queueStart + run.queueCount;
		if (readOnly && run.piece.filledFrom === null) {
			// A piece met twice in the text is copied the second time.
			run.memo.fill(run.piece);
			continue;
		}
		copied = true;
		// Each queued text stays tied to the copy of the array it fills in.
		const arrays = new Map<unknown, unknown[] | null>();
		for (let i = run.queueStart; i < end; i++) arrays.set(queue[i]!.tokens, null);
		for (let i = run.tokenStart; i < run.tokenStart + run.tokenCount; i++)
			tokens[i] = copyTokens(tokens[i]!, arrays);
		const from = run.piece.filledFrom;
		for (let i = run.queueStart; i < end; i++) {
			const queued = queue[i]!;
			const own = (arrays.get(queued.tokens) as Token[] | null) ?? copyTokens(queued.tokens);
			if (from) own.length = from[i - run.queueStart]!;
			queue[i] = { src: queued.src, tokens: own };
		}
	}
	return copied;
}

const otherBreaks = /\r\n?/g;

/** Whether the text holds a "\r" that no "\n" follows, from `from` on (the first "\r"). */
function holdsLoneReturn(text: string, from: number): boolean {
	for (let i = from; i >= 0; i = text.indexOf('\r', i + 1))
		if (text.charCodeAt(i + 1) !== 10) return true;
	return false;
}

/**
 * A piece with its line breaks made "\n", and the way back from an offset of that to one of the
 * piece (a "\r\n" counts as one break there; an offset at its "\n" is one at its "\r").
 */
function piecesOwnBreaks(piece: string): { text: string; original: (offset: number) => number } {
	// Where each "\r\n" ends in the normalised piece.
	const pairs: number[] = [];
	for (let i = piece.indexOf('\r\n'); i >= 0; i = piece.indexOf('\r\n', i + 2))
		pairs.push(i + 1 - pairs.length);
	return {
		text: piece.replace(otherBreaks, '\n'),
		original: (offset) => {
			let before = 0;
			while (before < pairs.length && pairs[before]! <= offset) before++;
			return offset + before;
		}
	};
}

/**
 * Lexes the block level of `text` into `lexer.tokens` as `lexer.blockTokens(text,
 * lexer.tokens)` does, a piece at a time when the text is long. The text's line breaks must be
 * "\n" already, unless `normaliseBreaks` is set.
 */
export function blockTokensInPieces(
	lexer: Lexer,
	text: string,
	options: PieceOptions = {}
): Token[] {
	const tokens = lexer.tokens;
	const size = Math.max(1, options.size ?? defaultSize);
	let starts = options.starts;
	if (starts) starts.length = 0;
	// The next "\r" of the text, where a piece holds one (-1 when none is left).
	let nextReturn = options.normaliseBreaks ? text.indexOf('\r') : -1;
	const normalise = nextReturn >= 0;
	if (text.length < (options.minimum ?? longText))
		return lexer.blockTokens(normalise ? text.replace(otherBreaks, '\n') : text, tokens);
	if (normalise && holdsLoneReturn(text, nextReturn)) {
		// Pieces end after blank lines of "\n" or "\r\n" only: a text of lone "\r" line breaks
		// is made the lexer's whole, and its tokens' starts are left to be searched for.
		text = text.replace(otherBreaks, '\n');
		nextReturn = -1;
		starts = undefined;
	}
	const ends = pieceEnds(text, size);
	// The memo's key for block tokens, made once for all the pieces.
	const variant = options.memo ? 'b' + options.memo.key : null;
	let next = 0;
	let from = 0;
	// How far past `from` a piece must run: nothing but its own length, unless it holds a block
	// that a piece ended inside.
	let want = 0;
	// Whether every piece so far is made up of its tokens: they then start where the ones
	// before them end, and no search of the whole text for each token's source is needed.
	let covered = !!starts;
	// The kept text of the piece before, where the memo looks for the next one first, and the
	// runs of tokens the lexer shares with the memo.
	const met: { last: KeptText | null; runs: SharedRun[] | null } = { last: null, runs: null };
	while (from < text.length) {
		while (next < ends.length && ends[next]! <= from + want) next++;
		const end = next < ends.length ? ends[next]! : text.length;
		const given = text.slice(from, end);
		if (nextReturn >= 0 && nextReturn < from) nextReturn = text.indexOf('\r', from);
		const own = nextReturn >= 0 && nextReturn < end ? piecesOwnBreaks(given) : null;
		const piece = own ? own.text : given;
		const before = tokens.length;
		const lexed = lexPiece(lexer, piece, options.memo, variant, met);
		if (covered) {
			const offsets = lexed
				? (lexed.offsets ??= tokenOffsets(piece, lexed.tokens, 0))
				: tokenOffsets(piece, tokens, before);
			covered = offsets !== null;
			if (offsets) for (const at of offsets) starts!.push(from + (own ? own.original(at) : at));
		}
		if (end === text.length) break;
		if (
			lexed
				? (lexed.runsOn ??= runsOnPast(piece, lexed.tokens, 0))
				: runsOnPast(piece, tokens, before)
		) {
			// The piece may end inside this block: lex it again with more text after it.
			if (covered) starts!.pop();
			const blockStart = piece.length - tokens.at(-1)!.raw.length;
			dropLastToken(lexer);
			from += own ? own.original(blockStart) : blockStart;
			want = 2 * (end - from);
		} else {
			from = end;
			want = 0;
		}
	}
	if (starts && !covered) starts.length = 0;
	return tokens;
}

/**
 * Runs the lexer's queued inline tokenization, as `lexer.lex` does after the block level. With
 * `repeats`, a text met before in the same pass, in the same state of the lexer, takes a copy
 * of the tokens it gave then (`readOnly`: the same tokens, for a caller that only reads them):
 * the definitions do not change during the pass, and lexing one text leaves the tokens of the
 * others as they are. Only repeats within the pass are looked for: a note is lexed inline
 * once while it opens, and keeping each text's tokens for a later pass cost more than the
 * repeats it found. `met` keeps the texts for a caller that renders them again after the
 * pass (the first save of a note renders most of its blocks' texts, see `KeptInline`).
 */
export function runInlineQueue(
	lexer: Lexer,
	repeats = false,
	readOnly = false,
	met: MetInline = newMetInline()
): void {
	ownPieces(lexer, readOnly);
	if (repeats) {
		runInlineQueueWith(lexer, met, readOnly);
		return;
	}
	for (const queued of lexer.inlineQueue) lexer.inlineTokens(queued.src, queued.tokens);
	lexer.inlineQueue = [];
}

/**
 * The lexer's inline queue, where a text met before (in `met`, or as `lexedBefore` answers, by
 * the text and the index of the lexer's state in `met`) with the lexer in the same state takes
 * the tokens it gave then instead of being lexed again: copied, or `shared` where whoever reads
 * them only reads. (The maps stay the engine's own: a subclass that looked into the other texts
 * made every lex's lookups slower.)
 */
export function runInlineQueueWith(
	lexer: Lexer,
	met: MetInline,
	shared: boolean,
	lexedBefore?: (text: string, state: number) => LexedInline | undefined
): void {
	const state = lexer.state;
	for (const queued of lexer.inlineQueue) {
		// A text without inline syntax is lexed for less than looking it up costs.
		if (lexedPlain(lexer, queued.src, queued.tokens)) continue;
		const at = (state.inLink ? 2 : 0) + (state.inRawBlock ? 1 : 0);
		const seen = met[at]!;
		const kept = seen.get(queued.src) ?? lexedBefore?.(queued.src, at);
		if (kept) {
			for (const token of shared ? kept.tokens : copyTokens(kept.tokens)) queued.tokens.push(token);
			state.inLink = kept.inLink;
			state.inRawBlock = kept.inRawBlock;
			continue;
		}
		// A task item's checkbox stands before the inline tokens, put there by the block lexer.
		const before = queued.tokens.length;
		lexer.inlineTokens(queued.src, queued.tokens);
		seen.set(queued.src, {
			tokens: queued.tokens.slice(before),
			inLink: state.inLink,
			inRawBlock: state.inRawBlock
		});
	}
	lexer.inlineQueue = [];
}

/** `lexer.lex(text)`, with the block level lexed a piece at a time when the text is long. */
export function lexInPieces(lexer: Lexer, text: string, options: PieceOptions = {}): TokensList {
	// Every option named, in one object literal: an object spread from another takes a shape
	// the engine forgets at a full collection, and the lex's optimised code with it.
	blockTokensInPieces(lexer, text, {
		size: options.size,
		minimum: options.minimum,
		memo: options.memo,
		starts: options.starts,
		normaliseBreaks: true,
		readOnly: options.readOnly,
		inline: options.inline
	});
	const long = text.length >= (options.minimum ?? longText);
	runInlineQueue(lexer, long && !!options.memo, !!options.readOnly, options.inline);
	return lexer.tokens;
}
