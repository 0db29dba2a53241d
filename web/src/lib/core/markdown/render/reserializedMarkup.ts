/**
 * The renderer's HTML as the engine gives it back once parsed into a container and serialized
 * again (the container's `innerHTML`), found without parsing it. The save compares the
 * renderings of thousands of blocks with their character references decoded; a parse of each
 * cost more than rendering them.
 *
 * Only markup whose parse is a plain tree of its own tags is read this way: lowercase tags of
 * a few known elements, each attribute written once as `name="value"`, every element closed
 * where it must be and standing where the parser leaves it (no paragraph around a list, no
 * text between table rows, no link in a link), no comment and no raw-text element. Such a
 * parse changes nothing but the text and the attribute values: their character references are
 * decoded, and the serializer escapes what it must. Anything else is answered null, and the
 * caller parses it.
 */
import { anglesEscapedInAttributes, detachedContainer } from '../shared/html';

/** What an element may hold, as the parser keeps it in place. */
type Content = 'flow' | 'phrasing' | 'items' | 'table' | 'rows' | 'cells';

const blockElements = new Set([
	'p',
	'h1',
	'h2',
	'h3',
	'h4',
	'h5',
	'h6',
	'ul',
	'ol',
	'blockquote',
	'pre',
	'hr',
	'table',
	'div'
]);
const phrasingElements = new Set([
	'em',
	'strong',
	'del',
	's',
	'b',
	'i',
	'code',
	'kbd',
	'sub',
	'sup',
	'span',
	'label',
	'a',
	'img',
	'br',
	'input'
]);
const voidElements = new Set(['br', 'hr', 'img', 'input']);

function contentOf(name: string): Content {
	switch (name) {
		case 'li':
		case 'blockquote':
		case 'div':
		case 'td':
		case 'th':
			return 'flow';
		case 'ul':
		case 'ol':
			return 'items';
		case 'table':
			return 'table';
		case 'thead':
		case 'tbody':
			return 'rows';
		case 'tr':
			return 'cells';
		default:
			return 'phrasing';
	}
}

function holds(content: Content, name: string): boolean {
	switch (content) {
		case 'flow':
			return blockElements.has(name) || phrasingElements.has(name);
		case 'phrasing':
			return phrasingElements.has(name);
		case 'items':
			return name === 'li';
		case 'table':
			return name === 'thead' || name === 'tbody';
		case 'rows':
			return name === 'tr';
		case 'cells':
			return name === 'td' || name === 'th';
	}
}

// Between list items and table parts the parser keeps blanks where they stand, but moves other
// text out of a table.
const asciiBlanks = /^[ \t\n\f]*$/;
/** A start or end tag of the plain shape read here: each attribute once as `name="value"`. */
export const plainTagAt = /<(\/?)([a-z][a-z0-9]*)((?: [a-z][a-z0-9-]*="[^"]*")*)>/y;
const attributePattern = / ([a-z][a-z0-9-]*)="([^"]*)"/g;
const referenceAt = /&#?[a-zA-Z0-9]+;/y;

// What a character reference stands for, in text or in an attribute value: a reference that
// is a prefix of a longer name reads differently in the two. The few the renderer writes are
// known; others are read once from the engine.
const knownReferences: Record<string, string> = {
	'&amp;': '&',
	'&lt;': '<',
	'&gt;': '>',
	'&quot;': '"',
	'&#39;': "'",
	'&nbsp;': '\u00A0'
};
const readReferences = new Map<string, string>();
const readReferencesBound = 4096;

function referenceMeaning(reference: string, inAttribute: boolean): string {
	const known = knownReferences[reference];
	if (known !== undefined) return known;
	const key = (inAttribute ? 'a' : 't') + reference;
	let meaning = readReferences.get(key);
	if (meaning === undefined) {
		if (readReferences.size >= readReferencesBound) readReferences.clear();
		meaning = inAttribute
			? (detachedContainer(`<i title="${reference}"></i>`).firstElementChild!.getAttribute(
					'title'
				) ?? '')
			: (detachedContainer(reference).textContent ?? '');
		readReferences.set(key, meaning);
	}
	return meaning;
}

/**
 * An attribute value as the engine reads it. An "&" that starts no reference may still start
 * one of the names that need no semicolon, depending on what follows it; a value is read whole
 * by itself, which is how it is read within its tag.
 */
function attributeMeaning(value: string): string {
	const key = 'v' + value;
	let meaning = readReferences.get(key);
	if (meaning === undefined) {
		if (readReferences.size >= readReferencesBound) readReferences.clear();
		meaning =
			detachedContainer(`<i title="${value}"></i>`).firstElementChild!.getAttribute('title') ?? '';
		readReferences.set(key, meaning);
	}
	return meaning;
}

/**
 * Text or an attribute value with its references decoded; null for text where an "&" starts
 * none (only markup written by hand holds such text).
 */
function decoded(raw: string, inAttribute: boolean): string | null {
	let at = raw.indexOf('&');
	if (at < 0) return raw;
	let out = '';
	let copied = 0;
	while (at >= 0) {
		referenceAt.lastIndex = at;
		const reference = referenceAt.exec(raw);
		if (!reference) return inAttribute ? attributeMeaning(raw) : null;
		out += raw.slice(copied, at) + referenceMeaning(reference[0], inAttribute);
		copied = referenceAt.lastIndex;
		at = raw.indexOf('&', copied);
	}
	return out + raw.slice(copied);
}

const textEscapes: Record<string, string> = {
	'&': '&amp;',
	'<': '&lt;',
	'>': '&gt;',
	'\u00A0': '&nbsp;'
};
const attributeEscapes: Record<string, string> = {
	'&': '&amp;',
	'"': '&quot;',
	'\u00A0': '&nbsp;'
};

/** A text node's text as this engine's serializer writes it (outside raw-text elements). */
export function serializedTextValue(text: string): string {
	return text.replace(/[&<>\u00A0]/g, (c) => textEscapes[c]!);
}

/** An attribute's value as this engine's serializer writes it between double quotes. */
export function serializedAttributeValue(value: string): string {
	const escaped = value.replace(/[&"\u00A0]/g, (c) => attributeEscapes[c]!);
	return /[<>]/.test(escaped) && anglesEscapedInAttributes()
		? escaped.replace(/[<>]/g, (c) => textEscapes[c]!)
		: escaped;
}

function serializedText(raw: string): string | null {
	const text = decoded(raw, false);
	return text === null ? null : serializedTextValue(text);
}

// Engines differ on whether an attribute value's angle brackets are escaped: such values are
// left to the parse.
function serializedAttributes(raw: string): string | null {
	let out = '';
	const names = new Set<string>();
	for (const [, name, value] of raw.matchAll(attributePattern)) {
		if (names.has(name!)) return null;
		names.add(name!);
		const meaning = decoded(value!, true);
		if (meaning === null || /[<>]/.test(meaning)) return null;
		out += ` ${name}="${serializedAttributeValue(meaning)}"`;
	}
	return out;
}

/**
 * The markup as a container's `innerHTML` gives it back after it is parsed into the container,
 * or null where the parse could change more than its references and escapes.
 */
export function reserializedMarkup(html: string): string | null {
	// The parser drops NULs and turns carriage returns into line breaks.
	// eslint-disable-next-line no-control-regex
	if (/[\r\u0000]/.test(html)) return null;
	const open: string[] = [];
	let content: Content = 'flow';
	let out = '';
	let at = 0;
	while (at < html.length) {
		const lt = html.indexOf('<', at);
		const end = lt < 0 ? html.length : lt;
		if (end > at) {
			const raw = html.slice(at, end);
			if (content !== 'flow' && content !== 'phrasing' && !asciiBlanks.test(raw)) return null;
			const text = serializedText(raw);
			if (text === null) return null;
			out += text;
		}
		if (lt < 0) break;
		plainTagAt.lastIndex = lt;
		const tag = plainTagAt.exec(html);
		if (!tag) return null;
		const [whole, slash, name, attributes] = tag as unknown as [string, string, string, string];
		at = lt + whole.length;
		if (slash) {
			if (attributes !== '' || open.at(-1) !== name) return null;
			open.pop();
			content = open.length === 0 ? 'flow' : contentOf(open.at(-1)!);
			out += whole;
			continue;
		}
		if (!holds(content, name)) return null;
		// A link inside a link is closed by the parser.
		if (name === 'a' && open.includes('a')) return null;
		// The parser drops a line break that follows a "<pre>" start tag.
		if (name === 'pre' && html.charCodeAt(at) === 10) return null;
		const serialized = serializedAttributes(attributes);
		if (serialized === null) return null;
		out += `<${name}${serialized}>`;
		if (voidElements.has(name)) continue;
		open.push(name);
		content = contentOf(name);
	}
	return open.length === 0 ? out : null;
}
