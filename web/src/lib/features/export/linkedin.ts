/**
 * The LinkedIn copy: plain text that keeps a note's shape where no markup is shown. Emphasis
 * becomes Unicode letter styles, lists become symbols and indents, quotes a bar, and empty lines
 * a braille blank so that pasting does not fold them away.
 */
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { preparedCopyRoot } from './copyPreparation';

const BLOCKS = new Set(
	(
		'p ul ol li blockquote pre h1 h2 h3 h4 h5 h6 hr table thead tbody tfoot tr td th div ' +
		'details summary figure figcaption section article'
	).split(' ')
);
const BLANK_HOLDERS = new Set('ul ol li blockquote table thead tbody tr td th'.split(' '));
const BRAILLE_BLANK = '\u2800';
const BREAK_LINE = '\u2500'.repeat(15);
const QUOTE_BAR = '│ ';
const ITEM_END = 'tv-item-end';
const IN_ITEM = 'data-tv-in-item';

type LetterStyle = 'bold' | 'italic' | 'boldItalic' | 'mono';

const LETTER_BASES: Record<LetterStyle, { upper: number; lower: number; digit: number | null }> = {
	bold: { upper: 0x1d400, lower: 0x1d41a, digit: 0x1d7ce },
	italic: { upper: 0x1d434, lower: 0x1d44e, digit: null },
	boldItalic: { upper: 0x1d468, lower: 0x1d482, digit: 0x1d7ce },
	mono: { upper: 0x1d670, lower: 0x1d68a, digit: 0x1d7f6 }
};

/** The text in a letter style; a text holding anything beyond ASCII is left as it is. */
export function styledLetters(text: string, style: LetterStyle): string {
	for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) > 0x7f) return text;
	const base = LETTER_BASES[style];
	let out = '';
	for (const char of text) {
		const code = char.charCodeAt(0);
		if (code >= 65 && code <= 90) out += String.fromCodePoint(base.upper + code - 65);
		else if (code >= 97 && code <= 122) {
			// The italic small h has its own older code point; the slot in the block is empty.
			if (style === 'italic' && char === 'h') out += '\u210e';
			else out += String.fromCodePoint(base.lower + code - 97);
		} else if (code >= 48 && code <= 57 && base.digit !== null)
			out += String.fromCodePoint(base.digit + code - 48);
		else out += char;
	}
	return out;
}

function isElement(node: Node | null): node is Element {
	return node !== null && node.nodeType === 1;
}

function isBlock(node: Node | null): boolean {
	return isElement(node) && BLOCKS.has(node.localName);
}

function isBlank(node: Node): boolean {
	return node.nodeType === 3 && /^\s*$/.test(node.nodeValue ?? '');
}

function isBreak(node: Node | null): boolean {
	return isElement(node) && node.localName === 'br';
}

function neighbour(node: Node, forward: boolean): Node | null {
	let at = forward ? node.nextSibling : node.previousSibling;
	while (at && (at.nodeType === 8 || isBlank(at)))
		at = forward ? at.nextSibling : at.previousSibling;
	return at;
}

function dropLayoutBlanks(root: Element): void {
	const holders = [root, ...Array.from(root.querySelectorAll('*'))].filter(
		(el) => el === root || BLANK_HOLDERS.has(el.localName)
	);
	for (const holder of holders)
		for (const child of Array.from(holder.childNodes)) {
			if (!isBlank(child)) continue;
			const before = neighbour(child, false);
			const after = neighbour(child, true);
			if ((before === null || isBlock(before)) && (after === null || isBlock(after)))
				child.remove();
		}
}

function styleOf(text: Text, root: Element): LetterStyle | null {
	let bold = false;
	let italic = false;
	let code = false;
	for (let el = text.parentElement; el && el !== root; el = el.parentElement) {
		const name = el.localName;
		if (name === 'pre') return null;
		const type = el.getAttribute('data-type');
		if (type !== null && type !== 'taskList' && type !== 'taskItem') return null;
		if (name === 'strong' || name === 'b') bold = true;
		else if (name === 'em' || name === 'i') italic = true;
		else if (name === 'code') code = true;
	}
	if (code) return 'mono';
	if (bold && italic) return 'boldItalic';
	return bold ? 'bold' : italic ? 'italic' : null;
}

function textNodes(root: Element): Text[] {
	const walker = root.ownerDocument.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
	const nodes: Text[] = [];
	for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
	return nodes;
}

function unwrap(element: Element): void {
	element.replaceWith(...Array.from(element.childNodes));
}

function applyLetterStyles(root: Element): void {
	for (const text of textNodes(root)) {
		const style = styleOf(text, root);
		if (style) text.nodeValue = styledLetters(text.nodeValue ?? '', style);
	}
	for (const element of Array.from(root.querySelectorAll('strong, b, em, i, code')))
		if (!element.closest('pre')) unwrap(element);
}

function br(doc: Document): HTMLBRElement {
	return doc.createElement('br');
}

/** A paragraph's content with its line breaks as blanks. */
function inlinedParagraph(paragraph: Element): Node[] {
	const doc = paragraph.ownerDocument;
	return Array.from(paragraph.childNodes).map((child) =>
		isBreak(child) ? doc.createTextNode(' ') : child
	);
}

function convertTaskItems(root: Element): void {
	const doc = root.ownerDocument;
	for (const item of Array.from(root.querySelectorAll('li[data-type="taskItem"]')).reverse()) {
		const checked = item.getAttribute('data-checked') === 'true';
		const content = item.querySelector(':scope > div') ?? item;
		const parts: Node[] = [doc.createTextNode(checked ? '✓ ' : '☐ ')];
		if (content.querySelector('ul, ol')) parts.push(doc.createTextNode(content.textContent ?? ''));
		else {
			let first = true;
			for (const child of Array.from(content.childNodes)) {
				if (isElement(child) && child.localName === 'p') {
					if (!first) parts.push(br(doc));
					parts.push(...Array.from(child.childNodes));
					first = false;
				} else if (!(isElement(child) && child.localName === 'label')) parts.push(child);
			}
		}
		parts.push(br(doc));
		item.replaceWith(...parts);
	}
}

function itemMarker(list: Element, index: number, level: number): string {
	if (list.localName !== 'ol') return level === 0 ? '• ' : '◦ ';
	const startText = list.getAttribute('start');
	const start = startText !== null && /^\d+$/.test(startText) ? Number(startText) : 1;
	const number = start + index;
	if (start !== 0 && number >= 1 && number <= 20)
		return String.fromCodePoint(0x2460 + number - 1) + ' ';
	return `${number}. `;
}

function renderedList(list: Element, level: number): Node[] {
	const doc = list.ownerDocument;
	const out: Node[] = [];
	const endsWithMark = () => {
		const last = out[out.length - 1];
		return isElement(last ?? null) && (last as Element).localName === ITEM_END;
	};
	let index = 0;
	for (const child of Array.from(list.childNodes)) {
		if (!(isElement(child) && child.localName === 'li')) {
			out.push(child);
			continue;
		}
		out.push(doc.createTextNode('   '.repeat(level) + itemMarker(list, index, level)));
		index++;
		for (const part of Array.from(child.childNodes)) {
			if (isElement(part) && part.localName === 'p') out.push(...inlinedParagraph(part));
			else if (isElement(part) && (part.localName === 'ul' || part.localName === 'ol')) {
				if (!endsWithMark()) out.push(doc.createElement(ITEM_END));
				out.push(...renderedList(part, level + 1));
			} else {
				if (isBlock(part)) (part as Element).setAttribute(IN_ITEM, '');
				out.push(part);
			}
		}
		if (!endsWithMark()) out.push(doc.createElement(ITEM_END));
	}
	return out;
}

function convertLists(root: Element): void {
	for (;;) {
		const list = root.querySelector('ul, ol');
		if (!list) return;
		// Nested lists were drawn with their items; what is left here stands at the top.
		list.replaceWith(...renderedList(list, 0), br(root.ownerDocument));
	}
}

function convertHeadings(root: Element): void {
	const doc = root.ownerDocument;
	for (const heading of Array.from(root.querySelectorAll('h1, h2, h3, h4, h5, h6')))
		heading.replaceWith(
			doc.createTextNode(styledLetters(heading.textContent ?? '', 'bold')),
			br(doc),
			br(doc)
		);
}

function convertParagraphs(root: Element): void {
	const doc = root.ownerDocument;
	for (const paragraph of Array.from(root.querySelectorAll('p')).reverse()) {
		const children = Array.from(paragraph.childNodes);
		const comments = children.filter((c) => c.nodeType === 8);
		if (comments.length > 0 && children.every((c) => c.nodeType === 8 || isBlank(c)))
			paragraph.replaceWith(...comments);
		else if (children.every(isBlank) || (children.length === 1 && isBreak(children[0]!)))
			paragraph.replaceWith(br(doc));
		else paragraph.replaceWith(...children, br(doc), br(doc));
	}
}

function convertBreaksAndCode(root: Element): void {
	const doc = root.ownerDocument;
	for (const rule of Array.from(root.querySelectorAll('hr')))
		rule.replaceWith(doc.createTextNode(BREAK_LINE), br(doc), br(doc));
	for (const pre of Array.from(root.querySelectorAll('pre'))) {
		const parts: Node[] = [doc.createTextNode('```'), br(doc)];
		for (const line of (pre.textContent ?? '').replace(/\n$/, '').split('\n'))
			parts.push(doc.createTextNode(line), br(doc));
		parts.push(doc.createTextNode('```'), br(doc), br(doc));
		pre.replaceWith(...parts);
	}
}

function trimTrailingBreaks(element: Element): void {
	for (let last = element.lastChild; last && (isBreak(last) || isBlank(last));) {
		last.remove();
		last = element.lastChild;
	}
}

function convertTables(root: Element): void {
	const doc = root.ownerDocument;
	for (const cell of Array.from(root.querySelectorAll('td, th'))) trimTrailingBreaks(cell);
	for (const table of Array.from(root.querySelectorAll('table')))
		table.after(doc.createTextNode(BRAILLE_BLANK), br(doc));
}

function resolveItemEnds(root: Element): void {
	const doc = root.ownerDocument;
	for (const mark of Array.from(root.querySelectorAll(ITEM_END))) {
		let before = mark.previousSibling;
		while (before && (isBlank(before) || isBreak(before))) before = before.previousSibling;
		if (isBlock(before)) mark.remove();
		else mark.replaceWith(br(doc));
	}
}

function convertQuotes(root: Element): void {
	const doc = root.ownerDocument;
	for (const quote of Array.from(root.querySelectorAll('blockquote')).reverse()) {
		trimTrailingBreaks(quote);
		const endsWithBlock = isBlock(quote.lastChild);
		const parts: Node[] = [doc.createTextNode(QUOTE_BAR)];
		for (const child of Array.from(quote.childNodes)) {
			parts.push(child);
			if (isBreak(child)) parts.push(doc.createTextNode(QUOTE_BAR));
		}
		if (quote.hasAttribute(IN_ITEM)) {
			if (!endsWithBlock) parts.push(br(doc));
		} else parts.push(endsWithBlock ? doc.createTextNode(BRAILLE_BLANK) : br(doc), br(doc));
		quote.replaceWith(...parts);
	}
}

function keepEmptyLines(root: Element): void {
	trimTrailingBreaks(root);
	const doc = root.ownerDocument;
	for (const first of Array.from(root.querySelectorAll('br'))) {
		let at = first.nextSibling;
		const between: Node[] = [];
		while (at && isBlank(at)) {
			between.push(at);
			at = at.nextSibling;
		}
		if (isBreak(at)) first.after(doc.createTextNode(BRAILLE_BLANK));
	}
}

/** The intermediate HTML of the LinkedIn copy. */
export function linkedinCopyHtml(html: string): string {
	if (html.trim() === '') return '';
	const root = preparedCopyRoot(html);
	dropLayoutBlanks(root);
	applyLetterStyles(root);
	convertTaskItems(root);
	convertLists(root);
	convertHeadings(root);
	convertParagraphs(root);
	convertBreaksAndCode(root);
	convertTables(root);
	resolveItemEnds(root);
	convertQuotes(root);
	keepEmptyLines(root);
	for (const mark of Array.from(root.querySelectorAll(`[${IN_ITEM}]`)))
		mark.removeAttribute(IN_ITEM);
	return root.innerHTML;
}

function withoutScheme(url: string): string {
	return url.replace(/^(?:https?:\/\/|mailto:)/i, '');
}

class LineWriter {
	text = '';
	newline(): void {
		if (this.text !== '' && !this.text.endsWith('\n')) this.text += '\n';
	}
}

function writeNode(node: Node, out: LineWriter): void {
	if (node.nodeType === 3) {
		out.text += (node.nodeValue ?? '').replace(/[ \t]*\n[ \t]*/g, ' ');
		return;
	}
	if (!isElement(node)) return;
	const name = node.localName;
	if (name === 'br') {
		out.text += '\n';
		return;
	}
	if (name === 'img') {
		out.text += node.getAttribute('alt') ?? '';
		return;
	}
	if (name === 'tr') {
		out.newline();
		const cells = Array.from(node.children).map((cell) => {
			const inner = new LineWriter();
			for (const child of Array.from(cell.childNodes)) writeNode(child, inner);
			return inner.text.replace(/\s*\n\s*/g, ' ').trim();
		});
		out.text += cells.join(' | ') + '\n';
		return;
	}
	const block = BLOCKS.has(name);
	if (block) out.newline();
	for (const child of Array.from(node.childNodes)) writeNode(child, out);
	if (name === 'a') {
		const href = node.getAttribute('href') ?? '';
		const label = node.textContent ?? '';
		if (href && !href.startsWith('#') && withoutScheme(href) !== withoutScheme(label))
			out.text += ` (${href})`;
	}
	if (block) out.newline();
}

/** The plain text of the LinkedIn copy. */
export function linkedinCopyText(html: string): string {
	const intermediate = linkedinCopyHtml(html);
	if (intermediate === '') return '';
	const root = detachedContainer(intermediate);
	const out = new LineWriter();
	for (const child of Array.from(root.childNodes)) writeNode(child, out);
	const lines = out.text.split('\n');
	while (lines.length > 0 && /^[\s\u2800]*$/.test(lines[lines.length - 1]!)) lines.pop();
	return lines.join('\n');
}
