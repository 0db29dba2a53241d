/**
 * The tags of simple editor HTML read by hand, for the scanners of the save's converter
 * (lightTree.ts, inlineBlocks.ts, containerBlocks.ts, tables.ts). A long note's HTML holds tens
 * of thousands of tags; read by a pattern, each cost a match list and a string per part, a good
 * part of what a save allocates. A tag is read as the pattern
 * `<(\/?)([a-z][a-z0-9]*)((?:\s+[a-z][a-z0-9_:.-]*(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>\`]+))?)*)\s*(\/?)>`
 * reads it at its "<": each part of it can be read only one way, so the first reading that
 * fits is the only one.
 */

/** What `readTag` read: one record, reused from tag to tag. */
export interface ReadTag {
	/** A closing tag ("</"). */
	closing: boolean;
	/** The element's name, lowercase as it must be written. */
	name: string;
	/**
	 * Where its attributes stand in the source read: from the blank before the first to the end
	 * of the last, an empty stretch when it has none.
	 */
	attributesStart: number;
	attributesEnd: number;
	/** Its attributes as written (see above), cut from the source when asked; "" for none. */
	readonly attributes: string;
	/** Written self-closing ("/>"). */
	selfClosing: boolean;
	/** Where the tag ends, after its ">". */
	end: number;
}

class TagRecord implements ReadTag {
	closing = false;
	name = '';
	attributesStart = 0;
	attributesEnd = 0;
	selfClosing = false;
	end = 0;
	source = '';
	get attributes(): string {
		return this.attributesEnd > this.attributesStart
			? this.source.slice(this.attributesStart, this.attributesEnd)
			: '';
	}
}

const found = new TagRecord();

const isLowerLetter = (c: number): boolean => c >= 97 && c <= 122;
const isDigit = (c: number): boolean => c >= 48 && c <= 57;
/** The pattern's white space (`\s`): ASCII blanks and Unicode's spaces. */
const unicodeSpace = /\s/;
const isSpace = (c: number): boolean =>
	c === 32 || (c >= 9 && c <= 13) || (c > 127 && unicodeSpace.test(String.fromCharCode(c)));
/** An attribute's name after its first letter: `[a-z0-9_:.-]`. */
const isAttributeNameCharacter = (c: number): boolean =>
	isLowerLetter(c) || isDigit(c) || c === 95 || c === 58 || c === 46 || c === 45;
/** A character of an unquoted value: `[^\s"'=<>\`]`. */
const isUnquotedCharacter = (c: number): boolean =>
	c !== 34 && c !== 39 && c !== 61 && c !== 60 && c !== 62 && c !== 96 && !isSpace(c);

/**
 * The names of the tags the editor writes, by their length and first letter (`length * 32 +
 * letter`). A tag's name is taken from here rather than cut from the source: each cut was a
 * string of its own, which every look-up of it in the scanners' tables hashed again.
 */
const knownNames: Array<readonly string[] | undefined> = new Array<undefined>(12 * 32).fill(
	undefined
);
// Written out rather than split from one text: a literal is the very string of the scanners'
// literals ("a", "br"), which then compare by reference.
// prettier-ignore
const editorTagNames = [
	'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'ul', 'ol', 'li', 'blockquote', 'pre', 'div', 'hr',
	'a', 'em', 'strong', 'i', 'b', 's', 'del', 'code', 'span', 'sup', 'sub', 'label', 'u', 'mark',
	'kbd', 'br', 'input', 'img', 'wbr', 'table', 'thead', 'tbody', 'tr', 'th', 'td'
];
for (const name of editorTagNames) {
	const key = name.length * 32 + name.charCodeAt(0) - 97;
	knownNames[key] = [...(knownNames[key] ?? []), name];
}

/** The name written from `start` to `end` (lowercase letters and digits, a letter first). */
function tagName(source: string, start: number, end: number): string {
	const length = end - start;
	const candidates =
		length < 12 ? knownNames[length * 32 + source.charCodeAt(start) - 97] : undefined;
	return (candidates && writtenAmong(candidates, source, start, end)) ?? source.slice(start, end);
}

/** The one of `names` that `source` holds from `start` to `end`, or null. */
function writtenAmong(
	names: readonly string[],
	source: string,
	start: number,
	end: number
): string | null {
	const length = end - start;
	for (const name of names) {
		if (name.length !== length) continue;
		let k = 0;
		while (k < length && source.charCodeAt(start + k) === name.charCodeAt(k)) k++;
		if (k === length) return name;
	}
	return null;
}

/**
 * The names of the attributes the editor writes, by their length and last character (`length *
 * 128 + character`), taken as the tags' names are: a long note's tags carry tens of thousands.
 */
const knownAttributeNames: Array<readonly string[] | undefined> = new Array<undefined>(
	32 * 128
).fill(undefined);
// prettier-ignore
const editorAttributeNames = [
	'href', 'title', 'src', 'alt', 'class', 'start', 'type', 'checked', 'disabled',
	'contenteditable', 'aria-label', 'data-type', 'data-checked', 'data-target', 'data-label',
	'data-marker', 'data-heading', 'data-config', 'data-math-encoded', 'data-code-ticks',
	'data-code-space-only', 'data-token-ids', 'data-durable-block', 'data-durable-label',
	'data-durable-kind', 'data-inline-html-comment', 'data-comment-source',
	'data-comment-source-encoded', 'data-comment-prefix', 'data-comment-suffix',
	'data-comment-kind', 'data-tv-task-line', 'data-tv-task-marker', 'data-tv-link-source',
	'data-tv-link-href', 'data-tv-link-text', 'data-tv-link-marks', 'data-tv-escape',
	'data-tv-reference', 'data-tv-reference-href', 'data-tv-loose', 'data-tv-list-delimiter',
	'data-tv-code-blanks', 'data-tv-source', 'data-tv-autolink', 'data-tv-entity-tag',
	'data-tv-break', 'data-tv-checkbox-source', 'data-tv-number'
];
for (const name of editorAttributeNames) {
	const key = name.length * 128 + name.charCodeAt(name.length - 1);
	knownAttributeNames[key] = [...(knownAttributeNames[key] ?? []), name];
}

/** The attribute name written from `start` to `end`. */
function attributeName(source: string, start: number, end: number): string {
	const length = end - start;
	const candidates =
		length < 32 ? knownAttributeNames[length * 128 + source.charCodeAt(end - 1)] : undefined;
	return (candidates && writtenAmong(candidates, source, start, end)) ?? source.slice(start, end);
}

function spacesFrom(source: string, at: number, limit: number): number {
	while (at < limit && isSpace(source.charCodeAt(at))) at++;
	return at;
}

/** Where an attribute's value written at `at` (before `limit`) ends, or -1 when none is written there. */
function valueEnd(source: string, at: number, limit: number): number {
	if (at >= limit) return -1;
	const c = source.charCodeAt(at);
	if (c === 34 || c === 39) {
		const close = source.indexOf(c === 34 ? '"' : "'", at + 1);
		return close < 0 || close >= limit ? -1 : close + 1;
	}
	let end = at;
	while (end < limit && isUnquotedCharacter(source.charCodeAt(end))) end++;
	return end > at ? end : -1;
}

/** The tag that starts at `at`, or null when none does. */
export function readTag(source: string, at: number): ReadTag | null {
	if (source.charCodeAt(at) !== 60) return null;
	let i = at + 1;
	const closing = source.charCodeAt(i) === 47;
	if (closing) i++;
	const nameStart = i;
	if (!isLowerLetter(source.charCodeAt(i))) return null;
	for (i++; i < source.length; i++) {
		const c = source.charCodeAt(i);
		if (!isLowerLetter(c) && !isDigit(c)) break;
	}
	const nameEnd = i;
	const length = source.length;
	// Each attribute: blanks, a name, and where "=" follows, a value.
	for (;;) {
		const nameAt = spacesFrom(source, i, length);
		if (nameAt === i || !isLowerLetter(source.charCodeAt(nameAt))) break;
		let end = nameAt + 1;
		while (end < length && isAttributeNameCharacter(source.charCodeAt(end))) end++;
		const equals = spacesFrom(source, end, length);
		if (source.charCodeAt(equals) === 61) {
			const value = valueEnd(source, spacesFrom(source, equals + 1, length), length);
			if (value >= 0) end = value;
		}
		i = end;
	}
	const attributesEnd = i;
	i = spacesFrom(source, i, length);
	const selfClosing = source.charCodeAt(i) === 47;
	if (selfClosing) i++;
	if (source.charCodeAt(i) !== 62) return null;
	found.closing = closing;
	found.name = tagName(source, nameStart, nameEnd);
	found.attributesStart = nameEnd;
	found.attributesEnd = attributesEnd;
	found.source = source;
	found.selfClosing = selfClosing;
	found.end = i + 1;
	return found;
}

/** What `readAttribute` read: one record, reused from attribute to attribute. */
export interface ReadAttribute {
	name: string;
	/** Its value as written, without its quotes; "" when it has none. */
	value: string;
	/** Where the attribute ends. */
	end: number;
}

const attribute: ReadAttribute = { name: '', value: '', end: 0 };

/**
 * The first attribute of a tag's attribute text, `source` up to `limit`, at or after `at`, as
 * the pattern `([a-z][a-z0-9_:.-]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>\`]+)))?` finds it
 * searching from there: at the first lowercase letter. Null when there is none.
 */
export function readAttribute(
	source: string,
	at: number,
	limit = source.length
): ReadAttribute | null {
	let i = at;
	while (i < limit && !isLowerLetter(source.charCodeAt(i))) i++;
	if (i >= limit) return null;
	const nameStart = i;
	for (i++; i < limit && isAttributeNameCharacter(source.charCodeAt(i)); i++);
	attribute.name = attributeName(source, nameStart, i);
	attribute.value = '';
	const equals = spacesFrom(source, i, limit);
	if (equals < limit && source.charCodeAt(equals) === 61) {
		const valueAt = spacesFrom(source, equals + 1, limit);
		const end = valueEnd(source, valueAt, limit);
		if (end >= 0) {
			const quote = source.charCodeAt(valueAt);
			attribute.value =
				quote === 34 || quote === 39
					? source.slice(valueAt + 1, end - 1)
					: source.slice(valueAt, end);
			i = end;
		}
	}
	attribute.end = i;
	return attribute;
}
