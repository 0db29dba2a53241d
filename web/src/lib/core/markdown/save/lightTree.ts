/**
 * A small tree of simple editor HTML, built by scanning its tags, for the save's converter.
 * Parsing a long note's blocks in a document and walking them costs most of a save; the tags
 * of the editor's common blocks (paragraphs with marks, code, links; lists, task lists, quotes,
 * code blocks) can be read by a scanner into a tree that the same turndown service and rules
 * convert. The scanner answers a tree only where an HTML parser would build exactly that tree,
 * and where the save's preparation (preparation.ts) would leave it as it is: in every other
 * case it answers null and the caller parses the HTML.
 *
 * The nodes offer what turndown and the save's rules read of a DOM node; a query the tree does
 * not answer throws, so that a conversion on it is abandoned rather than wrong.
 */
import { readAttribute, readTag } from './tagReader';
import { keepShapes } from '../shared/keptShapes';

/** The flow and phrasing elements the scanner reads; any other tag makes it give up. */
const blockNames = new Set('p h1 h2 h3 h4 h5 h6 ul ol li blockquote pre div hr'.split(' '));
export const phrasingNames = new Set(
	'a em strong i b s del code span sup sub label u mark kbd br input img wbr'.split(' ')
);
export const voidNames = new Set(['hr', 'br', 'input', 'img', 'wbr']);
/** Elements whose content is phrasing only: a block start tag inside would close or move them. */
const phrasingOnly = new Set('p h1 h2 h3 h4 h5 h6 pre'.split(' '));
const listNames = new Set(['UL', 'OL']);
const headingName = /^h[1-6]$/;
/** Marks the preparation merges when two of one kind touch. */
const markKinds: Record<string, string> = {
	STRONG: 'STRONG',
	B: 'STRONG',
	EM: 'EM',
	I: 'EM',
	S: 'S',
	DEL: 'S',
	STRIKE: 'S'
};

/** The references the editor's HTML writes, and their characters. */
export const basicReference = /&(?:amp|lt|gt|quot|#39|nbsp);/g;
export const basicCharacters: Record<string, string> = {
	'&amp;': '&',
	'&lt;': '<',
	'&gt;': '>',
	'&quot;': '"',
	'&#39;': "'",
	'&nbsp;': '\u00a0'
};
// Any other reference, and a bare "&" before a name or number, may decode; CR, NUL and
// U+000C are rewritten by the parser.
const unreadText = /&[#a-zA-Z0-9]|[\r\0\f]/;
const mayDecodeText = (raw: string): boolean => unreadText.test(raw);
const referenceOrRewritten = /[&\r\0\f]/;

/**
 * The names the parser reads as references without their ";". Only these decode in an
 * attribute's value when no ";" follows, and only where neither a letter, a digit nor "="
 * follows them.
 */
export const bareReferenceNames = new Set(
	(
		'AElig AMP Aacute Acirc Agrave Aring Atilde Auml COPY Ccedil ETH Eacute Ecirc Egrave Euml GT ' +
		'Iacute Icirc Igrave Iuml LT Ntilde Oacute Ocirc Ograve Oslash Otilde Ouml QUOT REG THORN ' +
		'Uacute Ucirc Ugrave Uuml Yacute aacute acirc acute aelig agrave amp aring atilde auml brvbar ' +
		'ccedil cedil cent copy curren deg divide eacute ecirc egrave eth euml frac12 frac14 frac34 gt ' +
		'iacute icirc iexcl igrave iquest iuml laquo lt macr micro middot nbsp not ntilde oacute ocirc ' +
		'ograve ordf ordm oslash otilde ouml para plusmn pound quot raquo reg sect shy sup1 sup2 sup3 ' +
		'szlig thorn times uacute ucirc ugrave uml uuml yacute yen yuml'
	).split(' ')
);
const valueReference = /&(#|[a-zA-Z0-9]+)([^]?)/g;

/**
 * Whether an attribute's value may hold a reference: a number, a name that ";" ends, or one of
 * the bare names where it ends the run of letters and digits and no "=" follows. The rest of a
 * query string ("&utm_medium=", "&size=2") stays as it is written.
 */
function mayDecodeValue(raw: string): boolean {
	if (/[\r\0\f]/.test(raw)) return true;
	for (const [, name, next] of raw.matchAll(valueReference))
		if (name === '#' || next === ';' || (next !== '=' && bareReferenceNames.has(name!)))
			return true;
	return false;
}

/** The text an HTML parser makes of `raw`, or null when that is not certain. */
export function decodedText(
	raw: string,
	mayDecode: (raw: string) => boolean = mayDecodeText
): string | null {
	// Most text holds neither a reference nor a character the parser rewrites: one search
	// answers it.
	if (!referenceOrRewritten.test(raw)) return raw;
	if (!raw.includes('&')) return null;
	const text = raw.replace(basicReference, (r) => basicCharacters[r]!);
	// Each reference read is asked as a blank, which ends the name before it as its character
	// does ("&copy&amp;=" decodes its "&copy").
	return mayDecode(raw.replace(basicReference, ' ')) ? null : text;
}

export class LightText {
	readonly nodeType = 3;
	readonly nodeName = '#text';
	parentNode: LightElement | null = null;
	previousSibling: LightNode | null = null;
	nextSibling: LightNode | null = null;
	// The converter's flags (lightTurndown.ts `Flags`), here from the start: an object that
	// gains a property later takes another shape, which a full collection may forget
	// (keptShapes.ts).
	isBlock: boolean | undefined = undefined;
	isCode: boolean | undefined = undefined;
	data: string;
	constructor(data: string) {
		this.data = data;
	}
	get nodeValue(): string {
		return this.data;
	}
	get firstChild(): null {
		return null;
	}
	get textContent(): string {
		return this.data;
	}
	set textContent(text: string) {
		this.data = text;
	}
	get parentElement(): LightElement | null {
		return this.parentNode;
	}
}

export type LightNode = LightText | LightElement;

function elementSibling(node: LightNode, after: boolean): LightElement | null {
	let s = after ? node.nextSibling : node.previousSibling;
	while (s && s.nodeType !== 1) s = after ? s.nextSibling : s.previousSibling;
	return s;
}

/** The element names of a selector list of names ("p,h1", "*"), read once per selector. */
const selectors = new Map<string, ReadonlySet<string>>();

function selectorNames(selector: string): ReadonlySet<string> {
	let names = selectors.get(selector);
	if (!names) {
		if (!/^[a-z0-9*]+(?:,[a-z0-9]+)*$/.test(selector)) throw new Error('unsupported selector');
		names = new Set(selector.toUpperCase().split(','));
		// The rules ask a handful of selectors; a bound keeps odd callers from growing it.
		if (selectors.size >= 64) selectors.clear();
		selectors.set(selector, names);
	}
	return names;
}

/** Element names in capitals, made once per name rather than once per element. */
const upperNames = new Map<string, string>();

function upperName(name: string): string {
	let upper = upperNames.get(name);
	if (upper === undefined) {
		upper = name.toUpperCase();
		// The scanner reads a few dozen names; a bound keeps odd callers from growing it.
		if (upperNames.size >= 256) upperNames.clear();
		upperNames.set(name, upper);
	}
	return upper;
}

/**
 * The attributes of a tag without any: one map for all of them, read only. A long note's tags
 * are mostly bare, and a map for each was a good part of what a save allocates.
 */
const noAttributes: ReadonlyMap<string, string> = new Map();

export class LightElement {
	readonly nodeType = 1;
	readonly nodeName: string;
	readonly localName: string;
	parentNode: LightElement | null = null;
	previousSibling: LightNode | null = null;
	nextSibling: LightNode | null = null;
	firstChild: LightNode | null = null;
	lastChild: LightNode | null = null;
	// The converter's flags, as on a text.
	isBlock: boolean | undefined = undefined;
	isCode: boolean | undefined = undefined;
	isBlank: boolean | undefined = undefined;
	flankingWhitespace: { leading: string; trailing: string } | undefined = undefined;
	// Siblings are linked, as in a document, so that reading or removing one costs the same in a
	// list of thousands of items; the array of children is made when first asked for, and again
	// after a removal.
	private childList: LightNode[] | null = null;
	// Most elements carry no attribute: they share one empty map until one is set.
	private attributes: ReadonlyMap<string, string>;
	constructor(name: string, attributes: ReadonlyMap<string, string> = noAttributes) {
		this.localName = name;
		this.nodeName = upperName(name);
		this.attributes = attributes;
	}
	get childNodes(): readonly LightNode[] {
		if (!this.childList) {
			this.childList = [];
			for (let c = this.firstChild; c; c = c.nextSibling) this.childList.push(c);
		}
		return this.childList;
	}
	appendChild(child: LightNode): void {
		child.parentNode = this;
		child.previousSibling = this.lastChild;
		if (this.lastChild) this.lastChild.nextSibling = child;
		else this.firstChild = child;
		this.lastChild = child;
		this.childList?.push(child);
	}
	removeChild(child: LightNode): LightNode {
		if (child.parentNode !== this) throw new Error('not a child');
		if (child.previousSibling) child.previousSibling.nextSibling = child.nextSibling;
		else this.firstChild = child.nextSibling;
		if (child.nextSibling) child.nextSibling.previousSibling = child.previousSibling;
		else this.lastChild = child.previousSibling;
		child.parentNode = child.previousSibling = child.nextSibling = null;
		this.childList = null;
		return child;
	}
	get parentElement(): LightElement | null {
		return this.parentNode;
	}
	get previousElementSibling(): LightElement | null {
		return elementSibling(this, false);
	}
	get nextElementSibling(): LightElement | null {
		return elementSibling(this, true);
	}
	get children(): LightElement[] {
		return this.childNodes.filter((c): c is LightElement => c.nodeType === 1);
	}
	get firstElementChild(): LightElement | null {
		return this.children[0] ?? null;
	}
	get lastElementChild(): LightElement | null {
		const children = this.children;
		return children[children.length - 1] ?? null;
	}
	get textContent(): string {
		let text = '';
		for (let c = this.firstChild; c; c = c.nextSibling) text += c.textContent;
		return text;
	}
	get className(): string {
		return this.attributes.get('class') ?? '';
	}
	/** What an input's, a list's or an item's `type` reads (turndown's GFM rules ask it of every node). */
	get type(): string | undefined {
		const written = this.attributes.get('type');
		if (this.nodeName === 'INPUT') return written?.toLowerCase() ?? 'text';
		const name = this.nodeName;
		if (name === 'OL' || name === 'UL' || name === 'LI') return written ?? '';
		return undefined;
	}
	get checked(): boolean | undefined {
		return this.nodeName === 'INPUT' ? this.attributes.has('checked') : undefined;
	}
	getAttribute(name: string): string | null {
		return this.attributes.get(name) ?? null;
	}
	hasAttribute(name: string): boolean {
		return this.attributes.has(name);
	}
	setAttribute(name: string, value: string): void {
		if (this.attributes === noAttributes) this.attributes = new Map();
		(this.attributes as Map<string, string>).set(name, value);
	}
	hasAttributes(): boolean {
		return this.attributes.size > 0;
	}
	attributeNames(): IterableIterator<string> {
		return this.attributes.keys();
	}
	/** The tree is its own copy: it is built for one conversion. */
	cloneNode(): LightElement {
		return this;
	}
	getElementsByTagName(name: string): LightElement[] {
		const upper = name.toUpperCase();
		return this.descendants().filter((e) => upper === '*' || e.nodeName === upper);
	}
	querySelectorAll(selector: string): LightElement[] {
		const names = selectorNames(selector);
		return this.descendants().filter((e) => names.has('*') || names.has(e.nodeName));
	}
	querySelector(selector: string): LightElement | null {
		if (selector === 'pre > code:first-child')
			return (
				this.descendants().find(
					(e) =>
						e.nodeName === 'CODE' && e.parentNode?.nodeName === 'PRE' && !e.previousElementSibling
				) ?? null
			);
		return this.querySelectorAll(selector)[0] ?? null;
	}
	closest(selector: string): LightElement | null {
		if (!/^[a-z0-9]+(?:,[a-z0-9]+)*$/.test(selector)) throw new Error('unsupported selector');
		const names = new Set(selector.toUpperCase().split(','));
		if (names.has(this.nodeName)) return this;
		return this.parentNode?.closest(selector) ?? null;
	}
	private descendants(): LightElement[] {
		const out: LightElement[] = [];
		const walk = (el: LightElement): void => {
			for (const child of el.childNodes)
				if (child.nodeType === 1) {
					out.push(child);
					walk(child);
				}
		};
		walk(this);
		return out;
	}
}

/**
 * The attributes of a tag's attribute source (`source` from `start` to `end`), or null where a
 * parser might read them otherwise.
 */
export function attributesOf(
	source: string,
	start = 0,
	end = source.length
): ReadonlyMap<string, string> | null {
	if (end <= start) return noAttributes;
	const attributes = new Map<string, string>();
	for (
		let read = readAttribute(source, start, end);
		read;
		read = readAttribute(source, read.end, end)
	) {
		const name = read.name;
		// The parser keeps the first of two attributes of one name.
		if (attributes.has(name)) return null;
		const value = decodedText(read.value, mayDecodeValue);
		if (value === null) return null;
		attributes.set(name, value);
	}
	return attributes;
}

/**
 * Whether the preparation would change the tree, or the tree is not of a shape this module
 * vouches for (a code block other than one code element): marks of one kind side by side (merged),
 * code holding elements (its marks moved out) or a space-only code block, an empty list item
 * (given a placeholder), a paragraph or heading opening with a tab or no-break space (written as
 * a reference), unless the caller writes that reference.
 */
function preparationChanges(el: LightElement, leadingBlanksKept: boolean): boolean {
	const kind = markKinds[el.nodeName];
	if (kind) {
		const next = el.nextSibling;
		if (next?.nodeType === 1 && markKinds[next.nodeName] === kind) return true;
	}
	// A code block is written from a code element that is its only child.
	if (
		el.nodeName === 'PRE' &&
		(!el.firstChild || el.firstChild !== el.lastChild || el.firstChild.nodeName !== 'CODE')
	)
		return true;
	if (el.nodeName === 'CODE') {
		for (let c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === 1) return true;
		if (el.getAttribute('data-code-space-only') === 'true' && el.parentNode?.nodeName === 'PRE')
			return true;
	}
	if (el.nodeName === 'LI' && !holdsVisibleText(el)) return true;
	if (!leadingBlanksKept && /^(?:P|H[1-6])$/.test(el.nodeName)) {
		const first = el.firstChild;
		if (first?.nodeType === 3 && /^[\t\u00a0]/.test(first.data)) return true;
	}
	for (let c = el.firstChild; c; c = c.nextSibling)
		if (c.nodeType === 1 && preparationChanges(c, leadingBlanksKept)) return true;
	return false;
}

const visibleCharacter = /\S/;

/** Whether an element's text holds more than white space (its text, trimmed, is not empty). */
function holdsVisibleText(el: LightElement): boolean {
	for (let c = el.firstChild; c; c = c.nextSibling)
		if (c.nodeType === 3 ? visibleCharacter.test(c.data) : holdsVisibleText(c)) return true;
	return false;
}

/**
 * A `div` holding the tree of `html` (top-level blocks), or null when the scanner cannot be
 * sure of the tree a parser would build or the preparation would change it. With
 * `leadingBlanksKept`, the caller writes the tab or no-break space that opens a paragraph or
 * heading as a reference itself (the preparation's `keepLeadingBlanks` runs on the tree too).
 */
export function lightContainer(html: string, leadingBlanksKept = false): LightElement | null {
	const root = new LightElement('div');
	const open: LightElement[] = [root];
	let at = 0;
	const addText = (raw: string): boolean => {
		if (raw === '') return true;
		const text = decodedText(raw);
		if (text === null) return false;
		const parent = open[open.length - 1]!;
		// Text straight inside a list or between top-level blocks: only white space.
		if ((parent === root || listNames.has(parent.nodeName)) && /[^ \n\t]/.test(text)) return false;
		// A code block's first line break would be dropped by the parser.
		if (parent.nodeName === 'PRE') return false;
		parent.appendChild(new LightText(text));
		return true;
	};
	while (at < html.length) {
		const lt = html.indexOf('<', at);
		if (!addText(html.slice(at, lt < 0 ? html.length : lt))) return null;
		if (lt < 0) break;
		const tag = readTag(html, lt);
		if (!tag) return null;
		at = tag.end;
		const { closing, name, attributesStart, attributesEnd, selfClosing } = tag;
		const parent = open[open.length - 1]!;
		if (closing) {
			if (
				selfClosing ||
				attributesEnd > attributesStart ||
				parent === root ||
				parent.localName !== name
			)
				return null;
			open.pop();
			continue;
		}
		const block = blockNames.has(name!);
		if (!block && !phrasingNames.has(name!)) return null;
		const isVoid = voidNames.has(name!);
		if (selfClosing && !isVoid) return null;
		// Where the parser would close or move elements, or nest them otherwise.
		const parentName = parent.localName;
		const inPhrasing =
			parent !== root && (phrasingNames.has(parentName) || phrasingOnly.has(parentName));
		if (block && inPhrasing) return null;
		if (!block && parent === root) return null;
		if ((name === 'li') !== (parentName === 'ul' || parentName === 'ol')) return null;
		if (parentName === 'pre' && (name !== 'code' || parent.firstChild)) return null;
		if (name === 'a' && open.some((e) => e.localName === 'a')) return null;
		if (headingName.test(name!) && open.some((e) => headingName.test(e.localName))) return null;
		const attributes = attributesOf(html, attributesStart, attributesEnd);
		if (!attributes) return null;
		const el = new LightElement(name!, attributes);
		parent.appendChild(el);
		if (!isVoid) open.push(el);
	}
	if (open.length !== 1) return null;
	return preparationChanges(root, leadingBlanksKept) ? null : root;
}

// A paragraph with an attribute and text, as the converter's tree holds them.
keepShapes(lightContainer('<p title="a">b</p>')!);
