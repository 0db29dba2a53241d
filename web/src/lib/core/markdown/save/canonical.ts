/**
 * The canonical form of markdown written by the serializer (also the base of the comparison
 * normalisation): "-" bullets with one blank, list markers at their parent's content column,
 * compact table separators, one blank line between blocks, and the block structure signature
 * used to check that a rewrite kept the meaning.
 */
import type { Token, Tokens } from 'marked';
import { markdownLexer } from '../lex/lexerRules';
import { indentWidth } from '../shared/fence';
import { type LexedText, RelexMemo } from '../lex/relex';
import { tokensAlong } from '../lex/blocksAlong';
import { blockTokensInPieces } from '../lex/pieces';
import { joinAlong } from '../shared/lineJoin';
import { DURABLE_WORD } from '../shared/placeholders';
import { trimBlanksEnd } from '../shared/markdownBlanks';
import { isWhiteSpace } from '../shared/lineKey';

const listItemLine = /^(\s*)([-*+]|\d{1,9}[.)])(\s+)/;
const thematicBreak = /^ {0,3}([-_*])(?:[ \t]*\1){2,}[ \t]*$/;
const tableSeparator = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const fenceOpen = /^(\s*)(`{3,}|~{3,})(.*)$/;
const tokenOnlyLine = /^\s*(?:TVDURABLE\u2063\d+\u2063\s*)+$/;
const emptyQuoteLine = /^(?:[ \t]*>)+ $/;
const blankBesideStrong = /\*\*[ \t]|[ \t]\*\*/;
const rawHtmlOpen = /^ {0,3}(?:<(pre|script|style|textarea)\b|<!--)/i;

function decodeBlankReferences(line: string): string {
	return line
		.replace(/&#x0*20;|&#0*32;/gi, ' ')
		.replace(/&#x0*9;|&#0*9;/gi, '\t')
		.replace(/&#x0*a0;|&#0*160;|&nbsp;/gi, '\u00A0');
}

function canonicalSeparator(line: string): string {
	const indent = /^\s*/.exec(line)![0];
	const cells = line
		.trim()
		.replace(/^\|/, '')
		.replace(/\|$/, '')
		.split('|')
		.map((c) => {
			const t = c.trim();
			return (t.startsWith(':') ? ':' : '') + '---' + (t.endsWith(':') && t.length > 1 ? ':' : '');
		});
	return indent + '|' + cells.join('|') + '|';
}

function moveStrongWhitespace(line: string): string {
	// Only a blank or tab beside a delimiter is moved; the spans' stand-ins begin with U+2063,
	// which a line without one keeps as it is.
	if (!line.includes('**') || (!blankBesideStrong.test(line) && !line.includes('\u2063')))
		return line;
	const saved: string[] = [];
	const shielded = line.replace(/(`+)[^`]*?\1|\$[^$\n]+\$/g, (m) => {
		saved.push(m);
		return '\u2063S' + (saved.length - 1) + '\u2063';
	});
	// Delimiters pair up in order, as the serializer writes them.
	const parts = shielded.split('**');
	if (parts.length < 3) return line;
	let out = parts[0]!;
	for (let i = 1; i < parts.length; i += 2) {
		const inner = parts[i]!;
		const after = parts[i + 1];
		if (after === undefined) {
			out += '**' + inner;
			break;
		}
		const lead = /^[ \t]*/.exec(inner)![0];
		const trail = /[ \t]*$/.exec(inner)![0];
		const core = inner.slice(lead.length, inner.length - trail.length);
		out += core === '' ? '**' + inner + '**' : lead + '**' + core + '**' + trail;
		out += after;
	}
	return out.replace(/\u2063S(\d+)\u2063/g, (_m, d: string) => saved[Number(d)]!);
}

/**
 * Whether `text` is made of `ch` alone (a fence's character, neither half of a pair): read in
 * place, as every line of a fenced code block is asked whether it closes it.
 */
function onlyCharacter(text: string, ch: string): boolean {
	for (let i = 0; i < text.length; i++) if (text[i] !== ch) return false;
	return true;
}

/**
 * The first characters (after blanks and tabs) of the lines that may open fenced code, raw HTML,
 * a quote, a table or a list item, by character code: every other line is a paragraph's, which
 * no block pattern needs to read.
 */
const opensBlock = new Uint8Array(128);
for (const ch of '`~<>|:-*+0123456789') opensBlock[ch.charCodeAt(0)] = 1;

const DASH = 45;
const STAR = 42;
const PLUS = 43;
const BACKTICK = 96;
const TILDE = 126;
const LESS_THAN = 60;
const GREATER_THAN = 62;

const isDigit = (c: number): boolean => c >= 48 && c <= 57;

/**
 * Where a list item's marker at `at` ends ("-", "*", "+", or one to nine digits and "." or
 * ")"), or -1 where none starts there. Only a blank or a tab right after it makes an item: a
 * marker that ends its line, or that other white space (a no-break space) follows, is text.
 */
function listMarkerEnd(line: string, at: number): number {
	const c = line.charCodeAt(at);
	let end = at + 1;
	if (c !== DASH && c !== STAR && c !== PLUS) {
		end = at;
		while (end - at < 10 && isDigit(line.charCodeAt(end))) end++;
		if (end === at || end - at > 9) return -1;
		const delimiter = line.charCodeAt(end);
		if (delimiter !== 46 && delimiter !== 41) return -1;
		end++;
	}
	const after = line.charCodeAt(end);
	return after === 32 || after === 9 ? end : -1;
}

/** A list family as a small number, for each output line's shape: bullets, "1)" and "1.". */
function familyCode(marker: string): number {
	const c = marker.charCodeAt(0);
	if (c === DASH || c === STAR || c === PLUS) return 1;
	return marker.endsWith(')') ? 2 : 3;
}

/** A bullet's character from its code. */
const bulletText = (c: number): string => (c === DASH ? '-' : c === STAR ? '*' : '+');

export interface CanonicalOptions {
	/**
	 * Write the character references of blank, tab and no-break space as the characters. Only
	 * for comparing texts: in a note they are the author's way of writing a character that the
	 * bare character would not keep (a leading tab, blanks in a code span).
	 */
	decodeBlankReferences?: boolean;
}

/** Canonical form of a markdown text (line endings normalised, one final line break). */
export function canonicalForm(input: string, options: CanonicalOptions = {}): string {
	const joined = canonicalLines(input, options, 0);
	return joined === '' ? '' : joined + '\n';
}

/**
 * `canonicalForm(input)` without its final blanks, as the save writes it. The final line break added and
 * trimmed again would copy the whole text once more: a long note's is a megabyte.
 */
export function trimmedCanonicalForm(input: string): string {
	return trimBlanksEnd(canonicalLines(input, {}, 0));
}

/**
 * A rewriting of the canonical form's lines before they are joined: `lines` are the lines
 * written, of which those `kept` marks before `end` are joined; a line it drops is unmarked,
 * and a line it changes has its `origin` set to -1.
 */
export type CanonicalRewrite = (
	lines: string[],
	kept: Uint8Array,
	origin: number[],
	end: number
) => void;

/**
 * `trimmedCanonicalForm(input)` as `rewrite` rewrites its lines, which the join then writes
 * once; null where the trimming would change the last line (the rewrite reads the lines as
 * trimmed).
 */
export function trimmedCanonicalFormRewritten(
	input: string,
	rewrite: CanonicalRewrite
): string | null {
	return canonicalLines(input, {}, 0, rewrite);
}

/**
 * The canonical form of a part of a longer text that starts where no list, fenced code or raw
 * HTML is open and that blank lines part from the rest, as the whole text's form writes it
 * there (`rewrite` as for `trimmedCanonicalFormRewritten`); trimmed as the whole text's end where
 * it is `last`. Null where fenced code or raw HTML opened in it runs on past its end (unless it
 * is `last`), or where it is `last` and the trimming would change its last line under `rewrite`.
 */
export function canonicalStretch(
	input: string,
	last: boolean,
	rewrite?: CanonicalRewrite
): string | null {
	const ending: StretchEnding = { within: !last, leftOpen: false };
	const joined = canonicalLines(input, {}, 0, rewrite, ending);
	if (joined === null || (ending.leftOpen && !last)) return null;
	return last ? trimBlanksEnd(joined) : joined;
}

/** How a text read as a part of a longer one ends: `leftOpen` is set by the reading. */
interface StretchEnding {
	/** The text's end is not the whole text's, which is trimmed. */
	within: boolean;
	/** Fenced code or raw HTML runs on past the text's end. */
	leftOpen: boolean;
}

/** The canonical form's lines, joined, without the final line break ("" when there is none). */
function canonicalLines(input: string, options: CanonicalOptions, depth: number): string;
function canonicalLines(
	input: string,
	options: CanonicalOptions,
	depth: number,
	rewrite: CanonicalRewrite | undefined,
	ending?: StretchEnding
): string | null;
function canonicalLines(
	input: string,
	options: CanonicalOptions,
	depth: number,
	rewrite?: CanonicalRewrite,
	ending?: StretchEnding
): string | null {
	// Most texts hold no carriage return, and a replacement that finds none still reads them whole.
	const normalized = input.includes('\r') ? input.replace(/\r\n?/g, '\n') : input;
	const lines = normalized.split('\n');
	const out: string[] = [];
	// The open list items, innermost last, by their content columns in the input and as written:
	// numbers by depth rather than an object for each item.
	const sourceContents: number[] = [];
	const canonicalContents: number[] = [];
	let openItems = 0;
	let fence: { ch: string; code: number; len: number; shift: number; indent: number } | null = null;
	let rawHtmlEnd: RegExp | null = null;
	// What each output line is, one number for all that the blank lines' reading asks
	// (`shapeOf`), and the input line an output line is unchanged from, or -1: grown along the
	// output, as most texts this reads are a few lines, for which a typed array costs more to
	// make than their lines.
	const shape: number[] = [];
	const origin: number[] = [];
	// How many output lines are the input line of their own place, unchanged.
	let inPlace = 0;
	// The input line being written.
	let current = 0;
	const contentShift = (width: number): number => {
		while (openItems > 0 && width < sourceContents[openItems - 1]!) openItems--;
		return openItems > 0 ? canonicalContents[openItems - 1]! - sourceContents[openItems - 1]! : 0;
	};
	// Bullets become "-", except where a list follows another one at the same indentation with
	// a different bullet: that is a second list, and one bullet would merge the two. The last
	// bullet by indentation, as its input and output codes (input << 8 | output), 0 for none.
	const lastBullet: number[] = [];
	const bulletOf = (width: number, marker: string): string => {
		const c = marker.length === 1 ? marker.charCodeAt(0) : 0;
		if (c !== DASH && c !== STAR && c !== PLUS) {
			if (width < lastBullet.length) lastBullet[width] = 0;
			return marker;
		}
		const previous = lastBullet[width] ?? 0;
		let output = DASH;
		if (previous !== 0 && previous >> 8 === c) output = previous & 255;
		else if (previous !== 0) output = c !== (previous & 255) ? c : c === DASH ? STAR : DASH;
		lastBullet[width] = (c << 8) | output;
		return bulletText(output);
	};
	const endLists = (width: number): void => {
		if (lastBullet.length > width) lastBullet.length = width;
	};
	// Whether a line of preserved-block tokens comes before the run of item and indented lines
	// from a line on ends; made once from the end, as asking it at each item of a long list
	// would read the rest of the list each time.
	let tokenAhead: boolean[] | null = null;
	let hasTokens: boolean | null = null;
	const tokenInItemsFrom = (from: number): boolean => {
		// A text without a preserved block's token has no line of them.
		hasTokens ??= normalized.includes(DURABLE_WORD);
		if (!hasTokens) return false;
		if (!tokenAhead) {
			tokenAhead = new Array<boolean>(lines.length + 1).fill(false);
			for (let j = lines.length - 1; j >= 0; j--) {
				const l = lines[j]!;
				tokenAhead[j] =
					(l.includes(DURABLE_WORD) && tokenOnlyLine.test(l)) ||
					(tokenAhead[j + 1]! && (listItemLine.test(l) || /^\s+\S/.test(l)));
			}
		}
		return tokenAhead[from]!;
	};
	const push = (line: string, isItem = false, indent = 0, fam = 0): void => {
		shape.push(shapeOf(fence !== null, isItem, indent, fam));
		if (line === lines[current]) {
			if (current === out.length) inPlace++;
			origin.push(current);
		} else origin.push(-1);
		out.push(line);
	};
	for (let i = 0; i < lines.length; i++) {
		current = i;
		let line = lines[i]!;
		if (fence) {
			let code = 0;
			while (code < line.length && isWhiteSpace(line.charCodeAt(code))) code++;
			if (code === line.length) {
				// Blanks on a line of code beyond its container's indentation are the code's own.
				const own = line.slice(Math.min(line.length, fence.indent));
				push(own === '' ? '' : ' '.repeat(Math.max(0, fence.indent + fence.shift)) + own);
				continue;
			}
			const shift = fence.shift;
			push(
				shift === 0
					? line
					: shift > 0
						? ' '.repeat(shift) + line
						: line.slice(Math.min(line.length, -shift))
			);
			// Only a line of the fence's character alone closes it.
			if (line.charCodeAt(code) === fence.code) {
				const t = line.trim();
				if (t.length >= fence.len && onlyCharacter(t, fence.ch)) fence = null;
			}
			continue;
		}
		if (rawHtmlEnd) {
			push(line);
			if (rawHtmlEnd.test(line)) rawHtmlEnd = null;
			continue;
		}
		// The line's blanks and tabs, the indentation they make, and the character after them.
		let at = 0;
		let width = 0;
		let tabbed = false;
		for (; at < line.length; at++) {
			const c = line.charCodeAt(at);
			if (c === 32) width++;
			else if (c === 9) {
				width += 4 - (width % 4);
				tabbed = true;
			} else break;
		}
		if (at === line.length) {
			push('');
			continue;
		}
		// The first character after the blanks and tabs decides which block patterns could
		// match the line, unless it is other white space, which the patterns' `\s` reads on.
		let lead = line.charCodeAt(at);
		let anyLead = isWhiteSpace(lead);
		if (lead === BACKTICK || lead === TILDE || anyLead) {
			const open = fenceOpen.exec(line);
			if (open && !(open[2]![0] === '`' && open[3]!.includes('`'))) {
				const shift = openItems > 0 ? contentShift(width) : 0;
				const info = open[3]!.trim().toLowerCase() === 'plaintext' ? '' : open[3]!;
				const indent = open[1]!;
				const shifted =
					shift >= 0 ? ' '.repeat(shift) + indent : indent.slice(Math.min(indent.length, -shift));
				push(shifted + open[2] + info);
				fence = {
					ch: open[2]![0]!,
					code: open[2]!.charCodeAt(0),
					len: open[2]!.length,
					shift,
					indent: width
				};
				continue;
			}
		}
		const html = lead === LESS_THAN ? rawHtmlOpen.exec(line) : null;
		if (html) {
			const end = html[1] ? new RegExp('</' + html[1] + '>', 'i') : /-->/;
			push(line);
			const opened = html[1]
				? line.slice(line.search(/</) + 1)
				: line.slice(line.indexOf('<!--') + 4);
			if (!end.test(opened)) rawHtmlEnd = end;
			continue;
		}
		// The converter writes an empty quoted line as its markers and a blank; the bare markers
		// are what authors write.
		if (lead === GREATER_THAN && emptyQuoteLine.test(line)) {
			push(line.slice(0, -1));
			continue;
		}
		if (options.decodeBlankReferences) {
			const decoded = decodeBlankReferences(line);
			if (decoded !== line) {
				line = decoded;
				at = line.search(/[^ \t]|$/);
				width = indentWidth(line);
				tabbed = line.slice(0, at).includes('\t');
				lead = line.charCodeAt(at);
				anyLead = isWhiteSpace(lead);
			}
		}
		if (anyLead || (lead < 128 && opensBlock[lead] === 1)) {
			const quote = lead === GREATER_THAN ? /^( {0,3}>[ \t]?)+/.exec(line) : null;
			if (quote && depth < 8) {
				// A run of quoted lines whose content holds a list or fenced code is canonicalised as
				// a document: the code's lines are its own, and no rewrite of text reaches them.
				const prefix = /^((?: {0,3}>)+)/.exec(line)![1]!;
				const run: string[] = [];
				let j = i;
				while (j < lines.length && lines[j]!.startsWith(prefix)) {
					run.push(lines[j]!.slice(prefix.length).replace(/^[ \t]/, ''));
					j++;
				}
				if (
					run.some((l) => {
						const content = l.replace(/^(?:>[ \t]?)+/, '');
						return (
							(listItemLine.test(content) && !thematicBreak.test(l)) || fenceOpen.test(content)
						);
					})
				) {
					const inner = canonicalLines(run.join('\n'), options, depth + 1).split('\n');
					for (const l of inner) push(l === '' ? prefix : prefix + ' ' + l);
					i = j - 1;
					continue;
				}
			}
			// A delimiter row only follows a table's head: after a blank line or at the start it is
			// a paragraph's text, and written as it stands.
			if (
				line.includes('|') &&
				line.includes('-') &&
				i > 0 &&
				lines[i - 1]!.trim() !== '' &&
				tableSeparator.test(line)
			) {
				const indentShift = openItems > 0 ? contentShift(width) : 0;
				const sep = canonicalSeparator(line.trim());
				push(' '.repeat(Math.max(0, width + indentShift)) + sep);
				continue;
			}
			// The item's indentation, marker and blanks after it, as where each ends: read by hand,
			// as most lines here are items, unless other white space stands before the marker.
			let itemWidth = width;
			let indentEnd = at;
			let markerEnd = -1;
			let spacingEnd = -1;
			let indentTabbed = tabbed;
			if (anyLead) {
				const item = listItemLine.exec(line);
				if (item) {
					itemWidth = indentWidth(item[1]!);
					indentEnd = item[1]!.length;
					markerEnd = indentEnd + item[2]!.length;
					spacingEnd = item[0].length;
					indentTabbed = item[1]!.includes('\t');
				}
			} else if (lead === DASH || lead === STAR || lead === PLUS || isDigit(lead)) {
				markerEnd = listMarkerEnd(line, at);
				spacingEnd = markerEnd;
				while (spacingEnd < line.length && isWhiteSpace(line.charCodeAt(spacingEnd))) spacingEnd++;
				if (spacingEnd === markerEnd) markerEnd = -1;
			}
			const rest = markerEnd < 0 ? '' : line.slice(spacingEnd);
			// Only a line of one of "-", "_" or "*" and blanks is a thematic break.
			if (
				markerEnd >= 0 &&
				!(
					(lead === DASH || lead === STAR) &&
					rest.charCodeAt(0) === lead &&
					thematicBreak.test(line)
				)
			) {
				while (openItems > 0 && itemWidth < sourceContents[openItems - 1]!) openItems--;
				const parentContent = openItems > 0 ? canonicalContents[openItems - 1]! : 0;
				const sourceMarker = line.slice(indentEnd, markerEnd);
				const marker = bulletOf(itemWidth, sourceMarker);
				const keepIndent = indentTabbed || tokenInItemsFrom(i + 1);
				const indent = keepIndent ? line.slice(0, indentEnd) : ' '.repeat(parentContent);
				const written = indent + marker + (rest === '' ? '' : ' ') + moveStrongWhitespace(rest);
				const canonicalContent = (keepIndent ? itemWidth : parentContent) + marker.length + 1;
				let spacingWidth = spacingEnd - markerEnd;
				for (let k = markerEnd; k < spacingEnd; k++)
					if (line.charCodeAt(k) === 9) spacingWidth += 3;
				const sourceContent = itemWidth + sourceMarker.length + spacingWidth;
				sourceContents[openItems] = sourceContent;
				canonicalContents[openItems] = canonicalContent;
				openItems++;
				push(written, true, itemWidth, familyCode(sourceMarker));
				// A fence opened on the marker's line ("- ```js") holds the lines up to its closer.
				const restLead = rest.charCodeAt(0);
				const restOpen = restLead === BACKTICK || restLead === TILDE ? fenceOpen.exec(rest) : null;
				if (
					restOpen &&
					restOpen[1] === '' &&
					!(restOpen[2]![0] === '`' && restOpen[3]!.includes('`'))
				)
					fence = {
						ch: restOpen[2]![0]!,
						code: restLead,
						len: restOpen[2]!.length,
						shift: canonicalContent - sourceContent,
						indent: sourceContent
					};
				continue;
			}
		}
		endLists(width);
		if (openItems > 0) {
			const shift = contentShift(width);
			if (openItems > 0 && shift !== 0)
				line = ' '.repeat(Math.max(0, width + shift)) + line.slice(at);
		}
		push(moveStrongWhitespace(line));
	}
	// Blank lines: runs collapse; a blank line inside a tight run of list items goes. The lines
	// kept are marked rather than copied into a list of their own: a long text has tens of
	// thousands.
	const kept = new Uint8Array(out.length);
	// The line after the last kept line that is not blank (the blank lines after it go).
	let end = 0;
	// Whether any line is kept yet, and whether the last one kept is blank.
	let keptAny = false;
	let lastBlank = false;
	let keptCount = 0;
	for (let i = 0; i < out.length; i++) {
		const line = out[i]!;
		// Blank lines of code are the code's own.
		if (line !== '' || (shape[i]! & IN_CODE) !== 0) {
			kept[i] = 1;
			keptCount++;
			keptAny = true;
			lastBlank = line === '';
			if (!lastBlank) end = i + 1;
			continue;
		}
		if (!keptAny || lastBlank) continue;
		let next = i + 1;
		while (next < out.length && out[next] === '') next++;
		if (next < out.length && isItemShape(shape[next]!)) {
			const indent = indentOfShape(shape[next]!);
			let k = i - 1;
			while (
				k >= 0 &&
				(out[k] === '' || (isItemShape(shape[k]!) && indentOfShape(shape[k]!) > indent))
			)
				k--;
			if (
				k >= 0 &&
				isItemShape(shape[k]!) &&
				!thematicBreak.test(out[k]!) &&
				(indent > indentOfShape(shape[k]!) ||
					familyOfShape(shape[k]!) === familyOfShape(shape[next]!))
			)
				continue;
		}
		kept[i] = 1;
		keptCount++;
		lastBlank = true;
	}
	if (ending) ending.leftOpen = fence !== null || rawHtmlEnd !== null;
	if (end === 0) return '';
	if (rewrite) {
		if (!ending?.within && /[ \t]$/.test(out[end - 1]!)) return null;
		rewrite(out, kept, origin, end);
	} else if (
		inPlace === lines.length &&
		out.length === lines.length &&
		keptCount === out.length &&
		end === out.length
	)
		// Every line is kept as it was: the text is its own form.
		return normalized;
	return joinAlong(out, origin, normalized, lines, kept, end);
}

/** An output line's shape: in fenced code, an item (its family and indentation), as one number. */
const IN_CODE = 1;
const IS_ITEM = 2;
const FAMILY = 12;
const SHAPE_BITS = 4;

function shapeOf(inCode: boolean, isItem: boolean, indent: number, fam: number): number {
	return (inCode ? IN_CODE : 0) | (isItem ? IS_ITEM : 0) | (fam << 2) | (indent << SHAPE_BITS);
}

const isItemShape = (shape: number): boolean => (shape & IS_ITEM) !== 0;
const indentOfShape = (shape: number): number => shape >> SHAPE_BITS;
const familyOfShape = (shape: number): number => shape & FAMILY;

/**
 * A block's signature, or null for a blank line's token (and a task's box): written into one
 * string as it is read, as the structure check signs a few hundred pieces of lists at each save.
 */
function blockSignatureOf(t: Token): string | null {
	switch (t.type) {
		case 'space':
		case 'checkbox':
			return null;
		case 'paragraph':
		case 'text':
			return 'p';
		case 'heading':
			return 'heading:' + (t as Tokens.Heading).depth;
		case 'list': {
			const list = t as Tokens.List;
			let signature = 'list:' + list.ordered + ':' + list.items.length + '[';
			for (let i = 0; i < list.items.length; i++) {
				if (i > 0) signature += '|';
				signature += joinedSignatures(list.items[i]!.tokens);
			}
			return signature + ']';
		}
		case 'blockquote':
			return 'blockquote[' + joinedSignatures((t as Tokens.Blockquote).tokens) + ']';
		default:
			return t.type;
	}
}

/** The signatures of `tokens`' blocks, joined with commas. */
function joinedSignatures(tokens: Token[]): string {
	let joined = '';
	let first = true;
	for (const t of tokens) {
		const signature = blockSignatureOf(t);
		if (signature === null) continue;
		joined = first ? signature : joined + ',' + signature;
		first = false;
	}
	return joined;
}

function structureOf(tokens: Token[]): string[] {
	const out: string[] = [];
	for (const t of tokens) {
		const signature = blockSignatureOf(t);
		if (signature !== null) out.push(signature);
	}
	return out;
}

/**
 * The signatures of top-level block tokens' blocks, one for each but blank lines. No block's
 * signature holds a comma outside brackets: joined with commas, two runs of blocks have one
 * signature exactly when they name the same blocks in order.
 */
export function blockSignatures(tokens: Token[]): string[] {
	return structureOf(tokens);
}

/** A signature of the block structure of a text (tight and loose lists alike). */
export function blockStructure(text: string): string {
	try {
		const tokens = blockTokensInPieces(markdownLexer(), text.replace(/\r\n?/g, '\n'));
		return joinedSignatures(tokens);
	} catch {
		return '\u0000error';
	}
}

const plainBlockTokens = (text: string): Token[] => blockTokensInPieces(markdownLexer(), text);
// The text whose blocks were found last, kept from save to save: a pass's result, checked
// against its input, differs from it in many places (each blank line it gave back), too many to
// lex it along its input from one change to the last, while the next save's text differs from
// this one's in the few places the user typed.
let lastStructured: LexedText | null = null;
const plainBlocks = new RelexMemo(
	(text) => tokensAlong(text, lastStructured, plainBlockTokens) ?? plainBlockTokens(text)
);
// Each block's signature, kept on its token: these tokens are this memo's own, and a weak map
// of every block of a long text costs more to fill than the signatures cost to make.
const signatureOf = Symbol('block signature');
type SignedToken = Token & { [signatureOf]?: string };

/**
 * `blockStructure`, for the long texts of successive saves: only the blocks around what changed
 * since a recent text are lexed again, and each block's signature is made once.
 */
export function blockStructureAlong(text: string): string {
	const spans = text.includes('\r') ? null : plainBlocks.spans(text);
	if (!spans) return blockStructure(text);
	lastStructured = { text, spans };
	const out: string[] = [];
	for (const span of spans) {
		const token = span.token as SignedToken;
		let signature = token[signatureOf];
		if (signature === undefined) {
			signature = blockSignatureOf(token) ?? '';
			token[signatureOf] = signature;
		}
		if (signature !== '') out.push(signature);
	}
	return out.join(',');
}
