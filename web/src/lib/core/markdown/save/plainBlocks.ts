/**
 * Top-level blocks of editor HTML whose markdown is known without parsing them: a paragraph or
 * heading of plain text, a code block, a break, a data block, and a preserved block's or
 * comment's chip. They are a good part of a long note's blocks, and each would otherwise cost a
 * parse and a turndown walk. The answer is exactly what turndown and this system's rules write for such a block
 * between block neighbours.
 */
import { type ConversionState, rawSource, stateCheckpoint } from './conversion';
import { attributesOf, basicCharacters, basicReference } from './lightTree';
import { escapeDroppedText, escapeMarkdownText } from './textEscaping';
import {
	atxHeadingMarkdown,
	dataBlockText,
	durableBlockMarkdown,
	fencedCodeMarkdown
} from './turndownRules';

const textBlock = /^<(p|h[1-6])>([^<]*)<\/\1>$/;
const chipBlock =
	/^<div data-durable-block="" data-token-ids="([\d, ]*)"(?: (?:data-durable-label|data-durable-kind|data-comment-source-encoded|title|data-tv-task-line)="[^"<>]*")*>([^<]*)<\/div>$/;
// A code block of a code element of text, as the renderer writes it.
const codeBlock =
	/^<pre( data-tv-blank-line="true")?><code(?: class="language-([^\s"&<>]+)")?>([^<]*)<\/code><\/pre>$/;
// A data block as the renderer writes it: its configuration (and source) in attributes, its
// YAML shown as text.
const dataBlock =
	/^<div data-type="dataBlock"((?: (?:data-config|data-tv-source)="[^"<>]*")*)>([^<]*)<\/div>$/;
// Characters the parser rewrites in text.
const rewrittenCharacters = /[\r\0\f]/;
// Text the preparation or the parser would change: tabs and no-break spaces (kept as
// references at the start of a block), carriage returns and NUL.
const preparedCharacters = /[\t\r\0\u00a0]/;
const whiteOnly = /^\s*$/;
const whiteSpace = /\s/;
// Text a collapsing rewrites, and the runs it makes one blank.
const collapsible = /\n| {2}/;
const blankRun = /[ \n]+/g;

/**
 * The markdown of a top-level block given as HTML source, or null when the block is not one of
 * the plain shapes (it is then converted as any other). The block's neighbours must be blocks:
 * next to inline content, turndown's white space handling reaches across.
 */
export function plainBlockMarkdown(source: string, state: ConversionState): string | null {
	// Each shape opens with its own tag: the letter after "<" tells which may fit, and a list,
	// a quote or a table is none of them.
	switch (source.charCodeAt(1)) {
		case 100: // "d"
			return chipOrDataMarkdown(source, state);
		case 112: // "p"
			return source.charCodeAt(2) === 114
				? codeBlockMarkdown(source)
				: textBlockMarkdown(source, state);
		case 104: // "h"
			return source === '<hr>' ? '---' : textBlockMarkdown(source, state);
		default:
			return null;
	}
}

/** A chip's or a data block's markdown. */
function chipOrDataMarkdown(source: string, state: ConversionState): string | null {
	const chip = chipBlock.exec(source);
	if (chip) {
		// A chip of blanks only counts as an empty block.
		return visibleBesideReferences(chip[2]!) ? durableBlockMarkdown(chip[1]!) : null;
	}
	const data = dataBlock.exec(source);
	return data ? dataBlockMarkdown(data[1]!, data[2]!, state) : null;
}

function codeBlockMarkdown(source: string): string | null {
	const code = codeBlock.exec(source);
	if (!code) return null;
	const text = decodedText(code[3]!);
	return text === null ? null : fencedCodeMarkdown(code[2] ?? '', text, code[1] !== undefined);
}

/**
 * Whether HTML text holds a character other than a blank, a tab or a line break outside what
 * may be a reference ("&", its letters, digits, "_" and "#", and a ";"), read in place: a chip's
 * text is mostly long, and its first character answers.
 */
function visibleBesideReferences(text: string): boolean {
	for (let i = 0; i < text.length; i++) {
		const c = text.charCodeAt(i);
		if (c === 32 || c === 9 || c === 13 || c === 10) continue;
		if (c !== 38) return true;
		// A reference: "&", then letters, digits, "_" and "#", then a ";" where one follows.
		while (i + 1 < text.length && isReferenceCharacter(text.charCodeAt(i + 1))) i++;
		if (text.charCodeAt(i + 1) === 59) i++;
	}
	return false;
}

/** `[#\w]`: a letter, digit, "_" or "#". */
function isReferenceCharacter(c: number): boolean {
	return (
		(c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95 || c === 35
	);
}

/** A paragraph's or heading's markdown, where it holds text alone. */
function textBlockMarkdown(source: string, state: ConversionState): string | null {
	const block = textBlock.exec(source);
	if (!block) return null;
	const text = referencesRead(block[2]!);
	if (text === null || preparedCharacters.test(text) || whiteOnly.test(text)) return null;
	// Turndown's white space collapsing: runs become one blank, none at the block's ends. Text
	// without a line break or two blanks in a row has no run longer than one blank.
	let collapsed = collapsible.test(text) ? text.replace(blankRun, ' ') : text;
	if (collapsed.charCodeAt(0) === 32) collapsed = collapsed.slice(1);
	if (collapsed.charCodeAt(collapsed.length - 1) === 32) collapsed = collapsed.slice(0, -1);
	const content = escapeMarkdownText(collapsed, state);
	const markdown =
		block[1] === 'p' ? content : atxHeadingMarkdown(Number(block[1]!.charAt(1)), content);
	// Turndown trims the ends of a group's text: a block with white space there is only the
	// same as turndown's inside a group. Its ends are read by their characters, the most
	// common of which answer without a pattern.
	const first = markdown.charCodeAt(0);
	if (markdown === '' || first === 9 || first === 13 || first === 10) return null;
	const last = markdown.charCodeAt(markdown.length - 1);
	const endsWithSpace =
		last < 128
			? last === 32 || (last >= 9 && last <= 13)
			: whiteSpace.test(markdown.charAt(markdown.length - 1));
	return endsWithSpace ? null : markdown;
}

/**
 * A data block's markdown: its fence, kept verbatim, as its rule writes it. Null, with the state
 * as it was, for a blank block (turndown's blank rule writes it) or a configuration that cannot
 * be written, which the other roads refuse as they always did.
 */
function dataBlockMarkdown(
	attributeSource: string,
	raw: string,
	state: ConversionState
): string | null {
	const attributes = attributesOf(attributeSource);
	const config = attributes?.get('data-config');
	const text = decodedText(raw);
	if (config === undefined || text === null || !/\S/.test(text)) return null;
	const restore = stateCheckpoint(state);
	try {
		// Before the rule stores the fence, as the walk does.
		escapeDroppedText(text, state);
		return rawSource(state, dataBlockText(config, attributes!.get('data-tv-source') ?? null));
	} catch {
		restore();
		return null;
	}
}

/**
 * HTML text `raw` with its basic references read, or null where it holds another "&". Most
 * text holds none, and is read as it is.
 */
function referencesRead(raw: string): string | null {
	if (!raw.includes('&')) return raw;
	if (raw.replace(basicReference, '').includes('&')) return null;
	return raw.replace(basicReference, (e) => basicCharacters[e]!);
}

/** The text of HTML text `raw` holding no reference but the basic ones, or null. */
function decodedText(raw: string): string | null {
	const text = referencesRead(raw);
	return text === null || rewrittenCharacters.test(text) ? null : text;
}
