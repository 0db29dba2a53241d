/**
 * Whether putting back blank lines kept a text's block structure. The two texts differ only in
 * their blank lines, mostly in a few hundred places of a long note; lexing both whole costs more
 * than the rest of the restore, so where the texts can be cut into pieces that lex on their own,
 * only the pieces that differ are lexed.
 *
 * The text is cut where the block lexer carries nothing across (see `blockCuts.ts`) in both
 * texts: the pieces that may hold a link definition are lexed in order, by the text's own lexer;
 * a piece whose last block may run on is lexed again with the pieces after it; a label that may
 * span lines leaves the texts to whole lexes. A whole text's signature is then its pieces'
 * signatures in a row: where every pair of differing pieces has one signature, the wholes have
 * one too, and where the differing pieces' signatures add up to different lengths, the wholes
 * differ. Anything else is decided by lexing both texts whole.
 *
 * The editor saves a note every few seconds, and each save of a long note puts back the same
 * blank lines: what a piece lexed to is kept for the saves that follow, which meet the same
 * pieces again and lex only those an edit changed.
 */
import type { Lexer } from 'marked';
import {
	lastBlockRunsOn,
	mayHoldRunningBlock,
	opensFreshBlock,
	runsOnPastCut
} from '../lex/blockCuts';
import { blockSignatures, blockStructureAlong } from '../save/canonical';
import { markdownLexer } from '../lex/lexerRules';
import { keepShapes } from '../shared/keptShapes';
import { withEdits } from '../shared/replaceMatches';

/** The lines of a text that are not blank: where each starts, and whether a piece may. */
interface Lines {
	starts: Int32Array;
	/** 1 where a blank line of spaces stands before the line, and the line may start a block. */
	cuts: Uint8Array;
	/** What each line holds that the pieces ask about (`MAY_RUN_ON`, `FENCE`, `DEFINES`). */
	marks: Uint8Array;
	count: number;
	/**
	 * Whether a line or paragraph separator stands in the text: `mayHoldRunningBlock`'s pattern
	 * starts a line after one too, which the marks do not.
	 */
	separators: boolean;
}

/** The line may open a block that runs on past a cut (as `mayHoldRunningBlock` reads). */
const MAY_RUN_ON = 1;
/** The line may open or close fenced code at the top level. */
const FENCE = 2;
/** The line holds "]:" followed as a link definition's label may be (see `mayEndLabel`). */
const DEFINES = 4;

/**
 * What a link definition's label, ended by "]:", is followed by on its line: the line's end
 * (the destination follows on the next), a destination in angle brackets, or a destination
 * without white space and then the line's end or the start of a title. Anything else after a
 * "]:" defines nothing, as the footnotes authors write ("[^1]: Some words.") do not: a piece
 * holding only such lines is read as lexing alike wherever it stands.
 */
const mayEndLabel = / *(?:[\n<]|$|[^<\s]\S* *(?:[\n"'(]|$))/y;

/**
 * The lines of a text that are not blank (to `trim`), with the cuts `mayCutBefore` accepts. A
 * long note has tens of thousands of lines: they are found by their starts, without cutting the
 * text into strings. The two texts compared differ only in blank lines, which may hold tabs or
 * other white space: such lines are no lines here, so that the texts' lines pair up, and a line
 * after one is no cut (its blank line is not of spaces).
 */
function linesOf(text: string): Lines {
	let starts = new Int32Array(1024);
	let cuts = new Uint8Array(1024);
	let marks = new Uint8Array(1024);
	let count = 0;
	// Whether the line before is blank and holds nothing but spaces: a line holding a tab is no
	// blank line to the library's paragraphs.
	let previousSpaces = false;
	const length = text.length;
	for (let start = 0; start <= length;) {
		let end = text.indexOf('\n', start);
		if (end < 0) end = length;
		let first = start;
		while (first < end && text.charCodeAt(first) === 32) first++;
		const c = first < end ? text.charCodeAt(first) : -1;
		if (c < 0) previousSpaces = true;
		else if (
			(c === 9 || c === 11 || c === 12 || c === 13 || c > 127) &&
			text.slice(first, end).trim() === ''
		)
			previousSpaces = false;
		else {
			if (count === starts.length) {
				starts = grown(starts, new Int32Array(2 * count));
				cuts = grown(cuts, new Uint8Array(2 * count));
				marks = grown(marks, new Uint8Array(2 * count));
			}
			starts[count] = start;
			cuts[count] = previousSpaces && opensFreshBlock(text, start) ? 1 : 0;
			// Read here, with the line's first character at hand: each piece's own search of
			// these would read the whole text again at every save.
			if (first - start <= 3) {
				if ((c === 96 || c === 126) && runOfThree(text, first, c))
					marks[count] = MAY_RUN_ON | FENCE;
				else if (c === 60) marks[count] = MAY_RUN_ON;
			}
			count++;
			previousSpaces = false;
		}
		start = end + 1;
	}
	// A label's end is rare: it is searched for, and its lines found among the starts.
	let line = 0;
	for (let at = text.indexOf(']:'); at >= 0; at = text.indexOf(']:', at + 2)) {
		mayEndLabel.lastIndex = at + 2;
		if (!mayEndLabel.test(text)) continue;
		while (line + 1 < count && starts[line + 1]! <= at) line++;
		marks[line] = marks[line]! | DEFINES;
	}
	const separators = text.includes('\u2028') || text.includes('\u2029');
	return { starts, cuts, marks, count, separators };
}

/** Whether three of the character `c` stand at `at`. */
function runOfThree(text: string, at: number, c: number): boolean {
	return text.charCodeAt(at + 1) === c && text.charCodeAt(at + 2) === c;
}

function grown<T extends Uint8Array | Int32Array>(from: T, to: T): T {
	to.set(from);
	return to;
}

/**
 * What a piece lexes to: its blocks' signatures (see `blockSignatures`), joined and one by one,
 * and whether its last block may run on.
 */
interface PieceLex {
	signature: string;
	blocks: readonly string[];
	runsOn: boolean;
}

function lexPiece(lexer: Lexer, piece: string): PieceLex | null {
	try {
		const tokens = lexer.blockTokens(piece, []);
		// The lexes here look at the blocks only: the inline work they queue is never done.
		lexer.inlineQueue = [];
		const blocks = blockSignatures(tokens);
		return { signature: blocks.join(','), blocks, runsOn: runsOnPastCut(tokens.at(-1)) };
	} catch {
		return null;
	}
}

type Links = Lexer['tokens']['links'];

// A piece that may define a link and whose last block may run on is lexed again with more
// text: the definitions its first lex added must be taken back. Copying the lexer's
// definitions costs as many as it holds; beyond this many, the whole texts are lexed instead.
const linksCopiedAtMost = 256;

function copyOfLinks(lexer: Lexer): Links | null {
	const links = lexer.tokens.links;
	if (Object.keys(links).length > linksCopiedAtMost) return null;
	return Object.assign(Object.create(null) as Links, links);
}

/**
 * The two texts' own lexers, each keeping the labels of the definitions its text's pieces met.
 * A repeated label defines nothing, so only the labels met change what a lexer reads. The texts
 * have the same lines, and have mostly met the same labels: while they have, the lexers share
 * one record of them, and a piece the texts share is lexed once for both.
 */
class TextLexers {
	private readonly first = markdownLexer();
	private readonly second = markdownLexer();
	private shared = true;

	constructor() {
		this.second.tokens.links = this.first.tokens.links;
	}

	/** What the texts' pieces `a` and `b` lex to, by their texts' lexers. */
	lex(a: string, b: string): [PieceLex | null, PieceLex | null] {
		if (this.shared && a === b) {
			const lexed = lexPiece(this.first, a);
			return [lexed, lexed];
		}
		if (this.shared) {
			this.second.tokens.links = Object.assign(
				Object.create(null) as Links,
				this.first.tokens.links
			);
			this.shared = false;
		}
		const lexed: [PieceLex | null, PieceLex | null] = [
			lexPiece(this.first, a),
			lexPiece(this.second, b)
		];
		if (sameLabels(this.first.tokens.links, this.second.tokens.links)) {
			this.second.tokens.links = this.first.tokens.links;
			this.shared = true;
		}
		return lexed;
	}

	/** Copies of the lexers' labels, to take a lex back; null where they are too many. */
	saved(): [Links, Links] | null {
		const first = copyOfLinks(this.first);
		if (!first || this.shared) return first && [first, first];
		const second = copyOfLinks(this.second);
		return second && [first, second];
	}

	/** Takes the lexes since `saved` back. */
	restore(saved: [Links, Links]): void {
		this.first.tokens.links = saved[0];
		this.second.tokens.links = saved[1];
	}
}

function sameLabels(a: Links, b: Links): boolean {
	const labels = Object.keys(a);
	if (labels.length !== Object.keys(b).length) return false;
	for (const label of labels) if (!(label in b)) return false;
	return true;
}

// What the pieces met by the last few checks lexed to, a map per check, newest first. A piece
// that holds no definition lexes alike wherever it stands. Each map keeps only the pieces its
// check met, so that the texts they are cut from are let go with the check's map.
const recentPieces: Map<string, PieceLex | null>[] = [];
const recentPiecesBound = 4;

/** The lexes of the pieces of one check, taken from recent checks where they met them. */
class PieceLexes {
	readonly met = new Map<string, PieceLex | null>();
	private lexer: Lexer | null = null;

	of(piece: string): PieceLex | null {
		let lexed = this.met.get(piece);
		if (lexed !== undefined) return lexed;
		for (const recent of recentPieces) {
			lexed = recent.get(piece);
			if (lexed !== undefined) break;
		}
		if (lexed === undefined) lexed = lexPiece((this.lexer ??= markdownLexer()), piece);
		this.met.set(piece, lexed);
		return lexed;
	}

	/** Keeps this check's lexes for the checks that follow. */
	keep(): void {
		recentPieces.unshift(this.met);
		if (recentPieces.length > recentPiecesBound) recentPieces.pop();
	}
}

/**
 * What two pieces lex to: their lexes, "alike" for one text that is left unlexed (it holds no
 * definition and no block that may run on), "shared" for one text left unlexed whose last block
 * was found by its lines not to run on, "runsOn" when the last block of one of them may run on
 * past its end (never when `last`, which runs to the end of the text), or "unlexed". A piece
 * that may hold a definition is lexed by its text's own lexer, which keeps the link definitions
 * its pieces met, as a whole lex does: such a piece is lexed for both texts even where they
 * agree (once, while their lexers have met the same labels). `marks` are those of the first
 * piece's lines; `separators` whether its text holds a line separator, after which the marks
 * do not tell where a running block may open.
 */
function comparePieces(
	lexers: TextLexers,
	pieces: PieceLexes,
	a: string,
	b: string,
	last: boolean,
	marks: number,
	separators: boolean
): 'alike' | 'shared' | 'runsOn' | 'unlexed' | [PieceLex, PieceLex] {
	// Most pieces are the same in both texts: one of them is read, and the marks of its lines
	// in the first text tell what it holds.
	const same = a === b;
	const defines = (marks & DEFINES) !== 0 || (!same && b.includes(']:'));
	const mayRun =
		!last &&
		((separators ? mayHoldRunningBlock(a) : (marks & MAY_RUN_ON) !== 0) ||
			(!same && mayHoldRunningBlock(b)));
	if (same && !defines && !mayRun) return 'alike';
	if (same && !defines) {
		// Such a piece would be lexed only to learn whether its last block runs on: its lines
		// mostly tell, and it is lexed for its blocks only where they are read in step.
		const runsOn = lastBlockRunsOn(a);
		if (runsOn !== null) return runsOn ? 'runsOn' : 'shared';
	}
	if (!defines) {
		const la = pieces.of(a);
		const lb = same ? la : pieces.of(b);
		if (!la || !lb) return 'unlexed';
		if (mayRun && (la.runsOn || lb.runsOn)) return 'runsOn';
		return [la, lb];
	}
	const saved = mayRun ? lexers.saved() : null;
	if (mayRun && !saved) return 'unlexed';
	const [la, lb] = lexers.lex(a, b);
	if (!la || !lb) return 'unlexed';
	if (saved && (la.runsOn || lb.runsOn)) {
		lexers.restore(saved);
		return 'runsOn';
	}
	return [la, lb];
}

/**
 * Whether a definition's label may start on an earlier line than its "]:": the library reads a
 * label across blank lines, so such a definition may span a place where the text is cut.
 */
function labelMaySpanLines(text: string): boolean {
	return labelMaySpanLinesAround(text, '\n');
}

/**
 * `labelMaySpanLines` of a text in which each `word` is to stand for a text that may hold line
 * breaks and brackets but no "]:": a word between a label's "[" and its "]:" may break its
 * line, or open another label, so it counts as a line break. Where this is false, the text with
 * its words replaced has no label that may span lines either.
 */
export function labelMaySpanLinesAround(text: string, word: string): boolean {
	for (let at = text.indexOf(']:'); at >= 0; at = text.indexOf(']:', at + 2)) {
		const open = text.lastIndexOf('[', at);
		if (open < 0 || text.lastIndexOf('\n', at) > open) return true;
		const inside = text.indexOf(word, open);
		if (inside >= 0 && inside < at) return true;
	}
	return false;
}

/**
 * Blank lines put back: the blank lines at [`at`, `to`) of a text, between two lines that are
 * not blank, give way to `gap` empty lines.
 */
export interface GapChange {
	at: number;
	to: number;
	gap: number;
}

/** `text` with `changes` (in order, apart) made. */
export function withGaps(text: string, changes: readonly GapChange[]): string {
	return withEdits(
		text,
		changes.map((change) => ({ start: change.at, end: change.to, text: '\n'.repeat(change.gap) }))
	);
}

/**
 * The second text of a check, as the pieces read it: whether a piece may start before its
 * `k`th line that is not blank (the lines the first text and it share), and its piece from
 * the start of line `fromLine` (0: of the text) to that of line `toLine` (the count of lines:
 * to the end), which stands where the first text's piece [`from`, `to`) does.
 */
interface OtherText {
	cut(k: number): boolean;
	piece(fromLine: number, toLine: number, from: number, to: number, first: string): string;
}

/**
 * Whether the two texts have one block structure, as their pieces tell: true where every pair
 * of differing pieces has one signature; false where the texts' blocks read in step differ,
 * where the whole texts cannot name as many blocks (the pieces that agree add alike to both),
 * or where each pair of differing pieces names as many blocks as each other, so that they stand
 * at the same places of the wholes; null where the whole texts must decide.
 */
export function piecesDecide(before: string, after: string): boolean | null {
	if (before.includes('\r') || after.includes('\r')) return null;
	if (labelMaySpanLines(before) || labelMaySpanLines(after)) return null;
	const a = linesOf(before);
	const b = linesOf(after);
	if (a.count !== b.count) return null;
	return decideByPieces(before, a, false, {
		cut: (k) => b.cuts[k] === 1,
		piece: (fromLine, toLine) =>
			after.slice(
				fromLine === 0 ? 0 : b.starts[fromLine]!,
				toLine < b.count ? b.starts[toLine]! : after.length
			)
	});
}

/**
 * `piecesDecide(before, withGaps(before, changes))`, without making the second text: only the
 * pieces that hold a change are made. A save puts back a few hundred gaps in a long note; the
 * second text would be a copy of the megabyte, read whole again to find its lines.
 */
export function piecesDecideWithGaps(
	before: string,
	changes: readonly GapChange[],
	prefix = false
): boolean | null {
	// A change holds only blank lines, and leaves a line break between the lines around it: the
	// second text holds a carriage return or a label over lines exactly where the first does.
	if (before.includes('\r') || labelMaySpanLines(before)) return null;
	const a = linesOf(before);
	// The lines are those of the first text; a piece may start after a change where the line
	// before is blank of spaces, as the change leaves it, and the line opens a fresh block.
	const cuts = a.cuts.slice();
	let k = 0;
	for (const change of changes) {
		while (k < a.count && a.starts[k]! < change.to) k++;
		if (k === a.count || a.starts[k] !== change.to) return null;
		const spaces = change.gap > 0 || blankOfSpacesBefore(before, change.at);
		cuts[k] = spaces && opensFreshBlock(before, change.to) ? 1 : 0;
	}
	// The changes of the pieces read so far are behind `first`.
	let first = 0;
	return decideByPieces(before, a, prefix, {
		cut: (line) => cuts[line] === 1,
		piece(_fromLine, _toLine, from, to, piece) {
			while (first < changes.length && changes[first]!.at < from) first++;
			let last = first;
			while (last < changes.length && changes[last]!.at < to) last++;
			if (last === first) return piece;
			const moved = changes
				.slice(first, last)
				.map((c) => ({ at: c.at - from, to: c.to - from, gap: c.gap }));
			return withGaps(piece, moved);
		}
	});
}

/** Whether the line that ends just before `at` (a line start) holds nothing but spaces. */
function blankOfSpacesBefore(text: string, at: number): boolean {
	for (let i = at - 2; i >= 0; i--) {
		const c = text.charCodeAt(i);
		if (c === 10) return true;
		if (c !== 32) return false;
	}
	return at >= 1;
}

/**
 * Whether a long text's blocks, with gaps put back, are shown to differ by the pieces of its
 * start, `prefix` (which ends at a line start, with `changes` its changes). The pieces before
 * the prefix's last cut are the whole text's first pieces, and lex alike whatever follows them
 * where no label spans lines and no carriage return stands anywhere in the whole text (which
 * the caller knows): where their blocks, read in step, differ, the wholes' blocks differ, and
 * the whole text is refused without being made. The prefix's last piece tells nothing, since
 * the text after it may run on into it.
 */
export function prefixRefuses(prefix: string, changes: readonly GapChange[]): boolean {
	return piecesDecideWithGaps(prefix, changes, true) === false;
}

/**
 * The pieces' verdict on the first text, split into `a`, and the second text; for a `prefix` of
 * a longer text, false where the pieces before its last show the texts' blocks differ, else
 * null.
 */
function decideByPieces(
	before: string,
	a: Lines,
	prefix: boolean,
	other: OtherText
): boolean | null {
	skipCutsInFences(before, a);
	const lexers = new TextLexers();
	const pieces = new PieceLexes();
	let fromA = 0;
	let fromLine = 0;
	// How far past its start a piece must run: further each time its last block ran on, so
	// that a long block left open is lexed a bounded number of times.
	let want = 0;
	let differ = false;
	// How many more blocks `after` names than `before`, and whether a pair of differing
	// pieces names different numbers.
	let more = 0;
	let shifted = false;
	const inStep = new BlocksInStep();
	// The marks of the piece's lines so far.
	let held = 0;
	for (let k = 0; k <= a.count; k++) {
		if (k > 0) held |= a.marks[k - 1]!;
		if (k < a.count) {
			if (k === 0 || !a.cuts[k] || !other.cut(k) || a.starts[k]! < fromA + want) continue;
		} else if (prefix) return null;
		const endA = k < a.count ? a.starts[k]! : before.length;
		const piece = before.slice(fromA, endA);
		const found = comparePieces(
			lexers,
			pieces,
			piece,
			other.piece(fromLine, k, fromA, endA, piece),
			k === a.count,
			held,
			a.separators
		);
		if (found === 'unlexed') return null;
		if (found === 'runsOn') {
			want = 2 * (endA - fromA);
			continue;
		}
		if (found === 'shared') {
			// A shared piece that might have run on is read whenever one text is ahead, as the
			// pieces that differ are.
			if (inStep.ahead()) {
				const lexed = pieces.of(piece);
				if (!lexed) return null;
				if (!inStep.read(lexed, lexed)) return differs(pieces);
			}
		} else if (found === 'alike') {
			// A piece both texts share names the same blocks in both: it is read only while one
			// text's blocks are ahead of the other's.
			if (inStep.ahead()) {
				const lexed = inStep.mayLex() ? pieces.of(piece) : null;
				if (lexed) {
					if (!inStep.read(lexed, lexed)) return differs(pieces);
				} else inStep.stop();
			}
		} else {
			if (found[0].signature !== found[1].signature) {
				differ = true;
				more += found[1].blocks.length - found[0].blocks.length;
				if (found[0].blocks.length !== found[1].blocks.length) shifted = true;
			}
			if (!inStep.read(found[0], found[1])) return differs(pieces);
		}
		fromA = endA;
		fromLine = k;
		want = 0;
		held = 0;
	}
	pieces.keep();
	if (!differ) return true;
	return more !== 0 || !shifted ? false : null;
}

// A line that may open or close fenced code at the top level.
const fenceLine = / {0,3}(`{3,}|~{3,})[^\n]*/y;
const fenceCloser = /^ {0,3}(`{3,}|~{3,}) *$/;

/**
 * Leaves out the cuts of `before` that stand inside fenced code, as its top-level fence lines
 * pair up. A piece that ends inside a fence runs on past its cut: it is lexed, found to run on,
 * and lexed again with twice the text, as often as the fence has blank lines followed by a line
 * in the first column (code in a README has many). Fewer cuts only join pieces, which the check
 * lexes whole: the verdict is the same wherever the fences read here are wrong.
 */
function skipCutsInFences(before: string, a: Lines): void {
	let k = 0;
	let open: string | null = null;
	for (let line = 0; line < a.count; line++) {
		if ((a.marks[line]! & FENCE) === 0) continue;
		fenceLine.lastIndex = a.starts[line]!;
		const found = fenceLine.exec(before)!;
		if (open === null) {
			open = found[1]!;
			// The lines after the opening one, up to its closing one, are no cuts.
			k = line + 1;
		} else {
			const close = fenceCloser.exec(found[0]);
			if (close && close[1]![0] === open[0] && close[1]!.length >= open.length) {
				while (k <= line) a.cuts[k++] = 0;
				open = null;
			}
		}
	}
	if (open !== null) while (k < a.count) a.cuts[k++] = 0;
}

/** The verdict where the texts' blocks were found to differ before their last piece. */
function differs(pieces: PieceLexes): false {
	pieces.keep();
	return false;
}

// How many pieces both texts share are lexed to read one text's blocks against the other's:
// past these, the blocks are left to the count that decides at the end.
const sharedPiecesLexedAtMost = 16;

/**
 * The two texts' blocks read in step, a pair of pieces at a time. The pieces before a cut lex
 * alike whatever follows it, so the first blocks of the wholes are the pieces' blocks read so
 * far: the first place where the two runs differ shows that the wholes differ, and decides
 * without the pieces after it. A long note whose first save is refused (a formula the editor
 * parted from its text, put back against it) is refused at its first such piece.
 */
class BlocksInStep {
	// The blocks one text named past the other, from `head` on; `pendingSide` says whose.
	private pending: string[] = [];
	private head = 0;
	private pendingSide = 0;
	private sharedLexed = 0;
	private stopped = false;

	/** Whether one text's blocks are ahead of the other's. */
	ahead(): boolean {
		return !this.stopped && this.head < this.pending.length;
	}

	/** Whether a shared piece may still be lexed to read it. */
	mayLex(): boolean {
		return ++this.sharedLexed <= sharedPiecesLexedAtMost;
	}

	/** Stops reading: the pieces after are left to the count. */
	stop(): void {
		this.stopped = true;
	}

	/** Reads a pair of pieces' blocks; false where the wholes are shown to differ. */
	read(first: PieceLex, second: PieceLex): boolean {
		if (this.stopped || (first.signature === second.signature && !this.ahead())) return true;
		const blocks = [first.blocks, second.blocks] as const;
		if (this.ahead()) {
			// The side ahead adds its blocks to those waiting; the other meets them in order.
			const side = this.pendingSide;
			const [aheadBlocks, otherBlocks] = side === 0 ? blocks : [blocks[1], blocks[0]];
			for (const block of aheadBlocks) this.pending.push(block);
			return this.meet(otherBlocks, 1 - side);
		}
		// A copy: the blocks that wait are added to, and the pieces' lexes are kept.
		this.pending = blocks[0].slice();
		this.head = 0;
		this.pendingSide = 0;
		return this.meet(blocks[1], 1);
	}

	/** The blocks of `side` meet those waiting; what is left over waits in turn. */
	private meet(blocks: readonly string[], side: number): boolean {
		let i = 0;
		for (; i < blocks.length && this.head < this.pending.length; i++, this.head++)
			if (blocks[i] !== this.pending[this.head]) return false;
		if (i < blocks.length) {
			this.pending = blocks.slice(i);
			this.head = 0;
			this.pendingSide = side;
		}
		return true;
	}
}

// Shorter texts are lexed whole: it costs little.
const shortText = 16 * 1024;

/**
 * The verdicts of the last few checks: a save of an unchanged note asks again. The second text
 * is kept as it was given, whole or as the changes that make it.
 */
const recentVerdicts: Array<{
	before: string;
	after: string | readonly GapChange[];
	same: boolean;
}> = [];

function recentVerdict(before: string, after: string | readonly GapChange[]): boolean | undefined {
	return recentVerdicts.find(
		(v) =>
			v.before === before &&
			(typeof after === 'string' || typeof v.after === 'string'
				? v.after === after
				: sameChanges(v.after, after))
	)?.same;
}

function keepVerdict(before: string, after: string | readonly GapChange[], same: boolean): void {
	recentVerdicts.unshift({ before, after, same });
	if (recentVerdicts.length > recentPiecesBound) recentVerdicts.pop();
}

function sameChanges(a: readonly GapChange[], b: readonly GapChange[]): boolean {
	if (a === b) return true;
	if (a.length !== b.length) return false;
	for (let i = 0; i < a.length; i++)
		if (a[i]!.at !== b[i]!.at || a[i]!.to !== b[i]!.to || a[i]!.gap !== b[i]!.gap) return false;
	return true;
}

/**
 * Whether `before` and `after`, which differ only in blank lines, have one block structure, as
 * `blockStructureAlong` tells.
 */
export function sameBlockStructure(before: string, after: string): boolean {
	if (before.length < shortText || before.includes('\r') || after.includes('\r'))
		return blockStructureAlong(before) === blockStructureAlong(after);
	const known = recentVerdict(before, after);
	if (known !== undefined) return known;
	const same =
		piecesDecide(before, after) ?? blockStructureAlong(before) === blockStructureAlong(after);
	keepVerdict(before, after, same);
	return same;
}

/**
 * `sameBlockStructure(before, withGaps(before, changes))`: the second text is made only where
 * the whole texts must decide.
 */
export function sameStructureWithGaps(before: string, changes: readonly GapChange[]): boolean {
	// The changes hold only blank lines: a carriage return of the second text is the first's.
	if (before.length < shortText || before.includes('\r'))
		return blockStructureAlong(before) === blockStructureAlong(withGaps(before, changes));
	const known = recentVerdict(before, changes);
	if (known !== undefined) return known;
	const same =
		piecesDecideWithGaps(before, changes) ??
		blockStructureAlong(before) === blockStructureAlong(withGaps(before, changes));
	keepVerdict(before, changes, same);
	return same;
}

// One of each kind a check makes and drops (see `keptShapes.ts`).
keepShapes(new PieceLexes(), new BlocksInStep(), new TextLexers());
