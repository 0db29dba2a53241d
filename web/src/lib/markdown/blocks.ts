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
 * Where the attributes of a tag end: the end of the tag after its ">" (and whether "/>"
 * closed it), or -1 when a quote is left open. Quoted values may hold ">".
 */
function tagEnd(html: string, from: number): { end: number; selfClosing: string } | null {
	for (let i = from; i < html.length;) {
		const c = html.charCodeAt(i);
		if (c === 47 /* / */ && html.charCodeAt(i + 1) === 62) return { end: i + 2, selfClosing: '/' };
		if (c === 62 /* > */) return { end: i + 1, selfClosing: '' };
		if (c === 34 /* " */ || c === 39 /* ' */) {
			const close = html.indexOf(c === 34 ? '"' : "'", i + 1);
			if (close < 0) return null;
			i = close + 1;
		} else i++;
	}
	return null;
}

/**
 * The first comment ("<!--" to the first "-->") or tag at or after `from`, read as the pattern
 * \`<!--[\s\S]*?-->|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>\` reads it,
 * by hand: the web view's regular expression engine takes that pattern's repeated group a
 * character at a time, and scanning a long note's HTML with it took over a second.
 */
export function nextTag(html: string, from: number): ScannedTag | null {
	for (let at = html.indexOf('<', from); at >= 0; at = html.indexOf('<', at + 1)) {
		if (html.startsWith('<!--', at)) {
			const close = html.indexOf('-->', at + 4);
			if (close >= 0) {
				const all = html.slice(at, close + 3);
				return { index: at, all, closing: '', name: '', selfClosing: '' };
			}
			continue;
		}
		const closing = html.charCodeAt(at + 1) === 47 ? '/' : '';
		const nameStart = at + 1 + closing.length;
		if (!isLetter(html.charCodeAt(nameStart))) continue;
		let nameEnd = nameStart + 1;
		while (nameEnd < html.length && isNameCharacter(html.charCodeAt(nameEnd))) nameEnd++;
		// The name gives back characters until a word boundary follows it.
		while (
			nameEnd > nameStart &&
			isWordCharacter(html.charCodeAt(nameEnd - 1)) ===
				(nameEnd < html.length && isWordCharacter(html.charCodeAt(nameEnd)))
		)
			nameEnd--;
		if (nameEnd === nameStart) continue;
		const end = tagEnd(html, nameEnd);
		if (!end) continue;
		return {
			index: at,
			all: html.slice(at, end.end),
			closing,
			name: html.slice(nameStart, nameEnd),
			selfClosing: end.selfClosing
		};
	}
	return null;
}

export interface HtmlBlock {
	start: number;
	end: number;
	/** Name of the block's element (lowercase); "" for text between blocks. */
	name: string;
}

/**
 * The top-level blocks of HTML, or null when its tags do not nest cleanly (an element left
 * open, a stray closing tag): the caller then parses the whole HTML instead.
 */
export function topLevelBlocks(html: string): HtmlBlock[] | null {
	const blocks: HtmlBlock[] = [];
	const stack: string[] = [];
	let blockStart = -1;
	let blockName = '';
	let textStart = 0;
	let cursor = 0;
	for (let m = nextTag(html, 0); m; m = nextTag(html, cursor)) {
		const { all, closing, name: rawName, selfClosing } = m;
		cursor = m.index + all.length;
		if (rawName === '') {
			if (stack.length === 0) {
				if (html.slice(textStart, m.index).trim() !== '')
					blocks.push({ start: textStart, end: m.index, name: '' });
				blocks.push({ start: m.index, end: m.index + all.length, name: '#comment' });
				textStart = m.index + all.length;
			}
			continue;
		}
		const name = rawName.toLowerCase();
		if (!closing) {
			if (voidElements.has(name) || selfClosing) {
				if (stack.length === 0) {
					if (html.slice(textStart, m.index).trim() !== '')
						blocks.push({ start: textStart, end: m.index, name: '' });
					blocks.push({ start: m.index, end: m.index + all.length, name });
					textStart = m.index + all.length;
				}
				continue;
			}
			if (stack.length === 0) {
				if (html.slice(textStart, m.index).trim() !== '')
					blocks.push({ start: textStart, end: m.index, name: '' });
				blockStart = m.index;
				blockName = name;
			}
			stack.push(name);
			if (rawText.has(name)) {
				const close = html.toLowerCase().indexOf('</' + name, m.index + all.length);
				if (close < 0) return null;
				cursor = close;
			}
			continue;
		}
		if (stack.length === 0 || stack[stack.length - 1] !== name) return null;
		stack.pop();
		if (stack.length === 0) {
			const end = m.index + all.length;
			blocks.push({ start: blockStart, end, name: blockName });
			textStart = end;
		}
	}
	if (stack.length > 0) return null;
	if (html.slice(textStart).trim() !== '')
		blocks.push({ start: textStart, end: html.length, name: '' });
	return blocks;
}
