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
const tagPattern =
	/<!--[\s\S]*?-->|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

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
	tagPattern.lastIndex = 0;
	for (let m = tagPattern.exec(html); m; m = tagPattern.exec(html)) {
		const [all, closing, rawName, selfClosing] = m;
		if (all.startsWith('<!--')) {
			if (stack.length === 0) {
				if (html.slice(textStart, m.index).trim() !== '')
					blocks.push({ start: textStart, end: m.index, name: '' });
				blocks.push({ start: m.index, end: m.index + all.length, name: '#comment' });
				textStart = m.index + all.length;
			}
			continue;
		}
		const name = rawName!.toLowerCase();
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
				tagPattern.lastIndex = close;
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
