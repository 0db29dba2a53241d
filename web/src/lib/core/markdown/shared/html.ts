/**
 * HTML vocabulary shared by the renderer and the serializer: which tag names are real elements,
 * which URLs a note may link to, and the small escaping helpers both halves agree on.
 */
import { Lexer } from 'marked';

/** Every element name a browser (HTML, SVG or MathML) knows; anything else written as a tag is text. */
export const knownElements: ReadonlySet<string> = new Set(
	(
		'a abbr acronym address applet area article aside audio b base basefont bdi bdo bgsound big ' +
		'blink blockquote body br button canvas caption center cite code col colgroup data datalist dd ' +
		'del details dfn dialog dir div dl dt em embed fieldset figcaption figure font footer form ' +
		'frame frameset h1 h2 h3 h4 h5 h6 head header hgroup hr html i iframe img input ins kbd label ' +
		'keygen legend li link listing main map mark marquee menu menuitem meta meter multicol nav ' +
		'nextid nobr noembed noframes noscript object ol optgroup option output p param picture ' +
		'plaintext pre progress q rb rp rt rtc ruby s samp script search section select ' +
		'selectedcontent slot small source spacer span strike strong style sub summary sup table tbody ' +
		'td template textarea tfoot th thead time title tr track tt u ul var video wbr xmp isindex svg ' +
		'altglyph altglyphdef altglyphitem animate animatecolor animatemotion animatetransform circle ' +
		'clippath cursor defs desc discard ellipse feblend fecolormatrix fecomponenttransfer ' +
		'fecomposite feconvolvematrix fediffuselighting fedisplacementmap fedistantlight fedropshadow ' +
		'feflood fefunca fefuncb fefuncg fefuncr fegaussianblur feimage femerge femergenode ' +
		'femorphology feoffset fepointlight fespecularlighting fespotlight fetile feturbulence filter ' +
		'foreignobject g glyph glyphref hkern image line lineargradient marker mask metadata mpath ' +
		'path pattern polygon polyline radialgradient rect set stop switch symbol text textpath tref ' +
		'tspan use view vkern math annotation maction maligngroup malignmark merror mfenced mfrac ' +
		'mglyph mi mlabeledtr mlongdiv mmultiscripts mn mo menclose mover mpadded mphantom ' +
		'mprescripts mroot mrow ms mscarries mscarry msgroup msline mspace mstack msqrt msrow mstyle ' +
		'msub msubsup msup mtable mtd mtext mtr munder munderover none semantics annotation-xml ' +
		'color-profile font-face font-face-format font-face-name font-face-src font-face-uri ' +
		'missing-glyph'
	).split(' ')
);

const tagNamePattern = /^<\/?([A-Za-z][\w:-]*)/;

/**
 * A tag that no browser would build an element from: declarations ("<!DOCTYPE"), processing
 * instructions and made-up names such as "<T>". The renderer shows those as text.
 */
export function isNonElementTag(tag: string): boolean {
	if (tag.startsWith('<!')) return !tag.startsWith('<!--');
	if (tag.startsWith('<?')) return true;
	const name = tagNamePattern.exec(tag);
	if (!name) return false;
	return !knownElements.has(name[1]!.toLowerCase());
}

/** The library's inline tag rule, unanchored, for scanning a whole text. */
export const inlineTagGlobal = new RegExp(
	Lexer.rules.inline.gfm.tag.source.replace(/(^|\|)\^/g, '$1'),
	'g'
);
/** The library's autolink rule, unanchored. */
export const autolinkGlobal = new RegExp(
	Lexer.rules.inline.gfm.autolink.source.replace(/^\^/, ''),
	'g'
);

const openTag =
	/^<[a-zA-Z][\w-]*(?:\s+[a-zA-Z:_][\w.:-]*(?:\s*=\s*"[^"]*"|\s*=\s*'[^']*'|\s*=\s*[^\s"'=<>`]+)?)*?\s*\/?>$/;
const closeTag = /^<\/[a-zA-Z][\w:-]*\s*>$/;

/** Whether a matched tag is an opening or closing tag of a known element. */
export function isElementTag(tag: string): boolean {
	if (!openTag.test(tag) && !closeTag.test(tag)) return false;
	return !isNonElementTag(tag);
}

/** Writes every opening or closing tag of a known element with entities, leaving other text. */
export function escapeElementTags(text: string): string {
	if (!text.includes('<')) return text;
	return text.replace(inlineTagGlobal, (tag) => (isElementTag(tag) ? escapeHtml(tag) : tag));
}

export function escapeHtml(text: string): string {
	return text.replace(/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;'));
}

/** Escapes a value for a double-quoted attribute ("&", '"', "<", ">"). */
export function escapeAttr(text: string): string {
	return text.replace(/[&"<>]/g, (c) =>
		c === '&' ? '&amp;' : c === '"' ? '&quot;' : c === '<' ? '&lt;' : '&gt;'
	);
}

// Control characters and blanks that browsers ignore inside a URL's scheme.
// eslint-disable-next-line no-control-regex
const uriNoise = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;
const allowedUri =
	/^(?:(?:http|https|ftp|ftps|mailto|tel|callto|sms|cid|xmpp|note):|[^a-z]|[a-z0-9+.-]+(?:[^a-z+.-:]|$))/i;

/** Whether a URL with a scheme may be followed from a note (no "javascript:", "data:" ...). */
export function isAllowedUri(url: string): boolean {
	const cleaned = url.replace(uriNoise, '');
	if (cleaned === '') return true;
	return allowedUri.test(cleaned);
}

/** Whether a link target is safe to render as a link: relative, or with an allowed scheme. */
export function isAllowedHref(url: string): boolean {
	const colon = url.indexOf(':');
	if (colon < 0) return true;
	const head = url.slice(0, colon);
	if (/[/?#]/.test(head)) return true;
	return isAllowedUri(url);
}

/** Collapses whitespace runs to one blank and lowercases, as reference labels are compared. */
export function normalizeLinkLabel(label: string): string {
	return label.replace(/\s+/g, ' ').toLowerCase();
}

const detachedDocuments = new WeakMap<object, Document>();

/**
 * A `div` holding the parsed HTML, inside one detached document per page document, so that
 * parsing never runs scripts or loads images of the live page.
 */
export function detachedContainer(html: string): HTMLDivElement {
	const key: object = typeof document === 'undefined' ? detachedDocuments : document;
	let doc = detachedDocuments.get(key);
	if (!doc) {
		doc = document.implementation.createHTMLDocument('');
		detachedDocuments.set(key, doc);
	}
	const div = doc.createElement('div');
	div.innerHTML = html;
	return div;
}

// What this engine's serializer does, asked once: it cannot change while the page lives.
let attributeAnglesEscaped: boolean | undefined;

// What the parser changes in a start tag or a text written by the escaping: a carriage return,
// a NUL, an entity that the escaping does not write.
// eslint-disable-next-line no-control-regex
const changedInStartTag = /[\r\u0000]|&(?!(?:amp|quot|lt|gt);)/;
// eslint-disable-next-line no-control-regex
const changedInText = /[\r\u0000]|&(?!(?:amp|lt|gt);)/;

/**
 * An element's start tag (without its closing ">") and text, as written by this system's own
 * escaping (`escapeAttr` for double-quoted attribute values, `escapeHtml` for the text), the way
 * this engine's parser and serializer give them back, found without parsing them: the
 * serializer writes a no-break space as an entity, and only newer engines write "<" and ">" in
 * an attribute value as entities. Null where the markup holds what the parser would change (a
 * carriage return, a NUL) or an entity that the escaping does not write.
 */
export function reserializedOwnMarkup(
	startTag: string,
	text: string
): { startTag: string; text: string } | null {
	if (changedInStartTag.test(startTag) || changedInText.test(text)) return null;
	// A chip's start tag carries its block's whole source: each is read once where it can.
	let tag = startTag.includes('\u00A0') ? startTag.replace(/\u00A0/g, '&nbsp;') : startTag;
	if (!anglesEscapedInAttributes() && tag.includes('&'))
		tag = tag.replace(/&[lg]t;/g, (reference) => (reference === '&lt;' ? '<' : '>'));
	return {
		startTag: tag,
		text: text.includes('\u00A0') ? text.replace(/\u00A0/g, '&nbsp;') : text
	};
}

/** Whether this engine's serializer writes "<" and ">" in an attribute value as entities. */
export function anglesEscapedInAttributes(): boolean {
	attributeAnglesEscaped ??= detachedContainer('<i title="&lt;"></i>').innerHTML.includes('&lt;');
	return attributeAnglesEscaped;
}
