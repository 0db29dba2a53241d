/**
 * Checkbox markers written in table cells ("[ ]", "[x]", "☐", "☑" ..., optionally after "- "):
 * where they stand in a cell's text, and their states.
 */
import type { Links, Token, Tokens } from 'marked';
import { markdownLexer } from '../lex/lexerRules';

export interface CellMarker {
	/** Offset of the marker's first character in the cell's text. */
	offset: number;
	marker: string;
}

const markerShape = /^(?:- )?(?:\[[ xX]\]|[☐☑☒])$/;
const markerAt = /^(\s*)((?:- )?(?:\[[ xX]\](?!\(|\[)|[☐☑☒]))/;
const quickStart = /^\s*(?:- )?(?:\[[ xX]\]|[☐☑☒])/;
const quickAfterBreak = /<br\s*\/?>\s*(?:- )?(?:\[[ xX]\]|[☐☑☒])/i;
const breakTag = /<br\s*\/?>/gi;
const protectedTag = /^<(\/?)(a|code|pre|script|style|textarea)(?=[\s/>])/i;

export function isCellMarker(marker: string): boolean {
	return markerShape.test(marker);
}

export function isCheckedMarker(marker: string): boolean {
	return /\[[xX]\]|[☑☒]/.test(marker);
}

export function toggleMarker(marker: string): string {
	if (marker.includes('[ ]')) return marker.replace('[ ]', '[x]');
	if (/\[[xX]\]/.test(marker)) return marker.replace(/\[[xX]\]/, '[ ]');
	if (marker.includes('☐')) return marker.replace('☐', '☑');
	return marker.replace(/[☑☒]/, '☐');
}

/** Index of the state character inside a marker ("x" of "[x]", or the symbol). */
export function stateIndex(marker: string): number {
	const bracket = marker.indexOf('[');
	return bracket >= 0 ? bracket + 1 : marker.length - 1;
}

// Only a link, an image, a code span or a tag makes a protected range, and each of them needs
// one of these (a bare address its "://", "www." or "@"), or else a definition to refer to.
const mayMakeRange = /[`<@]|\]\(|\]\[|:\/\/|www\./i;

/** Whether a text's inline tokens may make a protected range (else it has none). */
export function mayHoldRange(text: string, links?: Links): boolean {
	return mayMakeRange.test(text) || (links !== undefined && mayReferTo(text, links));
}

/**
 * Whether a bracketed label of the text ("[x]" of "[x] done") is one the definitions hold: only
 * such a label can become a reference link. Labels are looked up as the lexer looks them up, not
 * by listing the note's hundreds of definitions for each cell.
 */
function mayReferTo(text: string, links: Links): boolean {
	for (let open = text.indexOf('['); open >= 0; open = text.indexOf('[', open + 1)) {
		const close = text.indexOf(']', open + 1);
		if (close < 0) return false;
		const label = text.slice(open + 1, close);
		// An escaped bracket may move the label's end: the lexer reads such a text.
		if (label.includes('\\')) return true;
		if (links[label] || links[label.replace(/\s+/g, ' ').toLowerCase()]) return true;
	}
	return false;
}

/** Ranges of a cell's text that are links, code spans or inside a, code, pre ... elements. */
function protectedRanges(text: string, links?: Links): Array<[number, number]> {
	// Most cells are plain text: a lexer is made for a cell only where a range may stand.
	return mayHoldRange(text, links) ? lexedRanges(text, links) : [];
}

/** `protectedRanges` as the library's inline lexer reads them. */
export function lexedRanges(text: string, links?: Links): Array<[number, number]> {
	const lexer = markdownLexer();
	// The note's definitions are only read here: shared, not copied for each cell.
	if (links) lexer.tokens.links = links;
	let tokens: Token[];
	try {
		tokens = lexer.inlineTokens(text);
	} catch {
		return [[0, text.length]];
	}
	const ranges: Array<[number, number]> = [];
	let position = 0;
	const open: Array<{ name: string; start: number }> = [];
	for (const token of tokens) {
		const start = position;
		position += token.raw.length;
		if (token.type === 'link' || token.type === 'image' || token.type === 'codespan') {
			ranges.push([start, position]);
		} else if (token.type === 'html') {
			const m = protectedTag.exec((token as Tokens.HTML).raw);
			if (!m) continue;
			const name = m[2]!.toLowerCase();
			if (m[1] === '') open.push({ name, start });
			else {
				for (let i = open.length - 1; i >= 0; i--) {
					if (open[i]!.name === name) {
						ranges.push([open[i]!.start, position]);
						open.length = i;
						break;
					}
				}
			}
		}
	}
	return ranges;
}

/** The checkbox markers of a cell's text, at its start and after each "<br>". */
export function cellMarkers(text: string, links?: Links): CellMarker[] {
	if (!quickStart.test(text) && !quickAfterBreak.test(text)) return [];
	const candidates: number[] = [0];
	breakTag.lastIndex = 0;
	for (let m = breakTag.exec(text); m; m = breakTag.exec(text))
		candidates.push(m.index + m[0].length);
	const ranges = protectedRanges(text, links);
	const inside = (at: number): boolean => ranges.some(([s, e]) => at >= s && at < e);
	const markers: CellMarker[] = [];
	for (let i = 0; i < candidates.length; i++) {
		const at = candidates[i]!;
		if (i > 0 && inside(at - 1)) continue;
		const m = markerAt.exec(text.slice(at));
		if (!m) continue;
		const offset = at + m[1]!.length;
		if (inside(offset)) continue;
		markers.push({ offset, marker: m[2]! });
	}
	return markers;
}
