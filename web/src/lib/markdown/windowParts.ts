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
import { followsBlankLine, opensFreshBlock, runsOnPastCut } from './blockCuts';
import type { LexEnd } from './renderer';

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
