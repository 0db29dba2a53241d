/**
 * The library's inline text rule, with the end of the text found by a search for where it stops.
 *
 * The library's pattern takes a text up to the first character that may begin another inline
 * rule, a word that may begin an address ("http", "ftp://", "www."), a run of blanks before a
 * line break, or a word that runs on to an "@". It tries all of these at every character, and
 * the last two look ahead over the word or blanks that follow. A text holding no "@" that a
 * word can reach, and no blanks before a line break, before the first of the others stops
 * where that one begins: a single search finds it. Any other text, and the other dialects'
 * patterns, are read by the library's rule.
 */
import { Lexer, Tokenizer, type Tokens } from 'marked';

// The source of the pattern of the dialect whose stops are searched for below.
const gfmTextSource = (Lexer.rules.inline.gfm.text as RegExp).source;
// The characters and words before which the library's text stops, blanks and addresses aside.
const textStop = /[\\<![`*~_]|[hH][tT][tT][pP]|[fF][tT][pP]:\/\/|www\./g;

const backtick = 0x60;
const tilde = 0x7e;

/** Whether `code` may stand in the part of an e-mail address before its "@". */
function isAddressUnit(code: number): boolean {
	return (
		(code >= 0x61 && code <= 0x7a) ||
		(code >= 0x41 && code <= 0x5a) ||
		(code >= 0x2f && code <= 0x39) ||
		code === 0x21 ||
		(code >= 0x23 && code <= 0x27) ||
		code === 0x2a ||
		code === 0x2b ||
		code === 0x2d ||
		code === 0x2e ||
		code === 0x3d ||
		code === 0x3f ||
		code === 0x5f ||
		code === backtick ||
		(code >= 0x7b && code <= tilde)
	);
}

/**
 * Where the library's text pattern ends its match on `src`, or -1 where only the pattern
 * can tell: an "@" or blanks before a line break come before the stop.
 */
function plainTextEnd(src: string): number {
	const length = src.length;
	if (length === 0) return -1;
	// The first character, or a run of backticks and tildes, is text whatever follows.
	let from = 1;
	const first = src.charCodeAt(0);
	if (first === backtick || first === tilde)
		while (from < length && (src.charCodeAt(from) === backtick || src.charCodeAt(from) === tilde))
			from++;
	textStop.lastIndex = from;
	const stop = textStop.exec(src);
	const end = stop === null ? length : stop.index;
	// Blanks before a line break end the text before them only where they begin before the
	// stop (the stop itself is no blank). An "@" ends it before a word that runs on to it: a
	// word may run on past the stop, up to the first character that is not an address's.
	if (src.slice(from, end + 2).includes('  \n')) return -1;
	let wordEnd = end;
	while (wordEnd < length && isAddressUnit(src.charCodeAt(wordEnd))) wordEnd++;
	if (src.slice(from, wordEnd + 1).includes('@')) return -1;
	return end;
}

// The text pattern last met, and whether it is the one searched for above: every lexer's
// tokenizer hands the rule one of the library's few rule sets, so one answer serves them all.
let lastPattern: RegExp | null = null;
let lastIsSearched = false;

export function inlineTextRule(this: Tokenizer, src: string): Tokens.Text | undefined {
	const pattern = this.rules.inline.text;
	if (pattern !== lastPattern) {
		lastPattern = pattern;
		lastIsSearched = pattern.source === gfmTextSource;
	}
	const end = lastIsSearched ? plainTextEnd(src) : -1;
	if (end < 0) return Tokenizer.prototype.inlineText.call(this, src);
	const text = src.slice(0, end);
	return { type: 'text', raw: text, text, escaped: this.lexer.state.inRawBlock };
}
