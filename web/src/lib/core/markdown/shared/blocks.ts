/**
 * Top-level blocks of rendered HTML found by scanning its tags, so that a step that concerns a
 * few blocks (comment chips, table marks) parses only those blocks rather than the whole note.
 */

const voidElements = new Set([
	'area',
	'base',
	'br',
	'col',
	'embed',
	'hr',
	'img',
	'input',
	'link',
	'meta',
	'param',
	'source',
	'track',
	'wbr'
]);
const rawText = new Set([
	'script',
	'style',
	'textarea',
	'title',
	'xmp',
	'iframe',
	'noembed',
	'noframes',
	'noscript',
	'plaintext'
]);

/** A tag or comment found by `nextTag`. */
export interface ScannedTag {
	index: number;
	/** The tag's or comment's whole text. */
	all: string;
	/** "/" for a closing tag. */
	closing: string;
	/** The name as written; "" for a comment. */
	name: string;
	/** "/" for a tag written self-closing. */
	selfClosing: string;
}

const isNameCharacter = (c: number): boolean =>
	(c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 45;
const isLetter = (c: number): boolean => (c >= 97 && c <= 122) || (c >= 65 && c <= 90);
const isWordCharacter = (c: number): boolean =>
	(c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;

/**
 * A name's key with one more character. Name characters are ASCII letters, digits and "-",
 * which setting bit 5 lowers or leaves: each is a digit from 45 to 122 in base 128, so a name of
 * up to `exactKeyLength` characters has a key of its own, which no longer name has.
 */
const keyStep = (key: number, c: number): number => key * 128 + (c | 32);
const exactKeyLength = 7;

/** The key of the name written from `start` to `end`, as the scan reads it along. */
function nameKey(html: string, start: number, end: number): number {
	let key = 0;
	for (let i = start; i < end; i++) key = keyStep(key, html.charCodeAt(i));
	return key;
}

/**
 * Where the tag or comment that `scanTag` found lies: one record reused from scan to scan, as
 * a long note's HTML holds tens of thousands of tags and a new object for each was a good part
 * of a scan's time.
 */
const found = {
	index: 0,
	end: 0,
	nameStart: 0,
	nameEnd: 0,
	/** The name's key (`nameKey`). */
	nameKey: 0,
	closing: false,
	selfClosing: false,
	/** A scan passed over a comment or tag left open to the end of the HTML. */
	leftOpen: false
};

/**
 * Where the attributes of a tag end: the end of the tag after its ">", or -1 when a quote is
 * left open or no ">" follows. Quoted values may hold ">". `found.selfClosing` tells whether
 * "/>" closed it.
 */
function tagEnd(html: string, from: number): number {
	for (let i = from; i < html.length;) {
		const c = html.charCodeAt(i);
		if (c === 47 /* / */ && html.charCodeAt(i + 1) === 62) {
			found.selfClosing = true;
			return i + 2;
		}
		if (c === 62 /* > */) {
			found.selfClosing = false;
			return i + 1;
		}
		if (c === 34 /* " */ || c === 39 /* ' */) {
			const close = html.indexOf(c === 34 ? '"' : "'", i + 1);
			if (close < 0) return -1;
			i = close + 1;
		} else i++;
	}
	return -1;
}

/**
 * A tag's attributes to its end, as `tagEnd` reads them, where their values are in double
 * quotes and no "/" or "'" stands outside them, as the rendering writes them: the pattern's
 * loops over characters cost much less than a read of each character (`tagEnd` reads the rest).
 */
const quotedAttributes = /(?:[^"'>/]*"[^"]*")*[^"'>/]*>/y;

/**
 * Finds the first comment ("<!--" to the first "-->") or tag at or after `from` and fills
 * `found`, reading it as the pattern
 * \`<!--[\s\S]*?-->|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>\` reads it,
 * by hand: the web view's regular expression engine takes that pattern's repeated group a
 * character at a time, and scanning a long note's HTML with it took over a second. A comment
 * has an empty name. False when there is none.
 */
function scanTag(html: string, from: number): boolean {
	for (let at = html.indexOf('<', from); at >= 0; at = html.indexOf('<', at + 1)) {
		// Each character is read once: a read costs more than the rest of a short tag's scan.
		const next = html.charCodeAt(at + 1);
		if (next === 33 /* ! */ && html.startsWith('<!--', at)) {
			const close = html.indexOf('-->', at + 4);
			if (close >= 0) {
				found.index = at;
				found.end = close + 3;
				found.nameStart = found.nameEnd = at;
				found.closing = found.selfClosing = false;
				return true;
			}
			found.leftOpen = true;
			continue;
		}
		const closing = next === 47;
		const nameStart = at + (closing ? 2 : 1);
		let last = closing ? html.charCodeAt(nameStart) : next;
		if (!isLetter(last)) continue;
		let nameEnd = nameStart + 1;
		let key = keyStep(0, last);
		let after = html.charCodeAt(nameEnd);
		while (isNameCharacter(after)) {
			key = keyStep(key, after);
			last = after;
			after = html.charCodeAt(++nameEnd);
		}
		// The name gives back characters until a word boundary follows it: mostly a letter or
		// digit ends it and no word character follows.
		if (last === 45 /* - */ || after === 95 /* _ */) {
			while (
				nameEnd > nameStart &&
				isWordCharacter(html.charCodeAt(nameEnd - 1)) ===
					(nameEnd < html.length && isWordCharacter(html.charCodeAt(nameEnd)))
			)
				nameEnd--;
			key = nameKey(html, nameStart, nameEnd);
			after = html.charCodeAt(nameEnd);
		}
		if (nameEnd === nameStart) continue;
		let end = -1;
		if (after === 62 /* > */) end = nameEnd + 1;
		else {
			quotedAttributes.lastIndex = nameEnd;
			if (quotedAttributes.test(html)) end = quotedAttributes.lastIndex;
		}
		if (end >= 0) found.selfClosing = false;
		else end = tagEnd(html, nameEnd);
		if (end < 0) {
			found.leftOpen = true;
			continue;
		}
		found.index = at;
		found.end = end;
		found.nameStart = nameStart;
		found.nameEnd = nameEnd;
		found.nameKey = key;
		found.closing = closing;
		return true;
	}
	return false;
}

/**
 * The first comment or tag at or after `from`, as `scanTag` reads it.
 */
export function nextTag(html: string, from: number): ScannedTag | null {
	if (!scanTag(html, from)) return null;
	return {
		index: found.index,
		all: html.slice(found.index, found.end),
		closing: found.closing ? '/' : '',
		name: html.slice(found.nameStart, found.nameEnd),
		selfClosing: found.selfClosing ? '/' : ''
	};
}

export interface HtmlBlock {
	start: number;
	end: number;
	/** Name of the block's element (lowercase); "" for text between blocks. */
	name: string;
}

/** What a scan of top-level blocks met besides the blocks. */
export interface BlockScan {
	/** A comment or tag was left open to the end of the HTML and read as text. */
	leftOpen: boolean;
}

/**
 * The top-level blocks of HTML, or null when its tags do not nest cleanly (an element left
 * open, a stray closing tag): the caller then parses the whole HTML instead. `scan` learns
 * what the scan met besides the blocks.
 *
 * `known` are blocks the caller vouches for, in order: where the scan reaches one's start with
 * no element open, it would read the block as it is given, with nothing left open inside it.
 * The scan takes each such block as it is instead of reading its tags.
 */
export function topLevelBlocks(
	html: string,
	scan?: BlockScan,
	known: readonly HtmlBlock[] = []
): HtmlBlock[] | null {
	found.leftOpen = false;
	const blocks = scannedBlocks(html, known);
	if (scan) scan.leftOpen = found.leftOpen;
	return blocks;
}

/** An element name as the scan reads it: lowercase, and whether it is void or holds raw text. */
interface ElementName {
	name: string;
	isVoid: boolean;
	rawText: boolean;
}

/**
 * The names met so far, in slots by their keys: a long note's HTML opens tens of thousands of
 * elements of a few names, and a lowercase copy of each name made and looked up in two sets
 * was a good part of a scan's time, as was a lookup in a map. A name that meets another in
 * its slot takes the slot over; a page may name elements at will.
 */
const nameSlots = new Array<ElementName | null>(256).fill(null);
const slotKeys = new Float64Array(256);

/** The name of the element whose name, of `key`, is written from `start` to `end`. */
function elementNameAt(html: string, start: number, end: number, key: number): ElementName {
	const exact = end - start <= exactKeyLength;
	// The last two characters and the length set most names of a page apart.
	const slot = ((key | 0) ^ ((key | 0) >>> 9) ^ (end - start)) & 255;
	const known = nameSlots[slot];
	if (
		known &&
		slotKeys[slot] === key &&
		(exact || (known.name.length === end - start && html.startsWith(known.name, start)))
	)
		return known;
	const written = html.slice(start, end);
	const name = written.toLowerCase();
	const read = { name, isVoid: voidElements.has(name), rawText: rawText.has(name) };
	// A long name written in capitals is read again each time rather than pushing out the
	// lowercase one.
	if (exact || written === name) {
		nameSlots[slot] = read;
		slotKeys[slot] = key;
	}
	return read;
}

function scannedBlocks(html: string, known: readonly HtmlBlock[]): HtmlBlock[] | null {
	const blocks: HtmlBlock[] = [];
	const stack: string[] = [];
	const stackKeys: number[] = [];
	let blockStart = -1;
	let blockName = '';
	let textStart = 0;
	let lower: string | null = null;
	let next = 0;
	for (let cursor = 0; scanTag(html, cursor);) {
		const { index, end, nameStart, nameEnd, closing, selfClosing } = found;
		cursor = end;
		if (next < known.length && stack.length === 0) {
			while (next < known.length && known[next]!.start < index) next++;
			const block = known[next];
			if (block !== undefined && block.start === index) {
				if (holdsText(html, textStart, index))
					blocks.push({ start: textStart, end: index, name: '' });
				blocks.push(block);
				textStart = cursor = block.end;
				next++;
				continue;
			}
		}
		if (nameStart === nameEnd) {
			if (stack.length === 0) {
				if (holdsText(html, textStart, index))
					blocks.push({ start: textStart, end: index, name: '' });
				blocks.push({ start: index, end, name: '#comment' });
				textStart = end;
			}
			continue;
		}
		if (closing) {
			// A closing tag mostly closes the open element by its key, or its name as written: no
			// copy of it.
			const open = stack[stack.length - 1];
			if (open === undefined) return null;
			if (
				nameEnd - nameStart <= exactKeyLength
					? found.nameKey !== stackKeys[stackKeys.length - 1]
					: !(open.length === nameEnd - nameStart && html.startsWith(open, nameStart)) &&
						open !== html.slice(nameStart, nameEnd).toLowerCase()
			)
				return null;
			stack.pop();
			stackKeys.pop();
			if (stack.length === 0) {
				blocks.push({ start: blockStart, end, name: blockName });
				textStart = end;
			}
			continue;
		}
		const {
			name,
			isVoid,
			rawText: holdsRawText
		} = elementNameAt(html, nameStart, nameEnd, found.nameKey);
		if (isVoid || selfClosing) {
			if (stack.length === 0) {
				if (holdsText(html, textStart, index))
					blocks.push({ start: textStart, end: index, name: '' });
				blocks.push({ start: index, end, name });
				textStart = end;
			}
			continue;
		}
		if (stack.length === 0) {
			if (holdsText(html, textStart, index))
				blocks.push({ start: textStart, end: index, name: '' });
			blockStart = index;
			blockName = name;
		}
		stack.push(name);
		stackKeys.push(found.nameKey);
		if (holdsRawText) {
			lower ??= html.toLowerCase();
			const close = lower.indexOf('</' + name, end);
			if (close < 0) return null;
			cursor = close;
		}
	}
	if (stack.length > 0) return null;
	if (holdsText(html, textStart, html.length))
		blocks.push({ start: textStart, end: html.length, name: '' });
	return blocks;
}

/**
 * Whether `html` from `from` to `to`, trimmed, is not empty. Blanks and line breaks between
 * blocks are read in place; any other character below 128 is text, and the rest is left to
 * `trim`, whose white space is Unicode's.
 */
function holdsText(html: string, from: number, to: number): boolean {
	for (let i = from; i < to; i++) {
		const c = html.charCodeAt(i);
		if (c === 32 || (c >= 9 && c <= 13)) continue;
		return c < 128 || html.slice(i, to).trim() !== '';
	}
	return false;
}
