/**
 * Paragraphs and headings of text with marks, code spans and links, written straight from their
 * HTML. They are most of a long note's blocks that hold any tag, and each cost a scan into a
 * tree and turndown's walk of it (lightTree.ts, lightTurndown.ts), which asks every node which
 * of some twenty rules fits and records flags on it. Here the block's tags are read into the
 * same tree, its white space is collapsed as the same step collapses it, and the few rules these
 * elements can meet are applied at once: the text is turndown's, byte for byte. Any other shape
 * (another element or attribute, a mark inside a mark of its kind, a blank element other than a
 * code span, a reference the scanner cannot decode) is refused, and the block takes the road it
 * took before.
 */
import type TurndownService from 'turndown';
import { rawSource, stateCheckpoint, type ConversionState } from './conversion';
import { LightElement, type LightNode, LightText, attributesOf, decodedText } from './lightTree';
import { readTag } from './tagReader';
import {
	Output,
	flankingWhitespace,
	inlineRuleReplacement,
	type TextEdges,
	blockEnding,
	joinedAlone
} from './lightTurndown';
import { escapeMarkdownText } from './textEscaping';
import { keepShapes } from '../shared/keptShapes';
import {
	type LinkShape,
	atxHeadingMarkdown,
	codeDelimited,
	linkMarkdown,
	spaceOnlyCode
} from './turndownRules';

/** The headings written here, by the character of their level. */
const headingNames: Record<number, string> = {
	49: 'h1',
	50: 'h2',
	51: 'h3',
	52: 'h4',
	53: 'h5',
	54: 'h6'
};
/** The elements written here, by the attributes each may carry. */
const allowedAttributes = new Map<string, ReadonlySet<string>>([
	['strong', new Set()],
	['b', new Set()],
	['em', new Set()],
	['i', new Set()],
	['s', new Set()],
	['del', new Set()],
	['code', new Set(['data-code-ticks', 'data-code-space-only', 'data-tv-code-blanks'])],
	['br', new Set(['data-tv-break'])],
	[
		'a',
		new Set([
			'href',
			'title',
			'data-tv-autolink',
			'data-tv-link-source',
			'data-tv-link-href',
			'data-tv-link-text',
			'data-tv-link-marks',
			'data-tv-reference',
			'data-tv-reference-href'
		])
	]
]);
/**
 * Elements whose text the service's own rule writes from their attributes and text alone
 * (pictures, footnote references, authored escapes, tags written as text, comments, wiki links,
 * math), by the shape that rule matches: any attributes may come with them.
 */
const ruledElements = new Map<string, (el: LightElement) => boolean>([
	['img', () => true],
	['sup', (el) => el.getAttribute('data-type') === 'footnoteRef'],
	[
		'span',
		(el) =>
			el.hasAttribute('data-tv-escape') ||
			el.hasAttribute('data-tv-entity-tag') ||
			el.hasAttribute('data-inline-html-comment') ||
			el.hasAttribute('data-math-encoded') ||
			['wikiLink', 'markdownImage'].includes(el.getAttribute('data-type') ?? '')
	]
]);
/** Marks of one kind, as bits: one inside another takes other delimiters, and two side by side merge. */
const markKinds: Record<string, number> = { STRONG: 1, B: 1, EM: 2, I: 2, S: 4, DEL: 4 };
const inLink = 8;
const visibleCharacter = /\S/;

/** White space that turndown's collapsing rewrites: runs, and blanks other than a space. */
const collapsible = /[\r\n\t]| {2}/;
const blankRun = /[ \r\n\t]+/g;
const openingBlanks = /^[\t\u00a0]+/;

/** The no-break spaces opening a block's text, which its tree keeps as they are. */
interface OpeningSpaces {
	spaces: number;
}

/** Whether a text ends with a blank, which the collapsing drops before a break or the block's end. */
function endsWithBlank(text: string): boolean {
	return text.charCodeAt(text.length - 1) === 32;
}

/** `text` without the one blank ending it, where it ends with one. */
function withoutEndBlank(text: string): string {
	return endsWithBlank(text) ? text.substring(0, text.length - 1) : text;
}

/**
 * The name of the paragraph or heading that `source` is, opened by its bare tag and closed by
 * its end tag at its end, or null when it is none: read by its characters, as a pattern's match
 * and the end tag made to compare were two strings for each block.
 */
function blockNameOf(source: string): string | null {
	if (source.charCodeAt(0) !== 60) return null;
	const first = source.charCodeAt(1);
	const name = first === 112 ? 'p' : first === 104 ? headingNames[source.charCodeAt(2)] : undefined;
	if (name === undefined || source.charCodeAt(name.length + 1) !== 62) return null;
	// The end tag: "</", the name, ">".
	const close = source.length - name.length - 3;
	if (close < name.length + 2) return null;
	if (source.charCodeAt(close) !== 60 || source.charCodeAt(close + 1) !== 47) return null;
	if (source.charCodeAt(source.length - 1) !== 62) return null;
	for (let k = 0; k < name.length; k++)
		if (source.charCodeAt(close + 2 + k) !== name.charCodeAt(k)) return null;
	return name;
}

/**
 * The tree of a paragraph or heading `blockName` whose content is `source` from `start` to `end`
 * (its element under a `div`), or null when it holds anything but text and the elements above,
 * nested as a parser would keep them. Its white space is collapsed as turndown's
 * `collapseWhitespace` (lightTurndown.ts) collapses it, while it is read: a walk of it after would
 * visit every node again. In these trees that walk meets each text in the order the source gives
 * it and each element as its tags open and close: line breaks drop the blank before them,
 * pictures and code spans keep the one after them, and the block's end drops the blank before it.
 */
function inlineTree(
	source: string,
	blockName: string,
	start: number,
	end: number,
	opening?: OpeningSpaces
): LightElement | null {
	const root = new LightElement('div');
	const block = new LightElement(blockName);
	root.appendChild(block);
	// The element open where the scan stands (its parents are those open around it), and
	// whether a link is among them: read off the tree, not kept in a list of their own.
	let open = block;
	let inLinkOpen = false;
	// The collapsing's state: the last text kept outside code, and whether a blank opening the
	// next text stays.
	let prevText: LightText | null = null;
	let keepLeadingWs = false;
	let at = start;
	while (at < end) {
		const lt = source.indexOf('<', at);
		const textEnd = lt < 0 || lt > end ? end : lt;
		if (textEnd > at) {
			const raw = decodedText(source.slice(at, textEnd));
			if (raw === null) return null;
			if (at === start) {
				// Turndown writes a tab or no-break space opening the block, and the preparation as
				// references: only a caller that writes them (`opening`) takes the block. A tab
				// would be gone before they are written, collapsed with the blanks after it.
				const blanks = openingBlanks.exec(raw)?.[0];
				if (blanks !== undefined) {
					if (!opening || blanks.includes('\t')) return null;
					opening.spaces = blanks.length;
				}
			}
			const parent = open;
			if (parent.nodeName === 'CODE') parent.appendChild(new LightText(raw));
			else {
				let text = collapsible.test(raw) ? raw.replace(blankRun, ' ') : raw;
				if (
					(!prevText || endsWithBlank(prevText.data)) &&
					!keepLeadingWs &&
					text.charCodeAt(0) === 32
				)
					text = text.substring(1);
				if (text) {
					const node = new LightText(text);
					parent.appendChild(node);
					prevText = node;
				}
			}
		}
		if (textEnd === end) break;
		const tag = readTag(source, lt);
		if (!tag || tag.end > end) return null;
		at = tag.end;
		const { closing, name, attributesStart, attributesEnd, selfClosing } = tag;
		const parent = open;
		if (closing) {
			if (
				selfClosing ||
				attributesEnd > attributesStart ||
				parent === block ||
				parent.localName !== name
			)
				return null;
			open = parent.parentNode!;
			if (name === 'a') inLinkOpen = false;
			if (name !== 'code' && prevText) keepLeadingWs = false;
			continue;
		}
		const allowed = allowedAttributes.get(name!);
		const ruled = ruledElements.get(name!);
		// Line breaks and pictures are the elements without content.
		const empty = name === 'br' || name === 'img';
		if ((!allowed && !ruled) || (selfClosing && !empty)) return null;
		// A code span holds text only; a link holds no link.
		if (parent.localName === 'code') return null;
		if (name === 'a' && inLinkOpen) return null;
		const attributes = attributesOf(source, attributesStart, attributesEnd);
		if (!attributes) return null;
		if (allowed && attributes.size > 0)
			for (const key of attributes.keys()) if (!allowed.has(key)) return null;
		if (name === 'a' && !attributes.has('href')) return null;
		const el = new LightElement(name!, attributes);
		if (ruled && !ruled(el)) return null;
		parent.appendChild(el);
		if (!empty) open = el;
		if (name === 'a') inLinkOpen = true;
		if (name === 'br') {
			if (prevText) prevText.data = withoutEndBlank(prevText.data);
			prevText = null;
			keepLeadingWs = false;
		} else if (name === 'img' || name === 'code') {
			prevText = null;
			keepLeadingWs = true;
		} else if (prevText) keepLeadingWs = false;
	}
	if (open !== block) return null;
	if (prevText) prevText.data = withoutEndBlank(prevText.data);
	return root;
}

/**
 * Whether the writer answers for an element's children: text, and the elements above with their
 * attributes, none blank (turndown writes those by another rule), no mark inside a mark of its
 * kind (`inMarks`, with `inLink` for a link) or beside one, code spans of text only.
 */
function writableChildren(el: LightElement, inMarks: number): boolean {
	for (let c = el.firstChild; c; c = c.nextSibling) {
		if (c.nodeType === 3) continue;
		const ruled = ruledElements.get(c.localName);
		if (ruled) {
			// A link's text is read with its pictures by the link's rule (`LightLinkShape`), and
			// with its other elements as the writer does not read them.
			if ((inMarks & inLink && c.nodeName !== 'IMG') || !ruled(c)) return false;
			if (c.nodeName === 'IMG') {
				if (c.firstChild) return false;
				continue;
			}
			if (!holdsVisibleText(c) || !writableChildren(c, inMarks)) return false;
			continue;
		}
		const allowed = allowedAttributes.get(c.localName);
		if (!allowed) return false;
		if (c.hasAttributes())
			for (const name of c.attributeNames()) if (!allowed.has(name)) return false;
		if (c.nodeName === 'BR') continue;
		if (!holdsVisibleText(c) && !writtenWhenBlank(c)) return false;
		let kind = markKinds[c.nodeName] ?? 0;
		if (c.nodeName === 'A') {
			if (!c.hasAttribute('href')) return false;
			kind = inLink;
		}
		if (inMarks & kind) return false;
		const next = c.nextSibling;
		if (kind && next?.nodeType === 1 && markKinds[next.nodeName] === kind) return false;
		if (c.nodeName === 'CODE') {
			// Code spans side by side are written as one, by the service's rules.
			if (c.firstElementChild || next?.nodeName === 'CODE') return false;
		} else if (!writableChildren(c, inMarks | kind)) return false;
	}
	return true;
}

/**
 * Whether the rules write an element of no visible text as its kind does all the same: a code
 * span of blanks the author wrote, or of white space other than blanks, tabs and line breaks (a
 * no-break space), which is text to them; a link of pictures (a badge), which turndown never
 * counts blank.
 */
function writtenWhenBlank(el: LightElement): boolean {
	if (el.nodeName === 'A') return holdsPicture(el);
	return (
		el.nodeName === 'CODE' &&
		(el.getAttribute('data-code-space-only') === 'true' || /[^ \t\r\n]/.test(el.textContent))
	);
}

function holdsPicture(el: LightElement): boolean {
	for (let c = el.firstChild; c; c = c.nextSibling)
		if (c.nodeType === 1 && (c.nodeName === 'IMG' || holdsPicture(c))) return true;
	return false;
}

/** A code span's markdown, as the service's rules write it, blank or not. */
function codeSpanMarkdown(el: LightElement): string {
	let text = el.textContent;
	if (el.getAttribute('data-code-space-only') === 'true') {
		if (!holdsVisibleText(el)) return spaceOnlyCode(el);
		text = text.replace(/\uE000/g, ' ');
		if (text.trim() === '') return spaceOnlyCode(el);
	}
	return codeDelimited(text, el.getAttribute('data-code-ticks'));
}

/** Whether an element's text holds more than white space (turndown counts it blank otherwise). */
function holdsVisibleText(el: LightElement): boolean {
	for (let c = el.firstChild; c; c = c.nextSibling)
		if (c.nodeType === 3 ? visibleCharacter.test(c.data) : holdsVisibleText(c)) return true;
	return false;
}

/** An element's text with each picture counted by its alternative text. */
function shownText(el: LightElement): string {
	let text = '';
	for (let c = el.firstChild; c; c = c.nextSibling)
		if (c.nodeType === 3) text += c.data;
		else text += c.nodeName === 'IMG' ? (c.getAttribute('alt') ?? '') : shownText(c);
	return text;
}

/** What the link rule reads of a scanned link: one object per link, not one function per question. */
class LightLinkShape implements LinkShape {
	constructor(private readonly el: LightElement) {}
	attribute(name: string): string | null {
		return this.el.getAttribute(name);
	}
	text(): string {
		return this.el.textContent;
	}
	holdsElements(): boolean {
		for (let c = this.el.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) return true;
		return false;
	}
	shownText(): string {
		return shownText(this.el);
	}
	marks(): string {
		return this.el
			.querySelectorAll('*')
			.map((e) => e.localName)
			.join(',');
	}
}

/** The converted content of an inline element's children, joined as turndown joins them. */
function contentOf(el: LightElement, state: ConversionState, service: TurndownService): string {
	const code = el.nodeName === 'CODE';
	const only = el.firstChild;
	if (only && only === el.lastChild)
		return joinedAlone(childReplacement(only, code, state, service));
	const out = new Output();
	for (let c = only; c; c = c.nextSibling) out.join(childReplacement(c, code, state, service));
	return out.text();
}

function childReplacement(
	node: LightNode,
	inCode: boolean,
	state: ConversionState,
	service: TurndownService
): string {
	if (node.nodeType === 1) return replacementOf(node, state, service);
	return inCode ? node.data : escapeMarkdownText(node.data, state);
}

/** An inline element's markdown, with the white space at its edges moved outside its marks. */
function replacementOf(el: LightElement, state: ConversionState, service: TurndownService): string {
	if (ruledElements.has(el.localName)) {
		const text = inlineRuleReplacement(service, el, contentOf(el, state, service));
		if (text === null) throw new Error('a service whose rules the writer does not know');
		return text;
	}
	const code = el.nodeName === 'CODE';
	const edges = flankingWhitespace(el, { isBlock: false, isCode: code }, true);
	let content = contentOf(el, state, service);
	if (edges.leading || edges.trailing) content = content.trim();
	let text: string;
	switch (el.nodeName) {
		case 'STRONG':
		case 'B':
			text = content.trim() === '' ? '' : '**' + content + '**';
			break;
		case 'EM':
		case 'I':
			text = content.trim() === '' ? '' : '*' + content + '*';
			break;
		case 'S':
		case 'DEL':
			text = content.trim() === '' ? '' : '~~' + content + '~~';
			break;
		case 'CODE':
			text = codeSpanMarkdown(el);
			break;
		case 'BR':
			// Turndown's line break, with its default two blanks, or the author's backslash.
			text = el.getAttribute('data-tv-break') === 'backslash' ? '\\\n' : '  \n';
			break;
		case 'A':
			text = linkMarkdown(content, new LightLinkShape(el), state);
			break;
		default:
			throw new Error('an element the writer does not know');
	}
	return edges.leading + text + edges.trailing;
}

/**
 * The converted content of a paragraph, heading or list item of a scanned tree whose white space
 * is collapsed, as turndown writes it, or null when it holds anything but the shapes above.
 */
export function inlineContent(
	el: LightElement,
	state: ConversionState,
	service: TurndownService
): string | null {
	if (!writableChildren(el, 0)) return null;
	return writtenOrNull(state, () => contentOf(el, state, service));
}

/**
 * What `write` answers, or null where a rule asked what the scanned tree cannot answer: the
 * walk then writes the element instead, and what `write` noted for it is taken back.
 */
function writtenOrNull<T>(state: ConversionState, write: () => T): T | null {
	const sources = state.sources.length;
	const markers = state.cellMarkers.length;
	try {
		return write();
	} catch {
		state.sources.length = sources;
		state.cellMarkers.length = markers;
		return null;
	}
}

/** A paragraph's converted content, and the characters at its ends where its joins saw them. */
interface ParagraphContent {
	text: string;
	edges: TextEdges | null;
}

/**
 * `inlineContent` of a paragraph, with the characters at its ends where it is joined from
 * several pieces.
 */
function paragraphContent(
	el: LightElement,
	state: ConversionState,
	service: TurndownService
): ParagraphContent | null {
	if (!writableChildren(el, 0)) return null;
	return writtenOrNull(state, () => {
		const only = el.firstChild;
		if (only && only === el.lastChild) return { text: contentOf(el, state, service), edges: null };
		const out = new Output();
		for (let c = only; c; c = c.nextSibling) out.join(childReplacement(c, false, state, service));
		return { text: out.text(), edges: out.edges() };
	});
}

/**
 * A block a direct writer wrote (`body`, written between blank lines), as the walk hands it
 * back: joined and ended as turndown ends its output, with the paragraph of `endWord` after it
 * and then cut off before that paragraph.
 */
export function writtenBlockMarkdown(
	body: string,
	service: TurndownService,
	state: ConversionState,
	endWord: string,
	edges: TextEdges | null = null
): string | null {
	const escapedEndWord = endWord === '' ? '' : escapeMarkdownText(endWord, state);
	return blockEnding(service, body, endWord, escapedEndWord, edges);
}

/**
 * The markdown of a top-level paragraph or heading given as HTML source, exactly as
 * `lightTurndown` writes it with `service` (cut before the paragraph of `endWord` that follows
 * the block when `endWord` is not empty), or null when the block is not of the shapes above.
 * On null the state is as it was.
 */
export function inlineBlockMarkdown(
	source: string,
	service: TurndownService,
	state: ConversionState,
	endWord: string
): string | null {
	const name = blockNameOf(source);
	if (name === null) return null;
	const opening: OpeningSpaces = { spaces: 0 };
	const root = inlineTree(source, name, name.length + 2, source.length - name.length - 3, opening);
	if (!root) return null;
	const block = root.firstChild as LightElement | null;
	// Turndown counts a block of pictures (badges) as not blank, and writes it as any other.
	if (!block || block.nodeType !== 1 || !(holdsVisibleText(block) || holdsPicture(block)))
		return null;
	const restore = stateCheckpoint(state);
	let text: string | null;
	try {
		if (opening.spaces > 0) {
			// As the preparation keeps them: references, written back verbatim. The collapsing left
			// them as they were, and the text opens with them.
			const first = block.firstChild as LightText;
			first.data =
				rawSource(state, '&nbsp;'.repeat(opening.spaces)) + first.data.slice(opening.spaces);
		}
		const level = block.nodeName === 'P' ? 0 : Number(block.nodeName.charAt(1));
		if (level === 0) {
			// A paragraph is its content: the ends the joins saw are its own.
			const content = paragraphContent(block, state, service);
			if (content === null) return null;
			text = writtenBlockMarkdown(content.text, service, state, endWord, content.edges);
		} else {
			const content = inlineContent(block, state, service);
			if (content === null) return null;
			text = writtenBlockMarkdown(atxHeadingMarkdown(level, content), service, state, endWord);
		}
	} catch {
		text = null;
	}
	if (text === null) restore();
	return text;
}

/**
 * The converted content of a list item's or paragraph's inline HTML, `source` from `start` to
 * `end` (text and the elements above, none of them blocks), as turndown writes the content of
 * its block, or null when it is not of those shapes or holds no visible text. It is read where
 * it stands: copied into a paragraph's HTML of its own, an item's was read twice. On null the
 * state is as it was.
 */
export function inlineRunMarkdown(
	source: string,
	start: number,
	end: number,
	service: TurndownService,
	state: ConversionState
): string | null {
	const lt = source.indexOf('<', start);
	if (lt < 0 || lt >= end) return textRunMarkdown(source.slice(start, end), state);
	const root = inlineTree(source, 'p', start, end);
	if (!root) return null;
	const block = root.firstChild as LightElement | null;
	if (!block || block.nodeType !== 1 || !holdsVisibleText(block)) return null;
	return inlineContent(block, state, service);
}

/**
 * `inlineRunMarkdown` of a run without a tag, written without a tree: most items of a long
 * note's lists hold text alone. Its text is the block's only one, so the collapsing leaves one
 * blank for each run and none at its ends, and the walk escapes it as it stands.
 */
function textRunMarkdown(inner: string, state: ConversionState): string | null {
	const text = decodedText(inner);
	// The tree refuses a tab or no-break space opening the block.
	if (text === null) return null;
	const first = text.charCodeAt(0);
	if (first === 9 || first === 0xa0) return null;
	let collapsed = collapsible.test(text) ? text.replace(blankRun, ' ') : text;
	if (collapsed.charCodeAt(0) === 32) collapsed = collapsed.substring(1);
	collapsed = withoutEndBlank(collapsed);
	if (!visibleCharacter.test(collapsed)) return null;
	const sources = state.sources.length;
	const markers = state.cellMarkers.length;
	try {
		return joinedAlone(escapeMarkdownText(collapsed, state));
	} catch {
		state.sources.length = sources;
		state.cellMarkers.length = markers;
		return null;
	}
}

// A link's shape, as the writer makes one for each link it writes.
keepShapes(new LightLinkShape(new LightElement('a')));
