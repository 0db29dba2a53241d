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
	/** Its attributes as written, from the blank before the first to the end of the last; "" for none. */
	attributes: string;
	/** Written self-closing ("/>"). */
	selfClosing: boolean;
	/** Where the tag ends, after its ">". */
	end: number;
}

const found: ReadTag = { closing: false, name: '', attributes: '', selfClosing: false, end: 0 };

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

function spacesFrom(source: string, at: number): number {
	while (at < source.length && isSpace(source.charCodeAt(at))) at++;
	return at;
}

/** Where an attribute's value written at `at` ends, or -1 when none is written there. */
function valueEnd(source: string, at: number): number {
	const c = source.charCodeAt(at);
	if (c === 34 || c === 39) {
		const close = source.indexOf(c === 34 ? '"' : "'", at + 1);
		return close < 0 ? -1 : close + 1;
	}
	let end = at;
	while (end < source.length && isUnquotedCharacter(source.charCodeAt(end))) end++;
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
	// Each attribute: blanks, a name, and where "=" follows, a value.
	for (;;) {
		const nameAt = spacesFrom(source, i);
		if (nameAt === i || !isLowerLetter(source.charCodeAt(nameAt))) break;
		let end = nameAt + 1;
		while (end < source.length && isAttributeNameCharacter(source.charCodeAt(end))) end++;
		const equals = spacesFrom(source, end);
		if (source.charCodeAt(equals) === 61) {
			const value = valueEnd(source, spacesFrom(source, equals + 1));
			if (value >= 0) end = value;
		}
		i = end;
	}
	const attributesEnd = i;
	i = spacesFrom(source, i);
	const selfClosing = source.charCodeAt(i) === 47;
	if (selfClosing) i++;
	if (source.charCodeAt(i) !== 62) return null;
	found.closing = closing;
	found.name = source.slice(nameStart, nameEnd);
	found.attributes = attributesEnd > nameEnd ? source.slice(nameEnd, attributesEnd) : '';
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
 * The first attribute of a tag's attribute text `source` at or after `at`, as the pattern
 * `([a-z][a-z0-9_:.-]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>\`]+)))?` finds it searching
 * from there: at the first lowercase letter. Null when there is none.
 */
export function readAttribute(source: string, at: number): ReadAttribute | null {
	let i = at;
	while (i < source.length && !isLowerLetter(source.charCodeAt(i))) i++;
	if (i >= source.length) return null;
	const nameStart = i;
	for (i++; i < source.length && isAttributeNameCharacter(source.charCodeAt(i)); i++);
	attribute.name = source.slice(nameStart, i);
	attribute.value = '';
	const equals = spacesFrom(source, i);
	if (source.charCodeAt(equals) === 61) {
		const valueAt = spacesFrom(source, equals + 1);
		const end = valueEnd(source, valueAt);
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
