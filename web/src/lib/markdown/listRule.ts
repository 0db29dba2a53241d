/**
 * The library's list rule, made cheaper where that cannot change its tokens.
 *
 * The list rule is the library's costliest block rule on a long note: for each line that may
 * continue an item it ran six patterns (the beginnings of a fence, heading, HTML block, quote,
 * bullet and thematic break), replaced the line's tabs by a global pattern and searched it by
 * another, and it expanded each item's first line one character at a time. Here the six
 * patterns run only where the line's first character past its spaces could begin one of them
 * (each begins with at most three spaces and one of a few characters), and a line without a tab
 * is taken as it is. An item's raw text is the slice of the note it spans, not grown a line at
 * a time (the library then flattened each to test it for a blank line at its end). Everything
 * else is the library's own steps, in its order, so the tokens are the same; the pedantic
 * dialect keeps the library's rule.
 */
import { Tokenizer, type Tokens } from 'marked';

/** Each character that may follow the spaces a line's block beginning starts with. */
function beginsBlockWith(code: number): boolean {
	switch (code) {
		case 0x60: // ` a fence
		case 0x7e: // ~ a fence
		case 0x23: // # a heading
		case 0x3c: // < an HTML block
		case 0x3e: // > a quote
		case 0x2a: // * a bullet or a thematic break
		case 0x2b: // + a bullet
		case 0x2d: // - a bullet or a thematic break
		case 0x5f: // _ a thematic break
			return true;
		default:
			return code >= 0x30 && code <= 0x39; // a digit of an ordered bullet
	}
}

/**
 * Whether a line's beginning may be one of the six that end an item of this indent: each is at
 * most `min(3, indent - 1)` spaces and one of the characters above.
 */
function mayEndItem(line: string, indent: number): boolean {
	const spaces = Math.min(3, indent - 1);
	let i = 0;
	while (i < line.length && line.charCodeAt(i) === 0x20) i++;
	return i <= spaces && i < line.length && beginsBlockWith(line.charCodeAt(i));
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
		if (rules.block.hr.test(rest)) break;
		const itemStart = at;
		at += cap[0].length;
		const marker = cap[1]!.length;
		let line = expandTabs(firstLine(cap[2]!), marker);
		let nextLine = lineAt(text, at);
		let blankLine = !line.trim();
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
			const nextBulletRegex = rules.other.nextBulletRegex(indent);
			const hrRegex = rules.other.hrRegex(indent);
			const fencesBeginRegex = rules.other.fencesBeginRegex(indent);
			const headingBeginRegex = rules.other.headingBeginRegex(indent);
			const htmlBeginRegex = rules.other.htmlBeginRegex(indent);
			const blockquoteBeginRegex = rules.other.blockquoteBeginRegex(indent);
			while (at < text.length) {
				nextLine = lineAt(text, at);
				const nextLineWithoutTabs = tabsAsSpaces(nextLine);
				if (
					mayEndItem(nextLine, indent) &&
					(fencesBeginRegex.test(nextLine) ||
						headingBeginRegex.test(nextLine) ||
						htmlBeginRegex.test(nextLine) ||
						blockquoteBeginRegex.test(nextLine) ||
						nextBulletRegex.test(nextLine) ||
						hrRegex.test(nextLine))
				)
					break;
				if (firstNonSpace(nextLineWithoutTabs) >= indent || !nextLine.trim()) {
					itemContents += '\n' + nextLineWithoutTabs.slice(indent);
				} else {
					if (blankLine) break;
					if (firstNonSpace(tabsAsSpaces(line)) >= 4) break;
					if (fencesBeginRegex.test(line)) break;
					if (headingBeginRegex.test(line)) break;
					if (hrRegex.test(line)) break;
					itemContents += '\n' + nextLine;
				}
				blankLine = !nextLine.trim();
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
			task: !!this.options.gfm && rules.other.listIsTask.test(itemContents),
			loose: false,
			text: itemContents,
			tokens: []
		});
	}
	list.raw = spanned(text, 0, at);
	const lastItem = list.items.at(-1);
	if (!lastItem) return undefined;
	lastItem.raw = lastItem.raw.trimEnd();
	lastItem.text = lastItem.text.trimEnd();
	list.raw = list.raw.trimEnd();
	for (const item of list.items) {
		this.lexer.state.top = false;
		item.tokens = this.lexer.blockTokens(item.text, []);
		if (item.task) taskItem(this, item, list.loose);
		if (!list.loose) {
			const spacers = item.tokens.filter((t) => t.type === 'space');
			list.loose = spacers.length > 0 && spacers.some((t) => rules.other.anyLine.test(t.raw));
		}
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
