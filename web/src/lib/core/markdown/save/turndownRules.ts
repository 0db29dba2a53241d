/**
 * The turndown service of the save: turndown with its GFM plugin and this system's rules for
 * every shape of the editor's HTML. The rules write into the conversion's state (raw sources,
 * cell markers, bullets chosen), which is why a service is made for each conversion.
 */
import TurndownService from 'turndown';
import { highlightedCodeBlock, strikethrough, tables, taskListItems } from 'turndown-plugin-gfm';
import { markdownLexer } from '../lex/lexerRules';
import { isCellMarker, isCheckedMarker, toggleMarker } from '../render/cellMarkers';
import { inlineCommentRecord } from '../shared/commentChip';
import { type BlockNeighbours, type ConversionState, rawSource } from './conversion';
import {
	dataBlockFence,
	decodeDataConfig,
	dumpDataBlock,
	validateDataBlock
} from '../shared/dataBlock';
import { fenceInner } from '../shared/fence';
import { escapeHtml, inlineTagGlobal, isElementTag } from '../shared/html';
import { decodeMathSpan } from '../shared/math';
import {
	EMPTY_ITEM_PREFIX,
	LOOSE_ITEM_GAP,
	authoredEscapeWord,
	durableToken
} from '../shared/placeholders';
import { escapable } from '../shared/escapable';
import { escapeMarkdownText } from './textEscaping';
import { ruleNodeNames } from './lightTurndown';
import { ownCopy } from '../shared/ownCopy';
import { textEndRule } from '../shared/markdownBlanks';

function elementChildren(node: Element): Element[] {
	return Array.from(node.children);
}

function isBlankElement(node: Element): boolean {
	return (node.textContent ?? '').trim() === '';
}

function onlyNonBlankChild(node: Element, state: ConversionState): boolean {
	const parent = node.parentNode;
	if (!parent) return true;
	if (state.block && (parent as Element).hasAttribute?.('data-tv-root'))
		return state.block.allBlankParagraphs;
	for (const child of Array.from(parent.childNodes)) {
		if (child === node) continue;
		if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') continue;
		if (child.nodeType === 1 && isBlankElement(child as Element) && child.nodeName === 'P')
			continue;
		return false;
	}
	return parent.parentNode === null || (parent as Element).hasAttribute?.('data-tv-root');
}

const blankBlocks = /^(DIV|H[1-6]|UL|OL|LI|BLOCKQUOTE|PRE|TABLE|TR|TH|TD|HR)$/;

function isFencedCode(node: TurndownService.Node | Element): boolean {
	return node.nodeName === 'PRE' && node.firstChild?.nodeName === 'CODE';
}

function fencedCode(pre: Element): string {
	const code = pre.firstChild as Element;
	const language = /language-(\S+)/.exec(code.getAttribute('class') ?? '')?.[1] ?? '';
	const blankLine = pre.getAttribute('data-tv-blank-line') === 'true';
	return '\n\n' + fencedCodeMarkdown(language, code.textContent ?? '', blankLine) + '\n\n';
}

/**
 * A code block's fenced text: a fence longer than any run of backticks opening a line of the
 * code (after up to three blanks, which a closing fence may stand behind), and an empty block
 * written with the blank line it had (`blankLine`) or none.
 */
export function fencedCodeMarkdown(language: string, text: string, blankLine: boolean): string {
	let longest = 0;
	// Most code holds no run of three backticks: its lines are not searched for one.
	if (text.includes('```'))
		for (const m of text.matchAll(/^ {0,3}(`{3,})/gm)) longest = Math.max(longest, m[1]!.length);
	const fence = longest >= 3 ? '`'.repeat(longest + 1) : '```';
	const body = text === '' ? (blankLine ? '\n' : '') : text + '\n';
	return fence + language + '\n' + body + fence;
}

/** A code span of blanks only, with as many blanks as the author wrote (one when unknown). */
export function spaceOnlyCode(el: Pick<Element, 'getAttribute'>): string {
	const ticks = Number(el.getAttribute('data-code-ticks'));
	const n = Number.isInteger(ticks) && ticks >= 2 && ticks <= 32 ? ticks : 1;
	return '`'.repeat(n) + spaceOnlyBlanks(el) + '`'.repeat(n);
}

function spaceOnlyBlanks(el: Pick<Element, 'getAttribute'>): string {
	const written = Number(el.getAttribute('data-tv-code-blanks'));
	return ' '.repeat(Number.isInteger(written) && written >= 1 && written <= 1000 ? written : 1);
}

const isInlineCode = (node: Node | null): boolean =>
	node?.nodeName === 'CODE' && node.parentNode?.nodeName !== 'PRE';

function blankReplacement(
	service: TurndownService,
	state: ConversionState,
	content: string,
	node: TurndownService.Node
): string {
	const el = node as unknown as Element;
	const besideCode = isInlineCode(el.previousSibling) || isInlineCode(el.nextSibling);
	if (el.nodeName === 'CODE' && el.getAttribute('data-code-space-only') === 'true' && !besideCode)
		return spaceOnlyCode(el);
	// An empty code block is still a block the author wrote, and so is its quote or list item.
	if (isFencedCode(el)) return fencedCode(el);
	// Turndown counts a no-break space (or any white space beyond blanks, tabs and line breaks)
	// as blank, but it is text: such an element is written like any other. So is one holding an
	// empty heading, which its bare marker keeps (a quote of one would lose it).
	if (
		(el.nodeName === 'CODE' && besideCode) ||
		/[^ \t\r\n]/.test(el.textContent ?? '') ||
		el.querySelector('pre > code:first-child') ||
		el.querySelector('h1,h2,h3,h4,h5,h6')
	) {
		(node as { isBlank?: boolean }).isBlank = false;
		const html = node as unknown as HTMLElement;
		return service.rules.forNode(html).replacement?.(content, html, service.options) ?? '';
	}
	if (el.nodeName === 'P') return onlyNonBlankChild(el, state) ? '' : '\n\n\u200B\n\n';
	// An empty heading or quote is still there for the reader: its bare marker keeps it.
	if (/^H[1-6]$/.test(el.nodeName)) return '\n\n' + '#'.repeat(Number(el.nodeName[1])) + '\n\n';
	if (el.nodeName === 'BLOCKQUOTE') return '\n\n>\n\n';
	if (blankBlocks.test(el.nodeName)) return '\n\n';
	return '';
}

function escapeLinkLabel(label: string): string {
	const unmatched = new Set<number>();
	const opens: number[] = [];
	for (let i = 0; i < label.length; i++) {
		const c = label[i];
		if (c === '\\') {
			i++;
			continue;
		}
		if (c === '[') opens.push(i);
		else if (c === ']') {
			if (opens.length > 0) opens.pop();
			else unmatched.add(i);
		}
	}
	for (const i of opens) unmatched.add(i);
	if (unmatched.size === 0) return label;
	let out = '';
	for (let i = 0; i < label.length; i++) out += (unmatched.has(i) ? '\\' : '') + label[i];
	return out;
}

function balancedParens(url: string): boolean {
	let depth = 0;
	for (const c of url) {
		if (c === '(') depth++;
		else if (c === ')' && --depth < 0) return false;
	}
	return depth === 0;
}

/** An image as the save writes it: `![alt](src "title")`, escaped where it must be. */
export function imageMarkdown(alt: string, src: string, title: string): string {
	const altText = escapeElementTagsInAlt(alt)
		.replace(/\n\s*/g, '\n')
		.replace(/[[\]*`~\\]/g, '\\$&')
		.replace(/_/g, (u, at: number, s: string) =>
			/[\p{L}\p{N}]/u.test(s[at - 1] ?? '') && /[\p{L}\p{N}]/u.test(s[at + 1] ?? '') ? u : '\\_'
		);
	const keepParens = balancedParens(src);
	let url = src.replace(/[\s<>()]/g, (c) => {
		if ((c === '(' || c === ')') && keepParens) return c;
		if (c === '(') return '%28';
		if (c === ')') return '%29';
		return encodeURIComponent(c);
	});
	const titlePart = title ? ' "' + title.replace(/(\n\s*)+/g, '\n').replace(/"/g, '\\"') + '"' : '';
	if (url === '' && titlePart) url = '<>';
	return '![' + altText + '](' + url + titlePart + ')';
}

function escapeElementTagsInAlt(text: string): string {
	return text.replace(inlineTagGlobal, (tag) => (isElementTag(tag) ? escapeHtml(tag) : tag));
}

function validFootnoteLabel(label: string | null): label is string {
	return !!label && /^[^\]\s]+$/.test(label);
}

function cellCheckboxMarker(el: Element): string {
	let marker = el.getAttribute('data-marker') ?? '';
	if (!isCellMarker(marker)) throw new Error('Invalid cell checkbox marker');
	const input = el.querySelector('input');
	if (input && input.hasAttribute('checked') !== isCheckedMarker(marker))
		marker = toggleMarker(marker);
	return marker;
}

const codeLineBreak = /\r?\n|\r/g;
const backtickRun = /`+/g;
const blankFramedCode = /^ .*[^ ].* $/;

/**
 * A code span's text between backtick runs longer or shorter than any it holds (`ticksAttr`:
 * the run the author wrote, kept where it still fits), padded where its text would touch them.
 * Most code spans hold neither a line break nor a backtick: each is searched for only where one
 * stands, as a note's code spans are counted in thousands.
 */
export function codeDelimited(content: string, ticksAttr: string | null): string {
	if (content === '') return '';
	const text =
		content.includes('\n') || content.includes('\r')
			? content.replace(codeLineBreak, ' ')
			: content;
	const ticked = text.includes('`');
	const runs = ticked ? new Set(text.match(backtickRun)!.map((r) => r.length)) : null;
	let n = 1;
	if (runs) while (runs.has(n)) n++;
	const wanted = Number(ticksAttr);
	if (Number.isInteger(wanted) && wanted > n && wanted <= 32 && !runs?.has(wanted)) n = wanted;
	const touchesTicks =
		ticked && (text.charCodeAt(0) === 96 || text.charCodeAt(text.length - 1) === 96);
	const pad = touchesTicks || (text.charCodeAt(0) === 32 && blankFramedCode.test(text)) ? ' ' : '';
	return '`'.repeat(n) + pad + text + pad + '`'.repeat(n);
}

/**
 * An item's place among its list's elements, from `indexes` (made once per list and
 * conversion): asked of the list's children at each item, a long ordered list cost its length
 * squared.
 */
function itemIndex(
	indexes: WeakMap<Element, Map<Element, number>>,
	list: Element,
	item: Element
): number {
	let places = indexes.get(list);
	if (!places) {
		places = new Map(elementChildren(list).map((child, i) => [child, i]));
		indexes.set(list, places);
	}
	return places.get(item) ?? -1;
}

const bullets = new WeakMap<Element, string>();

/** The bullet of a top-level list with no list before it in its group, by the block before the group. */
function bulletAfterGroupStart(block: BlockNeighbours): string {
	return /^(ul|tasklist)$/.test(block.previous) && block.previousBullet === '-' ? '*' : '-';
}

/**
 * The bullet of a list: "-", except that a list directly after another bullet list takes the
 * other character, since markdown reads two adjacent lists with one bullet as one list.
 */
function bulletFor(list: Element | null, state: ConversionState): string {
	if (!list || list.nodeName !== 'UL') return '-';
	const known = bullets.get(list);
	if (known) return known;
	const previous = list.previousElementSibling;
	let bullet: string;
	if (previous)
		bullet = previous.nodeName === 'UL' && bulletFor(previous, state) === '-' ? '*' : '-';
	else if (state.block && list.parentElement?.hasAttribute('data-tv-root'))
		bullet = bulletAfterGroupStart(state.block);
	else bullet = '-';
	bullets.set(list, bullet);
	if (state.block && list.parentElement?.hasAttribute('data-tv-root')) state.block.bullet = bullet;
	return bullet;
}

/**
 * The bullet of a bullet list converted alone as its group's first block, as `bulletFor`
 * chooses it there, kept in the group's record for a list that follows.
 */
export function soleListBullet(state: ConversionState): string {
	if (!state.block) return '-';
	state.block.bullet = bulletAfterGroupStart(state.block);
	return state.block.bullet;
}

/** The data block as the author wrote it, when its configuration is still `normalised`. */
function writtenDataBlock(encoded: string | null, normalised: string): string | null {
	if (encoded === null) return null;
	try {
		const source = decodeURIComponent(encoded);
		return dumpDataBlock(validateDataBlock(fenceInner(source))) === normalised ? source : null;
	} catch {
		return null;
	}
}

/**
 * Texts of data blocks by their configuration and written source: a note's blocks come back
 * unchanged save after save, and reading and writing their YAML again each time cost more than
 * the rest of a block's conversion. Only texts that could be written are kept.
 */
const dataBlockTexts = new Map<string, string>();
const dataBlockTextsKept = 256;

/** The text a data block is written as, from its "data-config" and "data-tv-source" values. */
export function dataBlockText(configValue: string, sourceValue: string | null): string {
	const key = (sourceValue === null ? '-1:' : sourceValue.length + ':' + sourceValue) + configValue;
	const known = dataBlockTexts.get(key);
	if (known !== undefined) return known;
	// A configuration that no longer validates cannot be written: the save refuses rather than
	// drop the block.
	const config = validateDataBlock(decodeDataConfig(configValue));
	const text = writtenDataBlock(sourceValue, dumpDataBlock(config)) ?? dataBlockFence(config);
	if (dataBlockTexts.size >= dataBlockTextsKept) dataBlockTexts.clear();
	dataBlockTexts.set(key, text);
	return text;
}

const blankRun = /[ \t\n\r\f]+/g;

/**
 * What the link rule reads of a link element, so that a writer that does not build a document
 * element asks the same questions.
 */
export interface LinkShape {
	attribute(name: string): string | null;
	/** Its text. */
	text(): string;
	/** Whether it holds elements. */
	holdsElements(): boolean;
	/** Its text with a picture counted by its alternative text. */
	shownText(): string;
	/** The names of the elements it holds, lowercase, in document order, joined by commas. */
	marks(): string;
}

function linkShapeOf(el: Element): LinkShape {
	return {
		attribute: (name) => el.getAttribute(name),
		text: () => el.textContent ?? '',
		holdsElements: () => el.children.length > 0,
		shownText: () => {
			let text = '';
			const walk = (node: Node): void => {
				for (const child of Array.from(node.childNodes)) {
					if (child.nodeType === 3) text += (child as Text).data;
					else if (child.nodeName === 'IMG') text += (child as Element).getAttribute('alt') ?? '';
					else walk(child);
				}
			};
			walk(el);
			return text;
		},
		marks: () => Array.from(el.querySelectorAll('*'), (e) => e.nodeName.toLowerCase()).join(',')
	};
}

/**
 * Whether a link still has the address, text and marks it was rendered with. The renderer
 * recorded its text with a run of white space (a line break in the source shows as a blank) as
 * one blank, and blanks at its ends not at all (the editor's HTML drops them).
 */
function unchangedLink(link: LinkShape): boolean {
	if (link.attribute('data-tv-link-href') !== link.attribute('href')) return false;
	const recorded = link.attribute('data-tv-link-text');
	if (
		recorded === null ||
		recorded.replace(blankRun, ' ').trim() !== link.shownText().replace(blankRun, ' ').trim()
	)
		return false;
	return link.attribute('data-tv-link-marks') === link.marks();
}

/** Whether the library's address of a text is the link's (which the renderer encoded). */
function sameTarget(address: string | null, href: string): boolean {
	if (address === null) return false;
	if (address === href) return true;
	try {
		return encodeURI(address).replace(/%25/g, '%') === href;
	} catch {
		return false;
	}
}

/**
 * Addresses of bare URL texts already read, by text: each reading makes a lexer of its own, which
 * costs more than the rest of a link's conversion, and a note's links come back save after save.
 */
const autolinkTargets = new Map<string, string | null>();
const autolinkTargetsKept = 1024;

/** The address the library gives a bare URL or e-mail text, or null when it is none. */
function autolinkTarget(text: string): string | null {
	const known = autolinkTargets.get(text);
	if (known !== undefined) return known;
	const token = markdownLexer().inlineTokens(text)[0];
	const target =
		!token || token.type !== 'link' || token.raw !== text ? null : (token as { href: string }).href;
	if (autolinkTargets.size >= autolinkTargetsKept) autolinkTargets.clear();
	autolinkTargets.set(ownCopy(text), target);
	return target;
}

/** How many ancestors of a node, up to its block, are the same mark. */
function sameMarkDepth(node: Element, names: readonly string[]): number {
	let depth = 0;
	for (let el = node.parentElement; el && !blockNames.test(el.nodeName); el = el.parentElement)
		if (names.includes(el.nodeName)) depth++;
	return depth;
}

const blockNames = /^(P|DIV|LI|UL|OL|H[1-6]|BLOCKQUOTE|TD|TH|TABLE|PRE)$/;
const wordCharacter = /[\p{L}\p{N}]/u;

/** The character next to a node in its block's text, on one side. */
function neighbourCharacter(node: Element, after: boolean): string {
	for (let el: Element | null = node; el && !blockNames.test(el.nodeName); el = el.parentElement) {
		const sibling = after ? el.nextSibling : el.previousSibling;
		if (sibling) {
			const text = sibling.textContent ?? '';
			return (after ? text[0] : text[text.length - 1]) ?? '';
		}
	}
	return '';
}

/**
 * Delimiters of emphasis: "*" and "**", but "_" and "__" for a mark inside the same mark, which
 * "*" would turn into another kind ("**" reads as strong, "****" as nothing). An underscore
 * next to a letter or digit opens nothing, so such a mark cannot be written: the save refuses.
 */
function markDelimiter(node: Element, names: readonly string[], star: string): string {
	if (sameMarkDepth(node, names) % 2 === 0) return star;
	if (
		wordCharacter.test(neighbourCharacter(node, false)) ||
		wordCharacter.test(neighbourCharacter(node, true))
	)
		throw new Error('nested emphasis next to a word cannot be written');
	return star.replace(/\*/g, '_');
}

/** Whether a list item's list is loose (its items are parted by blank lines). */
function inLooseList(item: Element): boolean {
	return item.parentElement?.getAttribute('data-tv-loose') === 'true';
}

/**
 * What follows a list item: nothing after the last one; in a loose list a blank line, held by
 * a placeholder that the canonical pass leaves alone; otherwise a line break.
 */
function itemSeparator(item: Element, last: string): string {
	if (!item.nextElementSibling) return last;
	return inLooseList(item) ? '\n\n' + LOOSE_ITEM_GAP + '\n\n' : '\n';
}

/** A written list's first marker, its number if any, and an empty item's placeholder after it. */
const firstListLine = new RegExp(
	'^\\n*(?:[-*+]|(\\d{1,9})[.)])([ \\t]+' + EMPTY_ITEM_PREFIX + ')?'
);

/**
 * What goes before a written list nested in an item right after a paragraph: a numbered list
 * that starts at another number than 1, or a list that opens with an empty item, cannot
 * interrupt the paragraph, so its blank line is held by the placeholder that the canonical
 * pass leaves alone (it drops the blank lines between an item's line and the items nested under
 * it). Null for any other list.
 */
export function gapBeforeNestedList(written: string): string | null {
	const first = firstListLine.exec(written);
	if (!first) return null;
	const held = first[2] !== undefined || (first[1] !== undefined && Number(first[1]) !== 1);
	return held ? '\n\n' + LOOSE_ITEM_GAP + '\n\n' : null;
}

/** Whether a list's first item is an empty one, which holds the placeholder alone. */
function opensWithEmptyItem(list: Element): boolean {
	return list.firstElementChild?.textContent?.startsWith(EMPTY_ITEM_PREFIX) === true;
}

/** Whether an element stands in a list item: its child, or its task item's block's. */
function inListItem(el: Element): boolean {
	const parent = el.parentElement;
	if (parent?.nodeName === 'LI') return true;
	return (
		parent?.nodeName === 'DIV' && parent.parentElement?.getAttribute('data-type') === 'taskItem'
	);
}

/** A task item's box: a checked box keeps the letter the author wrote ("[X]"). */
export function taskBox(checked: boolean, marker: string | null): string {
	if (!checked) return '[ ]';
	return marker === 'X' ? '[X]' : '[x]';
}

/** Whether a character is a blank, a tab or a line break. */
function blankOrBreak(c: number): boolean {
	return c === 32 || c === 10 || c === 9 || c === 13;
}

/**
 * A task item's written content without the blanks and line breaks at its ends; other white
 * space (a no-break space) is the item's text.
 */
export function taskItemText(content: string): string {
	let start = 0;
	let end = content.length;
	while (start < end && blankOrBreak(content.charCodeAt(start))) start++;
	while (end > start && blankOrBreak(content.charCodeAt(end - 1))) end--;
	return start === 0 && end === content.length ? content : content.slice(start, end);
}

/**
 * A task item's markdown from its body; `marker` is its bullet, or its number and delimiter in a
 * numbered list; `lineEnd` follows an item of one line, `blockEnd` one of several (indented under
 * its box).
 */
export function taskItemMarkdown(
	marker: string,
	box: string,
	text: string,
	lineEnd: string,
	blockEnd: string
): string {
	if (!text.includes('\n')) return marker + ' ' + box + ' ' + text + lineEnd;
	const head = marker + ' '.repeat(Math.max(1, 4 - marker.length));
	return head + box + ' ' + text.replace(/\n/g, '\n' + ' '.repeat(head.length)) + blockEnd;
}

/** An ordered item's number and delimiter: the author's number, or its place from the start. */
export function orderedItemPrefix(
	start: string | null,
	index: number,
	delimiter: string | null,
	authored: string | null
): string {
	const number = authored !== null && /^\d{1,9}$/.test(authored) ? Number(authored) : null;
	return (
		(number ?? (start ? Number(start) + index : index + 1)) + (delimiter === ')' ? ')' : '.') + '  '
	);
}

/**
 * A plain item's markdown from its body: a typed "[ ]" opening it escaped (it would read as a
 * box), its lines indented under the prefix.
 */
export function plainItemMarkdown(prefix: string, body: string, separator: string): string {
	let text = body.startsWith('[') ? body.replace(/^\[([ xX])\](?=[ \t]+\S)/, '\\[$1]') : body;
	if (text.includes('\n')) text = text.replace(/\n/g, '\n' + ' '.repeat(prefix.length));
	return prefix + text + separator;
}

const atxHeadingLine = /^#{1,6}(?:[ \t]|$)/;
const fenceLine = /^(`{3,}|~{3,})/;
const opensBlock =
	/^(?:>|#{1,6}(?:[ \t]|$)|(?:`{3,}|~{3,})|[-*+][ \t]|\d{1,9}[.)][ \t]|(?:\*[ \t]*){3,}$|(?:-[ \t]*){3,}$)/;

/**
 * The blocks of an item of a tight list, without the blank lines between them that would make
 * the list loose: a block that interrupts a paragraph (quote, heading, fence, list, break), or
 * any block after a heading or a fence, follows at once; after a quote an empty quote line
 * ends it. Two paragraphs can only be parted by a blank line, which stays.
 */
function itemBody(item: Element, body: string): string {
	if (inLooseList(item) || !body.includes('\n\n')) return body;
	return tightItemBody(body);
}

/** The body of an item of a tight list holding blank lines, which are dropped as `itemBody` says. */
export function tightItemBody(body: string): string {
	const lines = body.split('\n');
	const out: string[] = [];
	let fence: string | null = null;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (fence) {
			out.push(line);
			if (line.trim().startsWith(fence) && line.trim().replace(/[`~]/g, '') === '') fence = null;
			continue;
		}
		const open = fenceLine.exec(line.trim());
		if (open) {
			fence = open[1]!;
			out.push(line);
			continue;
		}
		if (line.trim() !== '' || out.length === 0) {
			out.push(line);
			continue;
		}
		let next = i + 1;
		while (next < lines.length && lines[next]!.trim() === '') next++;
		const before = out[out.length - 1]!;
		const after = lines[next] ?? '';
		const quote = /^(\s*(?:>\s?)+)/.exec(before);
		if (quote && !after.startsWith('>')) out.push(quote[1]!.trimEnd());
		else if (!(
			atxHeadingLine.test(before) ||
			/^(`{3,}|~{3,})\s*$/.test(before.trim()) ||
			opensBlock.test(after) ||
			quote
		))
			out.push('');
		i = next - 1;
	}
	return out.join('\n');
}

/**
 * A heading's line from its converted content: escapes that only guard the start of a block
 * are dropped, as a heading's text cannot open one. A line break cannot stand in that line: a
 * heading of the first two levels holding one is underlined instead, its text written as a
 * paragraph's, escapes and all.
 */
export function atxHeadingMarkdown(level: number, content: string): string {
	if (level <= 2 && content.includes('\n')) return content + '\n' + (level === 1 ? '===' : '---');
	let text = content;
	// Each of these escapes opens the text with a digit or a backslash.
	if (/^[\d\\]/.test(text))
		text = text
			.replace(/^(\d+)\\([.)])(?= |$)/, '$1$2')
			.replace(/^\\([-+>])/, '$1')
			.replace(/^\\(#+ )/, '$1')
			.replace(/^\\(=)/, '$1')
			.replace(/^\\~~~/, '~~~');
	// A run of "#" at the end after a blank would close the heading and vanish.
	if (text.includes('#')) text = text.replace(/(^|[ \t])(#+[ \t]*)$/, '$1\\$2');
	return '#'.repeat(level) + ' ' + text;
}

/** The tokens a preserved-block chip stands for, from its "data-token-ids" value. */
export function durableBlockMarkdown(tokenIds: string): string {
	// Most chips stand for one token.
	if (/^\d+$/.test(tokenIds)) return durableToken(Number(tokenIds));
	const ids = tokenIds
		.split(',')
		.map((s) => s.trim())
		.filter((s) => /^\d+$/.test(s));
	if (ids.length === 0) return '[preserved block: missing token id]';
	return ids.map((id) => durableToken(Number(id))).join('\n');
}

/** A link's markdown from its converted `content`, as the save writes it. */
export function linkMarkdown(content: string, link: LinkShape, state: ConversionState): string {
	const form = link.attribute('data-tv-autolink');
	if (form) {
		const text = link.text();
		const target = link.attribute('href') ?? '';
		if (form === 'angle' && (target === text || target === 'mailto:' + text))
			return rawSource(state, '<' + text + '>');
		if (form === 'bare' && !link.holdsElements() && sameTarget(autolinkTarget(text), target))
			return rawSource(state, text);
	}
	const source = link.attribute('data-tv-link-source');
	if (source !== null && unchangedLink(link)) return rawSource(state, source);
	const reference = link.attribute('data-tv-reference');
	if (reference !== null && link.attribute('data-tv-reference-href') === link.attribute('href'))
		return '[' + escapeLinkLabel(content) + ']' + rawSource(state, reference);
	const href = (link.attribute('href') ?? '').replace(/[()]/g, '\\$&');
	const title = link.attribute('title');
	const titlePart = title
		? ' "' +
			title
				.replace(/(\n\s*)+/g, '\n')
				.replace(/\\/g, '\\\\')
				.replace(/"/g, '\\"') +
			'"'
		: '';
	return '[' + escapeLinkLabel(content) + '](' + href + titlePart + ')';
}

/**
 * The elements that the filters of turndown's own rules which are functions can match, as their
 * code reads: each asks the node's name first.
 */
const commonmarkRuleNames: Record<string, string> = {
	indentedCodeBlock: 'PRE',
	fencedCodeBlock: 'PRE',
	inlineLink: 'A',
	referenceLink: 'A',
	code: 'CODE'
};

function nameRules(rules: readonly TurndownService.Rule[], nodeNames: string): void {
	for (const rule of rules)
		if (typeof rule.filter === 'function' && !ruleNodeNames.has(rule))
			ruleNodeNames.set(rule, new Set(nodeNames.split(' ')));
}

/**
 * Turndown's GFM plugin (its `gfm`: the same plugins in the same order), each plugin's rules
 * whose filters are functions named by the elements they can match, and so are turndown's own:
 * a scanned tree's walk tries every rule not named on every element.
 */
function useGfm(service: TurndownService): void {
	const rules = service.rules as TurndownService.Rules & { _keep: TurndownService.Rule[] };
	const own = (service.options as { rules?: Record<string, TurndownService.Rule> }).rules ?? {};
	for (const [key, nodeNames] of Object.entries(commonmarkRuleNames))
		if (own[key]) nameRules([own[key]], nodeNames);
	// The highlighted code block's filter asks for a div, the table's and the kept table's for
	// a table; the task list's asks for a checkbox `type`, which a scanned tree's elements
	// answer for an input, a list and an item only.
	const plugins: Array<[TurndownService.Plugin, string]> = [
		[highlightedCodeBlock, 'DIV'],
		[strikethrough, ''],
		[tables, 'TABLE'],
		[taskListItems, 'INPUT OL UL LI']
	];
	for (const [plugin, nodeNames] of plugins) {
		const added = rules.array.length;
		const kept = rules._keep.length;
		service.use(plugin);
		nameRules(rules.array.slice(0, rules.array.length - added), nodeNames);
		nameRules(rules._keep.slice(0, rules._keep.length - kept), nodeNames);
	}
}

/** A turndown service whose rules write into `state`; one per conversion. */
export function createTurndown(state: ConversionState): TurndownService {
	const service: TurndownService = new TurndownService({
		headingStyle: 'atx',
		codeBlockStyle: 'fenced',
		emDelimiter: '*',
		strongDelimiter: '**',
		bulletListMarker: '-',
		hr: '---',
		preformattedCode: true,
		blankReplacement: (content: string, node: TurndownService.Node): string =>
			blankReplacement(service, state, content, node)
	});
	// Added first, the rule is the last of those that append (turndown tries added rules first).
	service.addRule('textEnd', textEndRule);
	useGfm(service);
	const itemIndexes = new WeakMap<Element, Map<Element, number>>();
	service.escape = (text: string): string => escapeMarkdownText(text, state);
	const rule = (name: string, r: TurndownService.Rule): void => {
		service.addRule(name, r);
	};
	// A rule whose filter is a function names the elements it can match, so that the walk of a
	// scanned tree tries it on those only.
	const namedRule = (name: string, nodeNames: string, r: TurndownService.Rule): void => {
		rule(name, r);
		ruleNodeNames.set(r, new Set(nodeNames.split(' ')));
	};
	namedRule('fencedCodeContent', 'PRE', {
		filter: isFencedCode,
		replacement: (_c, node) => fencedCode(node as unknown as Element)
	});
	namedRule('backslashLineBreak', 'BR', {
		filter: (node) =>
			node.nodeName === 'BR' && (node as Element).getAttribute('data-tv-break') === 'backslash',
		replacement: () => '\\\n'
	});
	namedRule('tableCellLineBreak', 'BR', {
		filter: (node) => node.nodeName === 'BR' && !!(node as Element).closest?.('td,th'),
		replacement: () => '<br>'
	});
	rule('tableCellPipes', {
		filter: ['th', 'td'],
		replacement: (content, node) => {
			const el = node as unknown as Element;
			if (!el.parentElement) throw new Error('Table cell has no parent node');
			const first = el.parentElement.firstElementChild === el;
			const text = content
				.replace(/^[ \n]+|[ \n]+$/g, '')
				.replace(/[ \t]*\n[ \t]*/g, '<br>')
				.replace(/(?<!\\)\|/g, '\\|')
				// Typed "[ ]" where a cell's line starts would be read back as a checkbox.
				.replace(/(^|<br>)(\s*)\[([ xX])\](?![([])/g, '$1$2\\[$3]');
			if (text === '') return (first ? '|' : '') + ' |';
			return (first ? '| ' : ' ') + text + ' |';
		}
	});
	namedRule('inlineCodeDelimiter', 'CODE', {
		filter: (node) =>
			node.nodeName === 'CODE' &&
			!(node.parentNode?.nodeName === 'PRE' && !node.previousSibling && !node.nextSibling),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			// Two code spans side by side cannot be written apart: their backtick runs would
			// meet and read as other code. The first writes both texts as one span.
			if (isInlineCode(el.previousSibling)) return '';
			const spans = [el];
			for (let next = el.nextSibling; next && isInlineCode(next); next = next.nextSibling)
				spans.push(next as Element);
			if (spans.length === 1 && el.getAttribute('data-code-space-only') === 'true') {
				const text = (node.textContent ?? content).replace(/\uE000/g, ' ');
				if (text.trim() === '') return spaceOnlyCode(el);
				return codeDelimited(text, el.getAttribute('data-code-ticks'));
			}
			const text = spans
				.map((span) => {
					const own = span === el ? (node.textContent ?? content) : (span.textContent ?? '');
					if (span.getAttribute('data-code-space-only') !== 'true') return own;
					const blanks = own.replace(/\uE000/g, ' ');
					return blanks.trim() === '' ? spaceOnlyBlanks(span) : blanks;
				})
				.join('');
			// Blanks alone are never trimmed from a span; only a longer text framed by them is.
			if (spans.length > 1 && /^ +$/.test(text)) return '`' + text + '`';
			return codeDelimited(text, el.getAttribute('data-code-ticks'));
		}
	});
	namedRule('linkLabelBrackets', 'A', {
		filter: (node) => node.nodeName === 'A' && (node as Element).hasAttribute('href'),
		replacement: (content, node) =>
			linkMarkdown(content, linkShapeOf(node as unknown as Element), state)
	});
	rule('emphasisDelimiters', {
		filter: ['em', 'i'],
		replacement: (content, node) => {
			if (content.trim() === '') return '';
			const delimiter = markDelimiter(node as unknown as Element, ['EM', 'I'], '*');
			return delimiter + content + delimiter;
		}
	});
	rule('strongDelimiters', {
		filter: ['strong', 'b'],
		replacement: (content, node) => {
			if (content.trim() === '') return '';
			const delimiter = markDelimiter(node as unknown as Element, ['STRONG', 'B'], '**');
			return delimiter + content + delimiter;
		}
	});
	// A break that opens a list item is written with another character than the bullet, which
	// would make the whole line one break ("- ---").
	namedRule('horizontalRuleInItem', 'HR', {
		filter: (node) =>
			node.nodeName === 'HR' &&
			node.parentNode?.nodeName === 'LI' &&
			!(node as unknown as Element).previousElementSibling,
		replacement: (_c, node) => {
			const list = (node as unknown as Element).parentElement!.parentElement;
			return (
				'\n\n' +
				(list?.nodeName === 'UL' && bulletFor(list, state) === '*' ? '---' : '***') +
				'\n\n'
			);
		}
	});
	namedRule('gfmStrikethroughDelimiter', 'DEL S STRIKE', {
		filter: (node) => ['DEL', 'S', 'STRIKE'].includes(node.nodeName),
		replacement: (content) => (content.trim() === '' ? '' : '~~' + content + '~~')
	});
	namedRule('taskListItems', 'LI', {
		filter: (node) =>
			node.nodeName === 'LI' && (node as Element).getAttribute('data-type') === 'taskItem',
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const box = taskBox(
				el.getAttribute('data-checked') === 'true',
				el.getAttribute('data-tv-task-marker')
			);
			const text = itemBody(el, taskItemText(content));
			const parent = el.parentElement;
			// A numbered list of task items stays numbered: a bullet would make it another list.
			const marker =
				parent?.nodeName === 'OL'
					? orderedItemPrefix(
							parent.getAttribute('start'),
							itemIndex(itemIndexes, parent, el),
							parent.getAttribute('data-tv-list-delimiter'),
							el.getAttribute('data-tv-number')
						).trimEnd()
					: bulletFor(parent, state);
			return taskItemMarkdown(marker, box, text, itemSeparator(el, '\n'), itemSeparator(el, ''));
		}
	});
	namedRule('plainListItemCheckboxLiteral', 'LI', {
		filter: (node) =>
			node.nodeName === 'LI' && (node as Element).getAttribute('data-type') !== 'taskItem',
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const parent = el.parentElement;
			let prefix = bulletFor(parent, state) + '   ';
			if (parent?.nodeName === 'OL')
				prefix = orderedItemPrefix(
					parent.getAttribute('start'),
					itemIndex(itemIndexes, parent, el),
					parent.getAttribute('data-tv-list-delimiter'),
					el.getAttribute('data-tv-number')
				);
			const body = itemBody(el, content.replace(/^\n+|\n+$/g, ''));
			return plainItemMarkdown(prefix, body, itemSeparator(el, ''));
		}
	});
	namedRule('interruptingOrderedList', 'OL', {
		filter: (node) =>
			node.nodeName === 'OL' && (node as Element).getAttribute('data-tv-list-gap') === '0',
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const parent = el.parentElement;
			const topLevel = !parent || parent.hasAttribute('data-tv-root');
			const previous = el.previousElementSibling;
			const afterParagraph = previous
				? previous.nodeName === 'P'
				: topLevel && state.block?.previous === 'p';
			const body = '\n\n' + content + '\n\n';
			return topLevel && afterParagraph && state.gap ? '\n\n' + state.gap + body : body;
		}
	});
	namedRule('listAfterItemParagraph', 'OL UL', {
		filter: (node) =>
			(node.nodeName === 'OL' || node.nodeName === 'UL') &&
			(node as Element).previousElementSibling?.nodeName === 'P' &&
			// A list the author wrote right under the paragraph stays there.
			!(node as Element).hasAttribute('data-tv-list-gap') &&
			inListItem(node as Element) &&
			(node.nodeName === 'OL' || opensWithEmptyItem(node as Element)),
		// After the paragraph's blank line, the line breaks of the list's ends are as turndown's.
		replacement: (content) => (gapBeforeNestedList(content) ?? '\n\n') + content + '\n\n'
	});
	namedRule('authoredEscape', 'SPAN', {
		filter: (node) => node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-tv-escape'),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			if (el.children.length > 0) return content;
			let out = '';
			for (const c of el.textContent ?? '') {
				const index = escapable.indexOf(c);
				out += index >= 0 ? authoredEscapeWord(index) : escapeMarkdownText(c, state);
			}
			return out;
		}
	});
	namedRule('entityTagSource', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-tv-entity-tag'),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			let raw: string;
			try {
				raw = decodeURIComponent(el.getAttribute('data-tv-entity-tag') ?? '');
			} catch {
				return content;
			}
			const text = raw
				.replace(/\\([!-/:-@[-`{-~])/g, '$1')
				.replace(/&lt;/g, '<')
				.replace(/&gt;/g, '>')
				.replace(/&amp;/g, '&');
			const unedited = el.children.length === 0 && el.textContent === text;
			return unedited && raw.startsWith('&lt;') ? rawSource(state, raw) : content;
		}
	});
	namedRule('taskList', 'UL', {
		filter: (node) =>
			node.nodeName === 'UL' && (node as Element).getAttribute('data-type') === 'taskList',
		replacement: (content, node) => {
			const parent = node.parentNode as Element | null;
			if (parent?.nodeName === 'LI' && parent.lastElementChild === (node as unknown as Element))
				return '\n' + content;
			return '\n\n' + content + '\n\n';
		}
	});
	namedRule('emptyParagraph', 'P', {
		filter: (node) =>
			node.nodeName === 'P' &&
			node.childNodes.length > 0 &&
			Array.from(node.childNodes).every(
				(c) => c.nodeName === 'BR' || (c.nodeType === 3 && /^[ \t\r\n]*$/.test(c.textContent ?? ''))
			),
		replacement: (_c, node) => blankReplacement(service, state, '', node)
	});
	namedRule('durableBlockPlaceholder', 'DIV', {
		filter: (node) =>
			node.nodeName === 'DIV' && (node as Element).hasAttribute('data-durable-block'),
		replacement: (_c, node) =>
			'\n\n' + durableBlockMarkdown((node as Element).getAttribute('data-token-ids') ?? '') + '\n\n'
	});
	namedRule('inlineHtmlComment', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-inline-html-comment'),
		replacement: (_c, node) => {
			const record = inlineCommentRecord(node as unknown as Element);
			if (!record || record.source.includes('TVDURABLE')) return '';
			return rawSource(state, record.prefix + record.source + record.suffix);
		}
	});
	namedRule('footnoteReference', 'SUP', {
		filter: (node) =>
			node.nodeName === 'SUP' && (node as Element).getAttribute('data-type') === 'footnoteRef',
		replacement: (_c, node) => {
			const label = (node as Element).getAttribute('data-label');
			return validFootnoteLabel(label) ? '[^' + label + ']' : '';
		}
	});
	rule('atxHeadingNoBlockEscape', {
		filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
		replacement: (content, node) =>
			'\n\n' + atxHeadingMarkdown(Number(node.nodeName.charAt(1)), content) + '\n\n'
	});
	namedRule('wikiLink', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).getAttribute('data-type') === 'wikiLink',
		replacement: (_c, node) => {
			const el = node as unknown as Element;
			const display = el.textContent ?? '';
			const target = el.getAttribute('data-target') ?? display;
			const heading = el.getAttribute('data-heading');
			const ref = target + (heading ? '#' + heading : '');
			return rawSource(
				state,
				target === display ? '[[' + ref + ']]' : '[[' + ref + '|' + display + ']]'
			);
		}
	});
	namedRule('inlineMath', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-math-encoded'),
		replacement: (_c, node) => {
			const math = decodeMathSpan(node as unknown as Element);
			return rawSource(state, math ? math.raw : (node.textContent ?? ''));
		}
	});
	namedRule('markdownImage', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).getAttribute('data-type') === 'markdownImage',
		replacement: (_c, node) => {
			const el = node as unknown as Element;
			return imageMarkdown(
				el.getAttribute('data-alt') ?? '',
				el.getAttribute('data-src') ?? '',
				el.getAttribute('data-title') ?? ''
			);
		}
	});
	rule('rawImage', {
		filter: 'img',
		replacement: (_c, node) => {
			const el = node as unknown as Element;
			return imageMarkdown(
				el.getAttribute('alt') ?? '',
				el.getAttribute('src') ?? '',
				el.getAttribute('title') ?? ''
			);
		}
	});
	namedRule('dataBlock', 'DIV', {
		filter: (node) =>
			node.nodeName === 'DIV' && (node as Element).getAttribute('data-type') === 'dataBlock',
		replacement: (_c, node) => {
			const el = node as unknown as Element;
			const text = dataBlockText(
				el.getAttribute('data-config') ?? '',
				el.getAttribute('data-tv-source')
			);
			return '\n\n' + rawSource(state, text) + '\n\n';
		}
	});
	namedRule('cellCheckbox', 'SPAN', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).getAttribute('data-type') === 'cellCheckbox',
		replacement: (_c, node) => {
			state.cellMarkers.push(cellCheckboxMarker(node as unknown as Element));
			return state.cellWord + (state.cellMarkers.length - 1) + 'END';
		}
	});
	return service;
}
