/**
 * Every placeholder word the round trip puts into text while converting, in one place. Words
 * that stand in text the user could have typed are framed by U+2063 (an invisible separator),
 * so that typed text can never be mistaken for one; the others are made unique per conversion
 * by growing them until they occur nowhere in the input.
 */

/** The invisible separator that frames placeholder words. */
export const SEPARATOR = '\u2063';

/** A word framed by separators on both sides. */
export const framed = (word: string): string => SEPARATOR + word + SEPARATOR;

// ---------------------------------------------------------------------------------------------
// Durable blocks: "TVDURABLE", separator, the id in decimal, separator.

export const DURABLE_WORD = 'TVDURABLE';
export const durableTokenPattern = /TVDURABLE\u2063(\d+)\u2063/g;

export function durableToken(id: number): string {
	return DURABLE_WORD + SEPARATOR + id + SEPARATOR;
}

// ---------------------------------------------------------------------------------------------
// The save's converter.

/** A piece of text written back verbatim (a tag that is no element, a refused link, math). */
export const rawSourceWord = (index: number): string => framed('TVNONELEMENTTAGSOURCE' + index);
export const rawSourcePattern = /\u2063TVNONELEMENTTAGSOURCE(\d+)\u2063/g;

/** Characters of the user's text whose escaping is decided after conversion. */
export const LITERAL_BACKTICK = framed('TVLITERALBACKTICK');
export const LITERAL_ASTERISK = framed('TVLITERALASTERISK');
export const LITERAL_UNDERSCORE = framed('TVLITERALUNDERSCORE');
export const LITERAL_BACKSLASH = framed('TVLITERALBACKSLASH');
export const LITERAL_TILDE = framed('TVLITERALTILDE');
export const literalPattern =
	/\u2063TVLITERAL(BACKTICK|ASTERISK|UNDERSCORE|BACKSLASH|TILDE)\u2063/g;
export const LITERAL_PREFIX = SEPARATOR + 'TVLITERAL';

/**
 * A text that is only a block marker ("#", "+", "2."), which must be escaped where it stands
 * alone on its line (it would open an empty heading or item) and nowhere else.
 */
export const BARE_MARKER_OPEN = framed('TVBAREMARKER');
export const BARE_MARKER_CLOSE = framed('TVBAREMARKEREND');

/** The end of the converted text, which turndown's rules append last (see `markdownBlanks.ts`). */
export const TEXT_END = framed('TVTEXTEND');

/** The blank line between two items of a loose list, kept apart from the canonical pass. */
export const LOOSE_ITEM_GAP = framed('TVLOOSEITEMGAP');

/** Characters kept out of turndown's own escaping inside one text node. */
export const INTRAWORD_UNDERSCORE = framed('TVINTRAWORDUNDERSCORE');
export const OPEN_BRACKET = framed('TVOPENBRACKET');
export const CLOSE_BRACKET = framed('TVCLOSEBRACKET');

/** A backslash escape the author wrote; the index is the character's place in the escapable set. */
export const authoredEscapeWord = (index: number): string => framed('TVAUTHOREDESCAPE' + index);
export const authoredEscapePattern = /\u2063TVAUTHOREDESCAPE(\d+)\u2063/g;

/** The content of an empty list item, so that the item survives as a bare marker. */
export const emptyItemWord = (n: number): string => framed('TVEMPTYLISTITEM' + n);
export const emptyItemPattern = /\u2063TVEMPTYLISTITEM(\d+)\u2063/g;
/** What every empty-item word opens with. */
export const EMPTY_ITEM_PREFIX = SEPARATOR + 'TVEMPTYLISTITEM';

/** The empty-item word numbered above every one already in the HTML. */
export function nextEmptyItemWord(html: string): (n: number) => string {
	let next = 0;
	if (html.includes('TVEMPTYLISTITEM'))
		for (const m of html.matchAll(emptyItemPattern)) next = Math.max(next, Number(m[1]) + 1);
	return (n: number) => emptyItemWord(next + n);
}

/** Code spans and raw sources shielded while a line is rewritten. */
export const shieldedSpanWord = (index: number): string => framed('TVCODESPAN' + index);
export const shieldedSpanPattern = /\u2063TVCODESPAN(\d+)\u2063/g;

/** Grows `base` by `suffix` until it occurs in none of the texts. */
export function uniqueWord(base: string, suffix: string, ...texts: readonly string[]): string {
	let word = base;
	while (texts.some((t) => t.includes(word))) word += suffix;
	return word;
}

/** A paragraph after a group of blocks converted together, which marks where the group ended. */
export const groupEndWord = (...html: readonly string[]): string =>
	uniqueWord('TVGROUPEND', 'Q', ...html);

/**
 * A converted text cut before the paragraph of `endWord` that closes it: '' where the text is
 * that word alone, null where the word does not close it (the conversion went astray).
 */
export function beforeGroupEnd(text: string, endWord: string): string | null {
	if (text === endWord) return '';
	return text.endsWith('\n\n' + endWord) ? text.slice(0, -endWord.length - 2) : null;
}

/** An ordered list that interrupted a paragraph (its gap is decided after conversion). */
export const orderedListGapWord = (...html: readonly string[]): string =>
	uniqueWord(framed('TVORDEREDLISTGAP'), SEPARATOR, ...html);

/**
 * A top-level block's converted text kept for the next save when it holds texts written back
 * verbatim: the word, then the JSON of [text with the sources numbered from 0, sources].
 */
export const ROOT_WITH_SOURCES = framed('TVROOTSOURCES');

/** A checkbox marker in a table cell: word + index + "END". */
export const cellCheckboxWord = (...html: readonly string[]): string =>
	uniqueWord('TVCELLCHECKBOX', 'Q', ...html);

/** A table written back from its source: word + index + "END". */
export const checkboxTableWord = (html: string, sources: readonly string[]): string =>
	uniqueWord('TVCHECKBOXTABLE', 'Q', html, ...sources);

// ---------------------------------------------------------------------------------------------
// The renderer.

/**
 * The data of a comment node that stands for an inline comment whose source the parsed comment
 * could not give back ("<!-->" parses as an empty comment): the source, URI-component encoded.
 */
export const commentSourceData = (source: string): string =>
	framed('TVCOMMENTSOURCE' + encodeURIComponent(source));
export const commentSourceDataPattern = /^\u2063TVCOMMENTSOURCE([^\u2063]*)\u2063$/;

/** Marks the checkbox elements a table's cells were given while lexing them. */
export const cellSourceWord = (cell: string): string => uniqueWord('TVCELLSOURCE', 'Q', cell);
