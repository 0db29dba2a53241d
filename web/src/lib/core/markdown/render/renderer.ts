/**
 * The page's markdown renderer: one configured marked instance (GitHub-flavoured markdown plus
 * wiki links, footnote references, math, tags written with entities and table checkboxes) and
 * the post-processing that gives the editor's schema and the serializer the exact HTML shapes
 * they expect.
 */
import {
	Parser,
	Renderer,
	Tokenizer,
	type Lexer,
	type Token,
	type Tokens,
	type TokensList,
	type TokenizerAndRendererExtension,
	type TokenizerExtension,
	type TokenizerExtensionFunction,
	type RendererExtension,
	type RendererThis
} from 'marked';
import { cellMarkers } from './cellMarkers';
import { markdownInstance, markdownLexer } from '../lex/lexerRules';
import { listRule } from '../lex/listRule';
import {
	type BlockSpan,
	changesBetween,
	locateSpans,
	spansAlongChanges,
	type WindowLex
} from '../lex/relex';
import {
	blockTokensInPieces,
	blockLevelLength,
	copyTokens,
	lexInPieces,
	PieceMemo,
	runInlineQueue,
	runInlineQueueWith,
	newMetInline,
	type LexedInline,
	type MetInline,
	longText,
	type PieceOptions
} from '../lex/pieces';
import { dataBlockNormaliser, encodeDataConfig } from '../shared/dataBlock';
import {
	detachedContainer,
	escapeAttr,
	escapeHtml,
	inlineTagGlobal,
	isAllowedHref,
	isNonElementTag
} from '../shared/html';
import { blanksBeforeComment, commentChipElement } from '../shared/commentChip';
import { mathAt, mathSpanHtml, mathStart } from '../shared/math';
import { type Phases, timed } from '../shared/phases';
import { offsetsBefore } from '../shared/offsets';
import { replaceMatches, type TextEdit, withEdits } from '../shared/replaceMatches';
import {
	cellSourceWord,
	commentSourceData,
	commentSourceDataPattern
} from '../shared/placeholders';
import { reserializedMarkup } from './reserializedMarkup';
import { keepShapes } from '../shared/keptShapes';
import { lexedPlain } from '../lex/plainInline';
import { screenInlineExtension } from '../lex/inlineLoop';
import { trimBlanksEnd } from '../shared/markdownBlanks';
import type { HtmlBlock } from '../shared/blocks';

// ---------------------------------------------------------------------------------------------
// A rendering and what it reads and counts as it goes.

/**
 * One rendering of tokens to HTML: the library's parser, with what this rendering's overrides
 * read and count as they go. The overrides and the extensions' renderers reach the parser that
 * calls them (`this.parser`), so each rendering reads its own: a comparison's inside a save or
 * the load's own, and one made inside another would leave the outer one's as they were. One is
 * made for each pass over the tokens, and read once the pass is done.
 */
class Rendering extends Parser {
	/**
	 * The editor's rendering: escapes and tags written with entities keep their source, and lists
	 * their marks (see `RenderOptions.authoredEscapes`).
	 */
	readonly authoredEscapes: boolean;
	/** Whether what is being written is an attribute's value (a link's or an image's text). */
	attributeValue = false;
	/** Task-line stamps to write, by list item token, and how many were written. */
	taskLineStamps: WeakMap<Tokens.ListItem, number> | null = null;
	taskStampsIssued = 0;
	/** Cell stamps to write, by cell checkbox token, and how many were written. */
	cellStamps: WeakMap<object, string> | null = null;
	cellStampsIssued = 0;
	/**
	 * Whether the editor's rendering is on, which writes some of its shapes at once instead of
	 * copying the whole HTML afterwards to make them: code blocks without the line break before
	 * their closing tag, tight task lists marked.
	 */
	editorShapes = false;
	/**
	 * Whether the editor's rendering drops the break before every code block's closing tag, and
	 * how many blocks still end in one (their code ends in a blank line).
	 */
	everyCodeEndTrimmed = true;
	codeBreaksLeft = 0;
	/** Whether the editor's rendering marks loose task lists too, and how many it marked. */
	looseListsMarked = true;
	looseTaskLists = 0;
	/** The normal forms of the data blocks met so far: the passes over one text share them. */
	dataBlockForms: ((text: string) => string | null) | null = null;
	/**
	 * Whether the load's rendering writes a blank for the line break between the tags of list
	 * items and table cells and rows, as the soft-wrap protection would make it: a long note's
	 * tens of thousands of such breaks then need no edit each. It stops at the first text written
	 * with its "<" unescaped that could open preformatted text (inside which breaks are kept) or
	 * a checkbox (whose item is rebuilt from the parsed HTML); what was written before stays.
	 */
	tagBreaksAsBlanks = false;
	/**
	 * Whether the load's rendering writes a blank after the blocks whose closing tag a tag of the
	 * renderer's own follows; and the blocks being written beside each other, which tell: the one
	 * after a block, or the tag of the block around them after the last where `ownTagClosing`.
	 * `ownTagAt` is where the next block written is likely to stand among them.
	 */
	ownTagAfter = false;
	ownTagSiblings: readonly Token[] = [];
	ownTagClosing = false;
	ownTagAt = 0;
	/**
	 * How many raw HTML tokens this rendering has written as they are: every other "<" it writes
	 * opens a tag of its own, which it closes, or a comment that holds no other "<".
	 */
	rawHtmlWritten = 0;
	/**
	 * Whether this rendering met a tag that leaves the library's lexer writing the text after it
	 * unescaped (an inline "<pre", "<code", "<kbd" or "<script"), wherever that text is.
	 */
	unescapedTextAfter = false;

	constructor(authoredEscapes: boolean) {
		super(markedInstance.defaults);
		this.authoredEscapes = authoredEscapes;
	}
}

/** What stands between two tags of a list or a table that the renderer writes. */
function breakBetweenTags(rendering: Rendering): string {
	return rendering.tagBreaksAsBlanks ? ' ' : '\n';
}

const preformattedOrCheckboxTag = /<(?:pre|input)/i;

/** The blocks the renderer opens with a tag of its own and closes with its own tag and break. */
const ownTagBlocks = new Set(['paragraph', 'heading', 'hr', 'list', 'table', 'blockquote']);

/** The inline tags after which the library writes text unescaped. */
const unescapingTag = /^<(?:pre|code|kbd|script)[\s>]/i;
const unescapingTagInside = /<(?:pre|code|kbd|script)[\s>]/i;
/** A line break written as a tag alone, which neither opens an element nor holds a quote. */
const breakTag = /^<br\s*\/?>$/i;

/**
 * Whether the HTML a raw HTML token is written as opens no element of its own: escaped text, a
 * line break, or a comment closed as its source is, holding no other "<". A block's escaped
 * text stands in a paragraph of the renderer's own.
 */
function tameHtml(written: string, block: boolean): boolean {
	const inner =
		block && written.startsWith('<p>') && written.endsWith('</p>') ? written.slice(3, -4) : written;
	const open = inner.indexOf('<');
	if (open < 0) return true;
	if (breakTag.test(inner)) return true;
	return open === 0 && inner.indexOf('<', 1) < 0 && reparsesAsItself(inner);
}

/**
 * Whether a block of the renderer's own among the blocks being written is followed by another
 * or, where it is their last and they are `ownTagClosing`, by the closing tag of the block
 * around them: the break between the two tags is then written as the blank the soft-wrap
 * protection makes it. Read off the blocks as each is written: a set of a long note's blocks
 * marked beforehand cost more than the rendering's reads of it.
 */
function followedByOwnTag(rendering: Rendering, token: Token): boolean {
	if (!rendering.ownTagAfter) return false;
	const siblings = rendering.ownTagSiblings;
	const next = rendering.ownTagAt;
	let at = siblings[next] === token ? next : siblings.indexOf(token);
	if (at < 0) return false;
	rendering.ownTagAt = at + 1;
	while (++at < siblings.length) {
		const type = siblings[at]!.type;
		if (type !== 'space') return ownTagBlocks.has(type);
	}
	return rendering.ownTagClosing;
}

/**
 * Makes `tokens` the blocks being written beside each other, `closing` as `followedByOwnTag`
 * reads it; a container sets its blocks and sets its own back after them. A task item's
 * content is not closing: its final break is taken off, not made a blank.
 */
function writingSiblings(
	rendering: Rendering,
	tokens: readonly Token[],
	closing: boolean,
	at = 0
): void {
	rendering.ownTagSiblings = tokens;
	rendering.ownTagClosing = closing;
	rendering.ownTagAt = at;
}

/** What follows a block's closing tag: a blank where a tag of the renderer's own follows. */
function breakAfter(rendering: Rendering, token: Token): string {
	return followedByOwnTag(rendering, token) ? breakBetweenTags(rendering) : '\n';
}

/**
 * The library's list, with the break after its opening tag a blank where the blanks are on
 * (an item's tag follows it) and the one after its closing tag as `breakAfter` says.
 */
function ownList(renderer: Renderer, token: Tokens.List, attributes = ''): string {
	const rendering = renderer.parser as Rendering;
	const open = rendering.ownTagAfter && token.items.length > 0 ? breakBetweenTags(rendering) : '\n';
	let items = '';
	for (const item of token.items) items += renderer.listitem(item);
	const tag = token.ordered ? 'ol' : 'ul';
	const start = token.ordered && token.start !== 1 ? ' start="' + token.start + '"' : '';
	const after = breakAfter(rendering, token);
	return '<' + tag + attributes + start + '>' + open + items + '</' + tag + '>' + after;
}

/**
 * Stops the blanks where text is written without escaping its "<" (raw HTML, or an attribute
 * that keeps it) and could open preformatted text or a checkbox.
 */
function stopBlanksAtRawTag(rendering: Rendering, text: string): void {
	if (rendering.tagBreaksAsBlanks && preformattedOrCheckboxTag.test(text))
		rendering.tagBreaksAsBlanks = false;
}

/** `fn`'s writing of a link's or an image's text as an attribute's value. */
function inAttributeValue<T>(rendering: Rendering, fn: () => T): T {
	const outside = rendering.attributeValue;
	rendering.attributeValue = true;
	try {
		return fn();
	} finally {
		rendering.attributeValue = outside;
	}
}

const unescapeBackslashes = (text: string): string => text.replace(/\\([!-/:-@[-`{-~])/g, '$1');

// ---------------------------------------------------------------------------------------------
// A lex and what it reads besides its text.

/**
 * How a lex or a rendering reads a note besides its text. The editor's rendering writes the
 * author's escapes and tags written with entities as they were, and marks lists on the tokens it
 * is given, so tokens lexed for it are kept apart from others; a comparison of token structures
 * reads tags written with entities as text.
 */
export interface Reading {
	authoredEscapes: boolean;
	entityTags: boolean;
}

const plainReading: Reading = { authoredEscapes: false, entityTags: true };
const editorReading: Reading = { authoredEscapes: true, entityTags: true };
/** The reading of a comparison of token structures: tags written with entities are text. */
export const entityTagsAsText: Reading = { authoredEscapes: false, entityTags: false };

/** What the memos of lexed texts tell a reading by, besides the cell word. */
function readingKey(reading: Reading): string {
	return `${reading.entityTags}/${reading.authoredEscapes}`;
}

/** What the memos of lexed texts tell a lex by `lexer` by: its cell word and its reading. */
function lexKey(lexer: PageLexer): string {
	return `${lexer.cellWord ?? ''}/${readingKey(lexer.reading ?? plainReading)}`;
}

/**
 * A lexer of the page's instance (see `newLexer`), which carries what its lex reads besides the
 * text: the extensions and the tokenizer's overrides are handed the lexer that calls them
 * (`this.lexer`), so each lex reads its own. Another lexer that runs the instance's extensions
 * (a test's, or one that lists a text's definitions) carries none of them, and reads as a lex
 * outside any rendering does.
 */
interface PageLexer extends Lexer {
	/** The word that marks checkbox elements put into table cells by this lex; null for none. */
	cellWord?: string | null;
	reading?: Reading;
	/** The inline text being tokenized, for the start cache and the emphasis guard. */
	inlineState?: InlineState | null;
}

// Start cache: per inline tokenization, remember where each start function found its next start,
// so that the rest of a long paragraph is not searched again from every text token.

interface InlineState {
	length: number;
	/** Whether the text holds a character that may start an extension; found at the first need. */
	triggers: boolean | undefined;
	/** Made at the first need: most texts never reach a start function. */
	cache: Map<string, number> | undefined;
	/** The text being tokenized, for the emphasis guard. */
	text: string;
	/**
	 * The last position of a "*" and of a "_" that could close emphasis (0 where none can), -1
	 * until the first need.
	 */
	asteriskCloser: number;
	underscoreCloser: number;
}

/**
 * The last position after the first of `text` where `delimiter` stands after a character that
 * is not white space, or 0: no run of it that begins after there can be closed.
 */
function lastCloser(text: string, delimiter: string): number {
	// Found from the end by the engine's own search: a text's characters walked one by one
	// cost more than all of its emphasis.
	let at = text.lastIndexOf(delimiter);
	while (at > 0 && /\s/.test(text[at - 1]!)) at = text.lastIndexOf(delimiter, at - 1);
	return at < 0 ? 0 : at;
}

// The first characters of the extensions that have a start function (math, tags written with
// entities), and of the brackets and escapes that may hold them.
const inlineTriggers = /[[&$\\]/;

function cachedStart(
	lexer: PageLexer,
	name: string,
	src: string,
	find: (s: string) => number
): number | undefined {
	const state = lexer.inlineState;
	if (!state) {
		const at = find(src);
		return at < 0 ? undefined : at;
	}
	state.triggers ??= inlineTriggers.test(state.text);
	if (!state.triggers) return undefined;
	const position = state.length - src.length;
	const cache = (state.cache ??= new Map());
	const cached = cache.get(name);
	if (cached !== undefined && (cached === -1 || cached >= position))
		return cached === -1 ? undefined : cached - position;
	const at = find(src);
	cache.set(name, at < 0 ? -1 : position + at);
	return at < 0 ? undefined : at;
}

// ---------------------------------------------------------------------------------------------
// Inline extensions.

/** An inline extension that reads its own tokens and renders them. */
type InlineExtension = TokenizerExtension & RendererExtension;

const inlineMath: InlineExtension = {
	name: 'inlineMath',
	level: 'inline',
	start(src) {
		return cachedStart(this.lexer, 'math', src, mathStart);
	},
	tokenizer(src) {
		if (src[0] !== '$' && src[0] !== '\\') return undefined;
		const math = mathAt(src);
		if (!math) return undefined;
		return { type: 'inlineMath', raw: math.consumed, math };
	},
	renderer(token) {
		const math = token.math as ReturnType<typeof mathAt> & object;
		if ((this.parser as Rendering).attributeValue) return unescapeBackslashes(math.raw);
		return mathSpanHtml(math);
	}
};

const footnoteReferencePattern = /^\[\^([^\]\s]+)\]/;
const footnoteReference: InlineExtension = {
	name: 'footnoteReference',
	level: 'inline',
	tokenizer(src) {
		if (src[0] !== '[' || src[1] !== '^') return undefined;
		const m = footnoteReferencePattern.exec(src);
		if (!m) return undefined;
		return { type: 'footnoteReference', raw: m[0], label: m[1]! };
	},
	renderer(token) {
		const rendering = this.parser as Rendering;
		if (rendering.attributeValue) return unescapeBackslashes(token.raw);
		const label = token.label as string;
		stopBlanksAtRawTag(rendering, label);
		return (
			'<sup data-type="footnoteRef" data-label="' +
			label.replace(/&/g, '&amp;').replace(/"/g, '&quot;') +
			'" contenteditable="false">' +
			escapeHtml(label) +
			'</sup>'
		);
	}
};

export const wikiLinkPattern = /^\[\[([^\]|#]+?)(?:#([^\]|]+?))?(?:\|([^\]]+?))?\]\]/;
const wikiLink: InlineExtension = {
	name: 'wikiLink',
	level: 'inline',
	tokenizer(src) {
		if (src[0] !== '[' || src[1] !== '[') return undefined;
		const m = wikiLinkPattern.exec(src);
		if (!m) return undefined;
		const target = m[1]!.trim();
		const heading = m[2]?.trim() || null;
		const display = m[3]?.trim() || target;
		return { type: 'wikiLink', raw: m[0], target, heading, display };
	},
	renderer(token) {
		const rendering = this.parser as Rendering;
		if (rendering.attributeValue) return token.raw;
		stopBlanksAtRawTag(rendering, token.raw);
		const attr = (v: string): string => v.replace(/&/g, '&amp;').replace(/"/g, '&quot;');
		let html = '<span data-type="wikiLink" data-target="' + attr(token.target as string) + '"';
		if (token.heading) html += ' data-heading="' + attr(token.heading as string) + '"';
		return (
			html + '>' + (token.display as string).replace(/</g, '&lt;').replace(/>/g, '&gt;') + '</span>'
		);
	}
};

const entityOpenTag =
	/&lt;[a-zA-Z][\w-]*(?:\s+[a-zA-Z:_][\w.:-]*(?:\s*=\s*"[^"]*?"|\s*=\s*'[^']*?'|\s*=\s*[^\s"'=<>`]+?)?)*?\s*\/?&gt;/;
const entityCloseTag = /&lt;\/[a-zA-Z][\w:-]*\s*&gt;/;
// The library's autolink rule excludes control characters, as this copy does.
const entityAutolink =
	// eslint-disable-next-line no-control-regex
	/&lt;(?:[a-zA-Z][a-zA-Z0-9+.-]{1,31}:[^\s\x00-\x1f<>]*?|[a-zA-Z0-9.!#$%'*+/=?_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)+(?![-_]))&gt;/;
/** Source of the pattern of a tag written with entities, such as "&lt;div&gt;". */
export const entityTagPattern = `^(?:${entityOpenTag.source}|${entityCloseTag.source}|${entityAutolink.source})`;
const entityTag = new RegExp(entityTagPattern);

const entityTagText: InlineExtension = {
	name: 'entityTagText',
	level: 'inline',
	start(src) {
		return cachedStart(this.lexer, 'entity', src, (s) => s.indexOf('&lt;'));
	},
	tokenizer(src) {
		if (!src.startsWith('&lt;') || (this.lexer as PageLexer).reading?.entityTags === false)
			return undefined;
		const m = entityTag.exec(src);
		if (!m) return undefined;
		const text = unescapeBackslashes(m[0])
			.replace(/&lt;/g, '<')
			.replace(/&gt;/g, '>')
			.replace(/&amp;/g, '&');
		return { type: 'entityTagText', raw: m[0], text };
	},
	renderer(token) {
		const rendering = this.parser as Rendering;
		if (rendering.attributeValue) return token.text as string;
		// In the editor the source rides along, so that an unedited tag written with entities
		// is saved with them rather than as a bare tag that other viewers would swallow.
		if (rendering.authoredEscapes)
			return (
				'<span data-tv-entity-tag="' +
				escapeAttr(encodeURIComponent(token.raw)) +
				'">' +
				escapeHtml(token.text as string) +
				'</span>'
			);
		return escapeHtml(token.text as string);
	}
};

// The element a table cell's checkbox stands as while its row is lexed, named by the note's
// cell word (see `cellWordFor`).
const cellSourceAttribute = 'data-tv-cell-source';
const cellCheckboxStart = `<span ${cellSourceAttribute}="`;
const cellCheckboxElement = new RegExp(
	'^' + cellCheckboxStart + '(TVCELLSOURCEQ*)" data-marker="((?:- )?(?:\\[[ xX]\\]|[☐☑☒]))"></span>'
);
const cellCheckbox: InlineExtension = {
	name: 'cellCheckbox',
	level: 'inline',
	tokenizer(src) {
		const cellWord = (this.lexer as PageLexer).cellWord;
		if (!cellWord || !src.startsWith(cellCheckboxStart)) return undefined;
		const m = cellCheckboxElement.exec(src);
		if (!m || m[1] !== cellWord) return undefined;
		return { type: 'cellCheckbox', raw: m[0], marker: m[2]! };
	},
	renderer(token) {
		const marker = token.marker as string;
		const rendering = this.parser as Rendering;
		if (rendering.attributeValue) return marker;
		const checked = /\[[xX]\]|[☑☒]/.test(marker);
		const stamp = rendering.cellStamps?.get(token);
		let html = '<span data-type="cellCheckbox" data-marker="' + escapeAttr(marker) + '"';
		if (stamp !== undefined) {
			html += ' data-tv-cell-offset="' + escapeAttr(stamp) + '"';
			rendering.cellStampsIssued++;
		}
		html +=
			' contenteditable="false"><input type="checkbox" aria-label="Task" disabled="disabled"' +
			(checked ? ' checked="checked"' : '') +
			'></span>';
		return html;
	}
};

/** A hard break written with a backslash keeps its form. */
const backslashBreak: TokenizerAndRendererExtension = {
	name: 'br',
	level: 'inline',
	renderer(token) {
		if ((this.parser as Rendering).attributeValue || !token.raw.startsWith('\\')) return false;
		return '<br data-tv-break="backslash">';
	}
};

const escapeToken: TokenizerAndRendererExtension = {
	name: 'escape',
	level: 'inline',
	renderer(token) {
		const rendering = this.parser as Rendering;
		if (!rendering.authoredEscapes || rendering.attributeValue) return false;
		return '<span data-tv-escape="">' + escapeHtml(token.text as string) + '</span>';
	}
};

// ---------------------------------------------------------------------------------------------
// Renderer overrides.

function cleanUrl(href: string): string | null {
	try {
		return encodeURI(href).replace(/%25/g, '%');
	} catch {
		return null;
	}
}

const plainInlineLink = /^(?<!!)\[([^[\]]*)\]\(([^()]*)\)$/;

/**
 * The reference part of a reference link's source: "[label]" for a full reference, "[]" for a
 * collapsed one, "" for a shortcut; null for an inline link.
 */
function referenceForm(raw: string): string | null {
	if (raw.endsWith(')') || raw.startsWith('<')) return null;
	const full = /\](\[[^\]]*\])$/.exec(raw);
	if (full) return full[1]!;
	return raw.endsWith(']') ? '' : null;
}

/** The names of the elements in a piece of HTML, in order, comma-separated. */
export function markNames(html: string): string {
	if (!html.includes('<')) return '';
	return Array.from(html.matchAll(/<([a-zA-Z][a-zA-Z0-9]*)/g), (m) => m[1]!.toLowerCase()).join(
		','
	);
}

/** Whether an inline comment's source is what its parsed comment node gives back. */
function reparsesAsItself(comment: string): boolean {
	return /^<!--(?!-?>)(?:(?!--!?>)[\s\S])*-->$/.test(comment);
}

const rawTextElements =
	/<(?:style|xmp|iframe|noembed|noframes|noscript|script|plaintext|textarea|title)[\s/>]/i;

function escapeNonElementTags(html: string): { html: string; changed: boolean } {
	let changed = false;
	const out = html.replace(inlineTagGlobal, (tag) => {
		if (!isNonElementTag(tag)) return tag;
		changed = true;
		return escapeHtml(tag);
	});
	return { html: out, changed };
}

/** What a raw HTML token is written as; false for its text as it is. */
function htmlOutput(rendering: Rendering, token: Tokens.HTML | Tokens.Tag): string | false {
	const text = token.text;
	stopBlanksAtRawTag(rendering, text);
	if (token.block && /^\s*<!--/.test(text)) {
		// Its comments become nodes too: one that would not give its source back carries it.
		if (!/<!---?>|--!>/.test(text)) return '<p>' + text;
		return (
			'<p>' +
			text.replace(/<!--(?:-?>|[\s\S]*?--!?>)/g, (comment) =>
				reparsesAsItself(comment) ? comment : '<!--' + commentSourceData(comment) + '-->'
			)
		);
	}
	// A comment whose node would not give its source back ("<!-->") carries it along.
	if (!token.block && text.startsWith('<!--') && !reparsesAsItself(text))
		return '<!--' + commentSourceData(text) + '-->';
	if (isNonElementTag(text.trim())) {
		const escaped = escapeHtml(text);
		return token.block ? '<p>' + escaped + '</p>' : escaped;
	}
	if (token.block && !rawTextElements.test(text)) {
		const { html, changed } = escapeNonElementTags(text);
		if (changed) return html;
	}
	return false;
}

/**
 * The renderer's methods that the editor's HTML needs in its own shapes; each hands what it
 * leaves as it is to the library's own.
 */
const rendererOverrides = {
	link(this: RendererThis, token: Tokens.Link): string {
		const rendering = this.parser as Rendering;
		const attributeValue = rendering.attributeValue;
		const blank = token.text.trim() === '' || token.href.trim() === '';
		const plain = !token.raw.includes('](') || plainInlineLink.test(token.raw);
		if (!isAllowedHref(token.href) || (blank && plain)) return escapeHtml(token.raw);
		// An autolink and a bare address render like a link whose text is its address; the mark
		// lets the serializer write them back in the form the author used.
		const form = token.raw.startsWith('<') ? 'angle' : token.raw === token.text ? 'bare' : null;
		// The library's link with no title is written here as it writes it, with the marks in
		// its tag at once: a search of the written link for its tag and a replace of the tag
		// copy it twice.
		const href = token.title || attributeValue ? null : cleanUrl(token.href);
		if (form && !attributeValue) {
			if (href !== null) {
				const written = this.parser.parseInline(token.tokens);
				return '<a data-tv-autolink="' + form + '" href="' + href + '">' + written + '</a>';
			}
			const html = Renderer.prototype.link.call(this as unknown as Renderer, token);
			return html.replace(/^<a /, `<a data-tv-autolink="${form}" `);
		}
		let html = '';
		let inner: string;
		let address: string;
		if (href !== null) {
			inner = this.parser.parseInline(token.tokens);
			address = href;
		} else {
			html = Renderer.prototype.link.call(this as unknown as Renderer, token);
			if (attributeValue) return html;
			const open = /^<a href="([^"]*)"[^>]*>/.exec(html);
			if (!open) return html;
			inner = html.slice(open[0].length, html.lastIndexOf('</a>'));
			address = open[1]!;
		}
		// The source, with the address, text and marks it showed, lets an unedited link be
		// written back as it was: its destination may be written in many ways that mean the
		// same, and a reference's label is matched literally.
		const text = inAttributeValue(rendering, () =>
			this.parser.parseInline(token.tokens, this.parser.textRenderer)
		);
		let attributes =
			`data-tv-link-source="${escapeAttr(token.raw)}" data-tv-link-href="${address}" ` +
			`data-tv-link-text="${escapeAttr(text)}" data-tv-link-marks="${markNames(inner)}"`;
		// A reference link keeps its reference, so that it is not rewritten as an inline link
		// while it still points where its definition does.
		const reference = referenceForm(token.raw);
		if (reference !== null)
			attributes += ` data-tv-reference="${escapeAttr(reference)}" data-tv-reference-href="${address}"`;
		if (href !== null) return '<a href="' + href + '" ' + attributes + '>' + inner + '</a>';
		return html.replace(/^<a href="[^"]*"/, (head: string) => head + ' ' + attributes);
	},
	image(this: RendererThis, token: Tokens.Image): string {
		// Its text is written as an attribute only, where no raw HTML token of it is counted.
		const rendering = this.parser as Rendering;
		if (token.raw.includes('<') && unescapingTagInside.test(token.raw))
			rendering.unescapedTextAfter = true;
		const parser = this.parser;
		const alt = inAttributeValue(rendering, () =>
			token.tokens ? parser.parseInline(token.tokens, parser.textRenderer) : token.text
		);
		const altAttr = alt.replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
		const href = cleanUrl(token.href);
		if (href === null) return escapeHtml(alt);
		let html = '<img src="' + href + '" alt="' + altAttr + '"';
		if (token.title) html += ' title="' + escapeAttr(token.title) + '"';
		return html + '>';
	},
	codespan(this: RendererThis, token: Tokens.Codespan): string {
		const html = Renderer.prototype.codespan.call(this as unknown as Renderer, token);
		const ticks = /^`+/.exec(token.raw)?.[0].length ?? 1;
		if (ticks >= 2 && ticks <= 32)
			return html.replace('<code>', `<code data-code-ticks="${ticks}">`);
		return html;
	},
	code(this: RendererThis, token: Tokens.Code): string {
		const rendering = this.parser as Rendering;
		const lang = (/^\S*/.exec(token.lang ?? '')?.[0] ?? '').toLowerCase();
		// An invalid data block is shown and kept as ordinary code.
		const normalised =
			lang === 'data' ? (rendering.dataBlockForms ?? dataBlockNormaliser())(token.text) : null;
		if (normalised !== null) {
			try {
				// The block as written rides along: its comments and its YAML style are the
				// author's, and an unchanged configuration is saved as it was.
				const source = rendering.attributeValue ? '' : token.raw.replace(/\n+$/, '');
				return (
					'<div data-type="dataBlock" data-config="' +
					encodeDataConfig(normalised) +
					'"' +
					(source ? ' data-tv-source="' + encodeURIComponent(source) + '"' : '') +
					'>' +
					escapeHtml(normalised) +
					'</div>\n'
				);
			} catch {
				// A text that cannot be carried in an attribute (a lone surrogate) stays code too.
			}
		}
		// The library drops one final line break of the text and writes one: a text without one
		// is handed over as it is, not copied with a break that is taken off again.
		const html = Renderer.prototype.code.call(
			this as unknown as Renderer,
			token.text.endsWith('\n') ? { ...token, text: token.text + '\n' } : token
		);
		const shaped = (token as Tokens.Code & { tvBlankLine?: boolean }).tvBlankLine
			? html.replace(/^<pre>/, '<pre data-tv-blank-line="true">')
			: html;
		if (!rendering.editorShapes) return shaped;
		if (!rendering.everyCodeEndTrimmed) return withoutFinalCodeBreak(shaped);
		const trimmed = shaped.endsWith(codeEnd)
			? shaped.slice(0, -codeEnd.length) + codeEnd.slice(1)
			: shaped;
		if (trimmed.endsWith(codeEnd)) rendering.codeBreaksLeft++;
		return trimmed;
	},
	html(this: RendererThis, token: Tokens.HTML | Tokens.Tag): string {
		const rendering = this.parser as Rendering;
		const output = htmlOutput(rendering, token);
		const written = output === false ? token.text : output;
		if (!token.block && unescapingTag.test(token.text)) rendering.unescapedTextAfter = true;
		if (!tameHtml(written, token.block)) rendering.rawHtmlWritten++;
		return written;
	},
	listitem(this: RendererThis, item: Tokens.ListItem): string {
		const rendering = this.parser as Rendering;
		if (rendering.authoredEscapes) markListsAmong(item.tokens);
		const number = (item as Tokens.ListItem & { tvNumber?: number }).tvNumber;
		const numbered = (html: string): string =>
			number === undefined ? html : html.replace(/^<li/, `<li data-tv-number="${number}"`);
		const siblings = rendering.ownTagSiblings;
		const closing = rendering.ownTagClosing;
		const at = rendering.ownTagAt;
		writingSiblings(rendering, item.tokens, !item.task);
		// The break after the item is taken once its content is written, which may have
		// stopped the blanks.
		if (!item.task) {
			const content = this.parser.parse(item.tokens);
			writingSiblings(rendering, siblings, closing, at);
			return numbered('<li>' + content + '</li>' + breakBetweenTags(rendering));
		}
		// A task item is written in the editor's shape at once, which the post-steps would
		// otherwise have to rebuild from the library's checkbox markup.
		const line = rendering.taskLineStamps?.get(item);
		const tokens = item.tokens.filter((t) => t.type !== 'checkbox');
		const first = tokens[0];
		let content: string;
		if (first && first.type === 'paragraph') {
			const inner = (first as Tokens.Paragraph).tokens.filter((t) => t.type !== 'checkbox');
			content =
				'<p>' + this.parser.parseInline(inner).trim() + '</p>' + this.parser.parse(tokens.slice(1));
		} else if (first && first.type === 'text') {
			content =
				'<p>' + this.parser.parse([first]).trim() + '</p>' + this.parser.parse(tokens.slice(1));
		} else content = '<p></p>' + this.parser.parse(tokens);
		writingSiblings(rendering, siblings, closing, at);
		let html = `<li data-type="taskItem" data-checked="${!!item.checked}"`;
		if (item.checked && /^\s*(?:[-*+]|\d{1,9}[.)])\s+\[X\]/.test(item.raw))
			html += ' data-tv-task-marker="X"';
		if (line !== undefined) {
			html += ` data-tv-task-line="${line}"`;
			rendering.taskStampsIssued++;
		}
		html +=
			'><label><input type="checkbox"' +
			(item.checked ? ' checked="checked"' : '') +
			'><span></span></label><div>' +
			content.replace(/\n$/, '') +
			'</div></li>' +
			breakBetweenTags(rendering);
		return numbered(html);
	},
	list(this: RendererThis, token: Tokens.List): string {
		const rendering = this.parser as Rendering;
		if (!rendering.authoredEscapes)
			return Renderer.prototype.list.call(this as unknown as Renderer, token);
		// A loose list says so: the editor's items hold paragraphs either way.
		const loose = token.loose ? ' data-tv-loose="true"' : '';
		const delimiter = token.ordered ? /^ {0,3}\d{1,9}([.)])/.exec(token.raw)?.[1] : undefined;
		const renderer = this as unknown as Renderer;
		if (delimiter === ')') {
			const gap = (token as Tokens.List & { tvListGap?: boolean }).tvListGap
				? ' data-tv-list-gap="0"'
				: '';
			return ownList(renderer, token, ' data-tv-list-delimiter=")"' + gap + loose);
		}
		// A bullet list that opens with a task item is written as a task list at once, as its
		// first item is: marking it afterwards copies its HTML, or the whole note's. Loose ones
		// only where the rendering marks them, which it counts.
		if (
			!rendering.editorShapes ||
			token.ordered ||
			!token.items[0]?.task ||
			(loose && !rendering.looseListsMarked)
		)
			return ownList(renderer, token, loose);
		if (loose) rendering.looseTaskLists++;
		return ownList(renderer, token, taskListAttribute + loose);
	},
	// The library's paragraph, heading and rule, with a blank after them where a block of the
	// renderer's own follows.
	paragraph(this: RendererThis, token: Tokens.Paragraph): string {
		const rendering = this.parser as Rendering;
		if (!followedByOwnTag(rendering, token))
			return Renderer.prototype.paragraph.call(this as unknown as Renderer, token);
		return '<p>' + this.parser.parseInline(token.tokens) + '</p>' + breakBetweenTags(rendering);
	},
	heading(this: RendererThis, token: Tokens.Heading): string {
		const rendering = this.parser as Rendering;
		if (!followedByOwnTag(rendering, token))
			return Renderer.prototype.heading.call(this as unknown as Renderer, token);
		const inner = this.parser.parseInline(token.tokens);
		return (
			'<h' + token.depth + '>' + inner + '</h' + token.depth + '>' + breakBetweenTags(rendering)
		);
	},
	hr(this: RendererThis, token: Tokens.Hr): string {
		const rendering = this.parser as Rendering;
		return followedByOwnTag(rendering, token) ? '<hr>' + breakBetweenTags(rendering) : '<hr>\n';
	},
	// The library's quote and table, with blanks between their own tags as the lists have them.
	blockquote(this: RendererThis, token: Tokens.Blockquote): string {
		const rendering = this.parser as Rendering;
		if (rendering.authoredEscapes) markListsAmong(token.tokens);
		if (!rendering.ownTagAfter)
			return Renderer.prototype.blockquote.call(this as unknown as Renderer, token);
		const after = followedByOwnTag(rendering, token);
		const first = token.tokens.find((t) => t.type !== 'space');
		const open = !first || ownTagBlocks.has(first.type) ? breakBetweenTags(rendering) : '\n';
		const siblings = rendering.ownTagSiblings;
		const closing = rendering.ownTagClosing;
		const at = rendering.ownTagAt;
		writingSiblings(rendering, token.tokens, true);
		const body = this.parser.parse(token.tokens);
		writingSiblings(rendering, siblings, closing, at);
		// The blanks may have stopped inside.
		return (
			'<blockquote>' + open + body + '</blockquote>' + (after ? breakBetweenTags(rendering) : '\n')
		);
	},
	table(this: RendererThis, token: Tokens.Table): string {
		const rendering = this.parser as Rendering;
		if (!rendering.ownTagAfter)
			return Renderer.prototype.table.call(this as unknown as Renderer, token);
		const renderer = this as unknown as Renderer;
		const open = breakBetweenTags(rendering);
		let cells = '';
		for (const cell of token.header) cells += renderer.tablecell(cell);
		const head = renderer.tablerow({ text: cells });
		const afterHead = breakBetweenTags(rendering);
		let body = '';
		for (const row of token.rows) {
			cells = '';
			for (const cell of row) cells += renderer.tablecell(cell);
			body += renderer.tablerow({ text: cells });
		}
		if (body) body = '<tbody>' + body + '</tbody>';
		return (
			'<table>' +
			open +
			'<thead>' +
			open +
			head +
			'</thead>' +
			afterHead +
			body +
			'</table>' +
			breakAfter(rendering, token)
		);
	},
	// The library's row and cell, with the breaks between their tags as the list items have them.
	tablerow(this: RendererThis, row: Tokens.TableRow): string {
		const rendering = this.parser as Rendering;
		return '<tr>' + breakBetweenTags(rendering) + row.text + '</tr>' + breakBetweenTags(rendering);
	},
	tablecell(this: RendererThis, cell: Tokens.TableCell): string {
		const content = this.parser.parseInline(cell.tokens);
		const tag = cell.header ? 'th' : 'td';
		const open = cell.align ? '<' + tag + ' align="' + cell.align + '">' : '<' + tag + '>';
		return open + content + '</' + tag + '>' + breakBetweenTags(this.parser as Rendering);
	}
};

// ---------------------------------------------------------------------------------------------
// Tables: markers at the start of a cell (or after a "<br>") become checkbox elements before the
// cell's inline text is tokenized, so that the "cellCheckbox" extension reads each as one token.

/** A line less `width` columns of leading whitespace; a tab reaching beyond leaves blanks. */
function lessColumns(line: string, width: number): string {
	let column = 0;
	let i = 0;
	while (i < line.length && column < width) {
		const c = line[i];
		if (c === ' ') column++;
		else if (c === '\t') {
			const next = column + 4 - (column % 4);
			if (next > width) return ' '.repeat(next - width) + line.slice(i + 1);
			column = next;
		} else break;
		i++;
	}
	return line.slice(i);
}

// A repeated definition's label carries this character, which no label of the note is likely
// to hold.
const repeatedMark = '\u2063';
// Counted for the page's life, not for a lex: a repeated definition's label is numbered apart
// from every other lex's, whose pieces a memo may hand this one, and a lexer's sifted
// definitions are made again once any lex has made one.
let duplicateDefinitions = 0;
/** Definitions the rule below has made so far, in any lexer. */
let definitionsMade = 0;

// Sticky, so that it is tried at the start of the rest of the note only: the web view's engine
// would try every later position of it before failing, at each block.
const headingWithoutBlank = /^ {0,3}#{1,6}[^ \t\n#]/y;

// Each override answers undefined, not false, where the library's rule found nothing: false
// would make the library try its own rule again, at nearly every block of a note.
const tokenizerOverrides = {
	// A definition whose label is already defined is consumed by the library without a token,
	// so nothing would show where it stands nor keep its text; under a label of its own (which
	// no reference can spell) it becomes a token like the first one, and references still go
	// to the first.
	def(this: Tokenizer, src: string): Tokens.Def | undefined {
		let token = Tokenizer.prototype.def.call(this, src);
		// White space that is no blank or tab (a no-break space) after the colon starts the
		// destination for the grammar; the library would take the lines for a paragraph.
		if (!token && /^ {0,3}\[[^\]\n]+\]:[ \t]*[^\S \t\n]/.test(src)) {
			const blanked = src.replace(
				/^( {0,3}\[[^\]\n]+\]:[ \t]*)([^\S \t\n]+)/,
				(_m, head: string, odd: string) => head + ' '.repeat(odd.length)
			);
			token = Tokenizer.prototype.def.call(this, blanked);
			if (token) token.raw = src.slice(0, token.raw.length);
		}
		if (!token) return undefined;
		definitionsMade++;
		if (this.lexer.tokens.links[token.tag])
			token.tag += repeatedMark + 'duplicate' + duplicateDefinitions++;
		return token;
	},
	// A heading needs a blank or a tab after its "#" run: the library also takes a no-break
	// space, which makes a heading of what the grammar reads as a paragraph.
	// Emphasis opened by a run of "*" or "_" needs a later run of the same character that is
	// not preceded by white space to close it; where none exists the library's search for one
	// is skipped, which it would otherwise repeat from every opening run (a line of "*a *a *a"
	// took seconds). The result is the same.
	emStrong(
		this: Tokenizer,
		src: string,
		maskedSrc: string,
		prevChar = ''
	): Tokens.Em | Tokens.Strong | undefined {
		const ch = src[0];
		const state = (this.lexer as PageLexer).inlineState;
		if ((ch === '*' || ch === '_') && state && state.length >= src.length) {
			let closer = ch === '*' ? state.asteriskCloser : state.underscoreCloser;
			if (closer < 0) {
				closer = lastCloser(state.text, ch);
				if (ch === '*') state.asteriskCloser = closer;
				else state.underscoreCloser = closer;
			}
			const position = state.length - src.length;
			let run = 1;
			while (src[run] === ch) run++;
			if (closer < position + run) return undefined;
		}
		return Tokenizer.prototype.emStrong.call(this, src, maskedSrc, prevChar);
	},
	// A first item of nothing but a marker and blanks ("- ") is an empty item; the library
	// wants a character after the blank and reads the line as a paragraph.
	list(this: Tokenizer, src: string): Tokens.List | undefined {
		const empty = /^( {0,3}(?:[-*+]|\d{1,9}[.)]))([ \t]+)(?=\n|$)/.exec(src);
		if (!empty) return listRule.call(this, src);
		const blanks = empty[2]!.length;
		const token = listRule.call(this, empty[1]! + src.slice(empty[0].length));
		if (!token) return undefined;
		token.raw = src.slice(0, token.raw.length + blanks);
		const first = token.items[0];
		if (first) first.raw = src.slice(0, first.raw.length + blanks);
		return token;
	},
	heading(this: Tokenizer, src: string): Tokens.Heading | undefined {
		headingWithoutBlank.lastIndex = 0;
		if (headingWithoutBlank.test(src)) return undefined;
		return Tokenizer.prototype.heading.call(this, src);
	},
	// The library strips an indented code line's first blanks before a tab as if they were its
	// whole indentation ("  \tfoo" keeps its tab); the code is what follows the fourth column.
	code(this: Tokenizer, src: string): Tokens.Code | undefined {
		const token = Tokenizer.prototype.code.call(this, src);
		if (!token || !token.raw.includes('\t')) return token;
		const lines = token.raw.replace(/\n+$/, '').split('\n');
		token.text = lines
			.map((line) => lessColumns(line, 4))
			.join('\n')
			.replace(/\n+$/, '');
		return token;
	},
	// Lines of an indented fence lose up to as many blanks as the fence is indented; the
	// library leaves a line that has fewer than that untouched.
	fences(this: Tokenizer, src: string): Tokens.Code | undefined {
		const token = Tokenizer.prototype.fences.call(this, src);
		if (!token) return undefined;
		const indent = /^ */.exec(token.raw)![0].length;
		const lines = token.raw.split('\n').slice(1);
		const fence = /^ *(`{3,}|~{3,})/.exec(token.raw)![1]!;
		const closing = new RegExp('^ {0,3}' + fence[0] + '{' + fence.length + ',}[ \\t]*$');
		while (
			lines.length > 0 &&
			(lines[lines.length - 1] === '' || closing.test(lines[lines.length - 1]!))
		)
			if (closing.test(lines.pop()!)) break;
		// One empty line of code reads "" like no line at all; the token says which it is. A
		// fence left open holds one where its source ends in an empty line: the library takes
		// that line's break for the end of an empty code.
		if (token.text === '' && (lines.length === 1 || token.raw.endsWith('\n\n')))
			(token as Tokens.Code & { tvBlankLine?: boolean }).tvBlankLine = true;
		if (indent === 0 || token.text === '') return token;
		const text = lines.map((line) => line.slice(Math.min(indent, /^ */.exec(line)![0].length)));
		if (text.length === token.text.split('\n').length) token.text = text.join('\n');
		return token;
	},
	table(this: Tokenizer, src: string): Tokens.Table | undefined {
		const token = Tokenizer.prototype.table.call(this, src);
		if (!token) return undefined;
		const word = (this.lexer as PageLexer).cellWord;
		if (!word) return token;
		const queue = this.lexer.inlineQueue;
		const cells = [...token.header, ...token.rows.flat()];
		// The table's cells were queued last: a note's whole queue is not searched for each.
		const own = queue.slice(Math.max(0, queue.length - cells.length));
		for (const cell of cells) {
			const markers = cellMarkers(cell.text, this.lexer.tokens.links);
			if (markers.length === 0) continue;
			let text = cell.text;
			for (let i = markers.length - 1; i >= 0; i--) {
				const { offset, marker } = markers[i]!;
				text =
					text.slice(0, offset) +
					`${cellCheckboxStart}${word}" data-marker="${marker}"></span>` +
					text.slice(offset + marker.length);
			}
			const queued = own.find((q) => q.tokens === cell.tokens);
			if (queued) queued.src = text;
		}
		return token;
	}
};

export const markedInstance = markdownInstance({ gfm: true, breaks: false, pedantic: false });

// The inline extensions' tokenizers by the first character of the texts each reads (each one
// answers nothing for any other); marked would call every one of them, and their start
// functions, at each position of an inline text.
const inlineTokenizers = new Map<string, TokenizerExtensionFunction[]>();
for (const [first, extensions] of [
	['$', [inlineMath]],
	['\\', [inlineMath]],
	['[', [wikiLink, footnoteReference]],
	['&', [entityTagText]],
	['<', [cellCheckbox]]
] as const)
	inlineTokenizers.set(
		first,
		extensions.map((extension) => extension.tokenizer)
	);

const inlineStarts = [inlineMath.start!, entityTagText.start!];

const inlineExtensionTokens: TokenizerExtension = {
	name: 'inlineExtensionTokens',
	level: 'inline',
	start(src) {
		let start: number | undefined;
		for (const find of inlineStarts) {
			const at = find.call(this, src);
			if (typeof at === 'number' && at >= 0 && (start === undefined || at < start)) start = at;
		}
		return start;
	},
	tokenizer(src, tokens) {
		const tokenizers = inlineTokenizers.get(src[0]!);
		if (!tokenizers) return undefined;
		for (const tokenizer of tokenizers) {
			const token = tokenizer.call(this, src, tokens);
			if (token) return token;
		}
		return undefined;
	}
};

screenInlineExtension(inlineExtensionTokens.tokenizer, [...inlineTokenizers.keys()].join(''));

/** An extension's renderer alone (its tokenizer runs in the one above). */
const rendererOf = ({ name, renderer }: InlineExtension): RendererExtension => ({ name, renderer });

markedInstance.use({
	extensions: [
		inlineExtensionTokens,
		...[inlineMath, footnoteReference, wikiLink, entityTagText, cellCheckbox].map(rendererOf),
		escapeToken,
		backslashBreak
	],
	tokenizer: tokenizerOverrides as never
});
// The overrides stand on the renderer itself: the library's own way of adding them wraps each
// in a function that gathers its arguments into a new array at every one of a note's tokens.
markedInstance.setOptions({ renderer: Object.assign(new Renderer(), rendererOverrides) });

// ---------------------------------------------------------------------------------------------
// Lexing.

/** The word that marks checkbox elements put into the table cells of a lex of `text`. */
function cellWordFor(text: string): string {
	return cellSourceWord(text);
}

const noDefinitions: LinkMap = Object.freeze(Object.create(null));

/** The definitions among `links` whose labels a text without the repeated mark can reach. */
function reachableDefinitions(links: LinkMap): LinkMap {
	const labels = Object.keys(links);
	if (!labels.some((label) => label.includes(repeatedMark))) return links;
	const reachable: LinkMap = Object.create(null);
	for (const label of labels) if (!label.includes(repeatedMark)) reachable[label] = links[label]!;
	return reachable;
}

/** Definitions a lexer reads in place and cannot change, with those reachable among them. */
interface GivenDefinitions {
	links: LinkMap;
	reachable: LinkMap;
}

// A frozen map of definitions stays as it is, so what a text can reach of it is worked out
// once: a save renders thousands of windows of a note with the note's definitions, and
// sifting hundreds of labels for each cost a tenth of their rendering.
const reachableOfFrozen = new WeakMap<LinkMap, LinkMap>();

function givenDefinitions(links: LinkMap): GivenDefinitions | undefined {
	// Looked up first: telling that a map of hundreds of labels is frozen reads every one of
	// them, and a map kept here was frozen, for good.
	let reachable = reachableOfFrozen.get(links);
	if (reachable === undefined) {
		if (!Object.isFrozen(links)) return undefined;
		reachable = reachableDefinitions(links);
		reachableOfFrozen.set(links, reachable);
	}
	return { links, reachable };
}

/**
 * A lexer of the configured instance whose inline tokenizations keep a start cache, for a lex
 * that reads `word` as its cell word and reads as `reading` says.
 *
 * The library lists the labels of all the lexer's definitions at each inline text, to mask the
 * references in it, and looks a reference's label up among them; a note with many repeated
 * definitions has hundreds of labels, and listing them cost more than the text's lexing. So
 * each text is lexed with the definitions it can reach in sight, which changes nothing that the
 * inline rules do: none for a text without a "[" (it holds no reference), and without the
 * repeated ones for a text that lacks their mark (no label in it can spell theirs, and
 * lowercasing makes no such character).
 */
function newLexer(word: string | null, reading: Reading, given?: GivenDefinitions): PageLexer {
	const lexer: PageLexer = markdownLexer(markedInstance.defaults);
	lexer.cellWord = word;
	lexer.reading = reading;
	lexer.inlineState = null;
	const inlineTokens = lexer.inlineTokens;
	// The lexer's own definitions while another set is in sight.
	let own: LinkMap | null = null;
	// The reachable ones, for the definitions and tokens the lexer had when they were taken
	// (its inline work follows its block work, which makes them).
	let reachable: { of: LinkMap; tokens: number; made: number; links: LinkMap } | null = null;
	const inSight = (src: string, links: LinkMap): LinkMap => {
		if (!src.includes('[')) return noDefinitions;
		if (src.includes(repeatedMark)) return links;
		if (links === given?.links) return given.reachable;
		const tokens = lexer.tokens.length;
		if (
			reachable?.of !== links ||
			reachable.tokens !== tokens ||
			reachable.made !== definitionsMade
		)
			reachable = { of: links, tokens, made: definitionsMade, links: reachableDefinitions(links) };
		return reachable.links;
	};
	lexer.inlineTokens = (src: string, tokens: Token[] = []): Token[] => {
		if (lexedPlain(lexer, src, tokens)) return tokens;
		// A text inside another (a link's, an emphasis') has its own; the outer one is read again after.
		const outer = lexer.inlineState;
		lexer.inlineState = {
			length: src.length,
			triggers: undefined,
			cache: undefined,
			text: src,
			asteriskCloser: -1,
			underscoreCloser: -1
		};
		const savedOwn = own;
		const saved = lexer.tokens.links;
		const links = own ?? saved;
		const shown = inSight(src, links);
		if (shown !== saved) {
			lexer.tokens.links = shown;
			own = shown === links ? null : links;
		}
		try {
			return inlineTokens.call(lexer, src, tokens);
		} finally {
			lexer.inlineState = outer;
			lexer.tokens.links = saved;
			own = savedOwn;
		}
	};
	return lexer;
}

// The pieces and inline texts of long texts lexed by this instance's lexers, while a note is
// being opened: its steps lex the note again and again, with a few blocks cut out each time.
// Elsewhere a long text is seldom lexed twice, and keeping its tokens would cost more than it
// saves. A memo, not a lex's state: the opening's steps, spread over modules that know nothing
// of one another, all reach this one, and what a text lexes to never depends on it (its key
// holds the lex's cell word and reading), only how soon.
let lexedPieces: PieceMemo | null = null;

// Whether the shapes of the lexing objects are kept yet (see `lexShapes`): once for the page.
let lexShapesKept = false;

/**
 * Runs `fn` with the tokens of long texts kept for lexing them again, then drops them. Inside
 * another such run, the outer one's are kept for both.
 */
export function withLexedPieces<T>(fn: () => T): T {
	if (lexedPieces) return fn();
	if (!lexShapesKept) {
		lexShapesKept = true;
		// Not a lex of the caller's: the passes counted for it stay as they were.
		const passes = lexPasses;
		keepShapes(...lexShapes());
		lexPasses = passes;
	}
	const pieces = (lexedPieces = new PieceMemo());
	try {
		return fn();
	} finally {
		pieces.release();
		lexedPieces = null;
	}
}

/**
 * A long text lexed as an opening note's body is, once, with what the lexes make kept for the
 * page's life (see `keptShapes.ts`): the lexers and their token lists, the piece memo and its
 * entries, the structure and its spans, the kept inline texts. Each load makes them anew and
 * drops them; a full collection between two loads took their shapes with them, and with the
 * shapes the optimised code of the piece lex that checks for them.
 */
function lexShapes(): object[] {
	const sample =
		'# a\n\nb *c* [d]\n\n[d]: /e\n\n- f\n- [ ] g\n\n> h\n\n```\ni\n```\n\n| j |\n|---|\n| k |\n\n<div>\nl\n</div>\n\n';
	return withLexedPieces(() => {
		// Long enough to be lexed in pieces, the length in one code block, which costs little.
		const text = sample + '```\n' + 'x\n'.repeat(longText / 2) + '```\n';
		const structure = lexStructure(text);
		if (!structure) return [];
		structure.spansOfType('html');
		void structure.spans;
		structure.inlineToken(0);
		const kept = new KeptInline();
		const tokens = lexMarkdown(text, true, kept);
		structure.finishInline();
		return [structure, kept, tokens, lexedPieces!, new NextReturn(text)];
	});
}

/** The memo a lex by `lexer` keeps its pieces in, while a note is being opened. */
function pieceOptions(lexer: PageLexer, text?: string): PieceOptions {
	if (!lexedPieces || (text !== undefined && text.length < longText)) return {};
	return { memo: { pieces: lexedPieces, key: lexKey(lexer) } };
}

/**
 * The inline texts a long text's lex met and the tokens it gave them, kept for renderings of
 * the same note's texts (see `InlineRepeats`).
 */
export class KeptInline {
	readonly met: MetInline = newMetInline();
	/** The reading they were lexed with (see `readingKey`); null until a lex fills them. */
	switches: string | null = null;
	/** The definitions they were lexed with. */
	links: LinkMap | null = null;

	/** Notes the reading and definitions of the lex that fills it. */
	lexedWith(links: LinkMap, reading: Reading): void {
		this.switches = readingKey(reading);
		this.links = links;
	}
}

/**
 * Whether two sets of definitions define alike the labels that a text without the repeated
 * mark can reach (the repeated ones are numbered anew by each lex).
 */
function sameReachable(a: LinkMap, b: LinkMap): boolean {
	const x = reachableDefinitions(a);
	const y = reachableDefinitions(b);
	const labels = Object.keys(x);
	if (labels.length !== Object.keys(y).length) return false;
	for (const label of labels) {
		const one = x[label]!;
		const other = y[label];
		if (other === undefined || one.href !== other.href || one.title !== other.title) return false;
	}
	return true;
}

// Counted for the page's life, not for a call: a caller reads the difference over its own.
let lexPasses = 0;
/** Number of lexer passes so far (the load reports the difference over one call). */
export function lexPassCount(): number {
	return lexPasses;
}

/**
 * Lexes a text completely with the configured instance. `readOnly`: whoever gets the tokens
 * only reads them, and a long text's repeated inline texts may share one set of inline tokens
 * (a long note repeats most of its inline texts, and copying their tokens for each repeat cost
 * more than the rest of the inline pass). `kept`: where a long text's inline pass keeps the
 * texts it met, for renderings of the same note after it.
 */
export function lexMarkdown(
	text: string,
	readOnly = false,
	kept?: KeptInline,
	reading: Reading = plainReading
): TokensList {
	lexPasses++;
	const lexer = newLexer(cellWordFor(text), reading);
	const memo = pieceOptions(lexer).memo;
	const tokens = lexInPieces(lexer, text, { memo, readOnly, inline: kept?.met });
	kept?.lexedWith(tokens.links, reading);
	return tokens;
}

/** The link definitions a text makes, as the lexer keeps them. */
export type LinkMap = Lexer['tokens']['links'];

/** The link definitions of a text (empty when it has none or cannot be lexed). */
export function linkDefinitions(text: string): LinkMap {
	const links: LinkMap = Object.create(null);
	if (!text.includes(']:')) return links;
	try {
		lexPasses++;
		const lexer = newLexer(null, plainReading);
		lexInPieces(lexer, text, pieceOptions(lexer));
		Object.assign(links, lexer.tokens.links);
	} catch {
		// A text that cannot be lexed defines nothing.
	}
	return links;
}

const characterReference = /&(?!(?:lt|gt|amp|quot);)#?[a-zA-Z0-9]+;|\u00A0/;
const quotationMarks = /&quot;/g;
// Emphasis and strong emphasis over the same text are one pair of marks in the editor,
// whichever way round they nest.
const strongAroundEmphasis = /<strong><em>((?:(?!<\/?(?:em|strong)>)[\s\S])*)<\/em><\/strong>/g;
// A mark that ends where another of its kind begins is one run of the mark in the editor, which
// writes it as one ("__a__**b**" is "**ab**" to the reader).
const marksMeeting = /<\/(strong|em|del|s)><\1>/g;
// Marks of the form a construct was written in (a link's source, a hard break's backslash, an
// item's number), which mean nothing to the reader.
const sourceFormAttribute =
	/ data-tv-(?:link-[a-z]+|reference(?:-href)?|autolink|break|task-marker|number|source)="[^"]*"/g;
// The editor drops white space at the edges of its blocks.
const blockTagWithBlanks =
	/ ?(<\/?(?:p|h[1-6]|ul|ol|li|blockquote|table|thead|tbody|tfoot|tr|td|th|pre|hr|div|dl|dt|dd)\b[^>]*>) ?/g;

/**
 * The inline tokens of the texts met by renderings with one frozen set of definitions. A save
 * compares windows of a note that overlap: a block stands in several of them (before the
 * block that changed, as it, after it) and alone, and lexing its inline texts again in each
 * took a large part of the renderings.
 */
export class InlineRepeats {
	// By the cell word and reading, then by the lexer's state where a text begins (in a link,
	// in a raw block), then by the text.
	private readonly met = new Map<string, MetInline>();
	// One lexer for all the renderings, made fresh for each: building a lexer for each of a
	// save's thousands of windows cost a tenth of their rendering.
	private lexer: PageLexer | null = null;
	private lexerBusy = false;
	// Whether the note's lex saw the definitions these renderings see; null until asked.
	private references: boolean | null = null;

	/**
	 * `kept`: the inline texts of the load's lex of the note, whose tokens serve the renderings
	 * where their lex could not differ.
	 */
	constructor(
		readonly links: LinkMap,
		private readonly kept: KeptInline | null = null
	) {}

	/**
	 * Runs `fn` with a lexer of the given definitions, cell word and reading, as a new one starts:
	 * no tokens, nothing queued, outside any link or raw element. The definitions are always
	 * those of `links` (the callers render texts that define nothing), so the lexer made for the
	 * first serves them all.
	 */
	withLexer<T>(
		given: GivenDefinitions,
		word: string,
		reading: Reading,
		fn: (lexer: PageLexer) => T
	): T {
		if (this.lexerBusy) return fn(newLexer(word, reading, given));
		this.lexer ??= newLexer(word, reading, given);
		const lexer = startedAfresh(this.lexer, this.links, word, reading);
		this.lexerBusy = true;
		try {
			return fn(lexer);
		} finally {
			this.lexerBusy = false;
		}
	}

	/** The texts met under the cell word and reading of `lexer`'s lex. */
	current(lexer: PageLexer): MetInline {
		const switches = lexKey(lexer);
		let met = this.met.get(switches);
		if (!met) {
			met = newMetInline();
			this.met.set(switches, met);
		}
		return met;
	}

	/**
	 * The tokens the note's lex gave a text, where that lex could not have read anything else
	 * than this one: a text without a "[" holds no reference (it is lexed with no definitions in
	 * sight), unless the definitions it can reach were the same, and one without a cell's
	 * checkbox element reads no cell word. Undefined under another reading.
	 */
	lexedByNote(
		reading: Reading
	): ((text: string, state: number) => LexedInline | undefined) | undefined {
		const kept = this.kept;
		if (kept === null || kept.switches !== readingKey(reading)) return undefined;
		// A text with a reference reads the definitions, which the note's lex had alike.
		this.references ??= kept.links !== null && sameReachable(kept.links, this.links);
		const references = this.references;
		return (text, state) =>
			(text.includes('[') && (!references || text.includes(repeatedMark))) ||
			text.includes(cellSourceAttribute)
				? undefined
				: kept.met[state]!.get(text);
	}
}

const carriageReturns = /\r\n|\r/g;

// One kept for its shape (see `keptShapes.ts`): each save makes one and drops it.
keepShapes(new InlineRepeats(noDefinitions));

/**
 * `lexer.lex(text)`, where an inline text met before, with the lexer in the same state, takes
 * the tokens it gave then instead of being lexed again. Its lexing reads nothing else but the
 * definitions, frozen, and the cell word and reading the repeats are sorted by. The tokens are
 * shared, not copied: the library's parser and this renderer's overrides only read them.
 */
function lexedWithRepeats(lexer: PageLexer, text: string, repeats: InlineRepeats): TokensList {
	lexer.blockTokens(text.replace(carriageReturns, '\n'), lexer.tokens);
	const byNote = repeats.lexedByNote(lexer.reading ?? plainReading);
	runInlineQueueWith(lexer, repeats.current(lexer), true, byNote);
	return lexer.tokens;
}

/** What a text's lex leaves to a text lexed after it, in the same lex. */
export interface LexEnd {
	/** The last top-level block that is not blank space. */
	lastBlock: Pick<Token, 'type' | 'raw'> | undefined;
	/** Whether the inline pass ends inside a link or a raw element, as the next text would start. */
	open: boolean;
}

/**
 * A text as the library renders it with the given link definitions and without any of the
 * load's marks (authored escapes, task lines): the raw material of `comparableForm`. Null when
 * the text cannot be rendered. Frozen definitions are sifted once for all the texts rendered
 * with them; `repeats`, kept for them, spares lexing again the inline texts of a text without
 * definitions of its own. `entityTags`: off, tags written with entities are read as text.
 */
export function renderedForComparison(
	text: string,
	links: LinkMap,
	repeats?: InlineRepeats
): string | null {
	return renderedWithEnd(text, links, repeats).html;
}

/** `renderedForComparison`, and what its lex leaves to a text that would follow it. */
export function renderedWithEnd(
	text: string,
	links: LinkMap,
	repeats?: InlineRepeats,
	entityTags = true
): { html: string | null; end: LexEnd | null } {
	const word = cellWordFor(text);
	const reading = entityTags ? plainReading : entityTagsAsText;
	try {
		// Only a definition adds to them: a text without one reads the given definitions in
		// place, as copying hundreds of them cost more than rendering a few blocks.
		const inPlace = !text.includes(']:');
		const given = inPlace ? givenDefinitions(links) : undefined;
		if (given && repeats?.links === links)
			return repeats.withLexer(given, word, reading, (lexer) =>
				renderedBy(lexer, lexedWithRepeats(lexer, text, repeats))
			);
		const lexer = newLexer(word, reading, given);
		if (inPlace) lexer.tokens.links = links;
		else Object.assign(lexer.tokens.links, links);
		return renderedBy(lexer, lexer.lex(text));
	} catch {
		return { html: null, end: null };
	}
}

/** The rendering of the tokens a lexer made, and what its lex leaves to a text after it. */
function renderedBy(lexer: Lexer, tokens: TokensList): { html: string; end: LexEnd } {
	let last = tokens.length - 1;
	while (last >= 0 && tokens[last]!.type === 'space') last--;
	// The block is kept with its text alone, without the tokens inside it.
	const block = tokens[last];
	const end = {
		lastBlock: block && { type: block.type, raw: block.raw },
		open: lexer.state.inLink || lexer.state.inRawBlock
	};
	return { html: new Rendering(false).parse(tokens), end };
}

/**
 * A rendering of `renderedForComparison` as the editor will see it, for telling whether two
 * markdown texts mean the same: character references decoded, the marks of the form a construct
 * was written in dropped, white space collapsed where the editor collapses it and marks that
 * meet joined (outside preformatted and code elements). A function of the rendering alone: equal renderings have
 * equal forms. Null when the rendering cannot be read.
 */
export function comparableForm(html: string): string | null {
	try {
		// A character reference and its character mean the same; the document decodes both.
		const decoded = (
			characterReference.test(html)
				? (reserializedMarkup(html) ?? detachedContainer(html).innerHTML)
				: html
		)
			.replace(sourceFormAttribute, '')
			.replace(strongAroundEmphasis, '<em><strong>$1</strong></em>')
			// The document writes a text's quotation marks bare, the renderer as references: a
			// rendering that holds no other reference is not parsed, and reads them as written.
			.replace(quotationMarks, '"');
		return decoded
			.split(/(<pre[\s>][\s\S]*?<\/pre>|<code[\s>][\s\S]*?<\/code>)/)
			.map((part, i) =>
				i % 2 === 1
					? part
					: part
							.replace(/\s+/g, ' ')
							.replace(marksMeeting, '')
							.replace(blockTagWithBlanks, '$1')
							.replace(/ (<br>)/g, '$1')
			)
			.join('')
			.trim();
	} catch {
		return null;
	}
}

/** A block's HTML as the editor will see it (see `comparableForm`); null when it cannot be rendered. */
export function comparableHtml(text: string, links: LinkMap): string | null {
	const html = renderedForComparison(text, links);
	return html === null ? null : comparableForm(html);
}

export { type BlockSpan, locateSpans };

export interface StructuralLex {
	source: string;
	spans: BlockSpan[];
	/**
	 * Runs the pending inline tokenization and answers the complete tokens; `kept` keeps the
	 * inline texts it met (see `lexMarkdown`).
	 */
	finishInline(kept?: KeptInline): TokensList;
	/**
	 * The token of span `index` with its inline tokens, lexed on a copy: the lexer's own tokens
	 * and the inline pass still to come stay as they are, so that a step that looks into a few
	 * blocks pays for those alone.
	 */
	inlineToken(index: number): Token;
	/**
	 * The spans of one type, each with the type of the span before it. A step that reads a few
	 * kinds of block of a long note need not have a span made for each of its blocks.
	 */
	spansOfType(type: string): TypedSpan[];
}

/** A span with the type of the span before it (none for the first). */
export interface TypedSpan {
	span: BlockSpan;
	previousType: string | undefined;
}

/** The spans of one type among `spans` (see `StructuralLex.spansOfType`). */
function typedSpans(spans: readonly BlockSpan[], type: string): TypedSpan[] {
	const out: TypedSpan[] = [];
	for (let i = 0; i < spans.length; i++)
		if (spans[i]!.type === type) out.push({ span: spans[i]!, previousType: spans[i - 1]?.type });
	return out;
}

/** The arrays inside a token that await inline work, by their place in the lexer's queue. */
function queuedArraysIn(
	value: unknown,
	queued: ReadonlyMap<unknown, number>,
	out: Map<unknown, number>
): void {
	if (typeof value !== 'object' || value === null) return;
	if (Array.isArray(value)) {
		const at = queued.get(value);
		if (at !== undefined) out.set(value, at);
		for (const item of value) queuedArraysIn(item, queued, out);
		return;
	}
	for (const key of Object.keys(value))
		queuedArraysIn((value as Record<string, unknown>)[key], queued, out);
}

const footnoteDefinitionLine = /^( {0,3})(\[\^[^\]\s]+\]:)/m;

/**
 * The spans of the tokens of a whole text whose starts are known: each ends where the next one
 * starts. Where the text has "\r" line breaks, which its tokens' sources have as "\n", a span's
 * source is the text's own; elsewhere the token's source is the same characters.
 */
function spansAt(text: string, tokens: readonly Token[], starts: readonly number[]): BlockSpan[] {
	const spans: BlockSpan[] = new Array(tokens.length);
	const returns = new NextReturn(text);
	for (let i = 0; i < tokens.length; i++) spans[i] = spanAt(text, tokens, starts, i, returns);
	return spans;
}

/** The next "\r" of a text from a position on, asked for positions that only grow. */
class NextReturn {
	// -1 when none is left.
	private at: number;

	constructor(private readonly text: string) {
		this.at = text.indexOf('\r');
	}

	from(position: number): number {
		if (this.at >= 0 && this.at < position) this.at = this.text.indexOf('\r', position);
		return this.at;
	}
}

/** The span of token `i` (see `spansAt`). */
function spanAt(
	text: string,
	tokens: readonly Token[],
	starts: readonly number[],
	i: number,
	returns: NextReturn
): BlockSpan {
	const token = tokens[i]!;
	const start = starts[i]!;
	const end = i + 1 < starts.length ? starts[i + 1]! : text.length;
	const nextReturn = returns.from(start);
	const raw = nextReturn >= 0 && nextReturn < end ? text.slice(start, end) : token.raw;
	return { type: token.type, raw, start, end, token };
}

/** `typedSpans` of the spans `spansAt` gives, made only for the tokens of that type. */
function typedSpansAt(
	text: string,
	tokens: readonly Token[],
	starts: readonly number[],
	type: string
): TypedSpan[] {
	const out: TypedSpan[] = [];
	const returns = new NextReturn(text);
	for (let i = 0; i < tokens.length; i++)
		if (tokens[i]!.type === type)
			out.push({
				span: spanAt(text, tokens, starts, i, returns),
				previousType: tokens[i - 1]?.type
			});
	return out;
}

/**
 * A text with its line breaks made "\n", as the lexer reads them, and the way back from an
 * offset of that text to one of the original (a "\r\n" counts as one break there).
 */
function normalisedBreaks(text: string): { text: string; original: (offset: number) => number } {
	if (!text.includes('\r')) return { text, original: (offset) => offset };
	// Where each "\r\n" ends in the normalised text, which one replacement builds whole.
	const pairs: number[] = [];
	for (let i = text.indexOf('\r\n'); i >= 0; i = text.indexOf('\r\n', i + 2))
		pairs.push(i + 1 - pairs.length);
	const normalised = text.replace(/\r\n?/g, '\n');
	return {
		text: normalised,
		original: (offset) => offset + offsetsBefore(pairs, offset, true)
	};
}

/**
 * The tokens of a whole text located on it by searching for their sources. A text with "\r"
 * line breaks is searched as the lexer read it ("\n"), and the spans placed back on it.
 */
function locatedOnText(text: string, tokens: readonly Token[]): BlockSpan[] | null {
	const normalised = normalisedBreaks(text);
	const spans = locateSpans(normalised.text, tokens);
	// The located spans are this lex's own: they are moved onto the original text in place.
	if (spans && normalised.text !== text)
		for (const span of spans) {
			span.start = normalised.original(span.start);
			span.end = normalised.original(span.end);
			span.raw = text.slice(span.start, span.end);
		}
	return spans;
}

/**
 * Lexes the block level of a text and locates its top-level spans; the inline tokenization is
 * deferred to `finishInline`. A text with "\r" line breaks is lexed as the lexer reads it
 * ("\n"), and its spans are placed back on the original text. Null when lexing throws or a
 * span cannot be located.
 */
export function lexStructure(text: string): StructuralLex | null {
	if (text === '') return null;
	const word = cellWordFor(text);
	const lexer = newLexer(word, plainReading);
	const starts: number[] = [];
	try {
		lexPasses++;
		const memo = pieceOptions(lexer).memo;
		blockTokensInPieces(lexer, text, { memo, starts, normaliseBreaks: true });
	} catch {
		return null;
	}
	// Where the tokens' starts are known, the spans are made when first read: the HTML block
	// step reads only the few of its type, and a long note has tens of thousands.
	const located = starts.length === lexer.tokens.length && starts.length > 0;
	let spans = located ? null : locatedOnText(text, lexer.tokens);
	if (!located && !spans) return null;
	const allSpans = (): BlockSpan[] => (spans ??= spansAt(text, lexer.tokens, starts));
	let finished = false;
	const inline = new InlineOnCopies(lexer);
	const structure: StructuralLex = {
		source: text,
		get spans() {
			return allSpans();
		},
		spansOfType(type: string): TypedSpan[] {
			return spans ? typedSpans(spans, type) : typedSpansAt(text, lexer.tokens, starts, type);
		},
		inlineToken(index: number): Token {
			const span = allSpans()[index]!;
			return finished ? span.token : inline.tokenOf(span.token);
		},
		finishInline(kept?: KeptInline): TokensList {
			if (!finished) {
				finished = true;
				kept?.lexedWith(lexer.tokens.links, plainReading);
				runInlineQueue(lexer, !!pieceOptions(lexer, text).memo, false, kept?.met);
				// The inline pass works on the lexer's own copies of the blocks it shared.
				spans?.forEach((span, i) => (span.token = lexer.tokens[i]!));
			}
			return lexer.tokens;
		}
	};
	inlineSettings.set(structure, { word, links: lexer.tokens.links });
	return structure;
}

/**
 * The inline tokens of a lexer's blocks, made on copies of the blocks: the lexer's own tokens
 * and the inline pass still to come stay as they are, so that a step that looks into a few
 * blocks pays for those alone.
 */
class InlineOnCopies {
	// The lexer's queued inline work by the array each fills in, as it stood when last asked.
	private queued = new Map<unknown, number>();
	private queuedCount = 0;

	constructor(private readonly lexer: PageLexer) {}

	tokenOf(block: Token): Token {
		if (block.type === 'paragraph' || block.type === 'heading')
			return this.leafTokenOf(block as Tokens.Paragraph | Tokens.Heading);
		const lexer = this.lexer;
		if (this.queuedCount !== lexer.inlineQueue.length) {
			this.queued.clear();
			lexer.inlineQueue.forEach((entry, at) => this.queued.set(entry.tokens, at));
			this.queuedCount = lexer.inlineQueue.length;
		}
		const own = new Map<unknown, number>();
		queuedArraysIn(block, this.queued, own);
		const copies = new Map<unknown, unknown[] | null>();
		for (const array of own.keys()) copies.set(array, null);
		const token = copyTokens(block, copies);
		const state = { ...lexer.state };
		try {
			for (const at of [...own.values()].sort((a, b) => a - b)) {
				const entry = lexer.inlineQueue[at]!;
				const tokens = copies.get(entry.tokens) as Token[];
				// The memo's tokens may hold the inline tokens of a lex before.
				const blockLevel = blockLevelLength(lexer, at);
				if (blockLevel !== undefined) tokens.length = blockLevel;
				lexer.inlineTokens(entry.src, tokens);
			}
		} finally {
			Object.assign(lexer.state, state);
		}
		return token;
	}

	/**
	 * A paragraph's or heading's inline work is its one queued text, which is its `text`: it is
	 * lexed on a copy straight away. The lookup of queued arrays costs a map of the lexer's whole
	 * queue (tens of thousands on a long note) for the few blocks a step asks about.
	 */
	private leafTokenOf(block: Tokens.Paragraph | Tokens.Heading): Token {
		const lexer = this.lexer;
		const state = { ...lexer.state };
		try {
			const tokens = lexer.inlineTokens(block.text, []);
			return { ...block, tokens };
		} finally {
			Object.assign(lexer.state, state);
		}
	}
}

/**
 * What the inline tokens of a structure's blocks depend on besides their own text: the cell
 * word and the link definitions. Null where a structure made along another's cannot tell.
 */
const inlineSettings = new WeakMap<StructuralLex, { word: string; links: LinkMap } | null>();

/** A window of a text lexed alone, and the inline tokens of its blocks. */
interface LexedWindow extends WindowLex {
	inlineToken(index: number): Token;
}

/**
 * Lexes windows of a text one after another with one lexer, each as if it stood alone, with
 * the cell word and the definitions of the whole text.
 */
class WindowLexer {
	private readonly lexer: PageLexer;
	private readonly inline: InlineOnCopies;

	constructor(
		private readonly word: string,
		private readonly links: LinkMap | null
	) {
		this.lexer = this.lexerWithLinks();
		this.inline = new InlineOnCopies(this.lexer);
	}

	lex(window: string): LexedWindow | null {
		if (window === '') return null;
		// A long window is lexed in pieces, by a lexer of its own: the pieces fill in the lexer's
		// tokens, which would follow the last window's.
		const long = window.length >= longText;
		const lexer = long ? this.lexerWithLinks() : this.lexer;
		let tokens: Token[];
		try {
			tokens = long
				? blockTokensInPieces(lexer, window, {
						memo: pieceOptions(lexer).memo,
						normaliseBreaks: true
					})
				: lexer.blockTokens(window.includes('\r') ? window.replace(/\r\n?/g, '\n') : window, []);
		} catch {
			return null;
		}
		const spans = locatedOnText(window, tokens);
		if (!spans) return null;
		const inline = long ? new InlineOnCopies(lexer) : this.inline;
		return { spans, inlineToken: (index) => inline.tokenOf(spans[index]!.token) };
	}

	private lexerWithLinks(): PageLexer {
		const lexer = newLexer(this.word, plainReading);
		Object.assign(lexer.tokens.links, this.links);
		return lexer;
	}
}

// A window holding any of these may define a link, or change the cell word: its blocks' inline
// tokens are then not known to be a whole lex's.
const inlineUnsettling = /\]:|TVCELLSOURCE|&#/;

/**
 * The structure of `text` made along `base`, the structure of a text it differs from in a few
 * places: only a window around each difference is lexed (see `spansAlongChanges`), and the
 * blocks between them are the base's. Opening a note cuts blocks out of its text step after
 * step, and each step would otherwise lex the whole text again. Null where the texts differ
 * too much or a window's lex does not meet the base's blocks again; the caller then lexes.
 *
 * The blocks come out as a whole lex gives them, apart from the labels of repeated definitions
 * where a window defines one. Their inline tokens are the base's and the windows' where no
 * window may touch a definition or the cell word, else those of a whole lex of the text.
 */
export function structureAlong(base: StructuralLex, text: string): StructuralLex | null {
	if (base.source.length < longText || text.length < longText) return null;
	const changes = changesBetween(base.source, text);
	if (!changes) return null;
	const settings = inlineSettings.get(base) ?? null;
	let settled = settings !== null;
	const windows = new WindowLexer(settings?.word ?? cellWordFor(text), settings?.links ?? null);
	const previous = { text: base.source, spans: base.spans };
	const along = spansAlongChanges<LexedWindow>(previous, text, changes, (window, was) => {
		// A table's cells are queued with the cell word and the definitions met before them.
		if (window.includes('|') && window.includes('[')) return null;
		if (inlineUnsettling.test(window) || inlineUnsettling.test(was)) settled = false;
		return windows.lex(window);
	});
	if (!along) return null;
	const { spans, lexes, indices } = along;
	let whole: StructuralLex | null = null;
	const wholeLex = (): StructuralLex => {
		whole ??= lexStructure(text);
		if (!whole) throw new Error('a text lexed along another cannot be lexed whole');
		return whole;
	};
	const structure: StructuralLex = {
		source: text,
		spans,
		spansOfType: (type) => typedSpans(spans, type),
		inlineToken(index: number): Token {
			if (!settled) return wholeLex().inlineToken(index);
			return (lexes[index] ?? base).inlineToken(indices[index]!);
		},
		finishInline(kept?: KeptInline): TokensList {
			return wholeLex().finishInline(kept);
		}
	};
	inlineSettings.set(structure, settled ? settings : null);
	return structure;
}

/**
 * A lexer made to start as a new one does: no tokens, nothing queued, outside any link or raw
 * element, with the given definitions, cell word and reading.
 */
function startedAfresh(
	lexer: PageLexer,
	links: LinkMap,
	word: string,
	reading: Reading
): PageLexer {
	const tokens = [] as unknown as TokensList;
	tokens.links = links;
	lexer.tokens = tokens;
	lexer.inlineQueue = [];
	lexer.state = { inLink: false, inRawBlock: false, top: true };
	lexer.cellWord = word;
	lexer.reading = reading;
	lexer.inlineState = null;
	return lexer;
}

/** The top-level block tokens of a text, lexed with the configured instance; no inline pass. */
export function instanceBlockTokens(text: string): Token[] {
	lexPasses++;
	const lexer = newLexer(cellWordFor(text), plainReading);
	return blockTokensInPieces(lexer, text, pieceOptions(lexer));
}

/** The shared block structure of a note body, or null (never for a text with footnote lines). */
export function structuralLex(text: string): StructuralLex | null {
	if (footnoteDefinitionLine.test(text) || text.includes('\r')) return null;
	return lexStructure(text);
}

/** The located top-level block spans of a text, or null. */
export function blockSpans(text: string): BlockSpan[] | null {
	return structuralLex(text)?.spans ?? null;
}

// ---------------------------------------------------------------------------------------------
// Rendering.

export interface TaskStamping {
	/** Lines to stamp on task list items. */
	lines: WeakMap<Tokens.ListItem, number>;
}

export interface RenderOptions {
	preserveLeadingIndent?: boolean;
	phases?: Phases;
	/** Tokens already lexed from exactly the text that is rendered (after stripping). */
	tokenSource?: { source: string; tokens: TokensList };
	/** Task items to stamp with their source lines (set up by the checkbox mapping). */
	taskLines?: WeakMap<Tokens.ListItem, number>;
	/** Cell checkbox tokens to stamp with their source offsets. */
	cellStamps?: WeakMap<object, string>;
	/**
	 * The editor's rendering (the load's and the paste's): escapes, tags written with entities,
	 * links and lists carry the author's forms, so that an unedited block is saved as it was.
	 */
	authoredEscapes?: boolean;
	/**
	 * Leaves the line breaks between tags as they are, for a caller that makes them blanks
	 * together with its own changes (`editorTextEdits`), in one copy of the HTML.
	 */
	softWrapsLeft?: boolean;
}

export interface RenderResult {
	html: string;
	/** True when rendering threw and the escaped text stands in for the note. */
	failed: boolean;
	taskStamps: number;
	cellStamps: number;
	/**
	 * Top-level blocks of the HTML that a scan of its tags finds as they are given: each stands
	 * where the scan, reaching it with no element open, would read it as one block. Empty where
	 * none is known.
	 */
	blocks: HtmlBlock[];
	/**
	 * Whether every tag of the HTML is one the renderer wrote, and every other "<" opens a
	 * comment holding no other: no raw HTML of the note's stands in it.
	 */
	ownTags: boolean;
}

/**
 * Marks the lists among `tokens`, not those inside them, that follow a paragraph with no blank
 * line between, and numbers their items where needed. The rendering marks the blocks of each
 * item and quote as it comes to them, which it reads then anyway: a walk of the whole tree
 * before it read each of a long note's tokens once more.
 */
function markListsAmong(tokens: readonly Token[]): void {
	for (let i = 0; i < tokens.length; i++) {
		const token = tokens[i]!;
		if (token.type !== 'list') continue;
		// Read only inside the array: a read before its start is a slow lookup by name.
		const previous = i > 0 ? tokens[i - 1] : undefined;
		if (
			previous?.type === 'paragraph' &&
			!/\n[ \t]*\n$/.test(previous.raw) &&
			!/^\n*$/.test(previous.raw)
		)
			(token as Tokens.List & { tvListGap?: boolean }).tvListGap = true;
		markItemNumbers(token as Tokens.List);
	}
}

/**
 * Numbers of an ordered list's items that do not count up from its start ("1. 1. 1."); each
 * item then carries its authored number, so that the serializer writes it back.
 */
function markItemNumbers(list: Tokens.List): void {
	if (!list.ordered) return;
	const start = typeof list.start === 'number' ? list.start : 1;
	const numbers = list.items.map((item) => Number(/^ {0,3}(\d{1,9})[.)]/.exec(item.raw)?.[1]));
	if (numbers.every((n, i) => n === start + i)) return;
	list.items.forEach((item, i) => {
		if (Number.isFinite(numbers[i]))
			(item as Tokens.ListItem & { tvNumber?: number }).tvNumber = numbers[i];
	});
}

const leadingAll = /^[\s\u200B\u00A0]+/;
const leadingBreaks = /^[\n\r\u200B]+/;

/** Strips what `renderMarkdown` strips before rendering. */
export function stripLeading(text: string, preserveLeadingIndent = false): string {
	return text.replace(preserveLeadingIndent ? leadingBreaks : leadingAll, '');
}

/** Renders markdown to editor HTML; see `renderMarkdownResult` for the failure flag. */
export function renderMarkdown(text: string, options: RenderOptions = {}): string {
	return renderMarkdownResult(text, options).html;
}

const codeEnd = '\n</code></pre>\n';

function occurrences(text: string, needle: string): number {
	let count = 0;
	for (let at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.length))
		count++;
	return count;
}

/**
 * A code block without the line break before its closing tag, where dropping it leaves no other
 * break right before the tag: then the rendering's later drop of every break before a closing
 * code tag finds one place less and makes the same HTML. A code text that ends in a blank line
 * keeps its break for that later step.
 */
function withoutFinalCodeBreak(html: string): string {
	if (!html.endsWith(codeEnd) || html.charCodeAt(html.length - codeEnd.length - 1) === 10)
		return html;
	return html.slice(0, -codeEnd.length) + codeEnd.slice(1);
}

/** The blocks whose whole HTML the renderer writes: each is one element, when all tags are its own. */
const wholeBlockTypes = new Set([...ownTagBlocks, 'code', 'html']);

/** Whether a UTF-16 unit is a lowercase ASCII letter or a digit, as the renderer's tag names are. */
function isOwnNameUnit(code: number): boolean {
	return (code >= 97 && code <= 122) || (code >= 48 && code <= 57);
}

/**
 * The element that a top-level block written from `start` to `end` of the HTML is: its tag's
 * name, and its closing tag's end, before the blanks that follow it. Null where the block is
 * not one element of such a name, closed at its end (or a rule, which has no closing tag).
 */
function ownBlock(html: string, start: number, end: number): HtmlBlock | null {
	if (html.charCodeAt(start) !== 60 /* < */) return null;
	let nameEnd = start + 1;
	while (nameEnd < end && isOwnNameUnit(html.charCodeAt(nameEnd))) nameEnd++;
	const after = html.charCodeAt(nameEnd);
	if (nameEnd === start + 1 || (after !== 62 /* > */ && after !== 32)) return null;
	for (let c = html.charCodeAt(end - 1); (c === 10 || c === 32) && end > nameEnd;)
		c = html.charCodeAt(--end - 1);
	const name = html.slice(start + 1, nameEnd);
	if (name === 'hr') return end === start + 4 ? { start, end, name } : null;
	const close = end - name.length - 3;
	if (
		close <= nameEnd ||
		html.charCodeAt(end - 1) !== 62 ||
		!html.startsWith('</', close) ||
		!html.startsWith(name, close + 2)
	)
		return null;
	return { start, end, name };
}

/**
 * Where the top-level blocks stand that the renderer wrote whole with no raw HTML in them, by
 * start and end (`ownBlocks` reads them): each is one element whose tags nest.
 */
interface WrittenBlocks {
	starts: number[];
	ends: number[];
}

/**
 * The HTML of the top-level tokens, rendered one by one to learn where each block stands that
 * the renderer writes whole with no raw HTML in it. The blocks' HTML is read once the whole
 * HTML is (`ownBlocks`): a read of each block's own would copy it apart first.
 */
function parsedWithBlocks(
	rendering: Rendering,
	tokens: readonly Token[]
): { html: string; written: WrittenBlocks } {
	const one: Token[] = [];
	const written: WrittenBlocks = { starts: [], ends: [] };
	let html = '';
	for (let i = 0; i < tokens.length; i++) {
		const token = tokens[i]!;
		one[0] = token;
		writingSiblings(rendering, tokens, false, i);
		const raw = rendering.rawHtmlWritten;
		const start = html.length;
		html += rendering.parse(one);
		if (
			rendering.rawHtmlWritten === raw &&
			html.length > start &&
			wholeBlockTypes.has(token.type)
		) {
			written.starts.push(start);
			written.ends.push(html.length);
		}
	}
	return { html, written };
}

/**
 * The top-level blocks of the HTML, as a scan of its tags reading each of the `written` blocks
 * with no element open finds them (`topLevelBlocks`).
 */
function ownBlocks(html: string, written: WrittenBlocks): HtmlBlock[] {
	const blocks: HtmlBlock[] = [];
	for (let i = 0; i < written.starts.length; i++) {
		const block = ownBlock(html, written.starts[i]!, written.ends[i]!);
		if (block) blocks.push(block);
	}
	return blocks;
}

export function renderMarkdownResult(text: string, options: RenderOptions = {}): RenderResult {
	// A note of a no-break space holds text.
	if (trimBlanksEnd(text) === '')
		return { html: '', failed: false, taskStamps: 0, cellStamps: 0, blocks: [], ownTags: true };
	const source = stripLeading(text, options.preserveLeadingIndent);
	const phases = options.phases;
	const authoredEscapes = !!options.authoredEscapes;
	try {
		let tokens =
			options.tokenSource && options.tokenSource.source === source
				? options.tokenSource.tokens
				: null;
		if (authoredEscapes) {
			if (!tokens)
				tokens = timed(phases, 'md:marked', () =>
					lexMarkdown(source, false, undefined, editorReading)
				);
			markListsAmong(tokens);
		}
		const lexed = tokens;
		// A rendering that lexes as it goes is not repeated: it takes the safe shapes at once.
		let everyCodeEndTrimmed = lexed !== null;
		let looseListsMarked = lexed !== null;
		// The data blocks' normal forms serve each pass over the tokens.
		const dataBlockForms = dataBlockNormaliser();
		let blocks: WrittenBlocks | null = null;
		// The last pass over the tokens, whose counts tell what the HTML holds.
		let rendering!: Rendering;
		const parse = (): string => {
			rendering = new Rendering(authoredEscapes);
			rendering.taskLineStamps = options.taskLines ?? null;
			rendering.cellStamps = options.cellStamps ?? null;
			rendering.dataBlockForms = dataBlockForms;
			rendering.editorShapes = true;
			rendering.everyCodeEndTrimmed = everyCodeEndTrimmed;
			rendering.looseListsMarked = looseListsMarked;
			rendering.tagBreaksAsBlanks = !!options.softWrapsLeft;
			rendering.ownTagAfter = !!options.softWrapsLeft && lexed !== null;
			const pass = rendering;
			if (lexed) {
				const rendered = timed(phases, 'md:parser', () => parsedWithBlocks(pass, lexed));
				blocks = rendered.written;
				return rendered.html;
			}
			blocks = null;
			return timed(phases, 'md:marked', () => pass.parse(lexMarkdown(source)));
		};
		let html = parse();
		if (everyCodeEndTrimmed && occurrences(html, '\n</code>') !== rendering.codeBreaksLeft) {
			// A break before a closing code tag that no code block's own blank line left: all of
			// them are dropped below, which must then find every code block as the library wrote it.
			everyCodeEndTrimmed = false;
			html = parse();
		}
		// A checkbox that opens an item is raw HTML: the renderer writes its own in a label.
		const rawTaskItems = (): boolean =>
			(rendering.rawHtmlWritten > 0 || rendering.unescapedTextAfter) && nestedTaskStart.test(html);
		if (rendering.looseTaskLists > 0 && rawTaskItems()) {
			// The rebuild of task items written as raw HTML parses the whole HTML and marks a
			// loose list after its own attribute: the lists are written again, loose ones unmarked.
			looseListsMarked = false;
			html = parse();
		}
		const written = html;
		if (!everyCodeEndTrimmed)
			html = timed(phases, 'md:normalizeCodeHtml', () =>
				html.includes('\n</code>') ? html.replace(/\n<\/code>/g, '</code>') : html
			);
		// Both rebuild items that open with a checkbox written as raw HTML, which the nested
		// form's pattern finds wherever the plain one does: one search over the HTML is enough
		// for a note without any.
		const rebuilt = rawTaskItems();
		if (rebuilt) {
			html = timed(phases, 'md:taskItems', () => taskItems(html));
			html = timed(phases, 'md:taskItemsNested', () => nestedTaskItems(html));
		}
		// Each list the renderer wrote itself that opens with a task item is marked already,
		// where it marks the loose ones too.
		if (
			!authoredEscapes ||
			!looseListsMarked ||
			rebuilt ||
			rendering.rawHtmlWritten > 0 ||
			rendering.unescapedTextAfter
		)
			html = timed(phases, 'md:taskLists', () => markTaskLists(html));
		html = timed(phases, 'md:emptyParagraphs', () =>
			html.replace(/<p>(?:\u200B|&#8203;)+<\/p>/g, '<p><br></p>')
		);
		if (!options.softWrapsLeft)
			html = timed(phases, 'md:protectSoftWrap', () => protectSoftWrap(html));
		// The steps after the rendering answer the HTML they were given where they change nothing.
		const asWritten = html === written && !rendering.unescapedTextAfter;
		return {
			html,
			failed: false,
			taskStamps: rendering.taskStampsIssued,
			cellStamps: rendering.cellStampsIssued,
			blocks: asWritten && blocks ? ownBlocks(html, blocks) : [],
			ownTags: asWritten && rendering.rawHtmlWritten === 0
		};
	} catch (error) {
		console.error('Error converting markdown to HTML:', error);
		// The text is escaped so that the stand-in can never carry markup into the editor.
		return {
			html: '<p>' + escapeHtml(text) + '</p>',
			failed: true,
			taskStamps: 0,
			cellStamps: 0,
			blocks: [],
			ownTags: false
		};
	}
}

const taskItemStart = '<li data-type="taskItem"';
const taskListOpens = ['<ul>', '<ul data-tv-loose="true">'];
/** What marks a bullet list that opens with a task item, right after its tag's name. */
const taskListAttribute = ' data-type="taskList"';

/** Whether a UTF-16 unit is one that "\s" matches. */
function isSpaceUnit(code: number): boolean {
	return (
		(code >= 9 && code <= 13) ||
		code === 32 ||
		code === 0xa0 ||
		code === 0x1680 ||
		(code >= 0x2000 && code <= 0x200a) ||
		code === 0x2028 ||
		code === 0x2029 ||
		code === 0x202f ||
		code === 0x205f ||
		code === 0x3000 ||
		code === 0xfeff
	);
}

/**
 * A bullet list whose first item, after blanks, is a task item becomes a task list. The task
 * items are sought and the list's opening tag right behind each one's blanks: a regular
 * expression for the opening tag tries every tag of the HTML and costs many times as much.
 */
export function markTaskLists(html: string): string {
	const pieces: string[] = [];
	let copied = 0;
	for (let at = html.indexOf(taskItemStart); at >= 0; at = html.indexOf(taskItemStart, at + 1)) {
		let end = at;
		while (end > copied && isSpaceUnit(html.charCodeAt(end - 1))) end--;
		const open = taskListOpens.find((tag) => html.startsWith(tag, end - tag.length));
		if (open === undefined || end - open.length < copied) continue;
		const nameEnd = end - open.length + 3;
		pieces.push(html.slice(copied, nameEnd), taskListAttribute);
		copied = nameEnd;
	}
	if (pieces.length === 0) return html;
	pieces.push(html.slice(copied));
	return pieces.join('');
}

const taskItemPattern = /<li>\s*(<input\s+[^>]*type="checkbox"[^>]*>)\s*(.*?)<\/li>/gi;

function inputChecked(input: string): boolean {
	const blanked = input.replace(/"[^"]*"|'[^']*'/g, '""');
	return /["'\s]checked(?=[\s=/>])/i.test(blanked);
}

function taskItemOpen(checked: boolean, line: string | null): string {
	return (
		`<li data-type="taskItem" data-checked="${checked}"` +
		(line !== null ? ` data-tv-task-line="${line}"` : '') +
		'><label><input type="checkbox"' +
		(checked ? ' checked="checked"' : '') +
		'><span></span></label>'
	);
}

function taskItems(html: string): string {
	if (!html.includes('type="checkbox"')) return html;
	return html.replace(taskItemPattern, (_all, input: string, content: string) => {
		const line = /data-tv-task-line="(\d+)"/.exec(input)?.[1] ?? null;
		return (
			taskItemOpen(inputChecked(input), line) + '<div><p>' + content.trim() + '</p></div></li>'
		);
	});
}

const nestedTaskStart = /<li>\s*(?:<p>\s*)?<input\b/i;

function nestedTaskItems(html: string): string {
	if (!nestedTaskStart.test(html)) return html;
	const root = detachedContainer(html);
	const doc = root.ownerDocument;
	for (const li of Array.from(root.querySelectorAll('li'))) {
		if (li.getAttribute('data-type') === 'taskItem') continue;
		let input: Element | null = null;
		const first = firstMeaningful(li);
		if (first?.nodeName === 'INPUT') input = first as Element;
		else if (first?.nodeName === 'P') {
			const inner = firstMeaningful(first);
			if (inner?.nodeName === 'INPUT') input = inner as Element;
		}
		if (!input || input.getAttribute('type') !== 'checkbox') continue;
		const checked = input.hasAttribute('checked');
		const line = input.getAttribute('data-tv-task-line');
		const container = input.parentElement!;
		input.remove();
		const paragraph = doc.createElement('p');
		if (container === li) {
			while (li.firstChild && !isBlockNode(li.firstChild)) paragraph.appendChild(li.firstChild);
			if ((paragraph.textContent ?? '').trim() === '' && paragraph.children.length === 0) {
				paragraph.textContent = '';
				if (li.firstChild?.nodeName === 'P') {
					const first = li.firstChild;
					while (first.firstChild) paragraph.appendChild(first.firstChild);
					first.remove();
				}
			}
		} else {
			while (container.firstChild) paragraph.appendChild(container.firstChild);
			container.remove();
		}
		trimParagraph(paragraph);
		const div = doc.createElement('div');
		div.appendChild(paragraph);
		while (li.firstChild) div.appendChild(li.firstChild);
		const fresh = detachedContainer(
			taskItemOpen(checked, line !== null && /^\d+$/.test(line) ? line : null) + '</li>'
		).firstElementChild!;
		li.setAttribute('data-type', 'taskItem');
		li.setAttribute('data-checked', String(checked));
		if (line !== null && /^\d+$/.test(line)) li.setAttribute('data-tv-task-line', line);
		li.appendChild(fresh.firstElementChild!);
		li.appendChild(div);
	}
	for (const ul of Array.from(root.querySelectorAll('ul'))) {
		const items = Array.from(ul.children);
		if (items.length > 0 && items.every((c) => c.getAttribute('data-type') === 'taskItem'))
			ul.setAttribute('data-type', 'taskList');
	}
	return root.innerHTML;
}

function firstMeaningful(node: Node): Node | null {
	for (let child = node.firstChild; child; child = child.nextSibling) {
		if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') continue;
		return child;
	}
	return null;
}

const blockNames = new Set([
	'P',
	'UL',
	'OL',
	'LI',
	'TABLE',
	'BLOCKQUOTE',
	'PRE',
	'HR',
	'DIV',
	'H1',
	'H2',
	'H3',
	'H4',
	'H5',
	'H6',
	'FIGURE',
	'SECTION',
	'ARTICLE'
]);

function isBlockNode(node: Node): boolean {
	return node.nodeType === 1 && blockNames.has(node.nodeName);
}

function trimParagraph(p: Element): void {
	const first = p.firstChild;
	if (first?.nodeType === 3) first.textContent = (first.textContent ?? '').replace(/^[ \t\n]+/, '');
	const last = p.lastChild;
	if (last?.nodeType === 3) last.textContent = (last.textContent ?? '').replace(/[ \t\n]+$/, '');
}

const softWrapBlockTags = new Set([
	'p',
	'h1',
	'h2',
	'h3',
	'h4',
	'h5',
	'h6',
	'ul',
	'ol',
	'li',
	'table',
	'thead',
	'tbody',
	'tfoot',
	'tr',
	'td',
	'th',
	'blockquote',
	'pre',
	'hr',
	'div',
	'figure',
	'section',
	'article'
]);
const preBlockTag =
	/<(?:p|h[1-6]|ul|ol|li|table|thead|tbody|tfoot|tr|td|th|blockquote|pre|hr|div|figure|section|article)[\s>]/i;

/**
 * The line breaks between tags (">", a line break, two blanks or none, "<") from `from` to
 * `to` in the HTML that become blanks, as a global search of that stretch alone finds them:
 * each edit spans the blanks between the two tags. A comment right after a block tag keeps its
 * line break. The search goes from one ">" before a line break to the next: a regular
 * expression's match for each of the many soft wraps of a long note costs more.
 */
function softWrapSegmentEdits(html: string, from: number, to: number, edits: TextEdit[]): void {
	for (let at = html.indexOf('>\n', from); at >= 0 && at + 2 < to;) {
		let end = -1;
		if (
			at + 4 < to &&
			isSpaceUnit(html.charCodeAt(at + 2)) &&
			isSpaceUnit(html.charCodeAt(at + 3)) &&
			html.charCodeAt(at + 4) === 60 /* < */
		)
			end = at + 5;
		else if (html.charCodeAt(at + 2) === 60) end = at + 3;
		if (end < 0) {
			at = html.indexOf('>\n', at + 1);
			continue;
		}
		const beforeComment = end + 3 <= to && html.startsWith('<!--', end - 1);
		if (!beforeComment || !blockTagEndsAt(html, from, at))
			edits.push({ start: at + 1, end: end - 1, text: ' ' });
		at = html.indexOf('>\n', end);
	}
}

/** Whether the tag whose ">" stands at `at`, and starts after `from`, is a block tag. */
function blockTagEndsAt(html: string, from: number, at: number): boolean {
	const tagStart = html.lastIndexOf('<', at);
	if (tagStart < from) return false;
	const name = /^<\/?([a-zA-Z][a-zA-Z0-9]*)/.exec(html.slice(tagStart, at + 1))?.[1];
	return !!name && softWrapBlockTags.has(name.toLowerCase());
}

/** Where `protectSoftWrap` turns line breaks between tags into blanks, outside preformatted code. */
function softWrapEdits(html: string): TextEdit[] {
	const edits: TextEdit[] = [];
	if (!html.includes('<pre')) {
		softWrapSegmentEdits(html, 0, html.length, edits);
		return edits;
	}
	let cursor = 0;
	const pre = /<pre[\s>][\s\S]*?<\/pre>/gi;
	for (let m = pre.exec(html); m; m = pre.exec(html)) {
		const inner = m[0].slice(4, -6);
		if (preBlockTag.test(inner)) continue;
		softWrapSegmentEdits(html, cursor, m.index, edits);
		cursor = m.index + m[0].length;
	}
	softWrapSegmentEdits(html, cursor, html.length, edits);
	return edits;
}

/** Turns line breaks between tags into blanks, outside preformatted code. */
export function protectSoftWrap(html: string): string {
	return withEdits(html, softWrapEdits(html));
}

// ---------------------------------------------------------------------------------------------
// Post-steps of the load and the paste.

/** Final line breaks of code blocks, space-only code spans and comments as inline chips. */
export function editorPostSteps(html: string): string {
	const out = editorPostStepsText(html);
	if (!out.includes('<!--')) return out;
	const root = detachedContainer(out);
	return inlineCommentChipsIn(root) ? root.innerHTML : out;
}

/** The post-steps that work on the HTML text (all but the comment chips). */
export function editorPostStepsText(html: string): string {
	let out = html.replace(/\n<\/pre>/g, '</pre>');
	// The editor reads HTML as a browser does and collapses runs of blanks, but a code span's
	// blanks are its content; an element whose white space is preserved keeps them.
	if (out.includes('<code')) out = out.replace(runsInCode, preservedCode);
	// Every space-only code ends in a blank and its closing tag: most notes hold none.
	if (!out.includes(' </code>')) return out;
	// The number of blanks is kept apart: it is part of the code's content.
	return replaceMatches(out, blankCode, ([, open, blanks]) => blankCodeText(open!, blanks!));
}

const blankCode = /(<code\b[^>]*)>( +)<\/code>/g;

/** An inline code span (its text holds no tag). */
const runsInCode = /(?<!<pre\b[^>]*>)<code\b([^>]*)>([^<]*)<\/code>/g;

/**
 * Blanks a browser's reading would collapse or drop: a run of two, or one at the start. A span
 * that ends in a blank is left as it was: the editor would then drop the blank after it.
 */
const collapsible = (text: string): boolean =>
	text.trim() !== '' && !text.endsWith(' ') && (text.includes('  ') || text.startsWith(' '));

const preservedStyle = ' style="white-space: pre-wrap"';

function preservedCode(whole: string, attributes: string, text: string): string {
	if (!collapsible(text) || attributes.includes('style=')) return whole;
	return `<code${attributes}${preservedStyle}>${text}</code>`;
}

function blankCodeText(open: string, blanks: string): string {
	return (
		open +
		' data-code-space-only="true"' +
		(blanks.length > 1 ? ` data-tv-code-blanks="${blanks.length}"` : '') +
		'>\uE000</code>'
	);
}

/** Whether an edit of `editorTextEdits` is a soft wrap's (the others never write one blank). */
export function softWrapEdit(edit: TextEdit): boolean {
	return edit.text === ' ';
}

/** Whether an edit covers the position. */
function covers(edit: TextEdit | undefined, at: number): boolean {
	return edit !== undefined && edit.start <= at && at < edit.end;
}

/**
 * The changes of `protectSoftWrap` and then `editorPostStepsText`, all found on the HTML before
 * either, in order: made at once, they copy a long note's HTML once instead of two or three
 * times. The later steps' patterns hold no line break between tags, so the soft wraps neither
 * make nor break their matches, with two exceptions followed here: a code block's last line
 * break that a soft wrap takes is gone, and a soft wrap before a closing code tag may make a
 * space-only code. Null for the latter, and wherever two changes overlap.
 */
export function editorTextEdits(html: string): TextEdit[] | null {
	const wraps = softWrapEdits(html);
	const pres: TextEdit[] = [];
	let wrap = 0;
	for (let at = html.indexOf('\n</pre>'); at >= 0; at = html.indexOf('\n</pre>', at + 1)) {
		while (wrap < wraps.length && wraps[wrap]!.end <= at) wrap++;
		if (!covers(wraps[wrap], at)) pres.push({ start: at, end: at + 1, text: '' });
	}
	const blanks: TextEdit[] = [];
	if (html.includes('</code>')) {
		for (let i = 0; i < wraps.length; i++)
			if (html.startsWith('</code>', wraps[i]!.end)) return null;
		blankCode.lastIndex = 0;
		for (let m = blankCode.exec(html); m; m = blankCode.exec(html))
			blanks.push({
				start: m.index,
				end: m.index + m[0].length,
				text: blankCodeText(m[1]!, m[2]!)
			});
		if (html.includes(' </code>') || html.includes('<code> ') || html.includes('  ')) {
			runsInCode.lastIndex = 0;
			for (let m = runsInCode.exec(html); m; m = runsInCode.exec(html)) {
				if (!collapsible(m[2]!) || m[1]!.includes('style=')) continue;
				const at = m.index + '<code'.length + m[1]!.length;
				blanks.push({ start: at, end: at, text: preservedStyle });
			}
			blanks.sort((a, b) => a.start - b.start);
		}
	}
	const withPres = pres.length === 0 ? wraps : editsInOrder(wraps, pres);
	return withPres && blanks.length > 0 ? editsInOrder(withPres, blanks) : withPres;
}

/**
 * Two lists of edits, each in order, as one list in order; null where two edits overlap. The
 * soft wraps of a long note are tens of thousands: merged in one walk, not sorted anew.
 */
function editsInOrder(first: readonly TextEdit[], second: readonly TextEdit[]): TextEdit[] | null {
	const out: TextEdit[] = [];
	let i = 0;
	let j = 0;
	let end = 0;
	while (i < first.length || j < second.length) {
		const edit =
			j === second.length || (i < first.length && first[i]!.start <= second[j]!.start)
				? first[i++]!
				: second[j++]!;
		if (edit.start < end) return null;
		end = edit.end;
		out.push(edit);
	}
	return out;
}

/** Turns the comment nodes of a parsed tree into inline comment chips; answers whether any was. */
export function inlineCommentChipsIn(root: Element): boolean {
	const doc = root.ownerDocument;
	const walker = doc.createTreeWalker(root, 128 /* NodeFilter.SHOW_COMMENT */);
	const comments: Comment[] = [];
	for (let n = walker.nextNode(); n; n = walker.nextNode()) comments.push(n as Comment);
	let changed = false;
	for (const comment of comments) {
		if (comment.data.includes('TVDURABLE')) continue;
		changed = true;
		const carried = commentSourceDataPattern.exec(comment.data);
		let source = carried ? decodeURIComponent(carried[1]!) : '<!--' + comment.data + '-->';
		if (comment.parentElement?.closest('li')) source = source.replace(/\n[ \t]+/g, '\n');
		let prefix = '';
		let suffix = '';
		const before = comment.previousSibling;
		if (before?.nodeType === 3) {
			const m = blanksBeforeComment.exec(before.textContent ?? '');
			if (m) {
				prefix = m[0];
				before.textContent = before.textContent!.slice(0, -m[0].length);
			}
		}
		const after = comment.nextSibling;
		if (after?.nodeType === 3) {
			const m = /^[ \t]+/.exec(after.textContent ?? '');
			if (m) {
				suffix = m[0];
				after.textContent = after.textContent!.slice(m[0].length);
			}
		}
		comment.replaceWith(commentChipElement(doc, source, prefix, suffix));
	}
	return changed;
}
