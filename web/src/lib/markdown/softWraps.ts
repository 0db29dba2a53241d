/**
 * Soft wraps and block separation: how the author wrapped paragraphs, list items and quotes and
 * how many blank lines stood between blocks is recorded on load and put back on save, wherever
 * that leaves the meaning of the markdown unchanged. Both key on text, not positions, so they
 * survive edits elsewhere; text the user changed no longer matches and takes the canonical form.
 */
import type { Token, Tokens } from 'marked';
import { markdownLexer } from './lexerRules';
import type { BlockGap, SoftWrappedBlockquote, SoftWrappedListItem } from './context';
import { blockStructure, blockStructureAlong } from './canonical';
import { containsDurableToken, durableTokenPattern, separateTokenLines } from './durable';

/** What the serializer writes for a wrapped block when the author's wrapping is lost. */
export function singleLineForm(text: string): string {
	const lines = text.split('\n');
	let out = lines[0]!.replace(/[ \t]+$/, '');
	for (let i = 1; i < lines.length; i++) {
		const previous = lines[i - 1]!;
		const hard = / {2,}$/.test(previous) || /(?:^|[^\\])(?:\\\\)*\\$/.test(previous);
		const line = lines[i]!.replace(/^[ \t]+|[ \t]+$/g, '');
		if (hard) out = out.replace(/\\$/, '') + '  \n' + line;
		else out += ' ' + line;
	}
	return out;
}

const hasHardBreak = (form: string): boolean => form.includes('\n');

export interface SoftWraps {
	paragraphs: Map<string, string[]>;
	listItems: Map<string, SoftWrappedListItem[]>;
	blockquotes: Map<string, SoftWrappedBlockquote[]>;
}

function add<T>(map: Map<string, T[]>, key: string, value: T): void {
	const list = map.get(key);
	if (list) list.push(value);
	else map.set(key, [value]);
}

const itemFirstLine = /^(\s*(?:[-*+]|\d+[.)])[ \t]+)(.*)$/;
const taskPrefix = /^\[[ xX]\]\s*/;

function stripPrefixWidth(line: string, width: number): string {
	let col = 0;
	let i = 0;
	while (i < line.length && col < width) {
		const c = line[i];
		if (c === ' ') col++;
		else if (c === '\t') {
			const next = col + 4 - (col % 4);
			if (next > width) return ' '.repeat(next - width) + line.slice(i + 1);
			col = next;
		} else break;
		i++;
	}
	return line.slice(i);
}

function singleContent(item: Tokens.ListItem): Token | null {
	const content = item.tokens.filter((t) => t.type !== 'checkbox' && t.type !== 'space');
	if (content.length !== 1) return null;
	const only = content[0]!;
	return only.type === 'text' || only.type === 'paragraph' ? only : null;
}

function recordItem(item: Tokens.ListItem, maps: SoftWraps): void {
	const content = singleContent(item);
	if (!content) return;
	const lines = item.raw.replace(/\n+$/, '').split('\n');
	if (lines.length < 2) return;
	const first = itemFirstLine.exec(lines[0]!);
	if (!first) return;
	const prefix = first[1]!;
	let firstContent = first[2]!;
	if (item.task) firstContent = firstContent.replace(taskPrefix, '');
	const rest = lines.slice(1).map((l) => stripPrefixWidth(l, prefix.length));
	const expected = content.raw.replace(/\n+$/, '').replace(taskPrefix, '');
	if ([firstContent, ...rest].join('\n') !== expected) return;
	const form = singleLineForm(expected);
	if (hasHardBreak(form)) return;
	add(maps.listItems, form, {
		firstLine: firstContent,
		continuationLines: lines.slice(1),
		sourceIndent: /^\s*/.exec(prefix)![0],
		sourcePrefixWidth: prefix.length,
		task: !!item.task
	});
}

function recordQuote(quote: Tokens.Blockquote, maps: SoftWraps): void {
	const sourceLines = quote.raw.replace(/\n+$/, '').split('\n');
	const contents = sourceLines.map((l) => l.replace(/^\s*>[ \t]?/, ''));
	const candidates: string[] = [];
	for (const child of quote.tokens) {
		if (child.type === 'paragraph') candidates.push(child.raw.replace(/\n+$/, ''));
		else if (child.type === 'list')
			for (const item of (child as Tokens.List).items)
				if (singleContent(item) && item.raw.includes('\n'))
					candidates.push(item.raw.replace(/\n+$/, ''));
	}
	for (const source of candidates) {
		if (!source.includes('\n')) continue;
		const form = singleLineForm(source);
		if (hasHardBreak(form)) continue;
		const count = source.split('\n').length;
		for (let start = 0; start + count <= contents.length; start++) {
			if (contents.slice(start, start + count).join('\n') !== source) continue;
			const first = sourceLines[start]!;
			const prefix = /^\s*>[ \t]?/.exec(first)![0];
			add(
				maps.blockquotes,
				singleLineForm(
					contents[start]! + '\n' + contents.slice(start + 1, start + count).join('\n')
				),
				{
					firstLine: contents[start]!,
					continuationLines: sourceLines.slice(start + 1, start + count),
					sourceIndent: /^\s*/.exec(first)![0],
					sourcePrefixWidth: prefix.length
				}
			);
			break;
		}
	}
}

/** Records the soft-wrapped paragraphs, list items and blockquotes of the top-level tokens. */
export function recordSoftWraps(tokens: readonly Token[]): SoftWraps {
	const maps: SoftWraps = { paragraphs: new Map(), listItems: new Map(), blockquotes: new Map() };
	for (const token of tokens) {
		if (token.type === 'paragraph') {
			const source = token.raw.replace(/\n+$/, '');
			const form = singleLineForm(source);
			if (form !== source && !containsDurableToken(source)) add(maps.paragraphs, form, source);
		} else if (token.type === 'list') {
			for (const item of (token as Tokens.List).items) recordItem(item, maps);
		} else if (token.type === 'blockquote') recordQuote(token as Tokens.Blockquote, maps);
	}
	return maps;
}

const containerMarks = /^(?:[ \t]*(?:>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+))*/;

/** The fence open after `line`, given the one open before it (null outside fenced code). */
function fenceAfter(line: string, fence: string | null): string | null {
	const stripped = line.replace(containerMarks, '');
	if (fence) {
		const t = stripped.trim();
		return t.length >= fence.length && [...t].every((c) => c === fence[0]) ? null : fence;
	}
	return /^\s*(`{3,}|~{3,})/.exec(stripped)?.[1] ?? null;
}

/** Whether `line` belongs to fenced code (its fences included), given the fence open before it. */
const inFenceWith = (line: string, fence: string | null): boolean =>
	fence !== null || fenceAfter(line, null) !== null;

/** The fence open before each line, and after the last. */
function fencesOf(lines: readonly string[], from: string | null = null): (string | null)[] {
	const fences: (string | null)[] = [from];
	let fence = from;
	for (const line of lines) fences.push((fence = fenceAfter(line, fence)));
	return fences;
}

const outputItem = /^(\s*)((?:[-*+]|\d{1,9}[.)])[ \t]+)(\[[ xX]\][ \t]+)?(.*)$/;
const outputQuote = /^(\s*)(>[ \t]?)(.*)$/;

function lexesAsOneItem(lines: string[], form: string, task: boolean): boolean {
	try {
		const tokens = markdownLexer()
			.lex(lines.join('\n'))
			.filter((t) => t.type !== 'space');
		if (tokens.length !== 1 || tokens[0]!.type !== 'list') return false;
		const list = tokens[0] as Tokens.List;
		if (list.items.length !== 1) return false;
		const item = list.items[0]!;
		const content = singleContent(item);
		if (!content || !!item.task !== task) return false;
		return singleLineForm(content.raw.replace(/\n+$/, '').replace(taskPrefix, '')) === form;
	} catch {
		return false;
	}
}

function lexesAsOneQuote(lines: string[], form: string): boolean {
	try {
		const tokens = markdownLexer()
			.lex(lines.join('\n'))
			.filter((t) => t.type !== 'space');
		if (tokens.length !== 1 || tokens[0]!.type !== 'blockquote') return false;
		const inner = (tokens[0] as Tokens.Blockquote).tokens.filter((t) => t.type !== 'space');
		if (inner.length !== 1) return false;
		const only = inner[0]!;
		if (only.type === 'paragraph') return singleLineForm(only.raw.replace(/\n+$/, '')) === form;
		if (only.type === 'list') {
			const list = only as Tokens.List;
			if (list.items.length !== 1) return false;
			const content = singleContent(list.items[0]!);
			return !!content && singleLineForm(list.items[0]!.raw.replace(/\n+$/, '')) === form;
		}
		return false;
	} catch {
		return false;
	}
}

function shiftLines(lines: string[], delta: number): string[] {
	return lines.map((l) => {
		if (delta >= 0) return ' '.repeat(delta) + l;
		const lead = /^ */.exec(l)![0].length;
		return l.slice(Math.min(lead, -delta));
	});
}

const wordKey = (word: string): string => word.replace(/[*_\\]/g, '');

/** A line's words with emphasis delimiters and escapes left out, which canonical writing changes. */
function lineKey(text: string): string {
	return text.trim().split(/\s+/).map(wordKey).join(' ');
}

/**
 * The output's words laid out on the source's lines (each with the source line's leading
 * whitespace), when both hold the same words up to delimiters and escapes; otherwise null.
 */
function alignWords(output: string, sourceLines: readonly string[]): string[] | null {
	// The blanks between the output's words are kept as they are (runs of them can be content,
	// inside a code span); a line may only break where the output has exactly one blank.
	const parts = output.trim().split(/( +)/);
	const words = parts.filter((_, k) => k % 2 === 0);
	const gaps = parts.filter((_, k) => k % 2 === 1);
	const perLine = sourceLines.map((l) => (l.trim() === '' ? [] : l.trim().split(/\s+/)));
	const total = perLine.reduce((n, w) => n + w.length, 0);
	if (total !== words.length) return null;
	const lines: string[] = [];
	let at = 0;
	for (let i = 0; i < sourceLines.length; i++) {
		const sourceWords = perLine[i]!;
		const taken = words.slice(at, at + sourceWords.length);
		if (taken.some((w, k) => wordKey(w) !== wordKey(sourceWords[k]!))) return null;
		if (taken.length > 0 && at > 0 && lines.length > 0 && gaps[at - 1] !== ' ') return null;
		let line = '';
		taken.forEach((w, k) => {
			line += (k > 0 ? gaps[at + k - 1] : '') + w;
		});
		at += sourceWords.length;
		lines.push(/^\s*/.exec(sourceLines[i]!)![0] + line);
	}
	return lines;
}

function rewrap(output: string, source: string): string | null {
	const form = singleLineForm(source);
	if (form === output) return source;
	const lines = alignWords(output, source.split('\n'));
	if (!lines) return null;
	const text = lines.join('\n');
	return blockStructure(text) === blockStructure(output) ? text : null;
}

// The keys of the lines met at recent saves: successive saves of a note meet the same lines.
const lineKeys = new Map<string, string>();
const lineKeysBound = 200_000;

function lineKeyOf(line: string): string {
	let key = lineKeys.get(line);
	if (key === undefined) {
		if (lineKeys.size >= lineKeysBound) lineKeys.clear();
		key = lineKey(line);
		lineKeys.set(line, key);
	}
	return key;
}

// A note's records by the key of their form, made once per note (and again if they change).
const keyedRecords = new WeakMap<object, { size: number; keyed: Map<string, unknown[]> }>();

function byLineKey<T>(records: ReadonlyMap<string, T[]>): Map<string, T[]> {
	const known = keyedRecords.get(records);
	if (known && known.size === records.size) return known.keyed as Map<string, T[]>;
	const keyed = new Map<string, T[]>();
	for (const [form, list] of records)
		for (const record of list) add(keyed, lineKeyOf(form), record);
	keyedRecords.set(records, { size: records.size, keyed });
	return keyed;
}

/**
 * Whether the `count` lines of the output that match `records` can take them: one each, in
 * order, when there are as many; when an edit took some away (one copy of a repeated block
 * changed), only if the records are all alike, so that the copies left keep the one layout
 * the author gave every copy.
 */
function agrees(
	count: number,
	records: readonly unknown[],
	alike: Map<string, boolean>,
	key: string
): boolean {
	if (count === records.length) return true;
	if (count === 0 || count > records.length) return false;
	let known = alike.get(key);
	if (known === undefined) {
		const first = JSON.stringify(records[0]);
		known = records.every((r) => JSON.stringify(r) === first);
		alike.set(key, known);
	}
	return known;
}

/**
 * Whether a line of the output neither takes a recorded layout nor counts towards one: no
 * record of any kind has its key.
 */
function unrecorded(
	line: string,
	paragraphsByKey: ReadonlyMap<string, unknown>,
	itemsByKey: ReadonlyMap<string, unknown>,
	blockquotes: ReadonlyMap<string, unknown>
): boolean {
	if (line.trim() === '') return true;
	if (paragraphsByKey.has(lineKeyOf(line))) return false;
	const item = outputItem.exec(line);
	if (
		item &&
		(itemsByKey.has(lineKeyOf(item[4]!)) ||
			itemsByKey.has(lineKeyOf(item[4]!.replace(taskPrefix, ''))))
	)
		return false;
	const quote = outputQuote.exec(line);
	return !quote || !blockquotes.has(quote[3]!);
}

/** The last restore: its records, its output's lines and what each output line became. */
interface WrapMemo {
	maps: SoftWraps;
	sizes: string;
	lines: string[];
	fences: (string | null)[];
	restored: string[];
}

let wrapMemo: WrapMemo | null = null;

const sizesOf = (maps: SoftWraps): string =>
	maps.paragraphs.size + ',' + maps.listItems.size + ',' + maps.blockquotes.size;

/**
 * The restore of a text that differs from the last one only in lines no record reaches, and
 * with the same fences after them: every other line comes out as it did, since what a line
 * becomes depends only on the lines that share its key. Null when that does not hold.
 */
function restoreAlong(lines: string[], maps: SoftWraps): string[] | null {
	const memo = wrapMemo;
	if (
		!memo ||
		memo.maps.paragraphs !== maps.paragraphs ||
		memo.maps.listItems !== maps.listItems ||
		memo.maps.blockquotes !== maps.blockquotes ||
		memo.sizes !== sizesOf(maps)
	)
		return null;
	const old = memo.lines;
	const limit = Math.min(old.length, lines.length);
	let head = 0;
	while (head < limit && old[head] === lines[head]) head++;
	let tail = 0;
	while (tail < limit - head && old[old.length - 1 - tail] === lines[lines.length - 1 - tail])
		tail++;
	const window = lines.slice(head, lines.length - tail);
	const fences = fencesOf(window, memo.fences[head]!);
	if (fences.at(-1) !== memo.fences[old.length - tail]) return null;
	const paragraphsByKey = byLineKey(maps.paragraphs);
	const itemsByKey = byLineKey(maps.listItems);
	const reached = (line: string, fence: string | null): boolean =>
		!inFenceWith(line, fence) && !unrecorded(line, paragraphsByKey, itemsByKey, maps.blockquotes);
	for (let i = head; i < old.length - tail; i++) if (reached(old[i]!, memo.fences[i]!)) return null;
	for (let i = 0; i < window.length; i++) if (reached(window[i]!, fences[i]!)) return null;
	const restored = memo.restored.slice(0, head);
	for (const line of window) restored.push(line);
	for (let i = old.length - tail; i < old.length; i++) restored.push(memo.restored[i]!);
	wrapMemo = {
		maps,
		sizes: memo.sizes,
		lines,
		fences: [...memo.fences.slice(0, head), ...fences, ...memo.fences.slice(old.length - tail + 1)],
		restored
	};
	return restored;
}

/** Puts the recorded wrapping back into the serializer's output. */
export function restoreSoftWraps(markdown: string, maps: SoftWraps): string {
	const { paragraphs, listItems, blockquotes } = maps;
	if (paragraphs.size === 0 && listItems.size === 0 && blockquotes.size === 0) return markdown;
	const lines = markdown.split('\n');
	// Successive saves of a long note differ in a line or two: the rest is taken from the last.
	const along = restoreAlong(lines, maps);
	if (along) return along.join('\n');
	const fences = fencesOf(lines);
	const inFence = lines.map((line, i) => inFenceWith(line, fences[i]!));
	// Records by the key of their form, so that a paragraph whose emphasis or escapes were
	// written in canonical form is still found.
	const paragraphsByKey = byLineKey(paragraphs);
	const itemsByKey = byLineKey(listItems);
	const paragraphCount = new Map<string, number>();
	const itemCount = new Map<string, number>();
	const quoteCount = new Map<string, number>();
	const bump = (map: Map<string, number>, key: string): void => {
		map.set(key, (map.get(key) ?? 0) + 1);
	};
	lines.forEach((line, i) => {
		if (inFence[i] || line.trim() === '') return;
		const key = lineKeyOf(line);
		if (paragraphsByKey.has(key)) bump(paragraphCount, key);
		const item = outputItem.exec(line);
		if (item) {
			bump(itemCount, item[1]!.length + '\u0000' + lineKeyOf(item[4]!) + '\u0000' + !!item[3]);
			if (/^\[[ xX]\]/.test(item[4]!))
				bump(
					itemCount,
					item[1]!.length + '\u0000' + lineKeyOf(item[4]!.replace(taskPrefix, '')) + '\u0000true'
				);
		}
		const quote = outputQuote.exec(line);
		if (quote) bump(quoteCount, quote[1]!.length + '\u0000' + quote[3]);
	});
	const used = new Map<string, number>();
	const alike = new Map<string, boolean>();
	// What each line became, one or more lines.
	const restored: string[] = [];
	let out: string[] = [];
	for (let i = 0; i < lines.length; i++) {
		if (i > 0) restored.push(out.join('\n'));
		out = [];
		const line = lines[i]!;
		if (inFence[i] || line.trim() === '') {
			out.push(line);
			continue;
		}
		const key = lineKeyOf(line);
		const sources = paragraphsByKey.get(key);
		if (
			sources &&
			agrees(paragraphCount.get(key) ?? 0, sources, alike, 'p' + key) &&
			!outputItem.test(line)
		) {
			const n = used.get('p' + key) ?? 0;
			const restored = n < sources.length ? rewrap(line, sources[n]!) : null;
			if (restored !== null) {
				used.set('p' + key, n + 1);
				out.push(restored);
				continue;
			}
		}
		const item = outputItem.exec(line);
		if (item) {
			const indent = item[1]!;
			const task = !!item[3];
			const content = item[4]!;
			const itemKey = lineKeyOf(content);
			// Records are of top-level items, which the serializer writes at the margin however
			// far the author indented them.
			const matching = (itemsByKey.get(itemKey) ?? []).filter(
				(r) => (indent === '' || r.sourceIndent.length === indent.length) && r.task === task
			);
			const countKey = indent.length + '\u0000' + itemKey + '\u0000' + task;
			const usedKey = 'i' + countKey;
			const n = used.get(usedKey) ?? 0;
			const record = matching[n];
			if (record && agrees(itemCount.get(countKey) ?? 0, matching, alike, usedKey)) {
				const prefix = indent + item[2]! + (item[3] ?? '');
				const delta = (indent + item[2]!).length - record.sourcePrefixWidth;
				const continuation = shiftLines(record.continuationLines, delta);
				const aligned = alignWords(content, [record.firstLine, ...continuation]);
				if (aligned) {
					const rebuilt = [prefix + aligned[0]!, ...aligned.slice(1)];
					if (lexesAsOneItem(rebuilt, content, task)) {
						used.set(usedKey, n + 1);
						out.push(...rebuilt);
						continue;
					}
				}
			}
		}
		const quote = outputQuote.exec(line);
		if (quote) {
			const indent = quote[1]!;
			const content = quote[3]!;
			const matching = (blockquotes.get(content) ?? []).filter(
				(r) => r.sourceIndent.length === indent.length
			);
			const countKey = indent.length + '\u0000' + content;
			const n = used.get('q' + countKey) ?? 0;
			const record = matching[n];
			if (record && agrees(quoteCount.get(countKey) ?? 0, matching, alike, 'q' + countKey)) {
				const rebuilt = [indent + quote[2]! + record.firstLine, ...record.continuationLines];
				if (lexesAsOneQuote(rebuilt, content)) {
					used.set('q' + countKey, n + 1);
					out.push(...rebuilt);
					continue;
				}
			}
		}
		out.push(line);
	}
	if (lines.length > 0) restored.push(out.join('\n'));
	wrapMemo = { maps, sizes: sizesOf(maps), lines, fences, restored };
	return restored.join('\n');
}

// ---------------------------------------------------------------------------------------------
// Block separation.

const thematic = /^ {0,3}([-_*])(?:[ \t]*\1){2,}[ \t]*$/;
const separatorRow = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const listLine = /^(\s*)(?:[-*+]|(\d{1,9})[.)])[ \t]+(.*)$/;

/** The normalised shape of a line, for grouping pairs that the serializer writes alike. */
export function lineShape(line: string): string {
	const decoded = line
		.replace(/&#x0*20;|&#0*32;/gi, ' ')
		.replace(/&#x0*9;|&#0*9;/gi, '\t')
		.replace(/&#x0*a0;|&#0*160;|&nbsp;/gi, '\u00A0')
		.replace(/[ \t]+$/, '');
	if (thematic.test(decoded)) return 'hr';
	if (separatorRow.test(decoded) && decoded.includes('-') && decoded.includes('|'))
		return 'tablesep';
	const item = listLine.exec(decoded);
	if (item) {
		let width = 0;
		for (const c of item[1]!) width += c === '\t' ? 4 - (width % 4) : 1;
		return width + (item[2] !== undefined ? 'o' : 'u') + item[3];
	}
	return decoded;
}

// Also blind to indentation: the serializer writes list markers at their parent's content column
// and other lines of a list item at the item's, not where the author put them.
function looseShape(line: string): string {
	const shape = lineShape(line);
	return (listLine.test(line) ? shape.replace(/^\d+/, '') : shape.trimStart()).replace(
		/[*_\\]/g,
		''
	);
}

function onlyOf(text: string, c: string): boolean {
	for (let i = 0; i < text.length; i++) if (text[i] !== c) return false;
	return true;
}

function fenceMask(lines: readonly string[]): boolean[] {
	const inside: boolean[] = [];
	let fence: string | null = null;
	for (const line of lines) {
		const t = line.trim();
		if (fence) {
			if (t.length >= fence.length && onlyOf(t, fence[0]!)) {
				fence = null;
				inside.push(false);
			} else inside.push(true);
			continue;
		}
		const open = /^\s*(?:(?:>[ \t]?)|(?:[-*+]|\d{1,9}[.)])[ \t]+)*(`{3,}|~{3,})/.exec(line);
		if (open) fence = open[1]!;
		inside.push(false);
	}
	return inside;
}

interface Pair {
	key: string;
	first: string;
	second: string;
	gap: number;
}

function pairsOf(
	text: string,
	lines: readonly string[] = text.split('\n'),
	inside: readonly boolean[] = fenceMask(lines)
): Pair[] {
	const pairs: Pair[] = [];
	let previous = -1;
	let blanks = 0;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (inside[i]) {
			previous = -1;
			blanks = 0;
			continue;
		}
		if (line.trim() === '') {
			blanks++;
			continue;
		}
		if (previous >= 0)
			pairs.push({
				key: lines[previous] + '\n' + line,
				first: lines[previous]!,
				second: line,
				gap: blanks
			});
		previous = i;
		blanks = 0;
	}
	return pairs;
}

/** Records the blank-line gaps (0 or 1) between adjacent non-blank lines of the token text. */
export function recordBlockSeparation(tokenText: string): Map<string, BlockGap> {
	const seen = new Map<string, { gap: number; occurrences: number }>();
	for (const pair of pairsOf(tokenText)) {
		const entry = seen.get(pair.key);
		// A run of blank lines comes back as one, but still as one: between list items it is
		// what makes the list loose, and dropping it would tighten the list.
		if (entry) entry.occurrences++;
		else seen.set(pair.key, { gap: Math.min(pair.gap, 1), occurrences: 1 });
	}
	// Each line stands in two pairs and each pair is shaped twice: a line is shaped once.
	const lineShapes = new Map<string, string>();
	const shapeOfLine = (line: string): string => {
		let shape = lineShapes.get(line);
		if (shape === undefined) lineShapes.set(line, (shape = lineShape(line)));
		return shape;
	};
	const pairShape = (key: string): string => {
		const [a, b] = key.split('\n') as [string, string];
		return shapeOfLine(a) + '\n' + shapeOfLine(b);
	};
	const groups = new Map<string, Set<number>>();
	for (const [key, entry] of seen) {
		const shape = pairShape(key);
		const group = groups.get(shape) ?? new Set();
		group.add(entry.gap);
		groups.set(shape, group);
	}
	const out = new Map<string, BlockGap>();
	for (const [key, entry] of seen) {
		if (groups.get(pairShape(key))!.size > 1) continue;
		if (entry.gap === 0 || entry.gap === 1)
			out.set(key, { gap: entry.gap, occurrences: entry.occurrences });
	}
	return out;
}

function unescapeForPair(line: string): string {
	return line
		.split(/(`+[^`]*`+)/)
		.map((part, i) =>
			i % 2 === 1 ? part : part.replace(/\\([*_])/g, '$1').replace(/\\(?=[\p{L}\p{N}])/gu, '')
		)
		.join('');
}

function expandTokens(text: string, blocks: ReadonlyMap<number, string>): string {
	return text.replace(durableTokenPattern, (all, d: string) => blocks.get(Number(d)) ?? all);
}

// The shapes of the lines met at recent saves: successive saves of a note meet the same lines.
const shapes = new Map<string, { exact: string; loose: string }>();
const shapesBound = 200_000;

function shapeOf(line: string): { exact: string; loose: string } {
	let shape = shapes.get(line);
	if (!shape) {
		if (shapes.size >= shapesBound) shapes.clear();
		shape = { exact: lineShape(line), loose: looseShape(line) };
		shapes.set(line, shape);
	}
	return shape;
}

function pairShapes(first: string, second: string): { exact: string; loose: string } {
	const a = shapeOf(first);
	const b = shapeOf(second);
	return { exact: a.exact + '\n' + b.exact, loose: a.loose + '\n' + b.loose };
}

/** A recorded pair with its shapes, as written and with escapes the serializer drops removed. */
interface RecordedPair {
	key: string;
	gap: BlockGap;
	shapes: { exact: string; loose: string };
	unescaped: { key: string; shapes: { exact: string; loose: string } } | null;
}

// What a note's recorded separation yields at every save, made once per note.
const recordedPairs = new WeakMap<ReadonlyMap<string, BlockGap>, RecordedPair[]>();

function recordedPairsOf(separation: ReadonlyMap<string, BlockGap>): RecordedPair[] {
	let pairs = recordedPairs.get(separation);
	if (pairs && pairs.length === separation.size) return pairs;
	pairs = [];
	for (const [key, gap] of separation) {
		const [a, b] = key.split('\n') as [string, string];
		const ua = unescapeForPair(a);
		const ub = unescapeForPair(b);
		const unescapedKey = ua + '\n' + ub;
		pairs.push({
			key,
			gap,
			shapes: pairShapes(a, b),
			unescaped: unescapedKey === key ? null : { key: unescapedKey, shapes: pairShapes(ua, ub) }
		});
	}
	recordedPairs.set(separation, pairs);
	return pairs;
}

interface GapGroup {
	gaps: Set<number>;
	occurrences: number;
}

/**
 * Whether the `count` pairs of the output with a group's shape take its gap: the group's pairs
 * all had one gap, and the output holds no more of them than the note did. Fewer is an edit
 * that changed or removed some copies; the copies left keep the gap every copy had. More is a
 * pair typed anew, which cannot be told from the loaded ones.
 */
function groupGap(group: GapGroup | undefined, count: number): number | null {
	if (!group || group.gaps.size !== 1 || count > group.occurrences) return null;
	return [...group.gaps][0]!;
}

function addToGroup(groups: Map<string, GapGroup>, shape: string, gap: BlockGap): void {
	const group = groups.get(shape);
	if (group) {
		group.gaps.add(gap.gap);
		group.occurrences += gap.occurrences;
	} else groups.set(shape, { gaps: new Set([gap.gap]), occurrences: gap.occurrences });
}

/** Restores the authored blank-line gaps where every occurrence of a pair agrees. */
export function restoreBlockSeparation(
	markdown: string,
	separation: ReadonlyMap<string, BlockGap>,
	blocks: ReadonlyMap<number, string> = new Map(),
	lossyIds: ReadonlySet<number> = new Set()
): string {
	if (separation.size === 0) return markdown;
	const lines = markdown.split('\n');
	const inside = fenceMask(lines);
	const outputPairs = pairsOf(markdown, lines, inside);
	const exactCount = new Map<string, number>();
	const shapeCount = new Map<string, number>();
	const looseCount = new Map<string, number>();
	for (const p of outputPairs) {
		exactCount.set(p.key, (exactCount.get(p.key) ?? 0) + 1);
		const { exact, loose } = pairShapes(p.first, p.second);
		shapeCount.set(exact, (shapeCount.get(exact) ?? 0) + 1);
		looseCount.set(loose, (looseCount.get(loose) ?? 0) + 1);
	}
	const recorded = new Map<string, { shapes: { exact: string; loose: string }; gap: BlockGap }>();
	for (const pair of recordedPairsOf(separation)) {
		const use = exactCount.has(pair.key) || !pair.unescaped ? pair : pair.unescaped;
		recorded.set(use.key, { shapes: use.shapes, gap: pair.gap });
	}
	const groups = new Map<string, GapGroup>();
	// Pairs the serializer wrote differently (a bullet or an emphasis delimiter in canonical
	// form) are found by a looser shape, where that shape is just as unambiguous.
	const looseGroups = new Map<string, GapGroup>();
	for (const { shapes, gap } of recorded.values()) {
		addToGroup(groups, shapes.exact, gap);
		addToGroup(looseGroups, shapes.loose, gap);
	}
	const gapFor = (first: string, second: string): number | null => {
		const key = first + '\n' + second;
		const known = recorded.get(key)?.shapes;
		if (known) return groupGap(groups.get(known.exact), shapeCount.get(known.exact) ?? 0);
		const loose = pairShapes(first, second).loose;
		return groupGap(looseGroups.get(loose), looseCount.get(loose) ?? 0);
	};
	const out: string[] = [];
	let previous: string | null = null;
	let pendingBlanks: string[] = [];
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (inside[i]) {
			out.push(...pendingBlanks, line);
			pendingBlanks = [];
			previous = null;
			continue;
		}
		if (line.trim() === '') {
			pendingBlanks.push(line);
			continue;
		}
		const gap = previous !== null ? gapFor(previous, line) : null;
		if (gap === null) out.push(...pendingBlanks);
		else for (let k = 0; k < gap; k++) out.push('');
		pendingBlanks = [];
		out.push(line);
		previous = line;
	}
	out.push(...pendingBlanks);
	const restored = out.join('\n');
	if (restored === markdown) return markdown;
	// A token line stands for a block of its own (a fence, a comment), as the editor shows it,
	// even where no blank line parts it from the text next to it.
	const lossy = lossyIds.size > 0;
	const before = blockStructureAlong(
		lossy ? expandTokens(markdown, blocks) : separateTokenLines(markdown)
	);
	const after = blockStructureAlong(
		lossy ? expandTokens(restored, blocks) : separateTokenLines(restored)
	);
	return before === after ? restored : markdown;
}
