/**
 * The library's list rule, made cheaper where that cannot change its tokens.
 *
 * The list rule is the library's costliest block rule on a long note: for each line that may
 * continue an item it ran six patterns (the beginnings of a fence, heading, HTML block, quote,
 * bullet and thematic break), replaced the line's tabs by a global pattern and searched it by
 * another, and it expanded each item's first line one character at a time. Here a line's
 * beginning is read from its first character past its spaces (each of the six begins with at
 * most three spaces and one of a few characters): that character alone decides a heading or a
 * quote, and the others are read by hand as their patterns read them, but for the rare HTML
 * beginning, whose pattern still runs; and a line without a tab is taken as it is. An item's raw text is the slice of the note it spans, not grown a line at
 * a time (the library then flattened each to test it for a blank line at its end). Everything
 * else is the library's own steps, in its order, so the tokens are the same; the pedantic
 * dialect keeps the library's rule.
 */
import { Tokenizer, type Tokens } from 'marked';
import { trimBlanksEnd } from '../shared/markdownBlanks';

function isDigit(code: number): boolean {
	return code >= 0x30 && code <= 0x39;
}

/** Whether a bullet's marker may end at `at`: the line ends there, or a blank or tab follows. */
function markerEndsAt(line: string, at: number): boolean {
	if (at === line.length) return true;
	const c = line.charCodeAt(at);
	return c === 0x20 || c === 0x09;
}

/** Whether an ordered bullet (one to nine digits, "." or ")") begins at `at`. */
function orderedBulletAt(line: string, at: number): boolean {
	let end = at;
	while (isDigit(line.charCodeAt(end))) end++;
	if (end - at > 9) return false;
	const c = line.charCodeAt(end);
	return (c === 0x2e || c === 0x29) && markerEndsAt(line, end + 1);
}

/**
 * Whether the rest of a line from `at` is a thematic break of the character `code`: three of it
 * or more, with nothing but spaces between and after them (no tab, unlike a break's own rule).
 */
function thematicBreakFrom(line: string, at: number, code: number): boolean {
	let marks = 0;
	for (let i = at; i < line.length; i++) {
		const c = line.charCodeAt(i);
		if (c === code) marks++;
		else if (c !== 0x20) return false;
	}
	return marks >= 3;
}

/**
 * Whether a line begins one of the six blocks that end an item of this indent, after at most
 * `min(3, indent - 1)` spaces: a fence ("```" or "~~~"), a heading ("#"), an HTML block (its
 * pattern), a quote (">"), a bullet (its marker, then the line's end, a blank or a tab) or a
 * thematic break. The library's patterns for them, read by hand (see the module comment), but
 * for HTML, which ends the item only where it may interrupt `before`, the item's last line.
 */
function endsItem(line: string, indent: number, htmlBegin: RegExp, before: string): boolean {
	let i = 0;
	while (i < line.length && line.charCodeAt(i) === 0x20) i++;
	if (i > Math.min(3, indent - 1) || i >= line.length) return false;
	const c = line.charCodeAt(i);
	switch (c) {
		case 0x60: // `
			return line.startsWith('```', i);
		case 0x7e: // ~
			return line.startsWith('~~~', i);
		case 0x23: // #
		case 0x3e: // >
			return true;
		case 0x3c: // <
			return htmlEndsItem(line, before, htmlBegin.test(line));
		case 0x2a: // *
		case 0x2d: // -
			return markerEndsAt(line, i + 1) || thematicBreakFrom(line, i, c);
		case 0x2b: // +
			return markerEndsAt(line, i + 1);
		case 0x5f: // _
			return thematicBreakFrom(line, i, c);
		default:
			return isDigit(c) && orderedBulletAt(line, i);
	}
}

// The HTML blocks that may interrupt a paragraph: raw text, comments, processing instructions,
// declarations, character data and the block-level elements.
const htmlInterruptingParagraph = new RegExp(
	'^ {0,3}<(?:(?:script|pre|style|textarea)(?:\\s|>|$)|!--|\\?|![A-Za-z]|!\\[CDATA\\[|' +
		'/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|' +
		'details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|' +
		'h[1-6]|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|' +
		'optgroup|option|p|param|search|section|summary|table|tbody|td|tfoot|th|thead|title|tr|' +
		'track|ul)(?:\\s|/?>|$))',
	'i'
);

/**
 * Whether a line that looks like HTML ends an item whose last line (its content) is `before`.
 * The library ends the item at any line that opens with a tag, but only the HTML blocks above
 * interrupt a paragraph: after a paragraph's text any other such line (an inline tag, or none,
 * as in "<n<a>") goes on with it as a lazy line. After a line of HTML it ends the item still.
 */
function htmlEndsItem(line: string, before: string, looksLikeHtml: boolean): boolean {
	if (htmlInterruptingParagraph.test(line)) return true;
	return looksLikeHtml && /^ {0,3}</.test(before);
}

/** The position of the first character that is not a space, or -1 (the library's `[^ ]`). */
function firstNonSpace(line: string): number {
	for (let i = 0; i < line.length; i++) if (line.charCodeAt(i) !== 0x20) return i;
	return -1;
}

/** The line as it is, or its tabs replaced by four spaces each, as the library replaces them. */
function tabsAsSpaces(line: string): string {
	return line.includes('\t') ? line.replaceAll('\t', '    ') : line;
}

/** The library's tab expansion to the next stop of four, from a starting column. */
function expandTabs(line: string, column: number): string {
	if (!line.includes('\t')) return line;
	let out = '';
	for (const c of line) {
		if (c === '\t') {
			const width = 4 - (column % 4);
			out += ' '.repeat(width);
			column += width;
		} else {
			out += c;
			column++;
		}
	}
	return out;
}

/** The first line of a text, as `split('\n', 1)[0]` gives it. */
function firstLine(text: string): string {
	return lineAt(text, 0);
}

/** The line that starts at a position, without its newline ("" past the end). */
function lineAt(text: string, start: number): string {
	const end = text.indexOf('\n', start);
	return end < 0 ? text.slice(start) : text.slice(start, end);
}

/**
 * The text from one position to another, where the end may pass the text's end by one: the
 * library adds a newline to a last line that has none.
 */
function spanned(text: string, start: number, end: number): string {
	return end > text.length ? text.slice(start) + '\n' : text.slice(start, end);
}

function isSpaceOrTab(code: number): boolean {
	return code === 0x20 || code === 0x09;
}

/**
 * Whether a line holds only spaces and tabs. `trim` takes a no-break space too, and a line of
 * one is text: read as blank, it went into the item and its text was lost.
 */
function isBlankLine(line: string): boolean {
	for (let i = 0; i < line.length; i++) if (!isSpaceOrTab(line.charCodeAt(i))) return false;
	return true;
}

/** Whether a text ends with two newlines and only spaces and tabs after each (`\n[ \t]*\n[ \t]*$`). */
function endsWithTwoNewlines(text: string): boolean {
	let i = text.length - 1;
	while (i >= 0 && isSpaceOrTab(text.charCodeAt(i))) i--;
	if (i < 0 || text.charCodeAt(i) !== 0x0a) return false;
	i--;
	while (i >= 0 && isSpaceOrTab(text.charCodeAt(i))) i--;
	return i >= 0 && text.charCodeAt(i) === 0x0a;
}

export function listRule(this: Tokenizer, src: string): Tokens.List | undefined {
	if (this.options.pedantic) return Tokenizer.prototype.list.call(this, src);
	const rules = this.rules;
	let cap = rules.block.list.exec(src);
	if (!cap) return undefined;
	let bull = cap[1]!.trim();
	const isordered = bull.length > 1;
	const list: Tokens.List = {
		type: 'list',
		raw: '',
		ordered: isordered,
		start: isordered ? +bull.slice(0, -1) : '',
		loose: false,
		items: []
	};
	// An item of "-" or "*" may be a thematic break instead; one of "+" or a number may not.
	const mayBeBreak = bull === '-' || bull === '*';
	bull = isordered ? `\\d{1,9}\\${bull.slice(-1)}` : `\\${bull}`;
	const itemRegex = rules.other.listItemRegex(bull);
	let endsWithBlankLine = false;
	// The items are read from the text by position: an item's raw text is the slice it spans
	// (with the newline the library adds to a last line that has none), and the list's is the
	// slice of all of them, as the library's concatenation gives them.
	const text = src;
	let at = 0;
	while (at < text.length) {
		let endEarly = false;
		let itemContents = '';
		const rest = text.substring(at);
		if (!(cap = itemRegex.exec(rest))) break;
		if (mayBeBreak && rules.block.hr.test(rest)) break;
		const itemStart = at;
		at += cap[0].length;
		const marker = cap[1]!.length;
		let line = expandTabs(firstLine(cap[2]!), marker);
		let nextLine = lineAt(text, at);
		let blankLine = isBlankLine(line);
		let indent = 0;
		if (blankLine) indent = marker + 1;
		else {
			indent = firstNonSpace(line);
			indent = indent > 4 ? 1 : indent;
			itemContents = line.slice(indent);
			indent += marker;
		}
		if (blankLine && rules.other.blankLine.test(nextLine)) {
			at += nextLine.length + 1;
			endEarly = true;
		}
		if (!endEarly) {
			const htmlBeginRegex = rules.other.htmlBeginRegex(indent);
			// The line read for the blank test above is the loop's first.
			let lineRead = true;
			while (at < text.length) {
				if (!lineRead) nextLine = lineAt(text, at);
				lineRead = false;
				const nextLineWithoutTabs = tabsAsSpaces(nextLine);
				if (endsItem(nextLine, indent, htmlBeginRegex, line)) break;
				if (firstNonSpace(nextLineWithoutTabs) >= indent || isBlankLine(nextLine)) {
					itemContents += '\n' + nextLineWithoutTabs.slice(indent);
				} else {
					if (blankLine) break;
					if (firstNonSpace(tabsAsSpaces(line)) >= 4) break;
					if (rules.other.fencesBeginRegex(indent).test(line)) break;
					if (rules.other.headingBeginRegex(indent).test(line)) break;
					if (rules.other.hrRegex(indent).test(line)) break;
					itemContents += '\n' + nextLine;
				}
				blankLine = isBlankLine(nextLine);
				at += nextLine.length + 1;
				line = nextLineWithoutTabs.slice(indent);
			}
		}
		const raw = spanned(text, itemStart, at);
		if (!list.loose) {
			if (endsWithBlankLine) list.loose = true;
			else if (endsWithTwoNewlines(raw)) endsWithBlankLine = true;
		}
		list.items.push({
			type: 'list_item',
			raw,
			// A task item's text begins with its "[".
			task:
				!!this.options.gfm &&
				itemContents.charCodeAt(0) === 0x5b &&
				rules.other.listIsTask.test(itemContents),
			loose: false,
			text: itemContents,
			tokens: []
		});
	}
	list.raw = spanned(text, 0, at);
	const lastItem = list.items.at(-1);
	if (!lastItem) return undefined;
	// Only blanks: a no-break space ending the last line is text, which the library's trim left
	// behind the list as a paragraph of its own.
	lastItem.raw = trimBlanksEnd(lastItem.raw);
	lastItem.text = trimBlanksEnd(lastItem.text);
	list.raw = trimBlanksEnd(list.raw);
	for (const item of list.items) {
		this.lexer.state.top = false;
		item.tokens = this.lexer.blockTokens(item.text, []);
		if (item.task) taskItem(this, item, list.loose);
		if (!list.loose)
			list.loose = item.tokens.some((t) => t.type === 'space' && rules.other.anyLine.test(t.raw));
	}
	if (list.loose)
		for (const item of list.items) {
			item.loose = true;
			for (const token of item.tokens) if (token.type === 'text') token.type = 'paragraph';
		}
	return list;
}

/** The library's steps for a task item: its checkbox taken out of its text and made a token. */
function taskItem(tokenizer: Tokenizer, item: Tokens.ListItem, loose: boolean): void {
	const rules = tokenizer.rules;
	const lexer = tokenizer.lexer;
	item.text = item.text.replace(rules.other.listReplaceTask, '');
	const first = item.tokens[0];
	if (first?.type === 'text' || first?.type === 'paragraph') {
		first.raw = first.raw.replace(rules.other.listReplaceTask, '');
		first.text = first.text.replace(rules.other.listReplaceTask, '');
		for (let i = lexer.inlineQueue.length - 1; i >= 0; i--) {
			const queued = lexer.inlineQueue[i]!;
			if (rules.other.listIsTask.test(queued.src)) {
				queued.src = queued.src.replace(rules.other.listReplaceTask, '');
				break;
			}
		}
	}
	const taskRaw = rules.other.listTaskCheckbox.exec(item.raw);
	if (!taskRaw) return;
	const checkbox: Tokens.Checkbox = {
		type: 'checkbox',
		raw: taskRaw[0] + ' ',
		checked: taskRaw[0] !== '[ ]'
	};
	item.checked = checkbox.checked;
	if (!loose) {
		item.tokens.unshift(checkbox);
		return;
	}
	const head = item.tokens[0];
	if (
		head &&
		(head.type === 'paragraph' || head.type === 'text') &&
		'tokens' in head &&
		head.tokens
	) {
		head.raw = checkbox.raw + head.raw;
		head.text = checkbox.raw + head.text;
		head.tokens.unshift(checkbox);
	} else
		item.tokens.unshift({
			type: 'paragraph',
			raw: checkbox.raw,
			text: checkbox.raw,
			tokens: [checkbox]
		});
}
