/**
 * Editor HTML back to markdown: turndown with its GFM plugin and this system's rules, a text
 * escaping that writes as few backslashes as keep the meaning, a preparation pass over the HTML
 * and a chain of passes over the result. Whatever the renderer showed as literal source (tags
 * that are no elements, refused links, authored escapes, math) is written back unchanged.
 */
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';
import { Lexer, type Token } from 'marked';
import { blockStructure, canonicalForm } from './canonical';
import { isCellMarker, isCheckedMarker, toggleMarker } from './cellMarkers';
import { dataBlockFence, decodeDataConfig, validateDataBlock } from './dataBlock';
import { durableToken } from './durable';
import {
	autolinkGlobal,
	detachedContainer,
	escapeHtml,
	inlineTagGlobal,
	isAllowedHref,
	isElementTag,
	isNonElementTag,
	knownElements,
	normalizeLinkLabel
} from './html';
import { decodeMathSpan, mathAt, mathStart } from './math';
import { inlineCommentRecord } from './commentChip';
import { withoutEntityTags, lexMarkdown } from './renderer';
import { topLevelBlocks } from './blocks';
import { type Phases, timed } from './phases';

const SEP = '\u2063';
const ph = (word: string): string => SEP + word + SEP;

const LIT_BACKTICK = ph('TVLITERALBACKTICK');
const LIT_ASTERISK = ph('TVLITERALASTERISK');
const LIT_UNDERSCORE = ph('TVLITERALUNDERSCORE');
const LIT_BACKSLASH = ph('TVLITERALBACKSLASH');
const LIT_TILDE = ph('TVLITERALTILDE');
const INTRAWORD_UNDERSCORE = ph('TVINTRAWORDUNDERSCORE');
const OPEN_BRACKET = ph('TVOPENBRACKET');
const CLOSE_BRACKET = ph('TVCLOSEBRACKET');
const rawSourcePattern = /\u2063TVNONELEMENTTAGSOURCE(\d+)\u2063/g;
const authoredEscapePattern = /\u2063TVAUTHOREDESCAPE(\d+)\u2063/g;
const emptyItemPattern = /\u2063TVEMPTYLISTITEM(\d+)\u2063/g;

/** Printable ASCII characters that the library accepts after a backslash, in code order. */
const escapable: string[] = [];
for (let c = 0x20; c <= 0x7e; c++) {
	const ch = String.fromCharCode(c);
	if (Lexer.rules.inline.gfm.escape.test('\\' + ch)) escapable.push(ch);
}

export class HtmlToMarkdownConversionError extends Error {
	constructor() {
		super('Could not convert the editor content safely');
		this.name = 'HtmlToMarkdownConversionError';
	}
}

/** A generated placeholder could not be linked to its source on the incremental road. */
export class TokenLinkageError extends Error {
	constructor(message: string) {
		super(message);
		this.name = 'TokenLinkageError';
	}
}

// ---------------------------------------------------------------------------------------------
// Conversion-wide state, saved and restored around nested conversions.

interface ConversionState {
	sources: string[] | null;
	startIndex: number;
	refused: ReadonlySet<string>;
	defined: ReadonlySet<string>;
	gap: string | null;
	cellMarkers: string[];
	cellWord: string;
	/** Converting block by block: the neighbours of the current top-level block. */
	block: {
		previous: string;
		next: string;
		allBlankParagraphs: boolean;
		/** Bullet of the previous top-level list, and of this block's list once chosen. */
		previousBullet: string;
		bullet: string;
	} | null;
}

let state: ConversionState = {
	sources: null,
	startIndex: 0,
	refused: new Set(),
	defined: new Set(),
	gap: null,
	cellMarkers: [],
	cellWord: 'TVCELLCHECKBOX',
	block: null
};

function rawSource(text: string): string {
	if (!state.sources) return text;
	state.sources.push(text);
	return ph('TVNONELEMENTTAGSOURCE' + (state.startIndex + state.sources.length - 1));
}

function putBackRawSources(text: string): string {
	if (!state.sources || !text.includes('TVNONELEMENTTAGSOURCE')) return text;
	const sources = state.sources;
	const start = state.startIndex;
	return text.replace(rawSourcePattern, (all, digits: string, offset: number) => {
		const source = sources[Number(digits) - start];
		if (source === undefined || !source.includes('\n')) return source ?? all;
		// A source of several lines (display math) inside a quote or list item carries the
		// container's prefix on its later lines, or they would fall out of the container.
		const lineStart = text.lastIndexOf('\n', offset - 1) + 1;
		const prefix = containerPrefix.exec(text.slice(lineStart, offset))![1]!;
		if (prefix === '') return source;
		const continuation = prefix.replace(/[-*+]|\d{1,9}[.)]/g, (m) => ' '.repeat(m.length));
		return source.replace(/\n/g, '\n' + continuation);
	});
}

// ---------------------------------------------------------------------------------------------
// Text escaping.

const inlineLinkInText = /(?<!!)\[([^[\]]*)\]\(([^()]*)\)/g;
const referenceLinkInText = /(?<!!)\[([^[\]]*)\]\[([^[\]]*)\]/g;
const turndownEscape = TurndownService.prototype.escape;

/** Splits a text into math and other pieces, so that math is never escaped. */
function splitMath(text: string): Array<{ math: boolean; text: string }> {
	const pieces: Array<{ math: boolean; text: string }> = [];
	let rest = text;
	let plain = '';
	while (rest !== '') {
		const at = mathStart(rest);
		if (at < 0) break;
		const math = mathAt(rest.slice(at));
		if (math) {
			plain += rest.slice(0, at);
			if (plain) pieces.push({ math: false, text: plain });
			plain = '';
			pieces.push({ math: true, text: math.consumed });
			rest = rest.slice(at + math.consumed.length);
		} else {
			plain += rest.slice(0, at + 1);
			rest = rest.slice(at + 1);
		}
	}
	plain += rest;
	if (plain) pieces.push({ math: false, text: plain });
	return pieces;
}

// Text that spells a character reference ("&lt;", "&#42;") must keep its "&" escaped, or the
// saved file would show the character instead of the text the user sees.
const characterReference = /&#?\w+;/g;
const decodesCache = new Map<string, boolean>();

function decodesAsReference(reference: string): boolean {
	let decodes = decodesCache.get(reference);
	if (decodes === undefined) {
		decodes = detachedContainer(reference).textContent !== reference;
		if (decodesCache.size < 4096) decodesCache.set(reference, decodes);
	}
	return decodes;
}

function escapeTextPiece(text: string): string {
	let out = text;
	if (out.includes('&'))
		out = out.replace(characterReference, (ref) =>
			decodesAsReference(ref) ? '&amp;' + ref.slice(1) : ref
		);
	// 1. Tags: no-element tags are kept verbatim, element tags written with entities.
	if (out.includes('<')) {
		out = out.replace(inlineTagGlobal, (tag) => {
			if (isNonElementTag(tag)) return rawSource(tag);
			if (isElementTag(tag) || tag.startsWith('<!--')) return escapeHtml(tag);
			return tag;
		});
	}
	// 2 and 3. Links the renderer refused and showed as text go back verbatim.
	if (out.includes('](')) {
		out = out.replace(inlineLinkInText, (all, label: string, href: string) =>
			label.trim() === '' || href.trim() === '' || !isAllowedHref(href.trim())
				? rawSource(all)
				: all
		);
	}
	if (out.includes('][') && state.refused.size > 0) {
		out = out.replace(referenceLinkInText, (all, text: string, label: string) =>
			state.refused.has(normalizeLinkLabel(label === '' ? text : label)) ? rawSource(all) : all
		);
	}
	// 4. Autolinks: allowed ones would become links, so they are written with entities.
	if (out.includes('<')) {
		out = out.replace(autolinkGlobal, (all, target: string, at: string | undefined) => {
			const url = at === '@' ? 'mailto:' + target : target;
			return isAllowedHref(url) ? escapeHtml(all) : rawSource(all);
		});
	}
	// 6. Characters whose escaping is decided later by comparing meanings.
	out = out
		.replace(/(?<=[\p{L}\p{N}])_(?=[\p{L}\p{N}])/gu, INTRAWORD_UNDERSCORE)
		.replace(/\\/g, LIT_BACKSLASH)
		.replace(/\[/g, OPEN_BRACKET)
		.replace(/\]/g, CLOSE_BRACKET)
		.replace(/`/g, LIT_BACKTICK)
		.replace(/\*/g, LIT_ASTERISK)
		.replace(/_/g, LIT_UNDERSCORE)
		.replace(/~/g, LIT_TILDE);
	out = turndownEscape(out);
	// Turndown leaves these at the start of a line, where they would open a block: an ordered
	// item with ")", and a bare "#", "+", "N." or "N)" (an empty heading or list item).
	out = out
		.replace(/^(\d+)\)(?= )/, '$1\\)')
		.replace(/^(#{1,6}|\+|\d+[.)])$/, (m) =>
			/^\d/.test(m) ? m.slice(0, -1) + '\\' + m.slice(-1) : '\\' + m
		);
	out = out.split(INTRAWORD_UNDERSCORE).join('_');
	out = out.split(OPEN_BRACKET).join('[').split(CLOSE_BRACKET).join(']');
	// 7. Bracket pairs that would read as link syntax.
	if (out.includes('[')) {
		out = out.replace(/\[([^[\]]*)\]\[([^[\]]*)\]/g, (all, a: string, b: string) =>
			b.startsWith('^') || (b === '' && a.startsWith('^')) ? all : `\\[${a}\\]\\[${b}\\]`
		);
		out = out.replace(/\[([^[\]]*)\]\(/g, '\\[$1\\](');
		if (state.defined.size > 0)
			out = out.replace(/(?<!\\)\[([^[\]]+)\](?!\()/g, (all, a: string) =>
				state.defined.has(normalizeLinkLabel(a)) ? `\\[${a}\\]` : all
			);
		// Typed at the start of a line, "[a]: b" would turn into an invisible definition.
		out = out.replace(/^\[([^[\]]*)\]:/, '\\[$1\\]:');
	}
	return out;
}

/** The escaping of every text node (replaces turndown's own). */
export function escapeMarkdownText(text: string): string {
	if (text === '') return text;
	return splitMath(text)
		.map((piece) => (piece.math ? piece.text : escapeTextPiece(piece.text)))
		.join('');
}

// ---------------------------------------------------------------------------------------------
// Preparation of the HTML.

const markTags = new Set(['STRONG', 'EM', 'S']);

function elementChildren(node: Element): Element[] {
	return Array.from(node.children);
}

function prepareTables(root: Element): void {
	const tables = root.querySelectorAll('table');
	if (tables.length === 0) return;
	for (const table of Array.from(tables)) {
		for (const colgroup of Array.from(table.querySelectorAll('colgroup'))) colgroup.remove();
		for (const el of [table, ...Array.from(table.querySelectorAll('thead,tbody,tfoot,tr,td,th'))]) {
			el.removeAttribute('style');
			el.removeAttribute('width');
		}
		const doc = table.ownerDocument;
		const rows = Array.from(table.querySelectorAll('tr')).filter(
			(tr) => tr.closest('table') === table
		);
		if (rows.length === 0) continue;
		let thead = elementChildren(table).find((c) => c.nodeName === 'THEAD');
		let tbody = elementChildren(table).find((c) => c.nodeName === 'TBODY');
		if (!tbody) {
			tbody = doc.createElement('tbody');
			for (const row of rows) if (row.parentElement?.nodeName !== 'THEAD') tbody.appendChild(row);
			table.appendChild(tbody);
		}
		if (!thead) {
			thead = doc.createElement('thead');
			const first = rows[0]!;
			thead.appendChild(first);
			table.insertBefore(thead, table.firstChild);
		}
		for (const child of Array.from(table.childNodes))
			if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		for (const section of elementChildren(table))
			for (const child of Array.from(section.childNodes))
				if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		for (const tr of rows)
			for (const child of Array.from(tr.childNodes))
				if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		// Chips cannot stand in a cell of a markdown table: they follow the table's block.
		const chips = Array.from(table.querySelectorAll('[data-durable-block]'));
		if (chips.length > 0) {
			let block: Element = table;
			while (block.parentElement && block.parentElement !== root) block = block.parentElement;
			let after: Element = block;
			for (const chip of chips) {
				after.after(chip);
				after = chip;
			}
		}
		for (const cell of Array.from(table.querySelectorAll('td,th'))) {
			cell.removeAttribute('colspan');
			cell.removeAttribute('rowspan');
			flattenCell(cell);
		}
	}
}

function flattenCell(cell: Element): void {
	const doc = cell.ownerDocument;
	for (const pre of Array.from(cell.querySelectorAll('pre'))) {
		const lines = (pre.textContent ?? '').replace(/\n$/, '').split('\n');
		const frag = doc.createDocumentFragment();
		lines.forEach((line, i) => {
			if (i > 0) frag.appendChild(doc.createElement('br'));
			const code = doc.createElement('code');
			code.textContent = line;
			frag.appendChild(code);
		});
		if (pre.nextSibling) frag.appendChild(doc.createElement('br'));
		pre.replaceWith(frag);
	}
	for (const list of Array.from(cell.querySelectorAll('ul,ol')).reverse()) {
		if (list.getAttribute('data-type') === 'taskList') continue;
		const ordered = list.nodeName === 'OL';
		const items = elementChildren(list).filter((c) => c.nodeName === 'LI');
		const reversed = list.hasAttribute('reversed');
		let n = Number(list.getAttribute('start') ?? (reversed ? items.length : 1));
		if (!Number.isFinite(n)) n = 1;
		const frag = doc.createDocumentFragment();
		items.forEach((item, i) => {
			const value = item.getAttribute('value');
			if (value !== null && Number.isFinite(Number(value))) n = Number(value);
			if (i > 0) frag.appendChild(doc.createElement('br'));
			frag.appendChild(doc.createTextNode(ordered ? `${n}. ` : '- '));
			for (const p of Array.from(item.querySelectorAll('p'))) unwrapParagraph(p);
			while (item.firstChild) frag.appendChild(item.firstChild);
			n += reversed ? -1 : 1;
		});
		if (list.nextSibling) frag.appendChild(doc.createElement('br'));
		list.replaceWith(frag);
	}
	for (const p of Array.from(cell.querySelectorAll('p'))) unwrapParagraph(p);
}

function unwrapParagraph(p: Element): void {
	const doc = p.ownerDocument;
	const next = p.nextSibling;
	const frag = doc.createDocumentFragment();
	while (p.firstChild) frag.appendChild(p.firstChild);
	if (next && !(next.nodeType === 3 && (next.textContent ?? '').trim() === '' && !next.nextSibling))
		frag.appendChild(doc.createElement('br'));
	p.replaceWith(frag);
}

function prepareCode(root: Element): void {
	if (!root.querySelector('code')) return;
	// An inline space-only code keeps its U+E000 until its own rule writes it: as blank text it
	// would make its paragraph, heading or quote look empty to the converter, which drops them.
	for (const code of Array.from(root.querySelectorAll('pre code[data-code-space-only="true"]')))
		code.textContent = (code.textContent ?? '').replace(/\uE000/g, ' ');
	for (const code of Array.from(root.querySelectorAll('code'))) {
		if (code.closest('pre')) continue;
		const only = code.childNodes.length === 1 ? code.firstElementChild : null;
		if (only && markTags.has(markName(only)) && !only.hasAttribute('data-type')) {
			// Emphasis inside inline code cannot be written; the mark goes outside.
			const mark = only;
			code.replaceWith(mark);
			while (mark.firstChild) code.appendChild(mark.firstChild);
			mark.appendChild(code);
		}
		for (const inner of Array.from(code.querySelectorAll('strong,b,em,i,s,del,strike')))
			inner.replaceWith(...Array.from(inner.childNodes));
	}
}

function markName(el: Element): string {
	const n = el.nodeName;
	if (n === 'B') return 'STRONG';
	if (n === 'I') return 'EM';
	if (n === 'DEL' || n === 'STRIKE') return 'S';
	return n;
}

function mergeAdjacentMarks(root: Element): void {
	if (!root.querySelector('strong,b,em,i,s,del,strike')) return;
	for (let round = 0; round < 5; round++) {
		let changed = false;
		for (const el of Array.from(root.querySelectorAll('strong,b,em,i,s,del,strike'))) {
			if (!el.parentNode || el.hasAttribute('data-type')) continue;
			const next = el.nextSibling;
			if (!next || next.nodeType !== 1) continue;
			const other = next as Element;
			if (markName(other) !== markName(el) || other.hasAttribute('data-type')) continue;
			while (other.firstChild) el.appendChild(other.firstChild);
			other.remove();
			changed = true;
		}
		if (!changed) break;
	}
}

// An item holding an empty code block is not empty: its code is written on the marker's line.
const keepsItem =
	'area,base,col,command,embed,hr,img,input,keygen,link,meta,param,source,track,wbr,a,table,thead,tbody,tfoot,th,td,iframe,script,audio,video,pre';

function emptyItemWord(html: string): (n: number) => string {
	let next = 0;
	for (const m of html.matchAll(emptyItemPattern)) next = Math.max(next, Number(m[1]) + 1);
	return (n: number) => ph('TVEMPTYLISTITEM' + (next + n));
}

function isEmptyItem(li: Element): boolean {
	if ((li.textContent ?? '').trim() !== '') return false;
	return !li.querySelector(keepsItem);
}

/** Marks empty list items with a placeholder so that they survive as bare markers. */
export function markEmptyListItems(root: Element, html?: string): void {
	if (!root.querySelector('li')) return;
	const word = emptyItemWord(html ?? root.innerHTML);
	let n = 0;
	for (const li of Array.from(root.querySelectorAll('li'))) {
		if (!isEmptyItem(li) || li.closest('td,th')) continue;
		const list = li.parentElement;
		if (!list) continue;
		if (list.parentElement?.nodeName === 'LI' && list.firstElementChild === li) continue;
		const items = elementChildren(list);
		if (items.every(isEmptyItem)) {
			const next = list.nextElementSibling;
			const nextName = next
				? next.getAttribute('data-type') === 'taskList'
					? 'tasklist'
					: next.nodeName.toLowerCase()
				: list.parentElement?.hasAttribute('data-tv-root')
					? (state.block?.next ?? '')
					: '';
			if (/^(tasklist|h[1-6]|blockquote|pre|table|hr)$/.test(nextName)) continue;
		}
		const target =
			li.getAttribute('data-type') === 'taskItem'
				? (li.querySelector(':scope > div > p') ?? li.querySelector(':scope > div') ?? li)
				: (li.querySelector(':scope > p') ?? li);
		target.insertBefore(li.ownerDocument.createTextNode(word(n++)), target.firstChild);
	}
}

/** The preparation pass; answers the prepared container. */
export function prepareHtml(html: string, parsed?: HTMLDivElement): HTMLDivElement {
	const root = parsed ?? detachedContainer(html);
	prepareTables(root);
	prepareCode(root);
	mergeAdjacentMarks(root);
	markEmptyListItems(root, html);
	return root;
}

// ---------------------------------------------------------------------------------------------
// The turndown service.

function isBlankElement(node: Element): boolean {
	return (node.textContent ?? '').trim() === '';
}

function onlyNonBlankChild(node: Element): boolean {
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
	const text = code.textContent ?? '';
	let longest = 0;
	for (const m of text.matchAll(/^`{3,}/gm)) longest = Math.max(longest, m[0].length);
	const fence = longest >= 3 ? '`'.repeat(longest + 1) : '```';
	const body = text === '' ? '' : text + '\n';
	return '\n\n' + fence + language + '\n' + body + fence + '\n\n';
}

function spaceOnlyCode(el: Element): string {
	const ticks = Number(el.getAttribute('data-code-ticks'));
	const n = Number.isInteger(ticks) && ticks >= 2 && ticks <= 32 ? ticks : 1;
	return '`'.repeat(n) + ' ' + '`'.repeat(n);
}

function blankReplacement(content: string, node: TurndownService.Node): string {
	const el = node as unknown as Element;
	if (el.nodeName === 'CODE' && el.getAttribute('data-code-space-only') === 'true')
		return spaceOnlyCode(el);
	// An empty code block is still a block the author wrote, and so is its quote or list item.
	if (isFencedCode(el)) return fencedCode(el);
	if (service && el.querySelector('pre > code:first-child')) {
		(node as { isBlank?: boolean }).isBlank = false;
		const html = node as unknown as HTMLElement;
		return service.rules.forNode(html).replacement?.(content, html, service.options) ?? '';
	}
	if (el.nodeName === 'P') return onlyNonBlankChild(el) ? '' : '\n\n\u200B\n\n';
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

function imageMarkdown(alt: string, src: string, title: string): string {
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

function codeDelimited(content: string, ticksAttr: string | null): string {
	if (content === '') return '';
	const text = content.replace(/\r?\n|\r/g, ' ');
	const runs = new Set((text.match(/`+/g) ?? []).map((r) => r.length));
	let n = 1;
	while (runs.has(n)) n++;
	const wanted = Number(ticksAttr);
	if (Number.isInteger(wanted) && wanted > n && wanted <= 32 && !runs.has(wanted)) n = wanted;
	const pad = /^`|`$/.test(text) || /^ .*[^ ].* $/.test(text) ? ' ' : '';
	return '`'.repeat(n) + pad + text + pad + '`'.repeat(n);
}

const bullets = new WeakMap<Element, string>();

/**
 * The bullet of a list: "-", except that a list directly after another bullet list takes the
 * other character, since markdown reads two adjacent lists with one bullet as one list.
 */
function bulletFor(list: Element | null): string {
	if (!list || list.nodeName !== 'UL') return '-';
	const known = bullets.get(list);
	if (known) return known;
	const previous = list.previousElementSibling;
	let bullet: string;
	if (previous) bullet = previous.nodeName === 'UL' && bulletFor(previous) === '-' ? '*' : '-';
	else if (state.block && list.parentElement?.hasAttribute('data-tv-root'))
		bullet =
			/^(ul|tasklist)$/.test(state.block.previous) && state.block.previousBullet === '-'
				? '*'
				: '-';
	else bullet = '-';
	bullets.set(list, bullet);
	if (state.block && list.parentElement?.hasAttribute('data-tv-root')) state.block.bullet = bullet;
	return bullet;
}

/** The address the library gives a bare URL or e-mail text, or null when it is none. */
function autolinkTarget(text: string): string | null {
	const token = new Lexer({ gfm: true }).inlineTokens(text)[0];
	if (!token || token.type !== 'link' || token.raw !== text) return null;
	return (token as { href: string }).href;
}

function createService(): TurndownService {
	const service = new TurndownService({
		headingStyle: 'atx',
		codeBlockStyle: 'fenced',
		emDelimiter: '*',
		strongDelimiter: '**',
		bulletListMarker: '-',
		hr: '---',
		preformattedCode: true,
		blankReplacement
	});
	service.use(gfm);
	service.escape = escapeMarkdownText;
	const rule = (name: string, r: TurndownService.Rule): void => {
		service.addRule(name, r);
	};
	rule('fencedCodeContent', {
		filter: isFencedCode,
		replacement: (_c, node) => fencedCode(node as unknown as Element)
	});
	rule('backslashLineBreak', {
		filter: (node) =>
			node.nodeName === 'BR' && (node as Element).getAttribute('data-tv-break') === 'backslash',
		replacement: () => '\\\n'
	});
	rule('tableCellLineBreak', {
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
	rule('inlineCodeDelimiter', {
		filter: (node) =>
			node.nodeName === 'CODE' &&
			!(node.parentNode?.nodeName === 'PRE' && !node.previousSibling && !node.nextSibling),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			let text = node.textContent ?? content;
			if (el.getAttribute('data-code-space-only') === 'true') {
				text = text.replace(/\uE000/g, ' ');
				if (text.trim() === '') return spaceOnlyCode(el);
			}
			return codeDelimited(text, el.getAttribute('data-code-ticks'));
		}
	});
	rule('linkLabelBrackets', {
		filter: (node) => node.nodeName === 'A' && !!(node as Element).getAttribute('href'),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const form = el.getAttribute('data-tv-autolink');
			if (form) {
				const text = el.textContent ?? '';
				const target = el.getAttribute('href') ?? '';
				if (form === 'angle' && (target === text || target === 'mailto:' + text))
					return rawSource('<' + text + '>');
				if (form === 'bare' && el.children.length === 0 && autolinkTarget(text) === target)
					return rawSource(text);
			}
			const reference = el.getAttribute('data-tv-reference');
			if (
				reference !== null &&
				el.getAttribute('data-tv-reference-href') === el.getAttribute('href')
			)
				return '[' + escapeLinkLabel(content) + ']' + rawSource(reference);
			const href = (el.getAttribute('href') ?? '').replace(/[()]/g, '\\$&');
			const title = el.getAttribute('title');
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
	});
	rule('gfmStrikethroughDelimiter', {
		filter: (node) => ['DEL', 'S', 'STRIKE'].includes(node.nodeName),
		replacement: (content) => (content.trim() === '' ? '' : '~~' + content + '~~')
	});
	rule('taskListItems', {
		filter: (node) =>
			node.nodeName === 'LI' && (node as Element).getAttribute('data-type') === 'taskItem',
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const box = el.getAttribute('data-checked') === 'true' ? '[x]' : '[ ]';
			const text = content.replace(/^\n+|\n+$/g, '').trim();
			const bullet = bulletFor(el.parentElement);
			if (!text.includes('\n')) return bullet + ' ' + box + ' ' + text + '\n';
			return (
				bullet +
				'   ' +
				box +
				' ' +
				text.replace(/\n/g, '\n    ') +
				(el.nextElementSibling ? '\n' : '')
			);
		}
	});
	rule('plainListItemCheckboxLiteral', {
		filter: (node) =>
			node.nodeName === 'LI' && (node as Element).getAttribute('data-type') !== 'taskItem',
		replacement: (content, node) => {
			const el = node as unknown as Element;
			const parent = el.parentElement;
			let prefix = bulletFor(parent) + '   ';
			if (parent?.nodeName === 'OL') {
				const start = parent.getAttribute('start');
				const index = elementChildren(parent).indexOf(el);
				const delimiter = parent.getAttribute('data-tv-list-delimiter') === ')' ? ')' : '.';
				const authored = el.getAttribute('data-tv-number');
				const number = authored !== null && /^\d{1,9}$/.test(authored) ? Number(authored) : null;
				prefix = (number ?? (start ? Number(start) + index : index + 1)) + delimiter + '  ';
			}
			const isParagraph = /\n$/.test(content);
			let body = content.replace(/^\n+|\n+$/g, '') + (isParagraph ? '\n' : '');
			body = body.replace(/^\[([ xX])\](?=[ \t]+\S)/, '\\[$1]');
			body = body.replace(/\n/g, '\n' + ' '.repeat(prefix.length));
			return prefix + body + (el.nextSibling ? '\n' : '');
		}
	});
	rule('interruptingOrderedList', {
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
	rule('authoredEscape', {
		filter: (node) => node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-tv-escape'),
		replacement: (content, node) => {
			const el = node as unknown as Element;
			if (el.children.length > 0) return content;
			let out = '';
			for (const c of el.textContent ?? '') {
				const index = escapable.indexOf(c);
				out += index >= 0 ? ph('TVAUTHOREDESCAPE' + index) : escapeMarkdownText(c);
			}
			return out;
		}
	});
	rule('entityTagSource', {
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
			return unedited && raw.startsWith('&lt;') ? rawSource(raw) : content;
		}
	});
	rule('taskList', {
		filter: (node) =>
			node.nodeName === 'UL' && (node as Element).getAttribute('data-type') === 'taskList',
		replacement: (content, node) => {
			const parent = node.parentNode as Element | null;
			if (parent?.nodeName === 'LI' && parent.lastElementChild === (node as unknown as Element))
				return '\n' + content;
			return '\n\n' + content + '\n\n';
		}
	});
	rule('emptyParagraph', {
		filter: (node) =>
			node.nodeName === 'P' &&
			node.childNodes.length > 0 &&
			Array.from(node.childNodes).every(
				(c) => c.nodeName === 'BR' || (c.nodeType === 3 && (c.textContent ?? '').trim() === '')
			),
		replacement: (_c, node) => blankReplacement('', node)
	});
	rule('durableBlockPlaceholder', {
		filter: (node) =>
			node.nodeName === 'DIV' && (node as Element).hasAttribute('data-durable-block'),
		replacement: (_c, node) => {
			const ids = ((node as Element).getAttribute('data-token-ids') ?? '')
				.split(',')
				.map((s) => s.trim())
				.filter((s) => /^\d+$/.test(s));
			if (ids.length === 0) return '\n\n[preserved block: missing token id]\n\n';
			return '\n\n' + ids.map((id) => durableToken(Number(id))).join('\n') + '\n\n';
		}
	});
	rule('inlineHtmlComment', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-inline-html-comment'),
		replacement: (_c, node) => {
			const record = inlineCommentRecord(node as unknown as Element);
			if (!record || record.source.includes('TVDURABLE')) return '';
			return rawSource(record.prefix + record.source + record.suffix);
		}
	});
	rule('footnoteReference', {
		filter: (node) =>
			node.nodeName === 'SUP' && (node as Element).getAttribute('data-type') === 'footnoteRef',
		replacement: (_c, node) => {
			const label = (node as Element).getAttribute('data-label');
			return validFootnoteLabel(label) ? '[^' + label + ']' : '';
		}
	});
	rule('atxHeadingNoBlockEscape', {
		filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
		replacement: (content, node) => {
			const level = Number(node.nodeName.charAt(1));
			const text = content
				.replace(/^(\d+)\\([.)])(?= |$)/, '$1$2')
				.replace(/^\\([-+>])/, '$1')
				.replace(/^\\(#+ )/, '$1')
				.replace(/^\\(=)/, '$1')
				.replace(/^\\~~~/, '~~~');
			return '\n\n' + '#'.repeat(level) + ' ' + text + '\n\n';
		}
	});
	rule('wikiLink', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).getAttribute('data-type') === 'wikiLink',
		replacement: (_c, node) => {
			const el = node as unknown as Element;
			const display = el.textContent ?? '';
			const target = el.getAttribute('data-target') ?? display;
			const heading = el.getAttribute('data-heading');
			const ref = target + (heading ? '#' + heading : '');
			return rawSource(target === display ? '[[' + ref + ']]' : '[[' + ref + '|' + display + ']]');
		}
	});
	rule('inlineMath', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).hasAttribute('data-math-encoded'),
		replacement: (_c, node) => {
			const math = decodeMathSpan(node as unknown as Element);
			return rawSource(math ? math.raw : (node.textContent ?? ''));
		}
	});
	rule('markdownImage', {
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
	rule('dataBlock', {
		filter: (node) =>
			node.nodeName === 'DIV' && (node as Element).getAttribute('data-type') === 'dataBlock',
		replacement: (_c, node) => {
			try {
				const yaml = decodeDataConfig((node as Element).getAttribute('data-config') ?? '');
				return '\n\n' + rawSource(dataBlockFence(validateDataBlock(yaml))) + '\n\n';
			} catch {
				return '';
			}
		}
	});
	rule('cellCheckbox', {
		filter: (node) =>
			node.nodeName === 'SPAN' && (node as Element).getAttribute('data-type') === 'cellCheckbox',
		replacement: (_c, node) => {
			state.cellMarkers.push(cellCheckboxMarker(node as unknown as Element));
			return state.cellWord + (state.cellMarkers.length - 1) + 'END';
		}
	});
	return service;
}

let service: TurndownService | null = null;

// ---------------------------------------------------------------------------------------------
// Passes over the result.

const containerPrefix = /^((?:[ \t]*(?:>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+))*)/;

/** Calls `fn` on each line outside fenced code; answers the joined result. */
function mapLinesOutsideFences(text: string, fn: (line: string) => string): string {
	const lines = text.split('\n');
	let fence: string | null = null;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		const stripped = line.replace(containerPrefix, '');
		if (fence) {
			if (
				new RegExp(
					'^\\s*' + fence[0]!.replace(/[`~]/, '\\$&') + '{' + fence.length + ',}\\s*$'
				).test(stripped)
			)
				fence = null;
			continue;
		}
		const open = /^\s*(`{3,}|~{3,})/.exec(stripped);
		if (open) {
			fence = open[1]!;
			continue;
		}
		lines[i] = fn(line);
	}
	return lines.join('\n');
}

function shieldSpans(text: string): { text: string; restore: (t: string) => string } {
	const saved: string[] = [];
	const shielded = text.replace(/(`+)[^`]*?\1|\u2063TVNONELEMENTTAGSOURCE\d+\u2063/g, (m) => {
		saved.push(m);
		return ph('TVCODESPAN' + (saved.length - 1));
	});
	return {
		text: shielded,
		restore: (t) => t.replace(/\u2063TVCODESPAN(\d+)\u2063/g, (_m, d: string) => saved[Number(d)]!)
	};
}

function removeSuperfluousEscapes(text: string): string {
	if (!text.includes('\\') && !text.includes('\u2063TVLITERAL')) return text;
	return mapLinesOutsideFences(text, (line) => {
		const prefix = containerPrefix.exec(line)![1]!;
		const content = line.slice(prefix.length);
		// A comment kept as a raw source stands for its text here.
		const raw = /^\u2063TVNONELEMENTTAGSOURCE(\d+)\u2063/.exec(content);
		const rawSourceText =
			raw && state.sources ? state.sources[Number(raw[1]) - state.startIndex] : undefined;
		const leadingComment =
			rawSourceText?.trimStart().startsWith('<!--') && rawSourceText.includes('-->');
		if (content.startsWith('<!--') || leadingComment) {
			const end = leadingComment ? raw![0].length - 3 : content.indexOf('-->');
			if (end < 0) return line;
			const tail = content
				.slice(end + 3)
				.replace(/\\([\\`*_[\]#+\-.>~=])/g, '$1')
				.replace(
					/\u2063TVLITERAL(BACKTICK|ASTERISK|UNDERSCORE|BACKSLASH)\u2063/g,
					(_m, w: string) =>
						w === 'BACKTICK' ? '`' : w === 'ASTERISK' ? '*' : w === 'UNDERSCORE' ? '_' : '\\'
				);
			return prefix + content.slice(0, end + 3) + tail;
		}
		if (content === '' || !content.includes('\\')) return line;
		const { text: shielded, restore } = shieldSpans(content);
		const first = shielded[0] ?? '';
		const number = /^\d+\\[.)]/.exec(shielded);
		const head = number ? number[0] : shielded.startsWith('\\') ? shielded.slice(0, 2) : first;
		let rest = shielded.slice(head.length);
		rest = rest
			.replace(/\\([-+>=])/g, '$1')
			.replace(/\\(#+)(?= )/g, '$1')
			.replace(/\\~~~/g, '~~~')
			.replace(/(\d+)\\([.)]) /g, '$1$2 ');
		return prefix + restore(head + rest);
	});
}

/** Paragraphs: runs of non-blank lines outside fenced code, with their line ranges. */
function paragraphs(lines: readonly string[]): Array<[number, number]> {
	const out: Array<[number, number]> = [];
	let start = -1;
	let fence: string | null = null;
	for (let i = 0; i <= lines.length; i++) {
		const line = lines[i];
		if (line !== undefined && fence) {
			if (line.trim().startsWith(fence)) fence = null;
			continue;
		}
		const open =
			line !== undefined ? /^\s*(?:[>\-*+ \t]|\d+[.)])*\s*(`{3,}|~{3,})/.exec(line) : null;
		const blank = line === undefined || line.trim() === '' || !!open;
		if (blank) {
			if (start >= 0) out.push([start, i]);
			start = -1;
			if (open) fence = open[1]!;
			continue;
		}
		if (start < 0) start = i;
	}
	return out;
}

function lexTokens(text: string): Token[] {
	try {
		return withoutEntityTags(() => lexMarkdown(text));
	} catch {
		return [];
	}
}

function segmentsOf(tokens: Token[]): string {
	const out: string[] = [];
	const walk = (list: Token[]): void => {
		for (const t of list) {
			if (t.type === 'codespan') out.push('c:' + (t as { text: string }).text);
			else if (t.type === 'text' && !(t as { tokens?: Token[] }).tokens) out.push('t:' + t.raw);
			const children = (t as { tokens?: Token[] }).tokens;
			if (children) walk(children);
			const items = (t as { items?: Token[] }).items;
			if (items) walk(items);
			// A table's cells hold their tokens apart from the table token's own.
			if (t.type === 'table') {
				const table = t as unknown as {
					header: Array<{ tokens: Token[] }>;
					rows: Array<Array<{ tokens: Token[] }>>;
				};
				for (const row of [table.header, ...table.rows]) for (const c of row) walk(c.tokens);
			}
		}
	};
	walk(tokens);
	return out.join('\u0000');
}

function literalBackticks(text: string): string {
	if (!text.includes(LIT_BACKTICK)) return text;
	const lines = text.split('\n');
	for (const [start, end] of paragraphs(lines)) {
		const block = lines.slice(start, end);
		if (!block.some((l) => l.includes(LIT_BACKTICK))) continue;
		const plain = block.map((l) => l.split(LIT_BACKTICK).join('`'));
		const escaped = block.map((l) => l.split(LIT_BACKTICK).join('\\`'));
		const startsWithTick = plain.some((l) => l.replace(containerPrefix, '').startsWith('`'));
		const same =
			!startsWithTick &&
			segmentsOf(lexTokens(plain.join('\n'))).replace(/\\`/g, '`') ===
				segmentsOf(lexTokens(escaped.join('\n'))).replace(/\\`/g, '`');
		const chosen = same ? plain : escaped;
		for (let i = start; i < end; i++) lines[i] = chosen[i - start]!;
	}
	return lines.join('\n').split(LIT_BACKTICK).join('\\`');
}

/** Escapes are text too: "a\\*b" and "a*b" mean the same when both read as text. */
function mergeText(tokens: Token[]): Token[] {
	const out: Token[] = [];
	for (const t of tokens) {
		const text =
			t.type === 'escape' ? { type: 'text', raw: t.raw, text: (t as { text: string }).text } : t;
		const last = out[out.length - 1] as (Token & { text?: string; tokens?: Token[] }) | undefined;
		if (
			text.type === 'text' &&
			last?.type === 'text' &&
			!last.tokens &&
			!(text as { tokens?: Token[] }).tokens
		) {
			out[out.length - 1] = {
				type: 'text',
				raw: last.raw + text.raw,
				text: (last.text ?? '') + (text as { text: string }).text
			} as Token;
		} else out.push(text as Token);
	}
	return out;
}

function tokenShape(tokens: Token[]): unknown {
	return mergeText(tokens)
		.filter((t) => t.type !== 'space')
		.map((t) => {
			const r = t as Token & Record<string, unknown>;
			const shape: Record<string, unknown> = { type: t.type };
			for (const key of [
				'depth',
				'ordered',
				'start',
				'loose',
				'task',
				'checked',
				'lang',
				'href',
				'title',
				'align'
			])
				if (r[key] !== undefined) shape[key] = r[key];
			if (t.type === 'text' || t.type === 'codespan' || t.type === 'html') shape.text = r.text;
			if (t.type === 'wikiLink') shape.target = [r.target, r.heading, r.display];
			if (t.type === 'inlineMath') shape.math = (r.math as { raw: string }).raw;
			if (r.tokens) shape.tokens = tokenShape(r.tokens as Token[]);
			if (r.items) shape.items = tokenShape(r.items as Token[]);
			if (t.type === 'table') {
				const table = t as unknown as {
					header: Array<{ tokens: Token[] }>;
					rows: Array<Array<{ tokens: Token[] }>>;
				};
				shape.cells = [table.header, ...table.rows].map((row) =>
					row.map((c) => tokenShape(c.tokens))
				);
			}
			return shape;
		});
}

const literalWords: Array<[string, string]> = [
	[LIT_ASTERISK, '*'],
	[LIT_UNDERSCORE, '_'],
	[LIT_BACKSLASH, '\\'],
	[LIT_TILDE, '~']
];

function dedent(lines: string[]): string {
	let common = Infinity;
	for (const l of lines)
		if (l.trim() !== '') common = Math.min(common, /^[ \t]*/.exec(l)![0].length);
	if (!Number.isFinite(common)) common = 0;
	return lines.map((l) => l.slice(common)).join('\n');
}

function escapedLiterals(line: string): string {
	return line
		.split(LIT_ASTERISK)
		.join('\\*')
		.split(LIT_UNDERSCORE)
		.join('\\_')
		.split(LIT_BACKSLASH)
		.join('\\\\')
		.split(LIT_TILDE)
		.join('\\~');
}

function plainLiterals(line: string): string {
	return line
		.split(LIT_ASTERISK)
		.join('*')
		.split(LIT_UNDERSCORE)
		.join('_')
		.replace(/\u2063TVLITERALBACKSLASH\u2063(?=[\p{L}\p{N}])/gu, '\\')
		.split(LIT_BACKSLASH)
		.join('\\\\')
		.split(LIT_TILDE)
		.join('~');
}

function literalCharacters(text: string): string {
	if (!literalWords.some(([w]) => text.includes(w))) return text;
	const lines = text.split('\n');
	for (const [start, end] of paragraphs(lines)) {
		const block = lines.slice(start, end);
		const joined = block.join('\n');
		const count = literalWords.reduce((n, [w]) => n + joined.split(w).length - 1, 0);
		if (count === 0) continue;
		const escaped = block.map(escapedLiterals);
		let chosen = escaped;
		if (joined.length * count <= 50000000) {
			const plain = block.map(plainLiterals);
			const a = JSON.stringify(tokenShape(lexTokens(putBackRawSources(dedent(plain)))));
			const b = JSON.stringify(tokenShape(lexTokens(putBackRawSources(dedent(escaped)))));
			if (a === b) chosen = plain;
		}
		for (let i = start; i < end; i++) lines[i] = chosen[i - start]!;
	}
	return escapedLiterals(lines.join('\n'));
}

function resolveGaps(text: string): string {
	const gap = state.gap;
	if (!gap || !text.includes(gap)) return text;
	let out = text;
	const pattern = new RegExp('\\n\\n' + gap + '\\n\\n', 'g');
	out = out.replace(pattern, (match, offset: number, whole: string) => {
		const before = whole.slice(0, offset);
		const after = whole.slice(offset + match.length);
		const paragraph = before.slice(before.lastIndexOf('\n\n') + 2);
		const nextEnd = after.indexOf('\n\n');
		const block = nextEnd < 0 ? after : after.slice(0, nextEnd);
		const tight = blockStructure(paragraph + '\n' + block);
		const loose = blockStructure(paragraph + '\n\n' + block);
		return tight === loose ? '\n' : '\n\n';
	});
	return out.split(gap).join('');
}

function restoreCellMarkers(text: string): string {
	if (state.cellMarkers.length === 0) return text;
	const word = state.cellWord;
	return text.replace(
		new RegExp(word + '(\\d+)END(.?)', 'g'),
		(all, digits: string, next: string) => {
			const marker = state.cellMarkers[Number(digits)];
			if (marker === undefined) return all;
			const spaced = marker.includes('[') && (next === '(' || next === '[') ? marker + ' ' : marker;
			return spaced + next;
		}
	);
}

// ---------------------------------------------------------------------------------------------
// Entry point.

function uniqueWord(base: string, html: string, suffix: string): string {
	let word = base;
	while (html.includes(word)) word += suffix;
	return word;
}

export interface HtmlToMarkdownOptions {
	/** Labels of reference definitions the renderer refused (written back as source). */
	refusedLabels?: ReadonlySet<string>;
	/** Labels the note's reference definitions define: "[label]" typed as text stays text. */
	definedLabels?: ReadonlySet<string>;
	/** The HTML already parsed (it is changed in place). */
	parsed?: HTMLDivElement;
	/** Where to add the time of each step. */
	phases?: Phases;
}

const blankParagraph = /^<p(?:\s[^>]*)?>(?:\s|<br\s*\/?>)*<\/p>$/i;
const inlineNames = new Set([
	'',
	'span',
	'a',
	'strong',
	'b',
	'em',
	'i',
	's',
	'del',
	'code',
	'sup',
	'sub',
	'img',
	'br',
	'u',
	'mark',
	'kbd'
]);

/**
 * Converts each top-level block on its own and joins the results with a blank line between
 * blocks. Parsing a whole long note at once costs far more than its blocks one by one. Null
 * when the blocks cannot be told apart by scanning; the caller converts the whole HTML then.
 */
function convertByBlocks(html: string, turndown: TurndownService): string | null {
	const blocks = topLevelBlocks(html);
	if (!blocks) return null;
	const parts = blocks.filter(
		(b) => b.name !== '#comment' && !(b.name === '' && html.slice(b.start, b.end).trim() === '')
	);
	const names = parts.map((b) =>
		b.name === 'ul' && /^<ul[^>]*data-type="taskList"/.test(html.slice(b.start, b.end))
			? 'tasklist'
			: b.name
	);
	const allBlankParagraphs = parts.every((b) => blankParagraph.test(html.slice(b.start, b.end)));
	// Blocks are converted in groups: small enough to parse quickly, large enough that the cost
	// of each parse call does not dominate.
	const groupSize = 48;
	let out = '';
	let previousInline = true;
	let previousBullet = '';
	for (let first = 0; first < parts.length; first += groupSize) {
		const last = Math.min(parts.length, first + groupSize) - 1;
		state.block = {
			previous: names[first - 1] ?? '',
			next: names[last + 1] ?? '',
			allBlankParagraphs,
			previousBullet,
			bullet: ''
		};
		const source = html.slice(parts[first]!.start, parts[last]!.end);
		const root = detachedContainer(source);
		root.setAttribute('data-tv-root', '');
		prepareHtml(source, root);
		const text = turndown.turndown(root);
		previousBullet = state.block.bullet || (/^(ul|tasklist)$/.test(names[last]!) ? '-' : '');
		if (text === '') continue;
		const inline = inlineNames.has(parts[first]!.name);
		if (out !== '') out += inline && previousInline ? '' : '\n\n';
		out += text;
		previousInline = inlineNames.has(parts[last]!.name);
	}
	state.block = null;
	return out;
}

/** Converts editor HTML (or a fragment) to markdown without a trailing line break. */
export function htmlToMarkdown(html: string, options: HtmlToMarkdownOptions = {}): string {
	if (html.trim() === '') return '';
	const saved = state;
	let startIndex = 0;
	for (const m of html.matchAll(rawSourcePattern))
		startIndex = Math.max(startIndex, Number(m[1]) + 1);
	state = {
		sources: [],
		startIndex,
		refused: options.refusedLabels ?? new Set(),
		defined: options.definedLabels ?? new Set(),
		gap: html.includes('data-tv-list-gap') ? uniqueWord(ph('TVORDEREDLISTGAP'), html, SEP) : null,
		cellMarkers: [],
		cellWord: uniqueWord('TVCELLCHECKBOX', html, 'Q'),
		block: null
	};
	try {
		service ??= createService();
		const phases = options.phases;
		const turndown = service;
		let text = timed(phases, 'html:turndown', () => {
			const byBlocks = options.parsed ? null : convertByBlocks(html, turndown);
			if (byBlocks !== null) return byBlocks;
			const root = prepareHtml(html, options.parsed);
			root.setAttribute('data-tv-root', '');
			return turndown.turndown(root);
		});
		text = timed(phases, 'html:escapes', () => removeSuperfluousEscapes(text));
		text = timed(phases, 'html:backticks', () => literalBackticks(text));
		text = timed(phases, 'html:canonical', () => canonicalForm(text).replace(/\s+$/, ''));
		// Each repetition of the prefix must take a ">", so that a line of blanks cannot make
		// the pattern try every way of splitting them.
		if (text.includes('TVEMPTYLISTITEM'))
			text = text
				.replace(
					/^((?:[ \t]*>)*[ \t]*(?:[-*+]|\d{1,9}[.)]))[ \t]*\u2063TVEMPTYLISTITEM\d+\u2063[ \t]*$/gm,
					'$1'
				)
				.replace(emptyItemPattern, '');
		text = timed(phases, 'html:literals', () => literalCharacters(text));
		text = putBackRawSources(text);
		text = text.replace(
			authoredEscapePattern,
			(_m, d: string) => '\\' + (escapable[Number(d)] ?? '')
		);
		text = resolveGaps(text);
		text = restoreCellMarkers(text);
		return text;
	} finally {
		state = saved;
	}
}

export { knownElements };
