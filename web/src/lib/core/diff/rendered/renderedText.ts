/**
 * The plain text one markdown line shows once the reading renderer has drawn it: block markers,
 * emphasis delimiters, link syntax, images and hidden markup gone, escapes and character
 * references resolved. The rendered-diff marker searches the drawn note for these texts.
 */
import { isAllowedHref, isNonElementTag, normalizeLinkLabel } from '$lib/core/markdown/shared/html';
import { durableDisplay } from '$lib/core/markdown/shared/labels';
import { mathAt } from '$lib/core/markdown/shared/math';
import { DURABLE_WORD } from '$lib/core/markdown/shared/placeholders';

export interface CodeSpan {
	start: number;
	end: number;
	contentStart: number;
	contentEnd: number;
	text: string;
}

/** A piece of a code span on one line: the line range it covers and the text it shows there. */
export interface CodeSpanPiece {
	start: number;
	end: number;
	text: string;
}

export interface Range {
	start: number;
	end: number;
}

const ASCII_PUNCTUATION = /[!-/:-@[-`{-~]/;
const SIMPLE_LIMIT = 600;

/** Code spans: a run of n backticks up to the next run of exactly n; an unmatched run is text. */
export function inlineCodeSpans(text: string): CodeSpan[] {
	const spans: CodeSpan[] = [];
	if (!text.includes('`')) return spans;
	const runEnd = (at: number): number => {
		let end = at;
		while (text[end] === '`') end++;
		return end;
	};
	let i = 0;
	while (i < text.length) {
		const c = text[i];
		if (c === '\\') {
			i += 2;
			continue;
		}
		if (c !== '`') {
			i++;
			continue;
		}
		const openEnd = runEnd(i);
		const n = openEnd - i;
		let close = -1;
		for (let j = openEnd; j < text.length;) {
			if (text[j] !== '`') {
				j++;
				continue;
			}
			const end = runEnd(j);
			if (end - j === n) {
				close = j;
				break;
			}
			j = end;
		}
		if (close < 0) {
			i = openEnd;
			continue;
		}
		let content = text.slice(openEnd, close).replace(/\r?\n/g, ' ');
		if (content.length >= 2 && content.startsWith(' ') && content.endsWith(' ') && content.trim())
			content = content.slice(1, -1);
		spans.push({
			start: i,
			end: close + n,
			contentStart: openEnd,
			contentEnd: close,
			text: content
		});
		i = close + n;
	}
	return spans;
}

/** A valid footnote reference "[^label]" at `at`: its end, or -1. */
function footnoteEnd(text: string, at: number): number {
	if (!text.startsWith('[^', at)) return -1;
	const close = text.indexOf(']', at + 2);
	if (close <= at + 2) return -1;
	const label = text.slice(at + 2, close);
	return /[\s[]/.test(label) ? -1 : close + 1;
}

/** The matching "]" of the "[" at `open`, skipping escapes and nested brackets, or -1. */
function closingBracket(text: string, open: number): number {
	let depth = 0;
	for (let i = open; i < text.length; i++) {
		const c = text[i];
		if (c === '\\') i++;
		else if (c === '[') depth++;
		else if (c === ']' && --depth === 0) return i;
	}
	return -1;
}

/**
 * A link destination in parentheses starting at `open` ("("): the index after its ")", and the
 * destination, or null. Parentheses balance; an unclosed "(" is no link and an unmatched ")"
 * ends the destination.
 */
function destinationAt(text: string, open: number): { end: number; href: string } | null {
	let i = open + 1;
	while (text[i] === ' ' || text[i] === '\t') i++;
	let href = '';
	if (text[i] === '<') {
		const close = text.indexOf('>', i + 1);
		if (close < 0) return null;
		href = text.slice(i + 1, close);
		i = close + 1;
	} else {
		let depth = 0;
		const start = i;
		for (; i < text.length; i++) {
			const c = text[i]!;
			if (c === '\\') {
				i++;
				continue;
			}
			if (c === ' ' || c === '\t') break;
			if (c === '(') depth++;
			else if (c === ')') {
				if (depth === 0) break;
				depth--;
			}
		}
		if (depth > 0) return null;
		href = text.slice(start, i);
	}
	while (text[i] === ' ' || text[i] === '\t') i++;
	const quote = text[i];
	if (quote === '"' || quote === "'" || quote === '(') {
		const closer = quote === '(' ? ')' : quote;
		const close = text.indexOf(closer, i + 1);
		if (close < 0) return null;
		i = close + 1;
		while (text[i] === ' ' || text[i] === '\t') i++;
	}
	if (text[i] !== ')') return null;
	return { end: i + 1, href };
}

export interface InlineLink {
	image: boolean;
	start: number;
	/** The "]" closing the link text. */
	textEnd: number;
	end: number;
	href: string;
}

/** An inline link or image ("[text](dest)", "![alt](src)") starting at `at`, or null. */
export function inlineLinkAt(text: string, at: number): InlineLink | null {
	const image = text.startsWith('![', at);
	const open = image ? at + 1 : at;
	if (text[open] !== '[') return null;
	const close = closingBracket(text, open);
	if (close < 0 || text[close + 1] !== '(') return null;
	const destination = destinationAt(text, close + 1);
	if (!destination) return null;
	return { image, start: at, textEnd: close, end: destination.end, href: destination.href };
}

/** Where a bracket at `at` is escaped code, math, a tag or a reference, the index to go on from. */
function skipInlineConstruct(text: string, at: number, spans: readonly CodeSpan[]): number {
	const c = text[at];
	if (c === '`') {
		const span = spans.find((s) => s.start === at);
		return span ? span.end : at + 1;
	}
	if (c === '\\') return at + 2;
	if (c === '<') {
		const close = text.indexOf('>', at + 1);
		return close > at && /^<[A-Za-z/!?][^<>]*>$/.test(text.slice(at, close + 1)) ? close + 1 : at;
	}
	if (c === '$') {
		const math = mathAt(text.slice(at));
		return math ? at + math.consumed.length : at;
	}
	if (c === '&') {
		const m = /^&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/.exec(
			text.slice(at)
		);
		return m ? at + m[0].length : at;
	}
	return at;
}

/**
 * The positions of link syntax that renders to nothing: images whole, and of a safe link its
 * "[" and everything from its "]" to the end of its destination (the link text stays).
 */
export function linkSyntaxDrops(text: string): Range[] {
	const drops: Range[] = [];
	if (!text.includes('](')) return drops;
	const spans = inlineCodeSpans(text);
	let i = 0;
	while (i < text.length) {
		const skipped = skipInlineConstruct(text, i, spans);
		if (skipped !== i) {
			i = skipped;
			continue;
		}
		const c = text[i];
		const bracket = c === '[' || (c === '!' && text[i + 1] === '[');
		if (!bracket || text.startsWith('[[', i) || footnoteEnd(text, i) > 0) {
			i++;
			continue;
		}
		const link = inlineLinkAt(text, i);
		if (!link) {
			i++;
			continue;
		}
		if (link.image) {
			drops.push({ start: link.start, end: link.end });
			i = link.end;
		} else if (!isAllowedHref(link.href)) {
			i = link.end;
		} else {
			drops.push({ start: link.start, end: link.start + 1 });
			drops.push({ start: link.textEnd, end: link.end });
			i = link.start + 1;
		}
	}
	return drops;
}

const placeholder = (index: number): string => `\u0000${index}\u0000`;
// NUL never survives in a line (it becomes U+FFFD first), so it can frame the protected pieces.
// eslint-disable-next-line no-control-regex
const placeholderPattern = /\u0000(\d+)\u0000/g;

const blockMarker =
	/^ {0,3}(?:#{1,6}(?:[ \t]+|$)|> ?|(?:[-+*]|\d{1,9}[.)])(?:[ \t]+(?:\[[ xX]\](?:[ \t]+|$))?|$))/;

const simpleLinkedImage = /\[!\[[^\]]*\]\([^)]*\)\]\([^)]*\)/g;
const simpleImage = /!\[[^\]]*\]\([^)]*\)/g;
const simpleLinkedRefImage = /\[!\[([^\]]*)\](?:\[([^\]]*)\])?\]\([^)]*\)/g;
// eslint-disable-next-line no-control-regex -- a placeholder follows: a footnote reference
const referenceImage = /!\[([^\]]*)\](?:\[([^\]]*)\])?(?!\u0000)/g;
const simpleLink = /\[([^\]]*)\]\([^)]*\)/g;

function referenceDefined(alt: string, label: string | undefined, refs: ReadonlySet<string>) {
	const name = label === undefined || label === '' ? alt : label;
	return refs.has(normalizeLinkLabel(name));
}

/** Step of the rendered text: images gone, links reduced to their text. */
function dropImagesAndLinks(text: string, refs: ReadonlySet<string>): string {
	if (text.length > SIMPLE_LIMIT) {
		return text
			.replace(simpleLinkedImage, '')
			.replace(simpleImage, '')
			.replace(simpleLinkedRefImage, (all, alt: string, label?: string) =>
				referenceDefined(alt, label, refs) ? '' : all
			)
			.replace(referenceImage, (all, alt: string, label?: string) =>
				referenceDefined(alt, label, refs) ? '' : all
			)
			.replace(simpleLink, '$1');
	}
	let out = '';
	let i = 0;
	while (i < text.length) {
		const c = text[i];
		if (c === '[' && text.startsWith('[![', i)) {
			const outer = inlineLinkAt(text, i);
			const inner = outer && inlineLinkAt(text, i + 1);
			if (outer && inner?.image && inner.end === outer.textEnd) {
				i = outer.end;
				continue;
			}
		}
		if (c === '!' || c === '[') {
			const link = inlineLinkAt(text, i);
			if (link) {
				if (link.image) i = link.end;
				else {
					out += dropImagesAndLinks(text.slice(link.start + 1, link.textEnd), refs);
					i = link.end;
				}
				continue;
			}
		}
		out += c;
		i++;
	}
	return out.replace(referenceImage, (all, alt: string, label?: string) =>
		referenceDefined(alt, label, refs) ? '' : all
	);
}

/** "**", "__", "~~" pairs, then "*" and "_" pairs, lose their delimiters. */
function dropEmphasis(text: string): string {
	return text
		.replace(/(\*\*|__|~~)(.+?)\1/g, '$2')
		.replace(/\*(.+?)\*/g, '$1')
		.replace(/(^|[^\p{L}\p{N}])_(.+?)_(?![\p{L}\p{N}])/gu, '$1$2');
}

const emailAutolink =
	/^<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*)>$/;
const uriAutolink = /^<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*)>$/;

function dropTags(text: string): string {
	return text.replace(/<[^<>\n]*>/g, (tag) => {
		const email = emailAutolink.exec(tag);
		if (email) return isAllowedHref('mailto:' + email[1]) ? email[1]! : tag;
		const uri = uriAutolink.exec(tag);
		if (uri) return isAllowedHref(uri[1]!) ? uri[1]! : tag;
		if (!/^<\/?[A-Za-z!?]/.test(tag)) return tag;
		return isNonElementTag(tag) ? tag : '';
	});
}

const namedReferences: Record<string, string> = {
	amp: '&',
	lt: '<',
	gt: '>',
	quot: '"',
	apos: "'",
	nbsp: '\u00a0',
	copy: '©',
	reg: '®',
	trade: '™',
	hellip: '…',
	mdash: '—',
	ndash: '–',
	laquo: '«',
	raquo: '»',
	middot: '·',
	times: '×',
	rarr: '→',
	larr: '←',
	deg: '°'
};
const decodedReferences = new Map<string, string>();

function decodeReference(reference: string): string {
	const known = decodedReferences.get(reference);
	if (known !== undefined) return known;
	let decoded = reference;
	const body = reference.slice(1, -1);
	if (body.startsWith('#')) {
		const code = /^#[xX]/.test(body) ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
		if (Number.isFinite(code) && code > 0 && code <= 0x10ffff) decoded = String.fromCodePoint(code);
	} else if (Object.hasOwn(namedReferences, body)) {
		decoded = namedReferences[body]!;
	} else if (typeof document !== 'undefined') {
		const area = document.createElement('textarea');
		area.innerHTML = reference;
		decoded = area.value;
	}
	decodedReferences.set(reference, decoded);
	return decoded;
}

export interface RenderedTextOptions {
	/** Positions (emphasis delimiters) that render to nothing. */
	dropPositions?: ReadonlySet<number>;
	/** The line's code-span pieces; by default the line's own spans. */
	codeSpans?: readonly CodeSpanPiece[];
	/** Ranges of link syntax to skip. */
	linkDrops?: readonly Range[];
	/** Defined link-reference labels, normalised. */
	linkReferences?: ReadonlySet<string>;
}

/** The text a markdown line shows once rendered. */
export function renderedText(line: string, options: RenderedTextOptions = {}): string {
	// eslint-disable-next-line no-control-regex -- NUL is kept for the placeholders
	const text = line.replace(/\r?\n$/, '').replace(/\u0000/g, '\ufffd');
	const drops = options.dropPositions;
	const spans = options.codeSpans ?? inlineCodeSpans(text);
	const linkDrops = options.linkDrops ?? [];
	const refs = options.linkReferences ?? new Set<string>();
	const kept: string[] = [];
	const protect = (value: string): string => {
		kept.push(value);
		return placeholder(kept.length - 1);
	};
	let out = '';
	let i = 0;
	while (i < text.length) {
		const drop = linkDrops.find((range) => i >= range.start && i < range.end);
		if (drop) {
			i = drop.end;
			continue;
		}
		const span = spans.find((s) => s.start === i);
		if (span) {
			out += protect(span.text);
			i = Math.max(span.end, i + 1);
			continue;
		}
		const c = text[i]!;
		if (c === '\\' && i + 1 < text.length && ASCII_PUNCTUATION.test(text[i + 1]!)) {
			out += protect(text[i + 1]!);
			i += 2;
			continue;
		}
		if (c === '[') {
			const end = footnoteEnd(text, i);
			if (end > 0) {
				out += protect(text.slice(i + 2, end - 1));
				i = end;
				continue;
			}
		}
		if (c === '<' && text.startsWith('<!--', i)) {
			const close = text.indexOf('-->', i + 4);
			if (close >= 0) {
				const comment = text.slice(i, close + 3);
				i = close + 3;
				if (comment.includes(DURABLE_WORD)) continue;
				out = out.replace(/[ \t]+$/, '');
				while (text[i] === ' ' || text[i] === '\t') i++;
				out += protect(durableDisplay(comment).text);
				continue;
			}
		}
		if (!drops?.has(i)) out += c;
		i++;
	}
	out = out.replace(blockMarker, '');
	out = dropImagesAndLinks(out, refs);
	out = dropEmphasis(out);
	out = dropTags(out);
	out = out.replace(/^\|/, '').replace(/\|$/, '').replace(/\|/g, ' ').trim();
	out = out.replace(placeholderPattern, (_all, index: string) => kept[Number(index)] ?? '');
	out = out.replace(
		/&(?:#\d{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});/g,
		decodeReference
	);
	return out.trim();
}

/** Whether a line holds markup that renders to no text: a comment, an image, an "<img" tag. */
export function hiddenAuthoredText(line: string, refs: ReadonlySet<string>): boolean {
	if (line.includes('<!--') || /<img\b/i.test(line)) return true;
	if (!line.includes('![')) return false;
	if (/!\[[^\]]*\]\(/.test(line)) return true;
	for (const m of line.matchAll(/!\[([^\]]*)\](?:\[([^\]]*)\])?/g))
		if (referenceDefined(m[1]!, m[2], refs)) return true;
	return false;
}
