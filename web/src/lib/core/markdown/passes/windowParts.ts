/**
 * A window of blocks rendered as the join of its parts' renderings.
 *
 * The save asks whether a block and its replacement, each between the same neighbours, render
 * alike. Rendering each window whole lexes the neighbours again for every block that changed:
 * a long note's first save rendered each block in up to three windows on each side. Where the
 * library's lex of a window is its parts' lexes one after another, the parser renders each
 * top-level block on its own, so the window renders as its parts' renderings joined, and those
 * are made once for each part's text.
 *
 * The block lexer reads a part as it reads it alone when the part before it ends in a blank line
 * and it starts in the first column (see `blockCuts.ts`). What still reaches across such a place:
 * a fence or raw HTML left open runs on; a list takes in a line that starts an item; the lexer's
 * link definitions, whose labels read across blank lines too; the inline pass left inside a link
 * or a raw element; and the cell word, which the characters of the whole text choose.
 */
import {
	followsBlankLine,
	mayHoldRunningBlock,
	opensFreshBlock,
	runsOnPastCut
} from '../lex/blockCuts';
import type { LexEnd } from '../render/renderer';

const fenceOpener = /^ {0,3}(?:`{3,}|~{3,})/;
// A list item's marker: its bullet, or the delimiter after its number.
const itemMarker = /^(?:([*+-])|\d{1,9}([.)]))(?:[ \t\n]|$)/;

/** The kind of list item a text starts with (its bullet, or "1" and its delimiter), or null. */
function itemKind(text: string): string | null {
	const m = itemMarker.exec(text);
	return m === null ? null : (m[1] ?? '1' + m[2]!);
}

/** A part's rendering (null where it cannot be rendered) and what its lex leaves to the next. */
export interface PartRendering {
	html: string | null;
	end?: LexEnd | null;
}

// A part holding any of these may make a definition or change the cell word; the lexer reads a
// "\r" as a line break, which the places between parts are not looked for.
const reachesAcross = /\]:|TVCELLSOURCE|&#|\r/;

/**
 * The rendering of the text `parts` make one after another, as the join of the parts' own
 * renderings (`renderings.of`); null where the text's may differ from it, or a part cannot be
 * rendered.
 */
export function joinedRendering(
	parts: readonly string[],
	renderings: { of(text: string): PartRendering }
): string | null {
	let html = '';
	for (let k = 0; k < parts.length; k++) {
		const part = parts[k]!;
		if (reachesAcross.test(part)) return null;
		const rendering = renderings.of(part);
		if (rendering.html === null || !rendering.end) return null;
		html += rendering.html;
		const next = parts[k + 1];
		if (next === undefined) break;
		const { lastBlock, open } = rendering.end;
		if (open) return null;
		if (!endsBlockLexing(part, lastBlock, next)) return null;
	}
	return html;
}

/**
 * Whether the block lexer, past the end of `part` (whose last block is `lastBlock`), reads
 * `next` as it reads it alone.
 */
function endsBlockLexing(part: string, lastBlock: LexEnd['lastBlock'], next: string): boolean {
	// A line break that starts the next part would be taken into the last block's source.
	const c = next.charCodeAt(0);
	if (Number.isNaN(c) || c === 10 || part.charCodeAt(part.length - 1) !== 10) return false;
	// A heading, a rule and a closed fence end on their own line whatever follows them.
	if (lastBlock?.type === 'heading' || lastBlock?.type === 'hr') return true;
	if (lastBlock?.type === 'code' && fenceOpener.test(lastBlock.raw))
		return !runsOnPastCut(lastBlock);
	// A list ends before an item of another kind in the first column.
	if (lastBlock?.type === 'list') {
		const kind = itemKind(next);
		if (kind !== null && kind !== itemKind(lastBlock.raw.trimStart())) return true;
	}
	if (!followsBlankLine(part, part.length) || runsOnPastCut(lastBlock)) return false;
	if (opensFreshBlock(next, 0)) return true;
	// A line in the first column that starts a list item opens a list of its own unless a list
	// stands before it.
	return c !== 32 && c !== 9 && lastBlock?.type !== 'list';
}

// A neighbour longer than this, or holding a line that opens deeper nesting, is rendered to
// learn that it can be: the library fails a text only by running out of stack on nested blocks
// or marks, and a text this short, whose lines open at most this many containers, nests too
// little for that. The rendering of the middle part, longer maybe, was made in this same call.
const quietLength = 1024;
const deepLine = /^[ \t>*+\-.)0-9]{33}/m;
// A line that may start a list item, wherever it stands (a top-level list may end the part).
const listItemLine = /^[ \t]*(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/m;

/** Whether a neighbour's rendering is sure to be made, and not to be refused for its text. */
function rendersAsPart(part: string): boolean {
	return part.length <= quietLength && !deepLine.test(part) && !reachesAcross.test(part);
}

/**
 * Whether the part before a middle one is sure to leave it to be read alone, whatever the middle
 * part holds past its first character. Its last block is then no list (no line starts an item)
 * and runs on past no blank line (no line opens a fence or raw HTML), its inline pass ends
 * outside any link or raw element (no "<" opens one), and it ends in a blank line: where the
 * middle part starts in the first column, `endsBlockLexing` answers yes for every such block.
 */
function leavesNextAlone(part: string): boolean {
	return (
		rendersAsPart(part) &&
		followsBlankLine(part, part.length) &&
		!part.includes('<') &&
		!listItemLine.test(part) &&
		!mayHoldRunningBlock(part)
	);
}

/** Whether a text's first line stands in the first column, as a line of its own. */
function startsInFirstColumn(text: string): boolean {
	const c = text.charCodeAt(0);
	return !Number.isNaN(c) && c !== 10 && c !== 32 && c !== 9;
}

/**
 * The most characters of HTML a neighbour's rendering can take: a character opens at most 64 of
 * markup (a quote, a list item with its number, a wiki link, an escaped quotation mark), a table
 * fills each of its rows with as many cells as its head has, and a reference brings its
 * definition's destination and title, escaped (`longestDefinition`: the longest of them).
 */
function renderingBound(part: string, longestDefinition: number): number {
	let lines = 1;
	let pipes = 0;
	let brackets = 0;
	for (let i = 0; i < part.length; i++) {
		const c = part.charCodeAt(i);
		if (c === 10) lines++;
		else if (c === 124) pipes++;
		else if (c === 91) brackets++;
	}
	return 64 * part.length + 128 * pipes * lines + 16 * brackets * longestDefinition;
}

/**
 * Two windows with the same neighbours, `before` and `after` (null where there is none), around
 * the parts `middle` and `other`: where both windows are sure to render as their parts joined
 * (see `joinedRendering`) and the middle parts render the same, the joins are equal without the
 * neighbours being rendered, and the answer is the most characters they can take. Null where
 * the neighbours must be rendered to tell: `joinedRendering` of each window answers then.
 *
 * The neighbours' renderings are only needed for what their lexes leave (`leavesNextAlone`
 * tells it from the part before's text) and to be sure they are made (`rendersAsPart`); the
 * place after the middle parts is judged from their own renderings, as the join judges it.
 */
export function sameJoinsByMiddles(
	before: string | null,
	middle: string,
	other: string,
	after: string | null,
	renderings: { of(text: string): PartRendering },
	longestDefinition: number
): number | null {
	if (
		before !== null &&
		!(leavesNextAlone(before) && startsInFirstColumn(middle) && startsInFirstColumn(other))
	)
		return null;
	if (after !== null && !rendersAsPart(after)) return null;
	if (reachesAcross.test(middle) || reachesAcross.test(other)) return null;
	const x = renderings.of(middle);
	if (x.html === null || !x.end) return null;
	const y = renderings.of(other);
	if (y.html !== x.html || !y.end) return null;
	if (after !== null) {
		if (x.end.open || y.end.open) return null;
		if (!endsBlockLexing(middle, x.end.lastBlock, after)) return null;
		if (!endsBlockLexing(other, y.end.lastBlock, after)) return null;
	}
	let bound = x.html.length;
	if (before !== null) bound += renderingBound(before, longestDefinition);
	if (after !== null) bound += renderingBound(after, longestDefinition);
	return bound;
}
