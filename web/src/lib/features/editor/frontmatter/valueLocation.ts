/**
 * The front-matter value under the caret, for suggestions: a flow list item at the top level,
 * a top-level key's value, or a list item under a top-level key. Offsets are absolute in the
 * YAML text; `sourceSpan` is the text between them when located, so a later replacement can
 * check that nothing changed meanwhile.
 */

export interface LocatedValue {
	fieldKey: string;
	valueStart: number;
	valueEnd: number;
	rawValue: string;
	sourceSpan: string;
}

interface Line {
	text: string;
	start: number;
}

const KEY_LINE = /^([^\s#:][^:]*?)[ \t]*:(?:[ \t]+|$)/;
const BLOCK_SCALAR = /^[|>][+-]?[1-9]?[+-]?[ \t]*(?:#.*)?$/;
const LIST_ITEM = /^([ \t]*)-[ \t]+/;

function lineAt(text: string, caret: number): Line {
	const start = text.lastIndexOf('\n', caret - 1) + 1;
	const end = text.indexOf('\n', caret);
	return { text: text.slice(start, end === -1 ? text.length : end).replace(/\r$/, ''), start };
}

function decodeDoubleQuoted(body: string): string {
	return body.replace(/\\(x[0-9A-Fa-f]{2}|.)/g, (_, escape: string) => {
		if (escape.length === 3) return String.fromCharCode(parseInt(escape.slice(1), 16));
		return { n: '\n', t: '\t', r: '\r', '"': '"', '\\': '\\' }[escape] ?? `\\${escape}`;
	});
}

/** Reads a scalar starting at `from` in `line` (up to `limit`); offsets are within the line. */
function readValue(
	line: string,
	from: number,
	limit = line.length
): { start: number; end: number; raw: string } | null {
	let start = from;
	while (start < limit && (line[start] === ' ' || line[start] === '\t')) start++;
	const first = line[start];
	if (first === '#') return null;
	if (first === '"') {
		let i = start + 1;
		while (i < limit && line[i] !== '"') i += line[i] === '\\' ? 2 : 1;
		const end = Math.min(i + 1, limit);
		return { start, end, raw: decodeDoubleQuoted(line.slice(start + 1, Math.min(i, limit))) };
	}
	if (first === "'") {
		let i = start + 1;
		while (i < limit && !(line[i] === "'" && line[i + 1] !== "'")) i += line[i] === "'" ? 2 : 1;
		const end = Math.min(i + 1, limit);
		return { start, end, raw: line.slice(start + 1, Math.min(i, limit)).replace(/''/g, "'") };
	}
	let end = limit;
	const comment = line.slice(start, limit).search(/[ \t]#/);
	if (comment !== -1) end = start + comment;
	while (end > start && (line[end - 1] === ' ' || line[end - 1] === '\t')) end--;
	return { start, end, raw: line.slice(start, end) };
}

/** Splits the inside of "[...]" at commas outside quotes: each item's [from, to) in the line. */
function flowItems(line: string, open: number, close: number): [number, number][] {
	const items: [number, number][] = [];
	let from = open + 1;
	let quote: string | null = null;
	for (let i = open + 1; i < close; i++) {
		const c = line[i];
		if (quote === '"') {
			if (c === '\\') i++;
			else if (c === '"') quote = null;
		} else if (quote === "'") {
			if (c === "'" && line[i + 1] === "'") i++;
			else if (c === "'") quote = null;
		} else if (c === '"' || c === "'") quote = c;
		else if (c === ',') {
			items.push([from, i]);
			from = i + 1;
		}
	}
	items.push([from, close]);
	return items;
}

function result(
	text: string,
	line: Line,
	fieldKey: string,
	value: { start: number; end: number; raw: string }
): LocatedValue {
	const valueStart = line.start + value.start;
	const valueEnd = line.start + value.end;
	return {
		fieldKey,
		valueStart,
		valueEnd,
		rawValue: value.raw,
		sourceSpan: text.slice(valueStart, valueEnd)
	};
}

/** The key a list item belongs to: the nearest top-level key line with nothing after its colon. */
function listOwner(text: string, line: Line, indent: number): string | null {
	let end = line.start - 1;
	while (end > 0) {
		const start = text.lastIndexOf('\n', end - 1) + 1;
		const above = text.slice(start, end).replace(/\r$/, '');
		end = start - 1;
		if (above.trim() === '' || LIST_ITEM.test(above)) continue;
		const key = KEY_LINE.exec(above);
		if (!key || above.slice(key[0].length).trim() !== '') return null;
		// The key stands at column 0, so its items must be indented.
		return indent > 0 ? key[1]! : null;
	}
	return null;
}

export function locateFrontmatterValue(text: string, caret: number): LocatedValue | null {
	const line = lineAt(text, Math.max(0, Math.min(caret, text.length)));
	const column = caret - line.start;
	const item = LIST_ITEM.exec(line.text);
	if (item) {
		if (column < item[0].length) return null;
		const indent = item[1]!.length;
		const owner = listOwner(text, line, indent);
		if (owner === null) return null;
		const value = readValue(line.text, item[0].length);
		return value ? result(text, line, owner, value) : null;
	}
	const key = KEY_LINE.exec(line.text);
	if (!key || column < key[0].length) return null;
	const rest = line.text.slice(key[0].length);
	const fieldKey = key[1]!;
	if (rest.startsWith('[')) {
		const closeAt = line.text.lastIndexOf(']');
		const close = closeAt > key[0].length ? closeAt : line.text.length;
		const items = flowItems(line.text, key[0].length, close);
		const under = items.find(([from, to]) => column >= from && column <= to) ?? items.at(-1)!;
		const value = readValue(line.text, under[0], under[1]);
		return value ? result(text, line, fieldKey, value) : null;
	}
	if (rest.trim() === '' || BLOCK_SCALAR.test(rest)) return null;
	const value = readValue(line.text, key[0].length);
	return value ? result(text, line, fieldKey, value) : null;
}
