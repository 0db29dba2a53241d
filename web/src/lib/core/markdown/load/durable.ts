/**
 * Durable blocks: constructs the editor cannot represent exactly (footnote and link reference
 * definitions, HTML comments and blocks, diagram and math fences, paragraphs whose inline HTML
 * the editor would drop) are cut out of the text before rendering, kept verbatim under an id,
 * shown as chips, and put back byte for byte when the note is saved.
 */
import type { Token, Tokens } from 'marked';
import {
	fenceBlockEnd,
	fenceNeedles,
	indentWidth,
	lineMarks,
	lineStarts,
	type LineList,
	TextLines,
	listCodeFenceEnd,
	looksLikeTex,
	openingFence,
	startsOfLines
} from '../shared/fence';
import {
	escapeAttr,
	escapeHtml,
	inlineTagGlobal,
	isAllowedHref,
	isNonElementTag,
	knownElements,
	normalizeLinkLabel
} from '../shared/html';
import {
	durableDisplay,
	durableLabel,
	preservedBlockTags,
	type DurableKind
} from '../shared/labels';
import {
	lexStructure,
	markedInstance,
	structureAlong,
	wikiLinkPattern,
	type BlockSpan,
	type StructuralLex
} from '../render/renderer';
import { Lexer } from 'marked';
import { markdownLexer } from '../lex/lexerRules';
import { DURABLE_WORD, durableToken, durableTokenPattern } from '../shared/placeholders';
import { replaceWords } from '../shared/wordReplace';
import { offsetsBefore } from '../shared/offsets';
import { replaceMatches, type TextEdit, withEdits } from '../shared/replaceMatches';
import { containsDurableToken } from '../shared/tokenLines';

// ---------------------------------------------------------------------------------------------
// Tokens.

export { durableToken, durableTokenPattern };

/** The larger of `floor` and one more than the highest id of a token written in the text. */
export function nextDurableId(text: string, floor = 0): number {
	let next = floor;
	if (!containsDurableToken(text)) return next;
	for (const m of text.matchAll(durableTokenPattern)) {
		const id = Number(m[1]);
		if (Number.isSafeInteger(id) && id + 1 > next) next = id + 1;
	}
	return next;
}

export type BlockMap = Map<number, string>;

export interface Extraction {
	/** The text with each cut-out block replaced by its token. */
	text: string;
	/** The new blocks, by id. */
	blocks: BlockMap;
	/** The next free id. */
	nextId: number;
}

/**
 * The last block lex made while cutting blocks out of one text. A step whose input is the text
 * that was lexed last reuses it instead of lexing again, and so may the final rendering.
 */
export interface LexCache {
	lex: StructuralLex | null;
	/**
	 * The lex of the note's body before anything was cut out: the lossy step, which puts every
	 * cut block back, usually arrives at that very text again and need not lex it anew.
	 */
	body?: StructuralLex | null;
}

/**
 * The structure of a text: the cache's when it is of this text, else made along `near` (a lex
 * of a text this one differs from in a few places), else lexed whole.
 */
function structureOf(
	text: string,
	cache?: LexCache,
	near: StructuralLex | null = cache?.lex ?? null
): StructuralLex | null {
	if (cache?.lex && cache.lex.source === text) return cache.lex;
	const lex = (near && structureAlong(near, text)) ?? lexStructure(text);
	if (cache && lex) cache.lex = lex;
	return lex;
}

/**
 * The located top-level spans of a text, reusing the cached lex of the same text, or made along
 * the cached lex of another text where they differ in a few places.
 */
function spansOf(text: string, cache?: LexCache): BlockSpan[] | null {
	return structureOf(text, cache)?.spans ?? null;
}

// The line breaks a block ends with, and the blank lines among them.
const trailingBreaks = /[\r\n][\r\n \t]*$/;

function lineAt(text: string, start: number): string {
	const end = text.indexOf('\n', start);
	return text.slice(start, end < 0 ? text.length : end);
}

function lessTrailingBreaks(raw: string): string {
	return raw.replace(trailingBreaks, '');
}

/**
 * Whether a span starts a block (and is not a paragraph continuation), after a span of
 * `previousType` (none for the first).
 */
function startsBlock(text: string, span: BlockSpan, previousType: string | undefined): boolean {
	if (span.start === 0) return true;
	if (text[span.start - 1] !== '\n') return false;
	if (previousType && ['heading', 'hr', 'code', 'space'].includes(previousType)) return true;
	const lineEnd = span.start - 1;
	const lineStart = text.lastIndexOf('\n', lineEnd - 1) + 1;
	const line = text.slice(lineStart, lineEnd);
	return line.trim() === '' || /^\s*(?:TVDURABLE\u2063\d+\u2063\s*)+$/.test(line);
}

// ---------------------------------------------------------------------------------------------
// Footnote definitions.

const footnoteLabelAtLineStart = /^( {0,3})(\[\^[^\]\s]+\]:)/gm;
const footnoteLine = /^ {0,3}\[\^[^\]\s]+\]:/;
// A footnote's label with its colon, tried where a "[^" stands.
const footnoteLabelAt = /\[\^[^\]\s]+\]:/y;

/** Where a footnote's label with its colon, from "[^" on, ends at `at`; -1 where none does. */
function footnoteLabelEnd(text: string, at: number): number {
	footnoteLabelAt.lastIndex = at;
	return footnoteLabelAt.test(text) ? footnoteLabelAt.lastIndex : -1;
}

/** Whether "[^" stands at `at` behind at most three blanks. */
function footnoteLabelNear(text: string, at: number): boolean {
	let i = at;
	while (i - at < 3 && text.charCodeAt(i) === 32) i++;
	return text.charCodeAt(i) === 91 /* [ */ && text.charCodeAt(i + 1) === 94; /* ^ */
}

/** Whether a footnote's label with its colon stands anywhere in the text. */
function holdsFootnoteLabel(text: string): boolean {
	for (let at = text.indexOf('[^'); at >= 0; at = text.indexOf('[^', at + 2))
		if (footnoteLabelEnd(text, at) >= 0) return true;
	return false;
}

/** A footnote's label that starts a line: where its "[^" stands, and where its colon ends. */
interface FootnoteLabelLine {
	labelStart: number;
	labelEnd: number;
}

/**
 * The footnote labels that start lines (behind at most three blanks), in order. Only the
 * text's "[^" are looked at: a pattern tried at every line start of a long note costs far
 * more, and a note holds few of them.
 */
function footnoteLabelLines(text: string): FootnoteLabelLine[] {
	const found: FootnoteLabelLine[] = [];
	for (let at = text.indexOf('[^'); at >= 0; at = text.indexOf('[^', at + 2)) {
		let lineStart = at;
		while (lineStart > 0 && at - lineStart < 3 && text.charCodeAt(lineStart - 1) === 32)
			lineStart--;
		if (!atLineStart(text, lineStart)) continue;
		const labelEnd = footnoteLabelEnd(text, at);
		if (labelEnd >= 0) found.push({ labelStart: at, labelEnd });
	}
	return found;
}

/** Whether a line of the text starts with a footnote's label (see `footnoteLabelLines`). */
export function holdsFootnoteLabelLine(text: string): boolean {
	return footnoteLabelLines(text).length > 0;
}

const footnoteContinuation = /^(?:\n[ \t]*)+\n(?:\t| {4})[^\n]*(?:\n(?:\t| {4})[^\n]*)*/;

// What follows a label on its line: a destination word and then text that opens no title.
const wordThenText = /^[ \t]*[^\s<][^\s]*[ \t]+[^\s"'(]/;
// The same on the line after a bare label, which no container's marker may start.
const nextLineWordThenText = /^[ \t]*[^\s<>][^\s]*[ \t]+[^\s"'(]/;

/**
 * Where the first bracket from `from` on stands: at a "]" that a ":" follows, a label that an
 * earlier "[" opened could end there and make a link reference definition.
 */
function closesLabel(text: string, from: number): boolean {
	for (let i = from; i < text.length; i++) {
		const c = text.charCodeAt(i);
		if (c === 92 /* \ */) i++;
		else if (c === 91 /* [ */) return false;
		else if (c === 93 /* ] */) return text.charCodeAt(i + 1) === 58; /* : */
	}
	return false;
}

/**
 * Whether a text lexes into the same blocks with its footnote labels masked as without: then
 * its own lex serves the footnote step, which needs the labels' lines read as text. Only a
 * link reference definition tells the two apart, so the answer is yes when none can form
 * either way: a footnote's line gives a definition one destination word and a title at most
 * (alone on the line or, after a bare label, on the next), and a masked label's letters could
 * join the label of a definition opened on a line before it. A label holding a backslash may
 * run on past its bracket, and is answered no.
 */
export function footnoteLinesLexAsText(text: string): boolean {
	for (const { labelStart, labelEnd } of footnoteLabelLines(text)) {
		if (text.slice(labelStart, labelEnd).includes('\\')) return false;
		const restStart = labelEnd;
		if (closesLabel(text, restStart)) return false;
		const lineEnd = text.indexOf('\n', restStart);
		const rest = text.slice(restStart, lineEnd < 0 ? text.length : lineEnd);
		if (wordThenText.test(rest)) continue;
		if (lineEnd < 0 || !/^[ \t]*$/.test(rest)) return false;
		const nextEnd = text.indexOf('\n', lineEnd + 1);
		const next = text.slice(lineEnd + 1, nextEnd < 0 ? text.length : nextEnd);
		if (!nextLineWordThenText.test(next)) return false;
	}
	return true;
}

export interface FootnoteExtraction extends Extraction {
	/** The cuts as edits of the text given, in order. */
	cuts: TextEdit[];
	/**
	 * Whether the blocks outside the cuts lex in the cut text as in the text given: a cut's
	 * token lines end their paragraph where the definitions' did, unless the cut took in an
	 * indented continuation and the line after it, no longer behind a blank line, would join
	 * the tokens' paragraph.
	 */
	keepsBlocks: boolean;
}

/**
 * Cuts out footnote definitions. `body`, when given, is the lex of the text itself, used in
 * place of lexing the text with its labels masked where the two lex alike.
 */
export function extractFootnotes(
	text: string,
	firstId: number,
	body?: StructuralLex | null
): FootnoteExtraction {
	const blocks: BlockMap = new Map();
	const cuts: TextEdit[] = [];
	let keepsBlocks = true;
	const none = (): FootnoteExtraction => ({ text, blocks, nextId: firstId, cuts: [], keepsBlocks });
	if (!holdsFootnoteLabel(text)) return none();
	const spans =
		body && body.source === text && footnoteLinesLexAsText(text)
			? body.spans
			: spansOf(
					text.replace(
						footnoteLabelAtLineStart,
						(_m, blanks: string, label: string) => blanks + 'x'.repeat(label.length)
					)
				);
	if (!spans) return none();
	let id = firstId;
	let out = '';
	let cursor = 0;
	for (const span of spans) {
		if (span.start < cursor || span.type !== 'paragraph') continue;
		// A footnote's line has its "[^" behind at most three blanks: only such a line is sliced.
		if (!footnoteLabelNear(text, span.start) || !footnoteLine.test(lineAt(text, span.start)))
			continue;
		const body = lessTrailingBreaks(text.slice(span.start, span.end));
		const lines = body.split('\n');
		const definitions: string[][] = [];
		let valid = true;
		for (let i = 0; i < lines.length; i++) {
			const line = lines[i]!;
			if (footnoteLine.test(line)) definitions.push([line]);
			else if (/^(?:\t| {4})/.test(line) || / {2,}$/.test(lines[i - 1] ?? ''))
				definitions.at(-1)!.push(line);
			else {
				valid = false;
				break;
			}
		}
		if (!valid || definitions.some((d) => containsDurableToken(d.join('\n')))) continue;
		let regionEnd = span.start + body.length;
		const continuation = footnoteContinuation.exec(text.slice(regionEnd));
		if (continuation && !containsDurableToken(continuation[0])) {
			definitions.at(-1)!.push(...continuation[0].split('\n').slice(1));
			regionEnd += continuation[0].length;
			blankLineAhead.lastIndex = regionEnd;
			if (regionEnd < text.length && !blankLineAhead.test(text)) keepsBlocks = false;
		}
		const tokens: string[] = [];
		for (const definition of definitions) {
			blocks.set(id, definition.join('\n'));
			tokens.push(durableToken(id++));
		}
		const written = tokens.join('\n');
		cuts.push({ start: span.start, end: regionEnd, text: written });
		out += text.slice(cursor, span.start) + written;
		cursor = regionEnd;
	}
	if (blocks.size === 0) return none();
	return { text: out + text.slice(cursor), blocks, nextId: id, cuts, keepsBlocks };
}

// A line break and then a blank line (or the end of the text), where it is set to look.
const blankLineAhead = /\n[ \t]*(?:\n|$)/y;

// ---------------------------------------------------------------------------------------------
// Link reference definitions.

const definitionStretch = /^ {0,3}\[[^\n]*\]:[^\n]*(?:\n[ \t]+[^\n]*)*\n*$/;
const blockDefinition = Lexer.rules.block.gfm.def;

export interface LinkRefExtraction extends Extraction {
	/** The cut definitions, in order. */
	definitions: string[];
}

/** The definitions inside a quote's or list's tokens, in document order. */
function nestedDefinitions(token: Token): Tokens.Def[] {
	const out: Tokens.Def[] = [];
	const walk = (tokens: readonly Token[]): void => {
		for (const t of tokens) {
			if (t.type === 'def') out.push(t as Tokens.Def);
			else if (t.type === 'list') walk((t as Tokens.List).items);
			else if (t.type === 'blockquote' || t.type === 'list_item') walk(childTokens(t));
		}
	};
	walk(
		childTokens(
			token.type === 'list' ? ({ ...token, tokens: (token as Tokens.List).items } as Token) : token
		)
	);
	return out;
}

const containerLinePrefix = /^(?:[ \t]*(?:>[ \t]?|(?:[-*+]|\d{1,9}[.)])[ \t]+))*[ \t]*$/;

/**
 * Where the lines of a nested definition stand in its container's source lines, from line
 * `from` on: each line must end with the definition's line and what stands before it must be
 * only blanks, quote markers and list markers.
 */
function locateNested(
	lines: readonly string[],
	from: number,
	defLines: readonly string[]
): { line: number; count: number; prefix: string } | null {
	for (let i = from; i + defLines.length <= lines.length; i++) {
		const first = lines[i]!;
		if (!first.endsWith(defLines[0]!)) continue;
		const prefix = first.slice(0, first.length - defLines[0]!.length);
		if (!containerLinePrefix.test(prefix)) continue;
		const rest = defLines.slice(1).every((d, k) => {
			const line = lines[i + 1 + k]!;
			const body = d.trim();
			return (
				line.trimEnd().endsWith(body) &&
				containerLinePrefix.test(line.trimEnd().slice(0, line.trimEnd().length - body.length))
			);
		});
		if (rest) return { line: i, count: defLines.length, prefix };
	}
	return null;
}

export function extractLinkRefs(
	text: string,
	firstId: number,
	cache?: LexCache
): LinkRefExtraction {
	const cuts = linkRefCuts(text, firstId, cache);
	return {
		text: withEdits(text, cuts.edits),
		blocks: cuts.blocks,
		nextId: cuts.nextId,
		definitions: cuts.definitions
	};
}

/**
 * The link reference definitions of the text the footnote step left (`footnotes`, cut from
 * `before`), as edits of it. Where the footnote cuts keep the blocks around them, the
 * definitions are those of `before`, read from its lex (`cache.body`, in which the footnote
 * lines lex as text) and moved past the cuts: the cut text need not be lexed along it, which
 * cost a long note's hundreds of footnotes a window each.
 */
export function linkRefCutsAfterFootnotes(
	before: string,
	footnotes: FootnoteExtraction,
	firstId: number,
	cache: LexCache
): DefinitionCuts {
	const { cuts } = footnotes;
	if (cuts.length > 0 && footnotes.keepsBlocks && cache.body?.source === before) {
		const found = linkRefCuts(before, firstId, { lex: cache.body });
		const moved = movedPastCuts(found.edits, cuts);
		if (moved) return { ...found, edits: moved, editsBefore: found.edits };
	}
	const found = linkRefCuts(footnotes.text, firstId, cache);
	return cuts.length === 0 ? { ...found, editsBefore: found.edits } : found;
}

/** The definitions' cuts, as edits of the text the footnote step left. */
export interface DefinitionCuts extends CutEdits {
	definitions: string[];
	/** The same cuts as edits of the text before the footnote step, where they are known. */
	editsBefore?: TextEdit[];
}

/**
 * Edits of a text moved onto the text that `cuts` make of it (both in order); null where one
 * meets a cut.
 */
function movedPastCuts(edits: readonly TextEdit[], cuts: readonly TextEdit[]): TextEdit[] | null {
	const moved: TextEdit[] = [];
	let k = 0;
	let shift = 0;
	for (const edit of edits) {
		for (; k < cuts.length && cuts[k]!.end <= edit.start; k++)
			shift += cuts[k]!.text.length - (cuts[k]!.end - cuts[k]!.start);
		if (k < cuts.length && cuts[k]!.start < edit.end) return null;
		moved.push({ start: edit.start + shift, end: edit.end + shift, text: edit.text });
	}
	return moved;
}

/** The link reference definitions, as edits: the comment step reads them as made. */
export function linkRefCuts(
	text: string,
	firstId: number,
	cache?: LexCache
): CutEdits & { definitions: string[] } {
	const blocks: BlockMap = new Map();
	const definitions: string[] = [];
	const edits: TextEdit[] = [];
	let id = firstId;
	if (!text.includes(']:')) return { edits, blocks, nextId: id, definitions };
	const spans = spansOf(text, cache);
	if (!spans) return { edits, blocks, nextId: id, definitions };
	let cursor = 0;
	const cutAt = (start: number, raw: string): void => {
		const block = lessTrailingBreaks(raw);
		if (block.trim() === '' || containsDurableToken(block)) return;
		blocks.set(id, block);
		definitions.push(block);
		edits.push({ start, end: start + block.length, text: durableToken(id++) });
		cursor = start + block.length;
	};
	// The lexer leaves a definition that repeats an earlier label out of its tokens, so it sits in
	// a stretch between spans. Each such definition is cut one by one with the lexer's own rule,
	// which is what lexing again after the earlier one became a token would find, pass by pass.
	const examineStretch = (from: number, to: number): void => {
		let at = from + /^\n*/.exec(text.slice(from, to))![0].length;
		while (at < to) {
			const rest = text.slice(at, to);
			if (definitionStretch.test(rest)) {
				cutAt(at, rest);
				return;
			}
			const def = blockDefinition.exec(rest);
			if (!def || def[0].length === 0 || containsDurableToken(def[0])) return;
			cutAt(at, def[0]);
			at += def[0].length;
		}
	};
	// A definition inside a quote or a list item: its token takes the place of its lines behind
	// the container's prefix, so that it stays where it was.
	const cutNested = (span: BlockSpan): void => {
		// A definition holds its label's "]:", whatever prefix its lines have in the container.
		if (!span.raw.includes(']:')) return;
		const nested = nestedDefinitions(span.token);
		if (nested.length === 0 || containsDurableToken(span.raw)) return;
		const lines = span.raw.split('\n');
		// Where each line starts and ends in the text, kept beside the lines as they are cut.
		const starts = startsOfLines(lines).map((start) => span.start + start);
		const ends = lines.map((line, k) => starts[k]! + line.length);
		const own: TextEdit[] = [];
		let from = 0;
		for (const def of nested) {
			const place = locateNested(lines, from, def.raw.replace(/\n+$/, '').split('\n'));
			if (!place) continue;
			const { line, count, prefix } = place;
			const indentOnly = prefix.trim() === '';
			const first = indentOnly ? lines[line]! : lines[line]!.slice(prefix.length);
			const block = [first, ...lines.slice(line + 1, line + count)].join('\n');
			blocks.set(id, block);
			definitions.push(def.raw.replace(/\n+$/, ''));
			const written = prefix + durableToken(id++);
			own.push({ start: starts[line]!, end: ends[line + count - 1]!, text: written });
			lines.splice(line, count, written);
			starts.splice(line, count, starts[line]!);
			ends.splice(line, count, ends[line + count - 1]!);
			from = line + 1;
		}
		if (own.length === 0) return;
		// A source the lexer read otherwise ("\r" line breaks) is written whole as it read it.
		if (text.startsWith(span.raw, span.start) && span.end === span.start + span.raw.length)
			edits.push(...own);
		else edits.push({ start: span.start, end: span.end, text: lines.join('\n') });
		cursor = span.end;
	};
	let previousEnd = 0;
	for (const span of spans) {
		if (span.start > previousEnd) examineStretch(previousEnd, span.start);
		if (span.type === 'def') cutAt(span.start, span.raw);
		else if ((span.type === 'blockquote' || span.type === 'list') && span.start >= cursor)
			cutNested(span);
		previousEnd = Math.max(previousEnd, span.end);
	}
	if (previousEnd < text.length) examineStretch(previousEnd, text.length);
	return { edits, blocks, nextId: id, definitions };
}

// ---------------------------------------------------------------------------------------------
// HTML comments on lines of their own.

const listMarkerPrefix = /^(\s*(?:[-*+]|\d{1,9}[.)])[ \t]+)/;

/**
 * The leading whitespace of the token line of a block cut from line `start`: the block's own
 * indentation when the block lies inside a list item (a token at the margin would end the item
 * and push what follows it out of the list), else none.
 */
function tokenIndent(lines: LineList, start: number): string {
	const indent = /^[ \t]*/.exec(lines.at(start)!)![0];
	const width = indentWidth(indent);
	if (width === 0) return '';
	for (let j = start - 1; j >= 0; j--) {
		const line = lines.at(j)!;
		if (line.trim() === '' || indentWidth(line) >= width) continue;
		const item = listMarkerPrefix.exec(line);
		return item && indentWidth(item[1]!.replace(/[^\t]/g, ' ')) <= width ? indent : '';
	}
	return '';
}

/**
 * The column where the content of the list item a line stands in begins, as the lines above it
 * tell (0 at the margin): the nearest item above whose content begins at or left of `width`.
 */
function itemContentColumn(lines: LineList, at: number, width: number): number {
	for (let j = at - 1; j >= 0; j--) {
		const line = lines.at(j)!;
		if (line.trim() === '') continue;
		const item = listMarkerPrefix.exec(line);
		if (item) {
			const content = indentWidth(item[1]!.replace(/[^\t]/g, ' '));
			if (content <= width) return content;
		} else if (indentWidth(line) === 0) return 0;
	}
	return 0;
}

// The markers of the quotes and list items a line opens, with the blanks around them.
const containerMarkers = /^(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t])))*[ \t]*/;
/**
 * A line, past its container markers, that is no paragraph's text or may be none: a heading, an
 * HTML block, a fence, a cut block's token, a rule or underline, or a table's row.
 */
const noParagraphText = new RegExp(
	'^(?:#|<|`{3}|~{3}|' + DURABLE_WORD + '|[-*_=+][-*_=+ \\t]*$)|\\|'
);

/**
 * Whether a comment's line, indented to `width`, goes on with a paragraph on the line before
 * it: four columns past the content of its item, or past the margin, the grammar reads it as the
 * paragraph's text, not as a block of its own.
 */
function continuesParagraph(lines: LineList, at: number, width: number): boolean {
	if (at === 0 || width < 4) return false;
	const before = lines.at(at - 1)!.replace(containerMarkers, '');
	if (before.trim() === '' || noParagraphText.test(before)) return false;
	return width - itemContentColumn(lines, at, width) >= 4;
}

export function extractHtmlComments(text: string, firstId: number): Extraction {
	return extractHtmlCommentsAfter(text, { edits: [], blocks: new Map(), nextId: firstId });
}

// Bit 1: the line may hold a fence; 2: it holds "<!--"; 4: it holds "-->".
const commentNeedles: ReadonlyArray<readonly [string, number]> = [
	...fenceNeedles.map((needle) => [needle, 1] as const),
	['<!--', 2],
	['-->', 4]
];

/**
 * The comment step on the text that the cuts before it leave (see `afterCuts`). Its answer
 * holds the fence lines of the text it writes, where it read them, for the fence step.
 * `textStarts`, where given, answers the text's line starts (see `lineStarts`).
 */
export function extractHtmlCommentsAfter(
	text: string,
	before: CutEdits,
	textStarts?: () => number[]
): Extraction & { fenceLines?: LineIndex } {
	const mayCut = text.includes('<!--');
	const starts = mayCut && textStarts?.();
	return afterCuts(text, before, mayCut, commentCuts, {
		needles: commentNeedles,
		index: starts
			? { source: text, starts, marks: lineMarks(text, starts, commentNeedles) }
			: undefined,
		handOn: fenceMarks
	});
}

/**
 * The comment step after the footnote and definition steps, which left `text`: where the
 * definitions' cuts are known on the body, the step reads the body with both steps' cuts made
 * on its lines instead of the text the footnote step wrote, which is then never copied out of
 * its pieces, and the body's line starts (`bodyStarts`), which the load's later searches of
 * the body count as well, serve it.
 */
export function extractHtmlCommentsAfterCuts(
	body: string,
	text: string,
	footnotes: FootnoteExtraction,
	definitions: DefinitionCuts,
	bodyStarts?: () => number[]
): Extraction & { fenceLines?: LineIndex } {
	const { editsBefore } = definitions;
	if (!editsBefore) return extractHtmlCommentsAfter(text, definitions);
	const before = { ...definitions, edits: mergedEdits(footnotes.cuts, editsBefore) };
	return extractHtmlCommentsAfter(body, before, bodyStarts);
}

/** The comments on lines of their own, as edits of the text the lines stand in. */
function commentCuts({ lines, marks }: CutLines, firstId: number): CutEdits | null {
	const blocks: BlockMap = new Map();
	const edits = new LineCutEdits(lines);
	let id = firstId;
	const fenceEndAt = (i: number): number | null => {
		if ((marks[i]! & 1) === 0) return null;
		const open = openingFence(lines.at(i)!);
		if (!open) return listCodeFenceEnd(lines, i);
		if (open.listPrefix !== undefined) return null;
		const end = fenceBlockEnd(lines, i, open, marks);
		return end ? end.end : null;
	};
	for (let i = nextMarked(marks, 0, 3); i < lines.length; i = nextMarked(marks, i + 1, 3)) {
		const line = lines.at(i)!;
		const fenceEnd = fenceEndAt(i);
		if (fenceEnd !== null) {
			i = fenceEnd;
			continue;
		}
		const open = line.indexOf('<!--');
		if (open < 0 || line.slice(0, open).trim() !== '') continue;
		const close = line.indexOf('-->', open + 4);
		if (close >= 0) {
			// Only a comment closed on its line goes on with the paragraph: one left open, taken
			// as the paragraph's text, was written at the margin after a hard break, where it
			// opens a block.
			if (continuesParagraph(lines, i, indentWidth(line))) continue;
			const after = line.slice(close + 3).replace(/\r$/, '');
			if (after.trim() !== '') continue;
			// The blanks after the comment go, but in indented code, whose text they are.
			const width = indentWidth(line);
			const code = width >= 4 && width - itemContentColumn(lines, i, width) >= 4;
			const block = line.slice(0, close + 3) + (code ? after : '');
			if (containsDurableToken(block)) continue;
			blocks.set(id, block);
			const token = tokenIndent(lines, i) + durableToken(id++) + (line.endsWith('\r') ? '\r' : '');
			if (!edits.replace(i, i, token)) return null;
			continue;
		}
		let end = lines.length - 1;
		for (let j = i + 1; j < lines.length; j++) {
			const closes = (marks[j]! & 4) !== 0;
			const skip = fenceEndAt(j);
			if (skip !== null && !closes) {
				j = skip;
				continue;
			}
			if (closes) {
				end = j;
				break;
			}
		}
		const closing = lines.at(end)!;
		const closeAt = closing.indexOf('-->');
		const trailing = closeAt >= 0 ? closing.slice(closeAt + 3).replace(/\r$/, '') : '';
		const block = lines.join(i, end + 1);
		if (trailing.trim() !== '' || containsDurableToken(block)) {
			i = end;
			continue;
		}
		blocks.set(id, block.replace(/\r$/, ''));
		const token = tokenIndent(lines, i) + durableToken(id++) + (block.endsWith('\r') ? '\r' : '');
		if (!edits.replace(i, end, token)) return null;
		i = end;
	}
	return { edits: edits.edits, blocks, nextId: id };
}

// ---------------------------------------------------------------------------------------------
// HTML blocks of the preserved tag set.

const preservedAlternation = [...preservedBlockTags].join('|');
/** A line that opens or closes an element of the preserved set. */
export const preservedTagLine = new RegExp(
	`^ {0,3}<\\/?(?:${preservedAlternation})(?=[\\s/>]|$)`,
	'im'
);

// The pattern above, and one for a declaration or instruction ("<!DOCTYPE", "<?php") or a tag,
// each matched where a line's "<" stands behind at most three blanks.
const preservedTagAt = new RegExp(`<\\/?(?:${preservedAlternation})(?=[\\s/>]|$)`, 'imy');
const tagAt = /<(?:\?|![A-Za-z[]|\/?([A-Za-z][A-Za-z0-9-]*))/y;

/** Whether `at` starts a line, as a pattern's "^" in multiline mode reads it. */
function atLineStart(text: string, at: number): boolean {
	if (at === 0) return true;
	const c = text.charCodeAt(at - 1);
	return c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
}

/**
 * Whether a text has a line that may open an HTML block kept verbatim. Only the "<" of a long
 * note are looked at: matching the patterns at every line start costs far more.
 */
export function keptHtmlBlockLine(text: string): boolean {
	for (let at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
		let start = at;
		while (start > 0 && at - start < 3 && text.charCodeAt(start - 1) === 32) start--;
		if (!atLineStart(text, start)) continue;
		preservedTagAt.lastIndex = at;
		if (preservedTagAt.test(text)) return true;
		tagAt.lastIndex = at;
		const m = tagAt.exec(text);
		if (m && (!m[1] || !knownElements.has(m[1].toLowerCase()))) return true;
	}
	return false;
}

/**
 * Whether an HTML block is kept verbatim: its first tag is of the preserved set, or is no
 * element at all (a made-up name such as "<Warning>", "<?php", "<!DOCTYPE"), which the editor
 * could only show as text and would write back as a paragraph.
 */
function keptHtmlBlock(raw: string): boolean {
	const head = /^ {0,3}(<\?|<![A-Za-z[]|<\/?([A-Za-z][A-Za-z0-9-]*))/.exec(raw);
	if (!head) return false;
	if (!head[2]) return true;
	const name = head[2].toLowerCase();
	return preservedBlockTags.has(name) || !knownElements.has(name);
}

/** The cuts of a step that hands them on as edits of its text instead of writing it again. */
export interface CutEdits {
	/** Each cut-out block's stretch of the text with its token, in order and apart. */
	edits: TextEdit[];
	blocks: BlockMap;
	nextId: number;
}

export function extractHtmlBlocks(text: string, firstId: number, cache?: LexCache): Extraction {
	const cuts = htmlBlockCuts(text, firstId, cache);
	return { text: withEdits(text, cuts.edits), blocks: cuts.blocks, nextId: cuts.nextId };
}

/** The HTML blocks kept verbatim, as edits: the fence step that follows reads them as made. */
export function htmlBlockCuts(text: string, firstId: number, cache?: LexCache): CutEdits {
	const blocks: BlockMap = new Map();
	const edits: TextEdit[] = [];
	if (!keptHtmlBlockLine(text)) return { edits, blocks, nextId: firstId };
	// Lexed whole: the pieces it leaves, with the tokens of the comments and definitions cut
	// before, are most of those of the text the note is rendered from and its saves remember.
	const htmlSpans = structureOf(text, cache, null)?.spansOfType('html');
	if (!htmlSpans) return { edits, blocks, nextId: firstId };
	let id = firstId;
	for (const { span, previousType } of htmlSpans) {
		if (!keptHtmlBlock(span.raw)) continue;
		if (containsDurableToken(span.raw) || !startsBlock(text, span, previousType)) continue;
		const block = lessTrailingBreaks(span.raw);
		blocks.set(id, block);
		edits.push({ start: span.start, end: span.start + block.length, text: durableToken(id++) });
	}
	return { edits, blocks, nextId: id };
}

// ---------------------------------------------------------------------------------------------
// Fenced blocks kept verbatim: diagrams, math, dashboards, fences with multi-word info strings.

const keptLanguages = new Set(['mermaid', 'math', 'katex', 'html_dashboard']);

export function extractDurableFences(text: string, firstId: number): Extraction {
	return extractDurableFencesAfter(text, { edits: [], blocks: new Map(), nextId: firstId });
}

const fenceMarks: ReadonlyArray<readonly [string, number]> = fenceNeedles.map(
	(needle) => [needle, 1] as const
);

/**
 * The fence step on the text that the cuts before it leave (see `afterCuts`); `lines`, where
 * they are the text's, spare it the search of a long note for its line breaks and needles.
 */
export function extractDurableFencesAfter(
	text: string,
	before: CutEdits,
	lines?: LineIndex
): Extraction {
	return afterCuts(text, before, /```|~~~|\$\$|\\\[/.test(text), fenceCuts, {
		needles: fenceMarks,
		index: lines?.source === text ? lines : undefined
	});
}

/** A text's line starts with the bits of the needles each of its lines holds. */
export interface LineIndex {
	source: string;
	starts: number[];
	/** See `lineMarks`. */
	marks: Uint8Array;
}

interface LineStep {
	/** The needles the step's lines are marked with (see `lineMarks`). */
	needles: ReadonlyArray<readonly [string, number]>;
	/** The text's index, where a step before made it. */
	index?: LineIndex;
	/**
	 * Needles (with the bits they have among `needles`) of a step that reads the text this one
	 * writes: its index is answered, made from this one's, which costs far less than searching
	 * the long text for its line breaks and needles once more.
	 */
	handOn?: ReadonlyArray<readonly [string, number]>;
}

/**
 * A step that reads lines, on the text that the cuts before it leave (`before`, numbered up to
 * its `nextId`): it reads the text's lines with those cuts made on them, and the text is
 * written once with their cuts and its own, instead of written, read whole and split for it
 * first. `cut` answers null where a cut of its own would take in a line that a cut before it
 * wrote; then, as where two cuts before it meet one line, the text is written first.
 */
function afterCuts(
	text: string,
	before: CutEdits,
	mayCut: boolean,
	cut: (lines: CutLines, firstId: number) => CutEdits | null,
	step: LineStep
): Extraction & { fenceLines?: LineIndex } {
	const firstId = before.nextId;
	const none = (): Extraction => ({
		text: withEdits(text, before.edits),
		blocks: new Map(),
		nextId: firstId
	});
	if (!mayCut) return none();
	const lines = linesWithCuts(text, before.edits, step.needles, step.index);
	const cuts = lines && cut(lines, firstId);
	if (cuts) {
		const edits = mergedEdits(before.edits, cuts.edits);
		const written = withEdits(text, edits);
		const result = { text: written, blocks: cuts.blocks, nextId: cuts.nextId };
		const fenceLines = step.handOn && indexAfterEdits(written, lines.source, edits, step.handOn);
		return fenceLines ? { ...result, fenceLines } : result;
	}
	const written = withEdits(text, before.edits);
	const own = cut(linesWithCuts(written, [], step.needles)!, firstId)!;
	return { text: withEdits(written, own.edits), blocks: own.blocks, nextId: own.nextId };
}

/**
 * The first line from `from` on whose marks hold one of `bits`, or the count of lines where
 * none does: a small loop of its own over the few marked lines among a long note's many.
 */
function nextMarked(marks: Uint8Array, from: number, bits: number): number {
	let i = from;
	while (i < marks.length && (marks[i]! & bits) === 0) i++;
	return i;
}

/** Cuts of runs of lines, each written as one line, as edits of the text the lines stand in. */
class LineCutEdits {
	readonly edits: TextEdit[] = [];

	constructor(private readonly lines: TextLines) {}

	/**
	 * Puts `line` in place of lines `from` to `to`; false where one of them stands nowhere in
	 * the text, or apart from the one before it.
	 */
	replace(from: number, to: number, line: string): boolean {
		const { lines } = this;
		for (let k = from; k <= to; k++)
			if (lines.startOf(k) < 0 || (k > from && lines.startOf(k) !== lines.endOf(k - 1) + 1))
				return false;
		this.edits.push({ start: lines.startOf(from), end: lines.endOf(to), text: line });
		return true;
	}
}

/** A text's lines with cuts made on them (see `TextLines`). */
interface CutLines {
	lines: TextLines;
	/** The bits of the needles each line holds (see `lineMarks`). */
	marks: Uint8Array;
	/** The index of the text the cuts are made on. */
	source: LineIndex;
}

/**
 * The lines of `text` with `edits` made on them; null where two edits meet one line. `index`
 * is the text's own, where known.
 */
function linesWithCuts(
	text: string,
	edits: readonly TextEdit[],
	needles: ReadonlyArray<readonly [string, number]>,
	index?: LineIndex
): CutLines | null {
	let source = index;
	if (!source) {
		const starts = lineStarts(text);
		source = { source: text, starts, marks: lineMarks(text, starts, needles) };
	}
	const { starts: textStarts, marks: textMarks } = source;
	if (edits.length === 0)
		return { lines: new TextLines(text, textStarts, []), marks: textMarks, source };
	const groups = linesWritten(text, textStarts, edits);
	if (!groups) return null;
	// Filled in place: a long note's tens of thousands of lines pushed one by one cost far more.
	const starts = new Array<number>(groups.count);
	const marks = new Uint8Array(groups.count);
	const writtenLines: string[] = [];
	let at = 0;
	let kept = 0;
	for (let g = 0; g <= groups.written.length; g++) {
		const group = groups.written[g];
		// The text's lines up to the group's, or to the end: a plain loop, run over a long
		// note's every line.
		for (const until = group ? group.from : textStarts.length; kept < until; kept++, at++) {
			starts[at] = textStarts[kept]!;
			marks[at] = textMarks[kept]!;
		}
		if (!group) break;
		for (const line of group.lines) {
			starts[at] = -1 - writtenLines.length;
			writtenLines.push(line);
			marks[at++] = needleBits(line, needles);
		}
		kept = group.to + 1;
	}
	return { lines: new TextLines(text, starts, writtenLines), marks, source };
}

/** The bits of the needles a line holds. */
function needleBits(line: string, needles: ReadonlyArray<readonly [string, number]>): number {
	let mark = 0;
	for (const [needle, bit] of needles) if (line.includes(needle)) mark |= bit;
	return mark;
}

/** The lines an edit writes in place of the text's lines `from` to `to`. */
interface WrittenLines {
	from: number;
	to: number;
	lines: string[];
}

/**
 * The lines each edit writes, with the count of lines of the text they make; null where two
 * edits meet one line.
 */
function linesWritten(
	text: string,
	textStarts: readonly number[],
	edits: readonly TextEdit[]
): { written: WrittenLines[]; count: number } | null {
	const written: WrittenLines[] = [];
	let count = textStarts.length;
	for (const edit of edits) {
		const from = lineAtOffset(textStarts, edit.start);
		const to = lineAtOffset(textStarts, edit.end);
		if (written.length > 0 && from <= written[written.length - 1]!.to) return null;
		const toEnd = to + 1 < textStarts.length ? textStarts[to + 1]! - 1 : text.length;
		const lines = (
			text.slice(textStarts[from], edit.start) +
			edit.text +
			text.slice(edit.end, toEnd)
		).split('\n');
		written.push({ from, to, lines });
		count += lines.length - (to - from + 1);
	}
	return { written, count };
}

/**
 * The index of `written`, the text that `edits` make of the one `index` is of, for `needles`
 * (with the bits they have in `index`): the lines the edits leave move by what the edits
 * before them added, and only the lines they write are searched. Null where two edits meet one
 * line.
 */
function indexAfterEdits(
	written: string,
	index: LineIndex,
	edits: readonly TextEdit[],
	needles: ReadonlyArray<readonly [string, number]>
): LineIndex | null {
	let bits = 0;
	for (const [, bit] of needles) bits |= bit;
	const { source: text, starts: textStarts, marks: textMarks } = index;
	const groups = linesWritten(text, textStarts, edits);
	if (!groups) return null;
	const starts = new Array<number>(groups.count);
	const marks = new Uint8Array(groups.count);
	let at = 0;
	let kept = 0;
	// What the edits so far added to the text's length.
	let shift = 0;
	for (let e = 0; e <= edits.length; e++) {
		const group = groups.written[e];
		for (const until = group ? group.from : textStarts.length; kept < until; kept++, at++) {
			starts[at] = textStarts[kept]! + shift;
			marks[at] = textMarks[kept]! & bits;
		}
		if (!group) break;
		let start = textStarts[group.from]! + shift;
		for (const line of group.lines) {
			starts[at] = start;
			marks[at++] = needleBits(line, needles);
			start += line.length + 1;
		}
		kept = group.to + 1;
		shift += edits[e]!.text.length - (edits[e]!.end - edits[e]!.start);
	}
	return { source: written, starts, marks };
}

/** The index of the line that holds `offset` (a line's end, before its break, is its own). */
function lineAtOffset(starts: readonly number[], offset: number): number {
	return Math.max(0, offsetsBefore(starts, offset, true) - 1);
}

/** Two lists of edits, each in order and apart, and apart from each other, in one order. */
function mergedEdits(a: readonly TextEdit[], b: readonly TextEdit[]): TextEdit[] {
	if (a.length === 0) return [...b];
	const merged: TextEdit[] = [];
	let j = 0;
	for (const edit of a) {
		for (; j < b.length && b[j]!.start < edit.start; j++) merged.push(b[j]!);
		merged.push(edit);
	}
	for (; j < b.length; j++) merged.push(b[j]!);
	return merged;
}

/**
 * The fences kept verbatim, as edits of the text the lines stand in. Null where a cut would
 * take in a line that stands nowhere in it.
 */
function fenceCuts({ lines, marks }: CutLines, firstId: number): CutEdits | null {
	const blocks: BlockMap = new Map();
	const edits = new LineCutEdits(lines);
	let id = firstId;
	for (let i = nextMarked(marks, 0, 0xff); i < lines.length; i = nextMarked(marks, i + 1, 0xff)) {
		const open = openingFence(lines.at(i)!);
		const end = open ? fenceBlockEnd(lines, i, open, marks) : null;
		const listEnd = open ? null : listCodeFenceEnd(lines, i);
		if (listEnd !== null) {
			// A fence opened on a list marker's line is the item's code: it stays whole.
			i = listEnd;
			continue;
		}
		if (!open || !end) continue;
		if (open.fence === '\\[' && !looksLikeTex(lines.join(i + 1, end.end))) continue;
		const words = open.info.trim() === '' ? [] : open.info.trim().split(/\s+/);
		const cut =
			(open.math && open.listPrefix === undefined) ||
			(!open.math &&
				(keptLanguages.has((words[0] ?? '').toLowerCase()) || words.length > 1 || end.atContainer));
		const block = cut ? lines.join(i, end.end + 1) : '';
		if (!cut || containsDurableToken(block)) {
			i = end.end;
			continue;
		}
		blocks.set(id, block);
		// A block that ends with a blank line leaves that line behind its token.
		const blank = block.endsWith('\n') && end.end + 1 < lines.length ? '\n' : '';
		if (!edits.replace(i, end.end, tokenIndent(lines, i) + durableToken(id++) + blank)) return null;
		i = end.end;
	}
	return { edits: edits.edits, blocks, nextId: id };
}

// ---------------------------------------------------------------------------------------------
// Paragraphs and other blocks whose inline HTML the editor would drop.

const keptInlineTags = new Set(['b', 'strong', 'i', 'em', 's', 'del', 'code', 'a', 'br']);

// Whole comments, "<!-->" and "<!--->" among them.
const wholeComments = /<!--(?:-?>|[\s\S]*?-->)/g;
// What the document reads in raw HTML besides its tags: a character reference, which it decodes,
// or a "<" of no whole tag (a comment left open, a tag cut short), which it drops.
const markupOutsideTags = /[<&]/;

function htmlTokenIsLossy(raw: string, inCell: boolean): boolean {
	const text = raw.trim();
	if (text.startsWith('<!--')) {
		inlineTagGlobal.lastIndex = 0;
		for (const m of text.matchAll(inlineTagGlobal)) {
			const tag = m[0];
			if (tag.startsWith('<!--') || isNonElementTag(tag)) continue;
			return true;
		}
		return markupOutsideTags.test(text.replace(wholeComments, ''));
	}
	if (isNonElementTag(text)) return false;
	if (inCell && /^<br>$/i.test(text)) return false;
	return true;
}

function childTokens(token: Token): Token[] {
	const t = token as Token & { tokens?: Token[]; items?: Token[] };
	return t.tokens ?? t.items ?? [];
}

function cellTokens(table: Tokens.Table): Token[][] {
	return [...table.header, ...table.rows.flat()].map((cell) => cell.tokens);
}

function cellsHaveCheckbox(cells: Token[][]): boolean {
	const visit = (tokens: Token[]): boolean =>
		tokens.some((t) => t.type === 'cellCheckbox' || visit(childTokens(t)));
	return cells.some(visit);
}

function onlyKeptMarkup(tokens: Token[]): boolean {
	return tokens.every((t) => {
		if (t.type === 'html') {
			const raw = t.raw.trim();
			if (isNonElementTag(raw)) return true;
			const name = /^<\/?([A-Za-z][A-Za-z0-9]*)\b[^>]*>$/.exec(raw)?.[1]?.toLowerCase();
			return !!name && keptInlineTags.has(name);
		}
		return onlyKeptMarkup(childTokens(t));
	});
}

function containsLink(tokens: readonly Token[]): boolean {
	return tokens.some((t) => t.type === 'link' || containsLink(childTokens(t)));
}

function containsIndentedCode(tokens: readonly Token[]): boolean {
	return tokens.some(
		(t) =>
			(t.type === 'code' && (t as Tokens.Code).codeBlockStyle === 'indented') ||
			containsIndentedCode(t.type === 'list' ? (t as Tokens.List).items : childTokens(t))
	);
}

// A blank line inside a paragraph's source, short of the line breaks the source ends with.
const blankLineWithin = /\n[ \t]*\n(?!\n*$)/;

const tabAfterQuoteMarker = /^ {0,3}>\t/m;

/** Code after a tab behind a quote marker, whose columns the library counts short. */
function quoteWithTabbedCode(quote: Token): boolean {
	return tabAfterQuoteMarker.test(quote.raw) && containsIndentedCode(childTokens(quote));
}

/**
 * Whether the editor would lose or change a token: inline HTML it drops, and constructs the
 * library reads unlike the markdown grammar (a link inside a link or an image, which it nests
 * where the grammar keeps the outer brackets as text; code after a tab behind a quote marker,
 * whose columns it counts short; a paragraph across a blank line).
 */
export function isLossy(token: Token, inCell = false): boolean {
	switch (token.type) {
		case 'image':
			return containsLink(childTokens(token));
		case 'link':
			return containsLink(childTokens(token)) || childTokens(token).some((t) => isLossy(t, inCell));
		case 'paragraph':
			// A paragraph never spans a blank line; the library's does after a continuation
			// line indented four more columns, swallowing the next paragraph.
			if (blankLineWithin.test(token.raw)) return true;
			return childTokens(token).some((t) => isLossy(t, inCell));
		case 'blockquote':
			if (quoteWithTabbedCode(token)) return true;
			return childTokens(token).some((t) => isLossy(t, inCell));
		case 'code':
		case 'codespan':
			return false;
		case 'html':
			return htmlTokenIsLossy(token.raw, inCell);
		case 'table': {
			const cells = cellTokens(token as Tokens.Table);
			if (cellsHaveCheckbox(cells) && cells.every(onlyKeptMarkup)) return false;
			return cells.some((cell) => cell.some((t) => isLossy(t, true)));
		}
		case 'list':
			return (token as Tokens.List).items.some((item) => isLossy(item, inCell));
		default:
			return childTokens(token).some((t) => isLossy(t, inCell));
	}
}

/**
 * `isLossy` of a block whose inline tokens cannot make it lossy (see `mayLoseInline`): only
 * its block structure is walked. Its inline tokens, where a lex before left them in place, are
 * a long note's tens of thousands of tokens that could only answer no.
 */
export function blockStructureLossy(token: Token): boolean {
	switch (token.type) {
		case 'paragraph':
			return blankLineWithin.test(token.raw);
		case 'blockquote':
			return quoteWithTabbedCode(token) || anyBlockStructureLossy(childTokens(token));
		case 'list':
			// Plain loops: a long note's lists hold tens of thousands of tokens, walked once.
			for (const item of (token as Tokens.List).items)
				if (anyBlockStructureLossy(childTokens(item))) return true;
			return false;
		case 'html':
			return htmlTokenIsLossy(token.raw, false);
		default:
			// Code, tables, headings and text hold no blocks: what they hold is inline.
			return false;
	}
}

function anyBlockStructureLossy(tokens: readonly Token[]): boolean {
	for (const token of tokens) if (blockStructureLossy(token)) return true;
	return false;
}

const tagOrBracket = /[<[]/;
const elementTagStart = /<\/?[A-Za-z]/;
// A tag's start with its whole name, as the library's rules for inline HTML read a name.
const elementTagName = /<\/?[A-Za-z][\w:-]*/g;

/**
 * Whether a block may hold inline HTML that the editor drops: the start of a tag whose name is
 * an element's (an inline tag's name stands on its line just behind the "<", whatever the
 * block's prefixes). A made-up name, an address or a generic type ("<https:", "Array<T>") is
 * no such tag. Table cells are read after their text is rewritten, and are judged by any start.
 */
function mayHoldLossyTag(raw: string): boolean {
	if (raw.includes('|')) return elementTagStart.test(raw);
	elementTagName.lastIndex = 0;
	for (let m = elementTagName.exec(raw); m; m = elementTagName.exec(raw))
		if (!isNonElementTag(m[0])) return true;
	return false;
}

/**
 * Where the wiki link that opens at `open` ends, or -1: the inline pass reads it as one token,
 * so the brackets inside it nest no link. One behind a "!" may be an image's text instead; one
 * behind a backslash is no wiki link at all where the backslash escapes its first bracket (the
 * second then opens a link whose text may hold one); one across lines is left to the inline
 * pass.
 */
function wikiLinkEnd(raw: string, open: number): number {
	const before = raw.charCodeAt(open - 1);
	if (raw.charCodeAt(open + 1) !== 91 || before === 33 || before === 92) return -1;
	const lineEnd = raw.indexOf('\n', open);
	const m = wikiLinkPattern.exec(raw.slice(open, lineEnd < 0 ? raw.length : lineEnd));
	return m ? open + m[0].length : -1;
}

// An image whose text and address hold nothing that could open, close or hide a bracket: a
// badge inside a link ("[![npm](https://…/v/x.svg)](https://…)").
const plainImage = /!\[[^[\]<`\\\n]*\]\([^\s[\]<>`()\\]+\)/y;

/**
 * Where the plain image that opens with the "!" at `bang` ends, or -1. The image nests no link,
 * and an image that ends a link's text loses nothing: a README's badges are such images.
 */
function plainImageEnd(raw: string, bang: number): number {
	if (raw.charCodeAt(bang - 1) === 92 /* \ */) return -1;
	plainImage.lastIndex = bang;
	return plainImage.test(raw) ? plainImage.lastIndex : -1;
}

/**
 * Where the code span that opens with the backtick at `tick` ends, or -1 where it may not be
 * one: only a lone backtick closed by the next one, also lone, is taken. The library's label
 * of a link pairs a label's backticks one after the other, and its code spans pair runs of
 * one length: where each run is one backtick the two agree, and the brackets between the two
 * are code. Longer runs pair otherwise, and may leave a bracket inside them outside code.
 */
function loneCodeSpanEnd(raw: string, tick: number): number {
	if (raw[tick - 1] === '\\' || raw[tick - 1] === '`' || raw[tick + 1] === '`') return -1;
	const close = raw.indexOf('`', tick + 1);
	return close < 0 || raw[close + 1] === '`' ? -1 : close + 1;
}

/**
 * Whether a block's inline tokens can make it lossy: inline HTML needs an element tag (see
 * `mayHoldLossyTag`), and a link inside a link or an image needs an opening bracket followed,
 * before any closing one, by another or by a "<" (a backtick on the way may hide a closing
 * bracket in code); a wiki link's own brackets open none, nor does a plain image's (see
 * `plainImageEnd`). The other blocks are judged by their block tokens alone, without the
 * inline pass.
 */
export function mayLoseInline(raw: string): boolean {
	// Both start at a "<" or a "[": one search spares most blocks of a note the others.
	if (!tagOrBracket.test(raw)) return false;
	if (mayHoldLossyTag(raw)) return true;
	for (let open = raw.indexOf('['); open >= 0; open = raw.indexOf('[', open + 1)) {
		const wikiEnd = wikiLinkEnd(raw, open);
		if (wikiEnd >= 0) {
			open = wikiEnd - 1;
			continue;
		}
		for (let i = open + 1; i < raw.length; i++) {
			const c = raw[i];
			if (c === '!' && raw[i + 1] === '[') {
				// The image must close the label: after it, the library reads an address as a link.
				const imageEnd = plainImageEnd(raw, i);
				if (imageEnd >= 0 && raw[imageEnd] === ']') break;
			}
			if (c === '`') {
				const codeEnd = loneCodeSpanEnd(raw, i);
				if (codeEnd < 0) return true;
				i = codeEnd - 1;
				continue;
			}
			if (c === '[' || c === '<') return true;
			if (c === ']' && raw[i - 1] !== '\\') break;
		}
	}
	return false;
}

export interface LossyExtraction extends Extraction {
	/**
	 * The line breaks that make the text the one to render, lossy blocks set on blocks of their
	 * own: the render text is the text with these edits made (see `separateTokenLines`, which
	 * writes it). It is not written here, as the separation of token lines writes it again.
	 */
	renderBreaks: TextEdit[];
	/** Ids of the lossy blocks. */
	lossyIds: Set<number>;
	/** Ids of earlier blocks now part of a lossy block (dropped from the block map). */
	absorbedIds: Set<number>;
}

// Inline HTML, a bracket inside brackets, a tab behind a quote marker, a deeply indented line
// before a blank one, a comment opening a line's block (which may hold raw markup after it).
const lossyTrigger =
	/<\/?[A-Za-z]|\[[^\]\n]*\[|^ {0,3}>\t|\n[ \t>]*[ \t]{4}[^\n]*\S[^\n]*\n[ \t>]*\n|^(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t])))*[ \t]*<!--/m;

const onlyToken = /^TVDURABLE\u2063\d+\u2063\n*$/;

export function extractLossyHtmlBlocks(
	text: string,
	firstId: number,
	known: ReadonlyMap<number, string>,
	cache?: LexCache
): LossyExtraction {
	const blocks: BlockMap = new Map();
	const none = (): LossyExtraction => ({
		text,
		blocks,
		nextId: firstId,
		renderBreaks: [],
		lossyIds: new Set(),
		absorbedIds: new Set()
	});
	if (!lossyTrigger.test(text) && ![...known.values()].some((s) => lossyTrigger.test(s)))
		return none();
	// Expand every token to its source, remembering where each expansion stands.
	interface Piece {
		tokenStart: number;
		tokenEnd: number;
		expandedStart: number;
		expandedEnd: number;
		id: number;
	}
	const pieces: Piece[] = [];
	// The expansion mostly gives back the body, whose lex the cache holds: it is compared with
	// the body part by part, and a copy of a megabyte is built only where the two differ. The
	// body's stretch is compared as a string: asked whether the body goes on with a part of a
	// text that holds tokens, the engine compares them character by character, which cost a
	// long note more than the rest of the step.
	const body = cache?.body?.source;
	let sameAsBody = body !== undefined;
	const parts: string[] = [];
	let length = 0;
	const add = (part: string): void => {
		if (sameAsBody) sameAsBody = body!.slice(length, length + part.length) === part;
		parts.push(part);
		length += part.length;
	};
	let last = 0;
	for (const m of text.matchAll(durableTokenPattern)) {
		const id = Number(m[1]);
		const source = known.get(id);
		if (source === undefined) continue;
		// A token indented at the start of its line, whose source holds the same indentation (a
		// comment or fence in an item), gives the source its place: as the save puts it back,
		// and not indented twice.
		let start = m.index;
		while (start > last && (text.charCodeAt(start - 1) === 32 || text.charCodeAt(start - 1) === 9))
			start--;
		if (
			start === m.index ||
			(start > 0 && text.charCodeAt(start - 1) !== 10) ||
			!source.startsWith(text.slice(start, m.index))
		)
			start = m.index;
		add(text.slice(last, start));
		const expandedStart = length;
		add(source);
		pieces.push({
			tokenStart: start,
			tokenEnd: m.index + m[0].length,
			expandedStart,
			expandedEnd: length,
			id
		});
		last = m.index + m[0].length;
	}
	add(text.slice(last));
	const expanded = sameAsBody && length === body!.length ? body! : parts.join('');
	if (!lossyTrigger.test(expanded)) return none();
	const structure =
		cache?.body && cache.body.source === expanded
			? cache.body
			: structureOf(expanded, cache, cache?.body ?? cache?.lex);
	if (!structure) return none();
	const spans = structure.spans;
	// A block holding a token is left as it is; the spans are searched for one only where the
	// expanded text holds any (a span's source is its own characters).
	const tokensInExpanded = containsDurableToken(expanded);
	// A position of the expanded text in the token text, or null inside an expansion. The pieces
	// are found by bisection: a long note holds thousands of them, and as many spans.
	const toTokenText = (position: number, isEnd: boolean): number | null => {
		let lo = 0;
		let hi = pieces.length;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			const start = pieces[mid]!.expandedStart;
			if (start < position || (!isEnd && start === position)) lo = mid + 1;
			else hi = mid;
		}
		if (lo === 0) return position;
		let k = lo - 1;
		while (k > 0 && !isEnd && pieces[k - 1]!.expandedStart === position) k--;
		const p = pieces[k]!;
		if (position === p.expandedStart) return p.tokenStart;
		if (position < p.expandedEnd) return null;
		return position + p.tokenEnd - p.expandedEnd;
	};
	const firstPieceFrom = (position: number): number => {
		let lo = 0;
		let hi = pieces.length;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			if (pieces[mid]!.tokenStart < position) lo = mid + 1;
			else hi = mid;
		}
		return lo;
	};
	let id = firstId;
	let tokenOut = '';
	const renderBreaks: TextEdit[] = [];
	const renderBreak = (text: string): void => {
		renderBreaks.push({ start: tokenOut.length, end: tokenOut.length, text });
	};
	let cursor = 0;
	const lossyIds = new Set<number>();
	const absorbedIds = new Set<number>();
	// A plain loop: a long note has tens of thousands of spans.
	for (let i = 0; i < spans.length; i++) {
		const span = spans[i]!;
		if (span.type === 'space' || span.type === 'code') continue;
		// The block is judged by its own text first: almost every block of a long note is kept,
		// and is then never placed in the token text. An HTML block holds no inline work.
		const inlineWork = span.type !== 'html' && mayLoseInline(span.raw);
		if (!inlineWork && !blockStructureLossy(span.token)) continue;
		if (tokensInExpanded && containsDurableToken(span.raw)) continue;
		const start = toTokenText(span.start, false);
		const end = toTokenText(span.end, true);
		if (start === null || end === null || start < cursor) continue;
		// A block that is only a token stays as it is (sliced only where one starts).
		if (text.startsWith(DURABLE_WORD, start) && onlyToken.test(text.slice(start, end))) continue;
		if (start > 0 && text[start - 1] !== '\n') continue;
		// The inline pass, on a copy of the block, only for a block placed where it may be cut.
		if (inlineWork && !isLossy(structure.inlineToken(i))) continue;
		const block = lessTrailingBreaks(span.raw);
		const breaks = span.raw.slice(block.length);
		// The pieces inside the block: they follow one another, so they are a run from the first
		// that starts inside it.
		for (let k = firstPieceFrom(start); k < pieces.length && pieces[k]!.tokenEnd <= end; k++)
			absorbedIds.add(pieces[k]!.id);
		blocks.set(id, block);
		lossyIds.add(id);
		const token = durableToken(id++);
		tokenOut += text.slice(cursor, start);
		if (!startsBlock(expanded, span, spans[i - 1]?.type)) renderBreak('\n');
		tokenOut += token + breaks;
		const nextChar = text[end];
		const endedBlank = /\n[ \t]*\n$/.test(span.raw) || /\n\n$/.test(breaks);
		if (nextChar !== undefined && nextChar !== '\n' && !endedBlank)
			renderBreak(breaks.length > 0 ? '\n' : '\n\n');
		cursor = end;
	}
	if (blocks.size === 0) return none();
	return {
		text: tokenOut + text.slice(cursor),
		blocks,
		nextId: id,
		renderBreaks,
		lossyIds,
		absorbedIds
	};
}

// ---------------------------------------------------------------------------------------------
// Link labels.

/** The link reference labels that the library defines for a text. */
export function definedLinkLabels(text: string): Set<string> {
	const labels = new Set<string>();
	if (!text.includes(']:')) return labels;
	try {
		const lexer = markdownLexer({ ...markedInstance.defaults, tokenizer: undefined });
		lexer.lex(text);
		for (const label of Object.keys(lexer.tokens.links)) labels.add(normalizeLinkLabel(label));
	} catch {
		return new Set();
	}
	return labels;
}

/**
 * Labels of reference definitions that the renderer refused (blank text or href, or an href
 * that is not allowed): links that use them are written back as their source.
 */
export function refusedLinkLabels(definitions: readonly string[]): Set<string> {
	const refused = new Set<string>();
	if (definitions.length === 0) return refused;
	const lexer = markdownLexer();
	try {
		lexer.lex(definitions.join('\n\n'));
	} catch {
		return refused;
	}
	for (const [label, link] of Object.entries(lexer.tokens.links)) {
		const href = link.href ?? '';
		if (href.trim() === '' || !isAllowedHref(href)) refused.add(normalizeLinkLabel(label));
	}
	for (const definition of definitions) {
		const m = /^ {0,3}\[([^\n]*)\]:\s*(\S*)/.exec(definition);
		if (m && (m[1]!.trim() === '' || m[2] === '')) refused.add(normalizeLinkLabel(m[1]!));
	}
	return refused;
}

// ---------------------------------------------------------------------------------------------
// Chips.

const tokenRun = /^(?:\s|<br\s*\/?>|TVDURABLE\u2063\d+\u2063)*$/;
const tokenParagraph = /<p>([^<]*(?:<br\s*\/?>[^<]*)*)<\/p>/y;

/**
 * A chip's markup after its ids, by the source of its one block, kept apart for lossy blocks:
 * a note that repeats a block repeats its chip, and naming and shortening a block's source
 * costs far more than the rest of its chip.
 */
interface ChipTails {
	plain: Map<string, string>;
	lossy: Map<string, string>;
	/**
	 * Whether a tail made holds a token's word: each tail is asked once as it is made, not each
	 * chip of a note that repeats it (a chip's head holds its ids alone).
	 */
	holdWord: boolean;
}

function chipFor(
	ids: number[],
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number>,
	tails?: ChipTails
): string | null {
	if (ids.length === 0 || ids.some((id) => !blocks.has(id))) return null;
	const head = '<div data-durable-block="" data-token-ids="' + ids.join(',');
	if (!tails) return head + chipTail(ids, blocks, lossy);
	const source = blocks.get(ids[0]!)!;
	const known = ids.length !== 1 ? null : lossy.has(ids[0]!) ? tails.lossy : tails.plain;
	let tail = known?.get(source);
	if (tail === undefined) {
		tail = chipTail(ids, blocks, lossy);
		known?.set(source, tail);
		if (containsDurableToken(tail)) tails.holdWord = true;
	}
	return head + tail;
}

/** A chip's markup after its ids. */
function chipTail(
	ids: readonly number[],
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number>
): string {
	const labels: string[] = [];
	const texts: string[] = [];
	const fulls: string[] = [];
	const kinds = new Set<DurableKind>();
	let cut = false;
	for (const id of ids) {
		const source = blocks.get(id)!;
		const isLossyBlock = lossy.has(id);
		labels.push(durableLabel(source, isLossyBlock));
		const display = durableDisplay(source, isLossyBlock);
		texts.push(display.text);
		fulls.push(display.full);
		kinds.add(display.kind);
		if (display.text !== display.full) cut = true;
	}
	const kind: DurableKind = kinds.size === 1 ? [...kinds][0]! : 'generic';
	let html = '" data-durable-label="' + escapeAttr(labels.join(' + ')) + '"';
	if (kind !== 'generic') html += ' data-durable-kind="' + kind + '"';
	if (cut) html += ' title="' + escapeAttr(fulls.join(' · ')) + '"';
	if (kind === 'comment' || kind === 'comment-begin' || kind === 'comment-end')
		html +=
			' data-comment-source-encoded="' +
			encodeURIComponent(ids.map((id) => blocks.get(id)!).join('\n')) +
			'"';
	return html + '>' + escapeHtml(texts.join(' · ')) + '</div>';
}

// Searched with `exec`: `matchAll` copies its pattern at each call, once per chip of a note.
const tokenIds = new RegExp(durableTokenPattern.source, 'g');

function idsIn(run: string): number[] {
	const ids: number[] = [];
	tokenIds.lastIndex = 0;
	for (let m = tokenIds.exec(run); m; m = tokenIds.exec(run)) ids.push(Number(m[1]));
	return ids;
}

/** A paragraph of the HTML, from `start` to `end`, that becomes a block chip. */
export interface ChipParagraph {
	start: number;
	end: number;
	chip: string;
}

/** The chips' paragraphs of an HTML, and whether it holds a token outside them. */
export interface ChipParagraphs {
	found: ChipParagraph[];
	/**
	 * Whether the word of a token stands outside the paragraphs found: the load asks it of the
	 * HTML with the chips made, which the search for the chips has read already.
	 */
	tokenOutside: boolean;
	/** Whether a chip's markup holds the word of a token. */
	chipHoldsWord: boolean;
}

/**
 * The paragraphs that hold only tokens, with their chips, in order. Only a paragraph that holds
 * a token can become a chip: the paragraphs are found from the tokens, not by matching every
 * paragraph of the note. A paragraph of text and line breaks holds no other "<p>", so the one
 * holding a token starts at the last "<p>" before it.
 */
export function chipParagraphs(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number> = new Set()
): ChipParagraphs {
	const found: ChipParagraph[] = [];
	let tokenOutside = false;
	// Where the last chip's paragraph ends: a token inside it is already taken.
	let chippedTo = 0;
	let start = -1;
	let nextStart = html.indexOf('<p>');
	const tails: ChipTails = { plain: new Map(), lossy: new Map(), holdWord: false };
	for (let at = html.indexOf(DURABLE_WORD); at >= 0; at = html.indexOf(DURABLE_WORD, at + 1)) {
		while (nextStart >= 0 && nextStart < at) {
			start = nextStart;
			nextStart = html.indexOf('<p>', start + 3);
		}
		// The word stands after the last chip's paragraph, with no paragraph opened since.
		if (start < chippedTo) {
			tokenOutside = true;
			continue;
		}
		tokenParagraph.lastIndex = start;
		const paragraph = tokenParagraph.exec(html);
		if (!paragraph || tokenParagraph.lastIndex <= at) {
			tokenOutside = true;
			continue;
		}
		const inner = paragraph[1]!;
		const chip = tokenRun.test(inner) ? chipFor(idsIn(inner), blocks, lossy, tails) : null;
		if (chip !== null) {
			found.push({ start, end: tokenParagraph.lastIndex, chip });
			chippedTo = tokenParagraph.lastIndex;
		} else tokenOutside = true;
		at = tokenParagraph.lastIndex - 1;
	}
	return { found, tokenOutside, chipHoldsWord: tails.holdWord };
}

/** Replaces paragraphs and table cells that hold only tokens by block chips. */
export function durableChipsHtml(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number> = new Set()
): string {
	if (!containsDurableToken(html)) return html;
	// The pieces are joined once: a long note's HTML built by adding piece after piece costs
	// more to read afterwards than to build.
	const out: string[] = [];
	let copied = 0;
	for (const { start, end, chip } of chipParagraphs(html, blocks, lossy).found) {
		out.push(html.slice(copied, start), chip);
		copied = end;
	}
	out.push(html.slice(copied));
	const chipped = out.join('');
	return containsDurableToken(chipped) ? withCellChips(chipped, blocks, lossy) : chipped;
}

const textCell = /<(td|th)(\s[^>]*)?>([^<]*(?:<br\s*\/?>[^<]*)*)<\/\1>/g;

/** Table cells that hold only tokens become chips. */
export function withCellChips(
	html: string,
	blocks: ReadonlyMap<number, string>,
	lossy: ReadonlySet<number>
): string {
	return replaceMatches(html, textCell, ([all, tag, attrs, inner]) => {
		if (!containsDurableToken(inner!) || !tokenRun.test(inner!)) return all;
		const chip = chipFor(idsIn(inner!), blocks, lossy);
		return chip ? `<${tag}${attrs ?? ''}>${chip}</${tag}>` : all;
	});
}

/** Replaces every remaining token of a known block by an inline chip. */
export function inlineDurableChipsHtml(html: string, blocks: ReadonlyMap<number, string>): string {
	if (!containsDurableToken(html)) return html;
	return html.replace(durableTokenPattern, (token, digits: string) => {
		const source = blocks.get(Number(digits));
		if (source === undefined) return token;
		const display = durableDisplay(source);
		const comment = display.kind.startsWith('comment');
		return (
			'<span class="durable-block-chip-inline"' +
			(comment ? ' data-comment-source-encoded="' + encodeURIComponent(source) + '"' : '') +
			'>' +
			escapeHtml(display.text) +
			'</span>'
		);
	});
}

// ---------------------------------------------------------------------------------------------
// Restoration.

export interface Restoration {
	text: string;
	recoveredIds: number[];
}

// A token and the blanks after it, up to a line break; a token that text follows on its line.
const blanksAround = /TVDURABLE\u2063(\d+)\u2063[ \t]*(\n?)/y;
const tokenBeforeText = /(TVDURABLE\u2063\d+\u2063)[ \t]*(?=[^\s])/g;
const blankBefore = /TVDURABLE\u2063\d+\u2063/y;

/**
 * Replaces each token (matched by the sticky `pattern` where its word stands) with what
 * `replace` makes of it and the text before it, as a global pattern that starts with the
 * blanks before the token would, but found by the token's word: such a pattern would be tried
 * at every place of a long text. `replace` gets the match, where the blanks before it start and
 * where the text that no earlier match took starts (the blanks start there when they reach
 * it), and answers the replacement of the text from `from` to the match's end, or null where
 * the pattern would not match (the text stays free for the next one).
 */
function replaceTokens(
	text: string,
	pattern: RegExp,
	replace: (
		token: RegExpExecArray,
		start: number,
		free: number,
		whole: string
	) => { from: number; text: string } | null
): string {
	let out = '';
	let cursor = 0;
	for (let at = text.indexOf(DURABLE_WORD); at >= 0;) {
		pattern.lastIndex = at;
		const token = pattern.exec(text);
		const replacement = token && replace(token, blanksFrom(text, at, cursor), cursor, text);
		if (!token || !replacement) {
			at = text.indexOf(DURABLE_WORD, at + 1);
			continue;
		}
		out += text.slice(cursor, replacement.from) + replacement.text;
		cursor = at + token[0].length;
		at = text.indexOf(DURABLE_WORD, cursor);
	}
	return cursor === 0 ? text : out + text.slice(cursor);
}

/** Where the blanks (spaces and tabs) before `at` start, not before `free`. */
function blanksFrom(text: string, at: number, free: number): number {
	let start = at;
	while (start > free && (text[start - 1] === ' ' || text[start - 1] === '\t')) start--;
	return start;
}

/**
 * Puts every block's source back in place of its token. Blocks whose chip is still in the
 * document but whose token was lost on the way are re-appended at the end rather than dropped.
 */
export function restoreDurableBlocks(
	markdown: string,
	blocks: ReadonlyMap<number, string>,
	idsInHtml: Iterable<number>
): Restoration {
	let text = markdown;
	if (containsDurableToken(text)) {
		// A token behind text on its line starts a line of its own; a token behind nothing but a
		// container's prefix is already where it belongs.
		text = replaceTokens(text, blankBefore, (token, start, free, whole) => {
			// The character before the blanks, which no earlier token took.
			const before = start - 1;
			if (start === free || /\s/.test(whole[before]!)) return null;
			const lineStart = whole.lastIndexOf('\n', before - 1) + 1;
			const kept = containerLinePrefix.test(whole.slice(lineStart, token.index));
			const after = token.index + token[0].length;
			return {
				from: before,
				text: kept ? whole.slice(before, after) : whole[before]! + '\n' + token[0]
			};
		});
		text = replaceWords(text, tokenBeforeText, DURABLE_WORD, (m) => m[1] + '\n');
	}
	const replaced = new Set<number>();
	text = replaceTokens(text, blanksAround, (token, start, _end, whole) => {
		const id = Number(token[1]);
		const source = blocks.get(id);
		if (source === undefined)
			return { from: start, text: whole.slice(start, token.index) + token[0] };
		replaced.add(id);
		// Behind a container's prefix ("> ", "- ") the blank after the marker stays.
		const lead = start > 0 && whole[start - 1] !== '\n' ? whole.slice(start, token.index) : '';
		return {
			from: start,
			text: lead + (source.endsWith('\n') ? source : source + token[2])
		};
	});
	// Only blocks whose chip is still in the document come back: the word "TVDURABLE" typed as
	// text, or a token of a block the user deleted, must never bring a deleted block back.
	const present = new Set(idsInHtml);
	const missing: number[] = [];
	for (const id of blocks.keys()) if (!replaced.has(id) && present.has(id)) missing.push(id);
	if (missing.length === 0) return { text, recoveredIds: [] };
	const appended = missing.map((id) => blocks.get(id)!).join('\n\n') + '\n';
	const base = text.replace(/\n+$/, '');
	text = base === '' ? appended : base + '\n\n' + appended;
	console.warn(
		'[durableBlocks] Recovered ' +
			missing.length +
			' preserved block(s) with a corrupted placeholder token; re-appended at document end.',
		missing
	);
	return { text, recoveredIds: missing };
}
