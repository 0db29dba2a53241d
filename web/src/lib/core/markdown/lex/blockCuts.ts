/**
 * Where a long markdown text may be cut so that the block lexer reads each side on its own.
 *
 * The library's block lexer carries nothing from one top-level block to the next across a blank
 * line (of spaces at most) before a line in the first column that starts no list item. Three
 * things still reach across such a place, and each user of the rule deals with them its own way:
 * the link definitions met before it, a definition's label read over blank lines, and a fenced
 * code block or a raw HTML block left open, which runs on past it (see `runsOnPastCut`).
 *
 * The load lexes a long note in pieces cut here, the save's structure check compares two texts
 * piece by piece, and the save's lexing along anchors its windows on such places: they must all
 * agree on what a place like this is, so the rule lives here once.
 */
import type { Token } from 'marked';

// A line that starts a list item, which may belong to a list before the blank line. A "\r" is
// a line break to the lexer.
const listItemStart = /(?:[-*+]|\d{1,9}[.)])(?:[ \t\n\r]|$)/y;

/**
 * Whether the line at `at` (a line start), after a blank line, opens a block of its own: it
 * stands in the first column (an indented line is code, or continues a list item above it; a
 * tab indents too) and starts no list item (which may continue the list above it). A line that
 * starts with a line break is blank itself.
 */
export function opensFreshBlock(text: string, at: number): boolean {
	if (at >= text.length) return false;
	const c = text.charCodeAt(at);
	if (c === 32 || c === 9 || c === 10 || c === 13) return false;
	// Asked at nearly every blank line of a long text: only a marker or a digit starts an item,
	// and the first character spares most lines the pattern.
	if (c !== 45 && c !== 42 && c !== 43 && (c < 48 || c > 57)) return true;
	listItemStart.lastIndex = at;
	return !listItemStart.test(text);
}

/**
 * Whether the line before `at` (a line start) is blank to the library's paragraphs: it holds
 * nothing but spaces, and ends in "\n" or "\r\n". A line holding a tab is no blank line to
 * them: it continues the paragraph above it.
 */
export function followsBlankLine(text: string, at: number): boolean {
	if (at < 1 || text.charCodeAt(at - 1) !== 10) return false;
	let i = at - 2;
	if (i >= 0 && text.charCodeAt(i) === 13) i--;
	while (i >= 0 && text.charCodeAt(i) === 32) i--;
	return i < 0 || text.charCodeAt(i) === 10;
}

/** Whether the text may be cut before the line at `at`: a blank line, then a fresh block. */
export function mayCutBefore(text: string, at: number): boolean {
	return followsBlankLine(text, at) && opensFreshBlock(text, at);
}

/**
 * Whether a link definition's label may be open at `at`, read from `from` on (where none is):
 * the library reads a label across blank lines, and a label holds no bracket of its own unless
 * escaped. So the label would start at the last "[" before `at` that no backslash escapes, and
 * is open unless such a "]" follows it. The "[" is searched for in the stretch alone: a search
 * of the text would run back over all of it where none stands, and walking the characters one
 * by one cost as much as the lexes it spares where the stretch is most of a note.
 */
export function labelOpenBefore(text: string, from: number, at: number): boolean {
	if (at <= from) return false;
	const stretch = text.slice(from, at);
	let open = stretch.lastIndexOf('[');
	while (open >= 0 && escaped(text, from + open))
		open = open > 0 ? stretch.lastIndexOf('[', open - 1) : -1;
	if (open < 0) return false;
	open += from;
	for (let close = open + 1; close < at; close++)
		if (text.charCodeAt(close) === 93 && !escaped(text, close)) return false;
	return true;
}

/** Whether the character at `at` follows an odd run of backslashes. */
function escaped(text: string, at: number): boolean {
	let escapes = 0;
	while (text.charCodeAt(at - escapes - 1) === 92) escapes++;
	return (escapes & 1) === 1;
}

// A top-level fence or raw HTML block starts with one of these (after up to three spaces).
const mayRunOnStart = /^ {0,3}(?:```|~~~|<)/m;

/** Whether a text holds a line that may open a block that runs on past a cut. */
export function mayHoldRunningBlock(text: string): boolean {
	return mayRunOnStart.test(text);
}

// A line that may open a block `runsOnPastCut` accepts: a fence, or raw HTML that ends only at
// its closing text (after up to three spaces, as the blocks' source starts).
const runningStart = /^ {0,3}(?:```|~~~|<(?:script|pre|style|textarea|!|\?))/gim;
// The library's fence opener: a backtick fence's line holds no other backtick.
const fenceOpener = / {0,3}(`{3,}(?=[^`\n]*(?:\n|$))|~{3,})/y;
const commentOpener = / {0,3}<!--/y;

/**
 * Whether the last block of `text`, lexed alone from the start of a block, runs on past the
 * text's end as `runsOnPastCut` tells; null where its lines do not make it sure. The save's
 * structure check lexes the pieces both texts share only to learn this, and most of those that
 * may hold such a block are a closed fence or a closed comment, maybe several in a row: each
 * ends at a line the library finds as surely here, and where the lines after them open no
 * fence and no such raw HTML, no later block can run on. The rest is left to a lex.
 */
export function lastBlockRunsOn(text: string): boolean | null {
	const length = text.length;
	let at = 0;
	while (at < length) {
		const end = lineEnd(text, at);
		if (blankLine(text, at, end)) {
			at = end + 1;
			continue;
		}
		let closed = -1;
		fenceOpener.lastIndex = at;
		const fence = fenceOpener.exec(text);
		if (fence) closed = fenceClosingLine(text, end + 1, fence[1]!);
		else {
			commentOpener.lastIndex = at;
			if (!commentOpener.test(text)) {
				runningStart.lastIndex = at;
				return runningStart.test(text) ? null : false;
			}
			closed = commentClose(text, commentOpener.lastIndex);
		}
		// Left open, the block takes in the rest of the text, and is its last.
		if (closed < 0) return true;
		at = lineEnd(text, closed) + 1;
	}
	return false;
}

function lineEnd(text: string, at: number): number {
	const end = text.indexOf('\n', at);
	return end < 0 ? text.length : end;
}

/** Whether [`at`, `end`) holds nothing but spaces and tabs, a blank line to the library. */
function blankLine(text: string, at: number, end: number): boolean {
	for (let i = at; i < end; i++) {
		const c = text.charCodeAt(i);
		if (c !== 32 && c !== 9) return false;
	}
	return true;
}

/**
 * Where the line that closes a fence opened by `run` starts, searched from `from` (the start
 * of the line after the opening one), or -1: the first line of up to three spaces, the run,
 * any backticks or tildes, and spaces.
 */
function fenceClosingLine(text: string, from: number, run: string): number {
	for (let at = text.indexOf(run, from); at >= 0; at = text.indexOf(run, at + 1)) {
		let start = at;
		while (start > from && text.charCodeAt(start - 1) === 32) start--;
		if (start < from || at - start > 3 || (start > from && text.charCodeAt(start - 1) !== 10))
			continue;
		let i = at + run.length;
		let c = text.charCodeAt(i);
		while (c === 96 || c === 126) c = text.charCodeAt(++i);
		while (c === 32) c = text.charCodeAt(++i);
		if (i === text.length || c === 10) return start;
	}
	return -1;
}

/**
 * Where the comment whose "<!--" ends at `at` closes, or -1: at once by ">" or "->", else at
 * the first "-->".
 */
function commentClose(text: string, at: number): number {
	if (text.startsWith('>', at)) return at;
	if (text.startsWith('->', at)) return at + 1;
	return text.indexOf('-->', at);
}

/**
 * Whether a block lexed as the last of a piece that ends at a cut (after a blank line) may run
 * on past it in the whole text: a fence left open, or raw HTML that ends only at its closing
 * text (a script, a comment, a declaration and the like), unless it is a comment that closes.
 * The rest of raw HTML ends at a blank line, which such a piece ends with; indented code ends
 * before a line in the first column.
 */
export function runsOnPastCut(token: Pick<Token, 'type' | 'raw'> | undefined): boolean {
	if (!token) return false;
	if (token.type === 'html')
		return (
			/^ {0,3}<(?:script|pre|style|textarea|!|\?)/i.test(token.raw) &&
			!/^ {0,3}<!--(?:-?>|[\s\S]*?-->)/.test(token.raw)
		);
	if (token.type !== 'code') return false;
	const opener = /^ {0,3}(`{3,}|~{3,})/.exec(token.raw);
	if (!opener) return false;
	const lines = token.raw.replace(/\n+$/, '').split('\n');
	const closer = new RegExp('^ {0,3}' + opener[1]! + '[~`]* *$');
	return lines.length < 2 || !closer.test(lines.at(-1)!);
}
