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
 * A piece ends before a line in the first column after a blank line, unless that line starts a
 * list item (which may continue the list above it); of those places, the ones used are chosen
 * by the text that follows them, not by where they stand. Only a fenced code block or a raw HTML
 * block runs on past such a line; when a piece ends inside one, that block is lexed again with
 * more of the text joined, twice as much each time, so that a block left open costs a bounded
 * multiple of its length.
 */
import type { Lexer, Token, TokensList } from 'marked';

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
}

interface QueuedInline {
	src: string;
	tokens: Token[];
}

/** A piece's block tokens and the inline work they await, as lexed once. */
interface LexedPiece {
	tokens: Token[];
	queue: QueuedInline[];
}

/** A text's inline tokens, as lexed once, and the lexer's inline state after them. */
interface LexedInline {
	tokens: Token[];
	inLink: boolean;
	inRawBlock: boolean;
}

/**
 * The tokens of recently lexed pieces and inline texts. Opening a note lexes its text several
 * times as blocks are cut out of it, and a save lexes the text it wrote: most pieces and
 * paragraphs come back unchanged, and a copy of their tokens costs far less than lexing them
 * again. A piece that holds a link definition is never kept: what it lexes to depends on the
 * definitions before it; an inline text is kept with the definitions it was lexed under.
 */
export class PieceMemo {
	private readonly kept = new Map<string, LexedPiece | LexedInline>();
	private characters = 0;
	private readonly definitionSets = new Map<string, number>();

	constructor(private readonly capacity = 4 * 1024 * 1024) {}

	/** A fresh copy of what was kept under `key`, or null. */
	take<T extends LexedPiece | LexedInline>(key: string): T | null {
		const kept = this.kept.get(key);
		if (!kept) return null;
		this.kept.delete(key);
		this.kept.set(key, kept);
		return structuredClone(kept) as T;
	}

	keep(key: string, lexed: LexedPiece | LexedInline): void {
		if (this.kept.has(key) || key.length > this.capacity) return;
		this.kept.set(key, structuredClone(lexed));
		this.characters += key.length;
		for (const [oldest] of this.kept) {
			if (this.characters <= this.capacity) break;
			this.kept.delete(oldest);
			this.characters -= oldest.length;
		}
	}

	/** A short name for a set of link definitions (as JSON), to key inline texts by. */
	definitionsName(json: string): number {
		let name = this.definitionSets.get(json);
		if (name === undefined) {
			if (this.definitionSets.size >= 64) this.definitionSets.clear();
			this.definitionSets.set(json, (name = this.definitionSets.size));
		}
		return name;
	}
}

const defaultSize = 8 * 1024;
/** Texts at least this long are lexed in pieces. */
export const longText = 32 * 1024;

// A blank line, then a line that starts in the first column. A line holding a tab is no blank
// line to the library's paragraphs: it continues the paragraph above it.
const blankThenColumnZero = /\n *\n(?=[^ \t\n])/g;
// A line that starts a list item, which may belong to a list before the blank line.
const listItemStart = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t\n]|$)/;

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

/** Where pieces of `text` may end: after a blank line, before a line in the first column. */
export function pieceEnds(text: string, size: number): number[] {
	const ends: number[] = [];
	// Pieces are at least an eighth of `size` and mostly around it.
	const least = size >> 3;
	const spread = Math.max(1, size >> 8);
	let last = 0;
	blankThenColumnZero.lastIndex = 0;
	for (let m = blankThenColumnZero.exec(text); m; m = blankThenColumnZero.exec(text)) {
		const at = m.index + m[0].length;
		if (at - last < least || listItemStart.test(text.slice(at, at + 12))) continue;
		if (at - last < size * 4 && !endsHere(text, at, spread)) continue;
		ends.push(at);
		last = at;
	}
	return ends;
}

function runsOn(token: Token): boolean {
	return token.type === 'code' || token.type === 'html';
}

/** Lexes one piece into the lexer's tokens, or copies it from the memo. */
function lexPiece(lexer: Lexer, piece: string, memo: PieceOptions['memo']): void {
	const tokens = lexer.tokens;
	const key = memo && !piece.includes(']:') ? 'b' + memo.key + '\u0000' + piece : null;
	const kept = key ? memo!.pieces.take<LexedPiece>(key) : null;
	if (kept) {
		for (const token of kept.tokens) tokens.push(token);
		for (const queued of kept.queue) lexer.inlineQueue.push(queued);
		return;
	}
	const before = tokens.length;
	const queued = lexer.inlineQueue.length;
	lexer.blockTokens(piece, tokens);
	if (key)
		memo!.pieces.keep(key, {
			tokens: tokens.slice(before),
			queue: lexer.inlineQueue.slice(queued)
		});
}

/**
 * Lexes the block level of `text` into `lexer.tokens` as `lexer.blockTokens(text,
 * lexer.tokens)` does, a piece at a time when the text is long. The text's line breaks must be
 * "\n" already.
 */
export function blockTokensInPieces(
	lexer: Lexer,
	text: string,
	options: PieceOptions = {}
): Token[] {
	const tokens = lexer.tokens;
	const size = Math.max(1, options.size ?? defaultSize);
	if (text.length < (options.minimum ?? longText)) return lexer.blockTokens(text, tokens);
	const ends = pieceEnds(text, size);
	let next = 0;
	let from = 0;
	// How far past `from` a piece must run: nothing but its own length, unless it holds a block
	// that a piece ended inside.
	let want = 0;
	while (from < text.length) {
		while (next < ends.length && ends[next]! <= from + want) next++;
		const end = next < ends.length ? ends[next]! : text.length;
		const piece = text.slice(from, end);
		const before = tokens.length;
		lexPiece(lexer, piece, options.memo);
		if (end === text.length) break;
		const last = tokens.at(-1);
		if (tokens.length > before && last && runsOn(last) && piece.endsWith(last.raw)) {
			// The piece may end inside this block: lex it again with more text after it.
			tokens.pop();
			from = end - last.raw.length;
			want = 2 * (end - from);
		} else {
			from = end;
			want = 0;
		}
	}
	return tokens;
}

/**
 * Runs the lexer's queued inline tokenization, as `lexer.lex` does after the block level,
 * copying the tokens of texts lexed before under the same definitions and state.
 */
export function runInlineQueue(lexer: Lexer, memo?: PieceOptions['memo']): void {
	const state = lexer.state;
	const definitions = memo ? memo.pieces.definitionsName(JSON.stringify(lexer.tokens.links)) : 0;
	for (const queued of lexer.inlineQueue) {
		if (!memo) {
			lexer.inlineTokens(queued.src, queued.tokens);
			continue;
		}
		const entry = (state.inLink ? 'l' : '-') + (state.inRawBlock ? 'r' : '-');
		const key = `i${memo.key}\u0000${definitions}${entry}\u0000${queued.src}`;
		const kept = memo.pieces.take<LexedInline>(key);
		if (kept) {
			for (const token of kept.tokens) queued.tokens.push(token);
			state.inLink = kept.inLink;
			state.inRawBlock = kept.inRawBlock;
			continue;
		}
		const before = queued.tokens.length;
		lexer.inlineTokens(queued.src, queued.tokens);
		memo.pieces.keep(key, {
			tokens: queued.tokens.slice(before),
			inLink: state.inLink,
			inRawBlock: state.inRawBlock
		});
	}
	lexer.inlineQueue = [];
}

/** `lexer.lex(text)`, with the block level lexed a piece at a time when the text is long. */
export function lexInPieces(lexer: Lexer, text: string, options: PieceOptions = {}): TokensList {
	const normalised = text.replace(/\r\n|\r/g, '\n');
	blockTokensInPieces(lexer, normalised, options);
	const long = normalised.length >= (options.minimum ?? longText);
	runInlineQueue(lexer, long ? options.memo : undefined);
	return lexer.tokens;
}
