/**
 * Lists kept loose through the restore of blank lines. The writer parts the items of a loose
 * list by blank lines, and the restore takes away those the author did not write. A list the
 * author made loose by a blank line the writer does not write (before a list nested under an
 * item's line) is then loose only where that line comes back: once its pair of lines is edited,
 * nothing would be left to make the list loose, and the block structure, blind to tight and
 * loose, would let it turn tight. Where the blank lines taken away make a list tight, a blank
 * line goes back where a nested list meets the line above it and no gap of the author's is
 * known (where the author's looseness stood); where no such place keeps the list loose, the
 * writer's blank lines between its items stay.
 */
import type { Lexer, Token, Tokens } from 'marked';
import { mayCutBefore } from '../lex/blockCuts';
import { markdownLexer } from '../lex/lexerRules';
import { withGaps, type GapChange } from './sameStructure';

// A list item's line: its indentation, and the marker.
const itemLine = /^( *)(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;

/**
 * `changes` of `markdown` (split into `lines`), with blank lines put back or kept where taking
 * them away would make a list tight. `unknownItems` are the lines, in order, of the items whose
 * gap before them the restore does not know.
 */
export function keepListsLoose(
	markdown: string,
	lines: readonly string[],
	changes: readonly GapChange[],
	unknownItems: readonly number[]
): readonly GapChange[] {
	// The blank lines the restore leaves alone stay, and the writer writes one wherever a list
	// may be loose by it but before a list nested right under the line above it: only where
	// the author's gap there is not known can a list lose its looseness. Most saves have none.
	// Only an item that opens a list nested right under the line above it can take it back.
	const nested = unknownItems.filter((line) => opensNestedList(lines, line));
	if (nested.length === 0) return changes;
	// Only a blank line taken away before an item can make a list tight.
	const starts = tighteningLineStarts(markdown, changes);
	if (starts.length === 0) return changes;
	// The windows around those starts, and where a nested list meets the line above it in each:
	// a window with no such place keeps its changes as they are, and most saves have none.
	const windows: Array<{ window: Window; places: number[] }> = [];
	// `next` is the end of the last window.
	let next = 0;
	// The line that starts at `lineAt`: the windows follow each other, and so does it.
	let line = 0;
	let lineAt = 0;
	// The first of `nested` below the first line of the window.
	let k = 0;
	for (const start of starts) {
		if (start < next) continue;
		const from = cutAtOrBefore(markdown, start);
		const to = cutAfter(markdown, start);
		while (lineAt < from) lineAt += lines[line++]!.length + 1;
		const window: Window = { from, to, line };
		while (k < nested.length && nested[k]! <= line) k++;
		const places = nestedListStarts(lines, window, nested, k);
		if (places.length > 0) windows.push({ window, places });
		next = to;
	}
	if (windows.length === 0) return changes;
	const kept: GapChange[] = [];
	const lexer = markdownLexer();
	let c = 0;
	for (const { window, places } of windows) {
		while (c < changes.length && changes[c]!.at < window.from) kept.push(changes[c++]!);
		const first = c;
		while (c < changes.length && changes[c]!.at < window.to) c++;
		kept.push(...windowChanges(lexer, markdown, window, changes.slice(first, c), places));
	}
	while (c < changes.length) kept.push(changes[c++]!);
	return kept;
}

/** A stretch of the text [`from`, `to`), cut at each end, whose first line is `line`. */
interface Window {
	from: number;
	to: number;
	line: number;
}

/** The line starts after the changes that take all blank lines away before a list item. */
function tighteningLineStarts(markdown: string, changes: readonly GapChange[]): number[] {
	const starts: number[] = [];
	for (const change of changes) {
		if (change.gap !== 0 || change.to === change.at) continue;
		if (mayStartItem(markdown, change.to) && itemLine.test(lineAt(markdown, change.to)))
			starts.push(change.to);
	}
	return starts;
}

/** The line that starts at `at`, without its line break. */
function lineAt(text: string, at: number): string {
	const end = text.indexOf('\n', at);
	return text.slice(at, end < 0 ? text.length : end);
}

/**
 * Whether the line that starts at `at` may start a list item: past its blanks stands a bullet
 * or a digit. Most lines are prose, and are told so without a pattern.
 */
export function mayStartItem(text: string, at: number): boolean {
	let c = text.charCodeAt(at);
	while (c === 32 || c === 9) c = text.charCodeAt(++at);
	return c === 45 || c === 42 || c === 43 || (c >= 48 && c <= 57);
}

/** The last place at or before `at` where the text may be cut (its start at least). */
function cutAtOrBefore(text: string, at: number): number {
	for (let start = text.lastIndexOf('\n', at - 1) + 1; start > 0;) {
		if (mayCutBefore(text, start)) return start;
		start = text.lastIndexOf('\n', start - 2) + 1;
	}
	return 0;
}

/** The first place after `at` where the text may be cut (its end at most). */
function cutAfter(text: string, at: number): number {
	for (let end = text.indexOf('\n', at); end >= 0; end = text.indexOf('\n', end + 1))
		if (mayCutBefore(text, end + 1)) return end + 1;
	return text.length;
}

/**
 * The changes of a window: as they are where they keep each list of the window as loose as the
 * writer made it; else with a blank line put back at the first of `places` (where a nested list
 * meets the line above it) that does; else without those that take blank lines away before
 * items.
 */
function windowChanges(
	lexer: Lexer,
	markdown: string,
	window: Window,
	inside: readonly GapChange[],
	places: readonly number[]
): GapChange[] {
	const { from, to } = window;
	const text = markdown.slice(from, to);
	const wanted = listShape(lexer, text);
	const shapeWith = (changes: readonly GapChange[]): string | null =>
		listShape(
			lexer,
			withGaps(
				text,
				changes.map((c) => ({ at: c.at - from, to: c.to - from, gap: c.gap }))
			)
		);
	if (wanted === null || shapeWith(inside) === wanted) return inside.slice();
	for (const at of places) {
		const changes = [...inside, { at, to: at, gap: 1 }].sort((a, b) => a.at - b.at);
		if (shapeWith(changes) === wanted) return changes;
	}
	return inside.filter((c) => c.gap !== 0 || !tighteningLineStarts(markdown, [c]).length);
}

/**
 * The starts of the lines of a window that open a list nested under the line right above them:
 * those of `nested` (in order) from its `k`th on, which stand below the window's first line.
 */
function nestedListStarts(
	lines: readonly string[],
	window: Window,
	nested: readonly number[],
	k: number
): number[] {
	const starts: number[] = [];
	let i = window.line;
	let at = window.from;
	for (; k < nested.length; k++) {
		const line = nested[k]!;
		while (i < line) at += lines[i++]!.length + 1;
		if (at >= window.to) break;
		starts.push(at);
	}
	return starts;
}

/** Whether the item at `line` opens a list nested under the line right above it. */
function opensNestedList(lines: readonly string[], line: number): boolean {
	const item = itemLine.exec(lines[line]!);
	const above = lines[line - 1]!;
	if (!item || above.trim() === '') return false;
	const aboveItem = itemLine.exec(above);
	const aboveIndent = aboveItem ? aboveItem[1]!.length : above.length - above.trimStart().length;
	return item[1]!.length > aboveIndent;
}

/** The blocks of a text with whether each list is loose, or null where it does not lex. */
function listShape(lexer: Lexer, text: string): string | null {
	try {
		const tokens = lexer.blockTokens(text, []);
		// Only the blocks are read: the inline work the lex queues is never done.
		lexer.inlineQueue = [];
		lexer.tokens.links = Object.create(null) as Lexer['tokens']['links'];
		return shapeOf(tokens);
	} catch {
		return null;
	}
}

function shapeOf(tokens: readonly Token[]): string {
	let out = '';
	for (const token of tokens) {
		// A task item's box stands before its paragraph or in it, as the library found the list
		// loose before or after lexing the item.
		if (token.type === 'space' || token.type === 'checkbox') continue;
		if (token.type === 'list') {
			const list = token as Tokens.List;
			out += (list.loose ? 'loose[' : 'tight[') + list.items.map((item) => shapeOf(item.tokens));
			out += ']';
		} else if (token.type === 'blockquote')
			out += 'quote[' + shapeOf((token as Tokens.Blockquote).tokens) + ']';
		else out += token.type === 'text' ? 'paragraph,' : token.type + ',';
	}
	return out;
}
