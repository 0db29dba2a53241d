/**
 * Whether putting back blank lines kept a text's block structure. The two texts differ only in
 * their blank lines, mostly in a few places of a long note; lexing both whole costs more than
 * the rest of the restore, so where the texts can be cut into pieces that lex on their own,
 * only the pieces that differ are lexed.
 *
 * The block lexer carries nothing from one top-level block to the next across a blank line
 * (of spaces at most) before a line in the first column that starts no list item, apart from
 * the link definitions it has met (the pieces that may hold one are lexed in order) and a fenced
 * code block or a raw HTML block left open, which runs on to the end (its piece is lexed
 * again with the pieces after it). So the text is cut before each line that starts such a
 * place in both texts, and a whole text's signature is its pieces' signatures in a row: where
 * every pair of differing pieces has one signature, the wholes have one too, and where the
 * differing pieces' signatures add up to different lengths, the wholes differ. Anything else is
 * decided by lexing both texts whole.
 */
import type { Lexer, Token } from 'marked';
import { blockSignature, blockStructureAlong } from './canonical';
import { markdownLexer } from './lexerRules';

interface Line {
	/** Where the line starts. */
	start: number;
	text: string;
	/** Whether a piece may start at the line: a blank line of spaces before it, none in it. */
	cut: boolean;
}

const listItemStart = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const spacesOnly = /^ *$/;
// A top-level fence or raw HTML block starts with one of these (after up to three spaces).
const mayRunOn = /^ {0,3}(?:```|~~~|<)/m;

/** The lines of a text that are not blank, each with where it starts. */
function linesOf(text: string): Line[] {
	const lines: Line[] = [];
	let previousSpaces = false;
	for (let start = 0; start <= text.length;) {
		let end = text.indexOf('\n', start);
		if (end < 0) end = text.length;
		const line = text.slice(start, end);
		if (line.trim() !== '') {
			const first = line.charCodeAt(0);
			lines.push({
				start,
				text: line,
				cut: previousSpaces && first !== 32 && first !== 9 && !listItemStart.test(line)
			});
			previousSpaces = false;
		} else previousSpaces = spacesOnly.test(line);
		start = end + 1;
	}
	return lines;
}

/** Whether the last block of a piece may run on past its end: an open fence or raw HTML. */
function runsOn(tokens: readonly Token[]): boolean {
	const last = tokens.at(-1);
	if (!last) return false;
	// Raw HTML that ends only at its closing text (a script, a comment, a declaration and the
	// like) may run on, unless it is a comment that closes; the rest ends at a blank line, which
	// every piece ends with.
	if (last.type === 'html')
		return (
			/^ {0,3}<(?:script|pre|style|textarea|!|\?)/i.test(last.raw) &&
			!/^ {0,3}<!--(?:-?>|[\s\S]*?-->)/.test(last.raw)
		);
	if (last.type !== 'code') return false;
	const opener = /^ {0,3}(`{3,}|~{3,})/.exec(last.raw);
	// Indented code ends before a line in the first column.
	if (!opener) return false;
	const lines = last.raw.replace(/\n+$/, '').split('\n');
	const closer = new RegExp('^ {0,3}' + opener[1]! + '[~`]* *$');
	return lines.length < 2 || !closer.test(lines.at(-1)!);
}

function blockTokensOf(lexer: Lexer, piece: string): Token[] | null {
	try {
		return lexer.blockTokens(piece, []);
	} catch {
		return null;
	}
}

/**
 * What two pieces lex to: the same blocks ("alike"), their signatures, "runsOn" when the last
 * block of one of them may run on past its end (never when `last`, which runs to the end of the
 * text), or "unlexed". Each text has its lexer, which keeps the link definitions its pieces met,
 * as a whole lex does: a piece that may hold one is lexed in both texts even where they agree,
 * and is never lexed again.
 */
function comparePieces(
	lexers: readonly [Lexer, Lexer],
	a: string,
	b: string,
	last: boolean
): 'alike' | 'runsOn' | 'unlexed' | [string, string] {
	const defines = a.includes(']:') || b.includes(']:');
	if (a === b && !defines && (last || !mayRunOn.test(a))) return 'alike';
	const ta = blockTokensOf(lexers[0], a);
	const tb = a === b && !defines ? ta : blockTokensOf(lexers[1], b);
	if (!ta || !tb) return 'unlexed';
	if (!last && (runsOn(ta) || runsOn(tb))) return defines ? 'unlexed' : 'runsOn';
	return ta === tb ? 'alike' : [blockSignature(ta), blockSignature(tb)];
}

/**
 * Whether a definition's label may start on an earlier line than its "]:": the library reads a
 * label across blank lines, so such a definition may span a place where the text is cut.
 */
function labelMaySpanLines(text: string): boolean {
	for (let at = text.indexOf(']:'); at >= 0; at = text.indexOf(']:', at + 2)) {
		const open = text.lastIndexOf('[', at);
		if (open < 0 || text.lastIndexOf('\n', at) > open) return true;
	}
	return false;
}

/** What a piece's signature adds to the length of the whole text's. */
const signatureWeight = (signature: string): number =>
	signature === '' ? 0 : signature.length + 1;

/**
 * Whether the two texts have one block structure, as their pieces tell: true where every pair
 * of differing pieces has one signature, false where the whole signatures cannot be as long
 * as each other (the pieces that agree add alike to both), null where the whole texts must
 * decide.
 */
export function piecesDecide(before: string, after: string): boolean | null {
	if (before.includes('\r') || after.includes('\r')) return null;
	if (labelMaySpanLines(before) || labelMaySpanLines(after)) return null;
	const a = linesOf(before);
	const b = linesOf(after);
	if (a.length !== b.length) return null;
	const lexers = [markdownLexer(), markdownLexer()] as const;
	let fromA = 0;
	let fromB = 0;
	// How far past its start a piece must run: further each time its last block ran on, so
	// that a long block left open is lexed a bounded number of times.
	let want = 0;
	let differ = false;
	// How much longer the whole signature of `after` is than that of `before`.
	let longer = 0;
	for (let k = 0; k <= a.length; k++) {
		if (k < a.length) {
			if (a[k]!.text !== b[k]!.text) return null;
			if (k === 0 || !a[k]!.cut || !b[k]!.cut || a[k]!.start < fromA + want) continue;
		}
		const endA = k < a.length ? a[k]!.start : before.length;
		const endB = k < b.length ? b[k]!.start : after.length;
		const found = comparePieces(
			lexers,
			before.slice(fromA, endA),
			after.slice(fromB, endB),
			k === a.length
		);
		if (found === 'unlexed') return null;
		if (found === 'runsOn') {
			want = 2 * (endA - fromA);
			continue;
		}
		if (found !== 'alike' && found[0] !== found[1]) {
			differ = true;
			longer += signatureWeight(found[1]) - signatureWeight(found[0]);
		}
		fromA = endA;
		fromB = endB;
		want = 0;
	}
	if (!differ) return true;
	return longer !== 0 ? false : null;
}

// Shorter texts are lexed whole: it costs little.
const shortText = 16 * 1024;

/**
 * Whether `before` and `after`, which differ only in blank lines, have one block structure, as
 * `blockStructureAlong` tells.
 */
export function sameBlockStructure(before: string, after: string): boolean {
	const decided = before.length >= shortText ? piecesDecide(before, after) : null;
	if (decided !== null) return decided;
	return blockStructureAlong(before) === blockStructureAlong(after);
}
