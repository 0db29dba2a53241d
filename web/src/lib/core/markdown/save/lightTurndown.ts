/**
 * Turndown's conversion of a scanned tree (lightTree.ts), step for step as turndown 7.2 takes
 * it, with the same service, rules and escaping: white space collapsed the same way, each node
 * given the same flags, the same rule chosen for it, and the texts joined with the same line
 * breaks. Turndown's own walk asks of every node things that cost a walk of its subtree (whether
 * it is blank, holds a void element) and tries every rule by name; on a long note that was
 * half of the conversion. Here those answers are kept per node and the rules that can match a
 * name are listed once, so that the text written is turndown's, only sooner.
 */
import type TurndownService from 'turndown';
import type { LightElement, LightNode, LightText } from './lightTree';
import { keepShapes } from '../shared/keptShapes';
import { textEnd, trimBlanksEnd } from '../shared/markdownBlanks';
import { TEXT_END, beforeGroupEnd } from '../shared/placeholders';

type Rule = TurndownService.Rule & { append?: (options: TurndownService.Options) => string };

/** What turndown keeps of its rules, read once per service. */
interface RuleSet {
	array: Rule[];
	_keep: Rule[];
	_remove: Rule[];
	blankRule: Rule;
	defaultRule: Rule;
	options: TurndownService.Options;
}

const blockNames = new Set(
	(
		'ADDRESS ARTICLE ASIDE AUDIO BLOCKQUOTE BODY CANVAS CENTER DD DIR DIV DL DT FIELDSET ' +
		'FIGCAPTION FIGURE FOOTER FORM FRAMESET H1 H2 H3 H4 H5 H6 HEADER HGROUP HR HTML ISINDEX LI ' +
		'MAIN MENU NAV NOFRAMES NOSCRIPT OL OUTPUT P PRE SECTION TABLE TBODY TD TFOOT TH THEAD TR UL'
	).split(' ')
);
const voidNames = new Set(
	'AREA BASE BR COL COMMAND EMBED HR IMG INPUT KEYGEN LINK META PARAM SOURCE TRACK WBR'.split(' ')
);
const meaningfulWhenBlank = new Set(
	'A TABLE THEAD TBODY TFOOT TH TD IFRAME SCRIPT AUDIO VIDEO'.split(' ')
);

/** The flags turndown sets on each node it converts, which the rules may read. */
export interface Flags {
	isBlock?: boolean;
	isCode?: boolean;
	isBlank?: boolean;
	flankingWhitespace?: { leading: string; trailing: string };
}

const isPreOrCode = (node: LightNode): boolean =>
	node.nodeName === 'PRE' || node.nodeName === 'CODE';

function nextInWalk(prev: LightNode | null, current: LightNode): LightNode | null {
	if ((prev && prev.parentNode === current) || isPreOrCode(current))
		return current.nextSibling || current.parentNode;
	return current.firstChild || current.nextSibling || current.parentNode;
}

function removeNode(node: LightNode): LightNode | null {
	const next = node.nextSibling || node.parentNode;
	node.parentNode!.removeChild(node);
	return next;
}

const collapsible = /[\r\n\t]| {2}/;

/** Turndown's white space collapsing (its `collapseWhitespace`, code kept as written). */
export function collapseWhitespace(element: LightElement): void {
	if (!element.firstChild || isPreOrCode(element)) return;
	let prevText: LightText | null = null;
	let keepLeadingWs = false;
	let prev: LightNode | null = null;
	let node = nextInWalk(prev, element);
	while (node !== element) {
		if (node === null) throw new Error('the walk left the tree');
		if (node.nodeType === 3) {
			// Most texts hold no run to collapse: they are kept as they are, not copied.
			let text = collapsible.test(node.data) ? node.data.replace(/[ \r\n\t]+/g, ' ') : node.data;
			if ((!prevText || prevText.data.endsWith(' ')) && !keepLeadingWs && text[0] === ' ')
				text = text.substring(1);
			if (!text) {
				node = removeNode(node);
				continue;
			}
			node.data = text;
			prevText = node;
		} else {
			const name = node.nodeName;
			if (blockNames.has(name) || name === 'BR') {
				if (prevText) prevText.data = prevText.data.replace(/ $/, '');
				prevText = null;
				keepLeadingWs = false;
			} else if (voidNames.has(name) || isPreOrCode(node)) {
				prevText = null;
				keepLeadingWs = true;
			} else if (prevText) keepLeadingWs = false;
		}
		const nextNode = nextInWalk(prev, node);
		prev = node;
		node = nextNode;
	}
	if (prevText) {
		prevText.data = prevText.data.replace(/ $/, '');
		if (!prevText.data) removeNode(prevText);
	}
}

function edgeWhitespace(text: string): {
	leading: string;
	leadingAscii: string;
	leadingNonAscii: string;
	trailing: string;
	trailingNonAscii: string;
	trailingAscii: string;
} {
	const m = /^(([ \t\r\n]*)(\s*))(?:(?=\S)[\s\S]*\S)?((\s*?)([ \t\r\n]*))$/.exec(text)!;
	return {
		leading: m[1]!,
		leadingAscii: m[2]!,
		leadingNonAscii: m[3]!,
		trailing: m[4]!,
		trailingNonAscii: m[5]!,
		trailingAscii: m[6]!
	};
}

function flankedByWhitespace(
	side: 'left' | 'right',
	node: LightElement,
	preformattedCode: boolean
): boolean {
	const sibling = side === 'left' ? node.previousSibling : node.nextSibling;
	if (!sibling) return false;
	const pattern = side === 'left' ? / $/ : /^ /;
	if (sibling.nodeType === 3) return pattern.test(sibling.data);
	if (preformattedCode && sibling.nodeName === 'CODE') return false;
	return !blockNames.has(sibling.nodeName) && pattern.test(sibling.textContent);
}

const noWhitespace = { leading: '', trailing: '' };

const unicodeSpace = /^\s$/;

/** Whether a character of text (one code unit, or "" for none) is white space to JavaScript. */
function isWhiteSpace(character: string): boolean {
	const c = character.charCodeAt(0);
	// Most edges are ASCII, which is read without the pattern.
	if (c < 128) return c === 32 || (c >= 9 && c <= 13);
	return unicodeSpace.test(character);
}

/** The first (or last) character of an element's text, "" when it has none. */
function edgeCharacter(el: LightElement, last: boolean): string {
	for (
		let c = last ? el.lastChild : el.firstChild;
		c;
		c = last ? c.previousSibling : c.nextSibling
	) {
		if (c.nodeType === 3) {
			if (c.data !== '') return last ? c.data.charAt(c.data.length - 1) : c.data.charAt(0);
		} else {
			const inner = edgeCharacter(c, last);
			if (inner !== '') return inner;
		}
	}
	return '';
}

export function flankingWhitespace(
	node: LightElement,
	flags: Flags,
	preformattedCode: boolean
): { leading: string; trailing: string } {
	if (flags.isBlock || (preformattedCode && flags.isCode)) return noWhitespace;
	// Text that neither starts nor ends with white space has no edges: most marks and links.
	const first = edgeCharacter(node, false);
	if (!isWhiteSpace(first) && !isWhiteSpace(edgeCharacter(node, true))) return noWhitespace;
	const edges = edgeWhitespace(node.textContent);
	if (edges.leadingAscii && flankedByWhitespace('left', node, preformattedCode))
		edges.leading = edges.leadingNonAscii;
	if (edges.trailingAscii && flankedByWhitespace('right', node, preformattedCode))
		edges.trailing = edges.trailingNonAscii;
	return { leading: edges.leading, trailing: edges.trailing };
}

const whiteOnly = /^\s*$/;

/**
 * Whether an element's subtree is blank as turndown reads it: white space as its only text and
 * no void or meaningful-when-blank element below it. Kept per element, as nodes high in the
 * tree would otherwise walk their subtree once per question.
 */
function blankBelow(el: LightElement, memo: Map<LightElement, boolean>): boolean {
	const known = memo.get(el);
	if (known !== undefined) return known;
	let blank = true;
	for (let c = el.firstChild; c && blank; c = c.nextSibling) {
		if (c.nodeType === 3) blank = whiteOnly.test(c.data);
		else
			blank =
				!voidNames.has(c.nodeName) && !meaningfulWhenBlank.has(c.nodeName) && blankBelow(c, memo);
	}
	memo.set(el, blank);
	return blank;
}

/**
 * The names of the elements a rule whose filter is a function can match, where its service
 * declares them: the rule is not tried on other elements.
 */
export const ruleNodeNames = new WeakMap<object, ReadonlySet<string>>();

/** Rules that may match an element of a given name, in turndown's order of trying them. */
class RuleIndex {
	private readonly byName = new Map<string, Rule[]>();
	constructor(private readonly set: RuleSet) {}
	private candidates(name: string): Rule[] {
		let list = this.byName.get(name);
		if (!list) {
			const lower = name.toLowerCase();
			const fits = (rule: Rule): boolean => {
				const filter = rule.filter;
				if (typeof filter === 'string') return filter === lower;
				if (Array.isArray(filter)) return filter.includes(lower as never);
				return ruleNodeNames.get(rule)?.has(name) ?? true;
			};
			list = [...this.set.array, ...this.set._keep, ...this.set._remove].filter(fits);
			this.byName.set(name, list);
		}
		return list;
	}
	/** turndown's `forNode`: blank first, then its rules, kept ones, removed ones, the default. */
	forNode(node: LightElement & Flags): Rule {
		if (node.isBlank) return this.set.blankRule;
		const options = this.set.options;
		for (const rule of this.candidates(node.nodeName)) {
			const filter = rule.filter;
			if (typeof filter === 'function') {
				if (filter.call(rule, node as unknown as HTMLElement, options)) return rule;
			} else if (typeof filter === 'string' || Array.isArray(filter)) return rule;
			else throw new TypeError('`filter` needs to be a string, array, or function');
		}
		return this.set.defaultRule;
	}
}

function ruleSetOf(service: TurndownService): RuleSet | null {
	const rules = (service as unknown as { rules?: Partial<RuleSet> }).rules;
	if (
		!rules ||
		!Array.isArray(rules.array) ||
		!Array.isArray(rules._keep) ||
		!Array.isArray(rules._remove) ||
		!rules.blankRule ||
		!rules.defaultRule ||
		!rules.options ||
		// Code spans are walked as preformatted text by this system's service only.
		!rules.options.preformattedCode
	)
		return null;
	return rules as RuleSet;
}

/** The number of line breaks at the end of `text`. */
function trailingBreaks(text: string): number {
	let n = 0;
	while (n < text.length && text.charCodeAt(text.length - 1 - n) === 10) n++;
	return n;
}

function leadingBreaks(text: string): number {
	let n = 0;
	while (n < text.length && text.charCodeAt(n) === 10) n++;
	return n;
}

/**
 * Turndown's output list of texts, of which only the last may end in line breaks: what comes
 * before it is kept as one text (`body`), joined once, instead of a list joined at the end.
 */
export class Output {
	private body = '';
	private tail = '';
	/** The code of the character opening `body`, taken from the piece it opens with. */
	private bodyFirst = NaN;
	/** Turndown's `join` of a replacement: the line breaks between the two as the more of theirs, at most two. */
	join(replacement: string): void {
		const trailing = trailingBreaks(this.tail);
		const leading = leadingBreaks(replacement);
		const kept = trailing === 0 ? this.tail : this.tail.substring(0, this.tail.length - trailing);
		const separator = '\n\n'.substring(0, Math.max(trailing, leading));
		const added = leading === 0 ? replacement : replacement.substring(leading);
		if (this.body === '' && (added || separator))
			this.bodyFirst = kept !== '' ? kept.charCodeAt(0) : separator.charCodeAt(0);
		if (added) {
			this.body += kept + separator;
			this.tail = added;
		} else if (separator) {
			this.body += kept;
			this.tail = separator;
		} else this.tail = kept;
	}
	/**
	 * `join` of a block's replacement, `content` between blank lines, without joining those
	 * first: the joined replacement, read for its line breaks, would be copied whole.
	 */
	joinBlock(content: string): void {
		const trailing = trailingBreaks(this.tail);
		const kept = trailing === 0 ? this.tail : this.tail.substring(0, this.tail.length - trailing);
		const leading = leadingBreaks(content);
		if (this.body === '') this.bodyFirst = kept !== '' ? kept.charCodeAt(0) : 10;
		if (leading === content.length) {
			// Line breaks alone: the blank line is all that is written.
			this.body += kept;
			this.tail = '\n\n';
		} else {
			this.body += kept + '\n\n';
			this.tail = (leading === 0 ? content : content.substring(leading)) + '\n\n';
		}
	}
	text(): string {
		return this.body + this.tail;
	}
	/**
	 * The characters at the ends of `text()`, read off the pieces it is joined from: reading
	 * the joined text would copy it. Null when nothing was written.
	 */
	edges(): TextEdges | null {
		const tail = this.tail;
		if (tail === '') return null;
		const first = this.body === '' ? tail.charCodeAt(0) : this.bodyFirst;
		return { first, last: tail.charCodeAt(tail.length - 1) };
	}
}

/** The codes of the first and last characters of a text. */
export interface TextEdges {
	first: number;
	last: number;
}

/**
 * Whether a block ending leaves a body with these edges as it is: it opens with no tab or line
 * break and ends with no line break, nor with a blank where no paragraph follows (`atEnd`).
 */
function untouchedEdges({ first, last }: TextEdges, atEnd: boolean): boolean {
	if (first === 9 || first === 10 || first === 13 || last === 10) return false;
	return !atEnd || (last !== 32 && last !== 9 && last !== 13);
}

/**
 * What an `Output` given `replacement` alone holds: the line breaks opening it kept up to two.
 * Most elements hold one node, for which an output of its own is not made.
 */
export function joinedAlone(replacement: string): string {
	const leading = leadingBreaks(replacement);
	return leading === 0
		? replacement
		: '\n\n'.substring(0, leading) + replacement.substring(leading);
}

/** The blocks whose content may be written by a writer of inline content. */
const inlineBlockNames = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI']);

/** A writer of a block's inline content, as turndown would convert it; null when it cannot. */
export type InlineWriter = (el: LightElement) => string | null;

class Converter {
	private readonly blank = new Map<LightElement, boolean>();
	constructor(
		private readonly service: TurndownService,
		private readonly index: RuleIndex,
		private readonly options: TurndownService.Options,
		private readonly inline: InlineWriter | undefined
	) {}

	process(parent: LightElement & Flags): Output {
		const out = new Output();
		for (let child = parent.firstChild; child; child = child.nextSibling) {
			const node = child as LightNode & Flags;
			node.isBlock = blockNames.has(node.nodeName);
			node.isCode = node.nodeName === 'CODE' || !!parent.isCode;
			let replacement: string;
			if (node.nodeType === 3) {
				// Turndown also works out a text's blankness and flanking white space, which
				// nothing reads.
				replacement = node.isCode ? node.data : this.service.escape(node.data);
			} else {
				const name = node.nodeName;
				node.isBlank =
					!voidNames.has(name) && !meaningfulWhenBlank.has(name) && blankBelow(node, this.blank);
				node.flankingWhitespace = flankingWhitespace(node, node, !!this.options.preformattedCode);
				replacement = this.replacementFor(node);
			}
			out.join(replacement);
		}
		return out;
	}

	private replacementFor(node: LightElement & Flags): string {
		const rule = this.index.forNode(node);
		const written = this.inline && inlineBlockNames.has(node.nodeName) ? this.inline(node) : null;
		let content = written ?? this.process(node).text();
		const whitespace = node.flankingWhitespace!;
		if (whitespace.leading || whitespace.trailing) content = content.trim();
		return (
			whitespace.leading +
			rule.replacement!(content, node as unknown as HTMLElement, this.options) +
			whitespace.trailing
		);
	}
}

interface KnownRules {
	index: RuleIndex;
	set: RuleSet;
	/** The rules that append to the text at its end. */
	appending: Rule[];
}

const indexes = new WeakMap<TurndownService, KnownRules>();

/** What `service` keeps of its rules, read once; null when they are not what turndown keeps. */
function knownRules(service: TurndownService): KnownRules | null {
	let known = indexes.get(service);
	if (!known) {
		const set = ruleSetOf(service);
		if (!set) return null;
		const appending = set.array.filter((r) => typeof r.append === 'function');
		known = { index: new RuleIndex(set), set, appending };
		indexes.set(service, known);
	}
	return known;
}

/**
 * `service.turndown(root)` for a scanned tree, without turndown's walk, its end mark taken away
 * (see `textEndRule`). The tree is changed in place (its white space collapsed), as turndown
 * changes the copy it makes. `inline`, when given, writes the content of paragraphs, headings
 * and list items it answers for.
 */
export function lightTurndown(
	service: TurndownService,
	root: LightElement,
	inline?: InlineWriter
): string {
	const known = knownRules(service);
	if (!known) return textEnd(service.turndown(root as unknown as HTMLElement));
	collapseWhitespace(root);
	const converter = new Converter(service, known.index, known.set.options, inline);
	return finishedText(known, converter.process(root));
}

/**
 * Turndown's last steps: what its rules append, then line breaks and tabs trimmed at the start
 * and blanks at the end (before the end mark its last rule appends: see `textEndRule`).
 */
function finishedText(known: KnownRules, out: Output): string {
	return endedText(out, appendedTexts(known));
}

/** What the service's appending rules write at the end of a text, in turndown's order. */
function appendedTexts(known: KnownRules): string[] {
	return known.appending.map((rule) => rule.append!(known.set.options));
}

function endedText(out: Output, appended: readonly string[]): string {
	for (const text of appended) out.join(text);
	return textEnd(withoutOpeningBreaks(out.text()));
}

/** `text` without the tabs and line breaks opening it, which turndown trims. */
function withoutOpeningBreaks(text: string): string {
	let start = 0;
	for (let c = text.charCodeAt(0); c === 9 || c === 10 || c === 13; c = text.charCodeAt(++start));
	return start === 0 ? text : text.slice(start);
}

/** Whether the appending rules wrote the end mark alone (see `textEndRule`). */
function endMarkAlone(appended: readonly string[]): boolean {
	let marks = 0;
	for (const text of appended)
		if (text === TEXT_END) marks++;
		else if (text !== '') return false;
	return marks === 1;
}

/** `text` without the line breaks at its ends. */
export function withoutEdgeBreaks(text: string): string {
	const start = leadingBreaks(text);
	if (start === text.length) return '';
	const end = text.length - trailingBreaks(text);
	return start === 0 && end === text.length ? text : text.slice(start, end);
}

/** A word that the escaping keeps as it is and that opens and ends with no white space. */
const plainWord = /^[A-Za-z]+$/;

/**
 * `service.turndown`'s ending of a text already converted (its top-level replacements joined)
 * that holds the block `body` alone, written between blank lines as turndown writes a block,
 * followed, where `endWord` is given, by the paragraph of that word (`escapedEndWord` as the
 * escaping writes it) cut off again (`beforeGroupEnd`); null where the service is not one whose
 * rules `lightTurndown` knows, or the cut does not fall there. Where the appending rules write
 * the end mark alone, the text is read off `body`, as the joins would leave it: its line breaks
 * at both ends dropped, then the tabs and line breaks opening it, and where no paragraph
 * follows, the blanks ending it. The body's own edges are read, not those of the block framed,
 * or taken from `edges` where its writer knows them: reading a character of a joined text
 * copies all of it, and the block is copied again where it is written.
 */
export function blockEnding(
	service: TurndownService,
	body: string,
	endWord: string,
	escapedEndWord: string,
	edges: TextEdges | null = null
): string | null {
	const known = knownRules(service);
	if (!known) return null;
	const appended = appendedTexts(known);
	if (
		endMarkAlone(appended) &&
		(endWord === '' || (escapedEndWord === endWord && plainWord.test(endWord)))
	) {
		if (edges && untouchedEdges(edges, endWord === '')) return body;
		const text = withoutOpeningBreaks(withoutEdgeBreaks(body));
		return endWord === '' ? trimBlanksEnd(text) : text;
	}
	const out = new Output();
	out.join('\n\n' + body + '\n\n');
	if (endWord === '') return endedText(out, appended);
	out.join('\n\n' + escapedEndWord + '\n\n');
	return beforeGroupEnd(endedText(out, appended), endWord);
}

/**
 * The replacement the service's rule for `node` writes of its converted `content`, the white
 * space at its edges outside it, as turndown's walk writes it for an inline element that is not
 * blank; null when the service is not one whose rules `lightTurndown` knows. The node is given
 * turndown's flags first, as the walk gives them.
 */
export function inlineRuleReplacement(
	service: TurndownService,
	node: LightElement & Flags,
	content: string
): string | null {
	const known = knownRules(service);
	if (!known) return null;
	const options = known.set.options;
	node.isBlock = false;
	node.isCode = false;
	node.isBlank = false;
	const whitespace = flankingWhitespace(node, node, !!options.preformattedCode);
	node.flankingWhitespace = whitespace;
	const rule = known.index.forNode(node);
	const text = whitespace.leading || whitespace.trailing ? content.trim() : content;
	return (
		whitespace.leading +
		rule.replacement!(text, node as unknown as HTMLElement, options) +
		whitespace.trailing
	);
}

keepShapes(new Output());
