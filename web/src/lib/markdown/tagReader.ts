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
	found.name = source.slice(nameStart, nameEnd);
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
	attribute.name = source.slice(nameStart, i);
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
