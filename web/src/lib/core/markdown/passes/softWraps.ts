/**
 * Soft wraps: how the author wrapped paragraphs, list items and quotes is recorded on load and put
 * back on save, wherever that leaves the meaning of the markdown unchanged. The record keys on
 * text, not positions, so it survives edits elsewhere; text the user changed no longer matches and
 * takes the canonical form. Block separation (blockSeparation.ts) reads the lines this restore made.
 */
import type { Lexer, Token, Tokens, TokensList } from 'marked';
import { markdownLexer } from '../lex/lexerRules';
import { blockSignatures, blockStructure } from '../save/canonical';
import { longText } from '../lex/pieces';
import { containsDurableToken } from '../shared/tokenLines';
import { joinEdited } from '../shared/lineJoin';
import {
	isBlankLine,
	isWhiteSpace,
	keyPrefix,
	lineKey,
	lineKeyPrefix,
	outOfKey
} from '../shared/lineKey';

/** What the serializer writes for a wrapped block when the author's wrapping is lost. */
export function singleLineForm(text: string): string {
	let end = text.length;
	for (let c = text.charCodeAt(end - 1); c === 32 || c === 9; c = text.charCodeAt(end - 1)) end--;
	// Most blocks are one line: nothing is joined.
	let lineBreak = text.indexOf('\n');
	if (lineBreak < 0) return end === text.length ? text : text.slice(0, end);
	// Without a hard break each line break becomes one blank, the blanks around it dropped
	// (the last line's trailing ones too, and the first line keeps its leading ones): the text
	// is written in one walk of its breaks instead of cut into its lines and joined again, and
	// the walk tells whether a break is hard.
	let out = '';
	let copied = 0;
	for (; lineBreak >= 0; lineBreak = text.indexOf('\n', lineBreak + 1)) {
		const before = text.charCodeAt(lineBreak - 1);
		if (before === 92 /* \ */ || (before === 32 && text.charCodeAt(lineBreak - 2) === 32))
			return withHardBreaks(text);
		let blanksStart = lineBreak;
		for (
			let c = before;
			blanksStart > copied && (c === 32 || c === 9);
			c = text.charCodeAt(blanksStart - 1)
		)
			blanksStart--;
		out += text.slice(copied, blanksStart) + ' ';
		copied = lineBreak + 1;
		for (
			let c = text.charCodeAt(copied);
			copied < end && (c === 32 || c === 9);
			c = text.charCodeAt(copied)
		)
			copied++;
	}
	return out + text.slice(copied, end);
}

/** `singleLineForm` of a text with a hard line break: two blanks or a backslash before it. */
function withHardBreaks(text: string): string {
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

/** A block's source less the line breaks it ends with. */
function withoutEndBreaks(raw: string): string {
	let end = raw.length;
	while (end > 0 && raw.charCodeAt(end - 1) === 10) end--;
	return end === raw.length ? raw : raw.slice(0, end);
}

export interface SoftWrappedListItem {
	firstLine: string;
	continuationLines: string[];
	sourceIndent: string;
	sourcePrefixWidth: number;
	task: boolean;
}

export interface SoftWrappedBlockquote {
	firstLine: string;
	continuationLines: string[];
	sourceIndent: string;
	sourcePrefixWidth: number;
}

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

/** Whether a block's source spans more than one line, the line breaks that end it left out. */
function spansLines(raw: string): boolean {
	let end = raw.length;
	while (end > 0 && raw.charCodeAt(end - 1) === 10) end--;
	return end > 0 && raw.lastIndexOf('\n', end - 1) >= 0;
}

function recordItem(item: Tokens.ListItem, maps: SoftWraps): void {
	// Most items are one line, with no wrapping to record.
	if (!spansLines(item.raw)) return;
	const content = singleContent(item);
	if (!content) return;
	const lines = withoutEndBreaks(item.raw).split('\n');
	if (lines.length < 2) return;
	const first = itemFirstLine.exec(lines[0]!);
	if (!first) return;
	const prefix = first[1]!;
	let firstContent = first[2]!;
	if (item.task) firstContent = firstContent.replace(taskPrefix, '');
	const rest = lines.slice(1).map((l) => stripPrefixWidth(l, prefix.length));
	const expected = withoutEndBreaks(content.raw).replace(taskPrefix, '');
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

const quoteMarker = /^\s*>[ \t]?/;

function recordQuote(quote: Tokens.Blockquote, maps: SoftWraps): void {
	const sourceLines = withoutEndBreaks(quote.raw).split('\n');
	const contents = sourceLines.map((l) => l.replace(quoteMarker, ''));
	const candidates: string[] = [];
	for (const child of quote.tokens) {
		if (child.type === 'paragraph') candidates.push(withoutEndBreaks(child.raw));
		else if (child.type === 'list')
			for (const item of (child as Tokens.List).items)
				if (singleContent(item) && item.raw.includes('\n'))
					candidates.push(withoutEndBreaks(item.raw));
	}
	// The quote's blocks come in the order of its lines: each is looked for past the last one
	// found, so that a block's lines are never taken for lines of an earlier one (a lazy line
	// without its marker can read like a later block's first line).
	let from = 0;
	for (const source of candidates) {
		if (!source.includes('\n')) continue;
		const form = singleLineForm(source);
		if (hasHardBreak(form)) continue;
		const count = source.split('\n').length;
		for (let start = from; start + count <= contents.length; start++) {
			// A block starts on a line with the quote's marker: only a paragraph's later lines
			// may be lazy.
			const prefix = quoteMarker.exec(sourceLines[start]!)?.[0];
			if (prefix === undefined) continue;
			if (contents.slice(start, start + count).join('\n') !== source) continue;
			const first = sourceLines[start]!;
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
			from = start + count;
			break;
		}
	}
}

// The paragraphs' records that a load made, whose sources each have the form they are
// recorded under: the save that puts a paragraph back compares its form with the output.
const recordedForms = new WeakSet<ReadonlyMap<string, string[]>>();

/** Records the soft-wrapped paragraphs, list items and blockquotes of the top-level tokens. */
export function recordSoftWraps(tokens: readonly Token[]): SoftWraps {
	const maps: SoftWraps = { paragraphs: new Map(), listItems: new Map(), blockquotes: new Map() };
	recordedForms.add(maps.paragraphs);
	for (const token of tokens) {
		if (token.type === 'paragraph') {
			const source = withoutEndBreaks(token.raw);
			const form = singleLineForm(source);
			if (form !== source && !containsDurableToken(source)) {
				add(maps.paragraphs, form, source);
			}
		} else if (token.type === 'list') {
			for (const item of (token as Tokens.List).items) recordItem(item, maps);
		} else if (token.type === 'blockquote') recordQuote(token as Tokens.Blockquote, maps);
	}
	return maps;
}

const containerMarks = /^(?:[ \t]*(?:>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+))*/;

/** The fence open after `line`, given the one open before it (null outside fenced code). */
function fenceAfter(line: string, fence: string | null): string | null {
	// Opening or closing a fence takes three of its characters in a row: most lines hold none.
	if (!line.includes('```') && !line.includes('~~~')) return fence;
	const stripped = line.replace(containerMarks, '');
	if (fence) {
		const t = stripped.trim();
		return t.length >= fence.length && [...t].every((c) => c === fence[0]) ? null : fence;
	}
	return /^\s*(`{3,}|~{3,})/.exec(stripped)?.[1] ?? null;
}

/** Whether `line` belongs to fenced code (its fences included), given the fence open before it. */
export const inFenceWith = (line: string, fence: string | null): boolean =>
	fence !== null || fenceAfter(line, null) !== null;

/**
 * The lines of `text` (split into `lines`) that hold three backticks or three tildes in a row, in
 * order: only these can open or close fenced code, and searching the whole text for them reads
 * none of the tens of thousands of other lines of a long note.
 */
export function fenceLines(text: string, lines: readonly string[]): number[] {
	const found: number[] = [];
	let line = 0;
	let lineStart = 0;
	let backticks = text.indexOf('```');
	let tildes = text.indexOf('~~~');
	while (backticks >= 0 || tildes >= 0) {
		const at = backticks < 0 ? tildes : tildes < 0 ? backticks : Math.min(backticks, tildes);
		while (at > lineStart + lines[line]!.length) lineStart += lines[line++]!.length + 1;
		found.push(line);
		const next = lineStart + lines[line]!.length + 1;
		if (backticks >= 0 && backticks < next) backticks = text.indexOf('```', next);
		if (tildes >= 0 && tildes < next) tildes = text.indexOf('~~~', next);
	}
	return found;
}

/**
 * The fence open before each line of `text` (split into `lines`), and after the last, with 1 for
 * each line that belongs to fenced code: `fencesOf` and `inFenceWith` for the whole text, read
 * only at the lines that may open or close a fence.
 */
export function fencesIn(
	text: string,
	lines: readonly string[]
): { fences: (string | null)[]; inFence: Uint8Array } {
	const fences = new Array<string | null>(lines.length + 1).fill(null);
	const inFence = new Uint8Array(lines.length);
	let fence: string | null = null;
	let from = 0;
	for (const i of fenceLines(text, lines)) {
		if (fence) {
			fences.fill(fence, from, i + 1);
			inFence.fill(1, from, i);
		}
		const line = lines[i]!;
		if (inFenceWith(line, fence)) inFence[i] = 1;
		fence = fenceAfter(line, fence);
		from = i + 1;
	}
	if (fence) {
		fences.fill(fence, from);
		inFence.fill(1, from);
	}
	return { fences, inFence };
}

/** The fence open before each line, and after the last. */
export function fencesOf(lines: readonly string[], from: string | null = null): (string | null)[] {
	const fences: (string | null)[] = [from];
	let fence = from;
	for (const line of lines) fences.push((fence = fenceAfter(line, fence)));
	return fences;
}

const outputItem = /^(\s*)((?:[-*+]|\d{1,9}[.)])[ \t]+)(\[[ xX]\][ \t]+)?(.*)$/;
const outputQuote = /^(\s*)(>[ \t]?)(.*)$/;

/**
 * Whether a line may be a list item's or a quote's first line: most lines start with a letter,
 * and matching both patterns against each of a long note's lines costs more than the rest of
 * their scan.
 */
function mayBeItemOrQuote(line: string): boolean {
	const c = line.charCodeAt(0);
	// A visible ASCII character other than a marker's first starts neither.
	if (c <= 32 || c >= 127) return true;
	return c === 45 || c === 42 || c === 43 || c === 62 || (c >= 48 && c <= 57);
}

/** Where a line's first character that is not white space stands (its length if none). */
function firstVisible(line: string): number {
	let i = 0;
	while (i < line.length && isWhiteSpace(line.charCodeAt(i))) i++;
	return i;
}

/** Whether a line may be a quote's: its first character past white space is ">". */
const mayBeQuote = (line: string): boolean => line.charCodeAt(firstVisible(line)) === 62;

/**
 * Whether a line may be a list item's first line whose content (past a task's state, or with
 * it) an item's record may have the key of, by the first characters of the content's key: the
 * item pattern need not be tried on the others.
 */
function mayBeRecordedItem(line: string, keyed: KeyedRecords<unknown>): boolean {
	let i = firstVisible(line);
	const c = line.charCodeAt(i);
	if (c === 45 || c === 42 || c === 43) i++;
	else {
		const digits = i;
		while (isDigit(line.charCodeAt(i))) i++;
		const end = line.charCodeAt(i);
		if (i === digits || (end !== 46 && end !== 41)) return false;
		i++;
	}
	const marker = i;
	while (line.charCodeAt(i) === 32 || line.charCodeAt(i) === 9) i++;
	if (i === marker) return false;
	if (keyed.prefixes.has(lineKeyPrefix(line.slice(i)))) return true;
	const state = line.charCodeAt(i + 1);
	return (
		line.charCodeAt(i) === 91 /* [ */ &&
		(state === 32 || (state | 32) === 120) /* " ", "x", "X" */ &&
		line.charCodeAt(i + 2) === 93 /* ] */ &&
		keyed.prefixes.has(lineKeyPrefix(line.slice(i + 3)))
	);
}

const isDigit = (c: number): boolean => c >= 48 && c <= 57;

// The verdicts on laid-out blocks met at recent saves: successive saves of a note lay out the
// same blocks, and each verdict takes a lex.
const layoutVerdicts = new Map<string, boolean>();
const layoutVerdictsBound = 50_000;

function layoutVerdict(key: string, decide: () => boolean): boolean {
	let verdict = layoutVerdicts.get(key);
	if (verdict === undefined) {
		if (layoutVerdicts.size >= layoutVerdictsBound) layoutVerdicts.clear();
		verdict = decide();
		layoutVerdicts.set(key, verdict);
	}
	return verdict;
}

// The lexer of the layouts' verdicts, made once for the page. A long note's save asks for
// hundreds, and making a lexer (its tokenizer and rules) for each cost more than lexing the few
// lines of a block; each text sets it back to the state a new one starts in.
let layoutLexer: Lexer | null = null;

/**
 * The tokens of `text` as the library's `lex` makes them, their inline content left unlexed:
 * a verdict on a layout reads only its blocks, and lexing their inline content would cost as
 * much again. The one lexer is set back to the state a new one starts in before each text
 * (also after a lex that threw), so that no text reads what an earlier one left.
 */
export function blockTokensOf(text: string): Token[] {
	const lexer = (layoutLexer ??= markdownLexer());
	const tokens = [] as unknown as TokensList;
	tokens.links = Object.create(null) as TokensList['links'];
	lexer.tokens = tokens;
	lexer.inlineQueue = [];
	lexer.state = { inLink: false, inRawBlock: false, top: true };
	return lexer.blockTokens(text.includes('\r') ? text.replace(/\r\n|\r/g, '\n') : text, tokens);
}

function lexesAsOneItem(lines: string[], form: string, task: boolean): boolean {
	const text = lines.join('\n');
	return layoutVerdict('i' + task + form.length + ':' + form + text, () => {
		try {
			const tokens = blockTokensOf(text).filter((t) => t.type !== 'space');
			if (tokens.length !== 1 || tokens[0]!.type !== 'list') return false;
			const list = tokens[0] as Tokens.List;
			if (list.items.length !== 1) return false;
			const item = list.items[0]!;
			const content = singleContent(item);
			if (!content || !!item.task !== task) return false;
			return singleLineForm(withoutEndBreaks(content.raw).replace(taskPrefix, '')) === form;
		} catch {
			return false;
		}
	});
}

function lexesAsOneQuote(lines: string[], form: string): boolean {
	const text = lines.join('\n');
	return layoutVerdict('q' + form.length + ':' + form + text, () => {
		try {
			const tokens = blockTokensOf(text).filter((t) => t.type !== 'space');
			if (tokens.length !== 1 || tokens[0]!.type !== 'blockquote') return false;
			const inner = (tokens[0] as Tokens.Blockquote).tokens.filter((t) => t.type !== 'space');
			if (inner.length !== 1) return false;
			const only = inner[0]!;
			if (only.type === 'paragraph') return singleLineForm(withoutEndBreaks(only.raw)) === form;
			if (only.type === 'list') {
				const list = only as Tokens.List;
				if (list.items.length !== 1) return false;
				const content = singleContent(list.items[0]!);
				return !!content && singleLineForm(withoutEndBreaks(list.items[0]!.raw)) === form;
			}
			return false;
		} catch {
			return false;
		}
	});
}

function shiftLines(lines: string[], delta: number): string[] {
	return lines.map((l) => {
		if (delta >= 0) return ' '.repeat(delta) + l;
		const lead = /^ */.exec(l)![0].length;
		return l.slice(Math.min(lead, -delta));
	});
}

/**
 * Whether `a`'s [`aFrom`, `aTo`) and `b`'s [`bFrom`, `bTo`) are one word, delimiters and escapes
 * left out.
 */
function sameWordKey(
	a: string,
	aFrom: number,
	aTo: number,
	b: string,
	bFrom: number,
	bTo: number
): boolean {
	let i = aFrom;
	let k = bFrom;
	for (;;) {
		while (i < aTo && outOfKey(a.charCodeAt(i))) i++;
		while (k < bTo && outOfKey(b.charCodeAt(k))) k++;
		if (i === aTo || k === bTo) return i === aTo && k === bTo;
		if (a.charCodeAt(i) !== b.charCodeAt(k)) return false;
		i++;
		k++;
	}
}

/**
 * The output's words laid out on the source's lines (each with the source line's leading
 * whitespace), when both hold the same words up to delimiters and escapes; otherwise null.
 * The output's words part at runs of spaces, the source's at any white space. Each line is the
 * stretch of the output from its first word to its last, read in place: most blocks are looked
 * at once a save, and cutting them into words costs more than the rest of their restore.
 */
export function alignWords(output: string, sourceLines: readonly string[]): string[] | null {
	// The blanks between the output's words are kept as they are (runs of them can be content,
	// inside a code span); a line may only break where the output has exactly one blank.
	const text = output.trim();
	const end = text.length;
	const lines: string[] = [];
	// Where the output's next word starts; past `end` once its last word is taken.
	let at = 0;
	for (let i = 0; i < sourceLines.length; i++) {
		const source = sourceLines[i]!;
		let s = 0;
		while (s < source.length && isWhiteSpace(source.charCodeAt(s))) s++;
		const indent = source.slice(0, s);
		let lineStart = -1;
		let lineEnd = at;
		while (s < source.length) {
			const wordStart = s;
			while (s < source.length && !isWhiteSpace(source.charCodeAt(s))) s++;
			if (at > end) return null;
			let wordEnd = at;
			while (wordEnd < end && text.charCodeAt(wordEnd) !== 32) wordEnd++;
			if (!sameWordKey(text, at, wordEnd, source, wordStart, s)) return null;
			if (lineStart < 0) {
				// A line breaks only where the output has exactly one blank.
				if (at > 0 && i > 0 && text.charCodeAt(at - 2) === 32) return null;
				lineStart = at;
			}
			lineEnd = wordEnd;
			at = wordEnd;
			while (at < end && text.charCodeAt(at) === 32) at++;
			if (at === end) at = end + 1;
			while (s < source.length && isWhiteSpace(source.charCodeAt(s))) s++;
		}
		lines.push(indent + (lineStart < 0 ? '' : text.slice(lineStart, lineEnd)));
	}
	return at > end ? lines : null;
}

function rewrap(output: string, source: string, form = singleLineForm(source)): string | null {
	if (form === output) return source;
	const lines = alignWords(output, source.split('\n'));
	if (!lines) return null;
	const text = lines.join('\n');
	return layoutStructure(text) === layoutStructure(output) ? text : null;
}

/**
 * `blockStructure` of a block's lines, lexed by the layouts' lexer where it is lexed whole (a
 * long text is lexed in pieces), and by `blockStructure` itself where the lex throws.
 */
function layoutStructure(text: string): string {
	if (text.length >= longText) return blockStructure(text);
	try {
		return blockSignatures(blockTokensOf(text)).join(',');
	} catch {
		return blockStructure(text);
	}
}

/** The records of one key, with the form each is recorded under. */
interface KeyGroup<T> {
	records: T[];
	forms: string[];
}

/** A note's records by the key of their form, and the numbers of their keys' first characters. */
interface KeyedRecords<T> {
	size: number;
	byKey: Map<string, KeyGroup<T>>;
	/** The key of each form. */
	keys: Map<string, string>;
	prefixes: Set<number>;
}

// A note's records by key, made once per note (and again if they change).
const keyedRecords = new WeakMap<object, KeyedRecords<unknown>>();

function byLineKey<T>(records: ReadonlyMap<string, T[]>): KeyedRecords<T> {
	const known = keyedRecords.get(records);
	if (known && known.size === records.size) return known as KeyedRecords<T>;
	const byKey = new Map<string, KeyGroup<T>>();
	const keys = new Map<string, string>();
	const prefixes = new Set<number>();
	for (const [form, list] of records) {
		const key = lineKey(form);
		keys.set(form, key);
		prefixes.add(keyPrefix(key));
		let group = byKey.get(key);
		if (!group) byKey.set(key, (group = { records: [], forms: [] }));
		for (const record of list) {
			group.records.push(record);
			group.forms.push(form);
		}
	}
	const keyed = { size: records.size, byKey, keys, prefixes };
	keyedRecords.set(records, keyed);
	return keyed;
}

/**
 * The key of `text` when a record may have it, otherwise null: most lines of a note have no
 * record, and the first characters of their key, read in place, tell so without writing it.
 * Most lines that a record has are written as its form, whose key is known; the few other keys
 * written are not kept from save to save: a memo of them cost a copy of each line met, more
 * than writing the keys again.
 */
function recordedKey(text: string, keyed: KeyedRecords<unknown>): string | null {
	if (!keyed.prefixes.has(lineKeyPrefix(text))) return null;
	const known = keyed.keys.get(text);
	if (known !== undefined) return known;
	const key = lineKey(text);
	return keyed.byKey.has(key) ? key : null;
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
	paragraphsByKey: KeyedRecords<unknown>,
	itemsByKey: KeyedRecords<unknown>,
	blockquotes: ReadonlyMap<string, unknown>
): boolean {
	if (isBlankLine(line)) return true;
	if (recordedKey(line, paragraphsByKey) !== null) return false;
	if (!mayBeItemOrQuote(line)) return true;
	const item = outputItem.exec(line);
	if (
		item &&
		(recordedKey(item[4]!, itemsByKey) !== null ||
			recordedKey(item[4]!.replace(taskPrefix, ''), itemsByKey) !== null)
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
	/** The text it handed back, `restored` joined. */
	text: string;
}

// Kept from save to save on purpose: the next save's text differs from this one's in the lines
// the user typed, and every other line comes out as it did.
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
		restored,
		text: ''
	};
	return restored;
}

/** What a line of the output that a record may reach was found to be. */
interface ReachedLine {
	/** The line's key. */
	key: string;
	/** Whether a paragraph's record has the key. */
	paragraph: boolean;
	/** Whether the line is a list item's first line. */
	listItem: boolean;
	/** The line as a list item, when an item's record has its content's key. */
	item: RegExpExecArray | null;
	itemKey: string;
	/** The line as a quote, when a quote's record has its content. */
	quote: RegExpExecArray | null;
	/** Where the line starts in the output. */
	start: number;
}

/** Puts the recorded wrapping back into the serializer's output. */
export function restoreSoftWraps(markdown: string, maps: SoftWraps): string {
	const { paragraphs, listItems, blockquotes } = maps;
	if (paragraphs.size === 0 && listItems.size === 0 && blockquotes.size === 0) return markdown;
	const lines = markdown.split('\n');
	// Successive saves of a long note differ in a line or two: the rest is taken from the last.
	const along = restoreAlong(lines, maps);
	if (along) return (wrapMemo!.text = joinEdited(along, markdown, lines));
	const { fences, inFence } = fencesIn(markdown, lines);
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
	// The lines a record may reach, with what they were found to be; every other line comes
	// out as it is.
	const reached = new Map<number, ReachedLine>();
	let next = 0;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		const start = next;
		next += line.length + 1;
		if (inFence[i] || isBlankLine(line)) continue;
		const key = recordedKey(line, paragraphsByKey);
		const paragraph = key !== null;
		if (paragraph) bump(paragraphCount, key);
		const marked = mayBeItemOrQuote(line);
		// An item's line counts where an item's record may have its content's key, and where it
		// keeps a paragraph's record from the line; most item lines do neither.
		let item =
			marked && (paragraph || mayBeRecordedItem(line, itemsByKey)) ? outputItem.exec(line) : null;
		const listItem = item !== null;
		let itemKey: string | null = null;
		if (item) {
			const content = item[4]!;
			itemKey = recordedKey(content, itemsByKey);
			// Counts are looked up only for keys that records have.
			if (itemKey !== null)
				bump(itemCount, item[1]!.length + '\u0000' + itemKey + '\u0000' + !!item[3]);
			if (/^\[[ xX]\]/.test(content)) {
				const taskKey = recordedKey(content.replace(taskPrefix, ''), itemsByKey);
				if (taskKey !== null) bump(itemCount, item[1]!.length + '\u0000' + taskKey + '\u0000true');
			}
			if (itemKey === null) item = null;
		}
		let quote = marked && mayBeQuote(line) ? outputQuote.exec(line) : null;
		if (quote && blockquotes.has(quote[3]!))
			bump(quoteCount, quote[1]!.length + '\u0000' + quote[3]);
		else quote = null;
		if (paragraph || item || quote)
			reached.set(i, {
				key: key ?? '',
				paragraph,
				listItem,
				item,
				itemKey: itemKey ?? '',
				quote,
				start
			});
	}
	// How many records of each key were taken, by kind: a key of each kind is used as it is.
	const usedParagraphs = new Map<string, number>();
	const usedItems = new Map<string, number>();
	const usedQuotes = new Map<string, number>();
	const alike = new Map<string, boolean>();
	// The form a record is under is its source's own where the load made the records.
	const formsKnown = recordedForms.has(paragraphs);
	// What one line becomes, one or more lines.
	const restoreLine = (line: string, found: ReachedLine): string => {
		const key = found.key;
		const group = found.paragraph ? paragraphsByKey.byKey.get(key) : undefined;
		if (
			group &&
			agrees(paragraphCount.get(key) ?? 0, group.records, alike, 'p' + key) &&
			!found.listItem
		) {
			const n = usedParagraphs.get(key) ?? 0;
			const source = group.records[n];
			const rewrapped =
				source === undefined ? null : rewrap(line, source, formsKnown ? group.forms[n] : undefined);
			if (rewrapped !== null) {
				usedParagraphs.set(key, n + 1);
				return rewrapped;
			}
		}
		const item = found.item;
		if (item) {
			const indent = item[1]!;
			const task = !!item[3];
			const content = item[4]!;
			const itemKey = found.itemKey;
			// Records are of top-level items, which the serializer writes at the margin however
			// far the author indented them.
			const matching = (itemsByKey.byKey.get(itemKey)?.records ?? []).filter(
				(r) => (indent === '' || r.sourceIndent.length === indent.length) && r.task === task
			);
			const countKey = indent.length + '\u0000' + itemKey + '\u0000' + task;
			const n = usedItems.get(countKey) ?? 0;
			const record = matching[n];
			if (record && agrees(itemCount.get(countKey) ?? 0, matching, alike, 'i' + countKey)) {
				const prefix = indent + item[2]! + (item[3] ?? '');
				const delta = (indent + item[2]!).length - record.sourcePrefixWidth;
				const continuation = shiftLines(record.continuationLines, delta);
				const aligned = alignWords(content, [record.firstLine, ...continuation]);
				if (aligned) {
					const rebuilt = [prefix + aligned[0]!, ...aligned.slice(1)];
					if (lexesAsOneItem(rebuilt, content, task)) {
						usedItems.set(countKey, n + 1);
						return rebuilt.join('\n');
					}
				}
			}
		}
		const quote = found.quote;
		if (quote) {
			const indent = quote[1]!;
			const content = quote[3]!;
			const matching = (blockquotes.get(content) ?? []).filter(
				(r) => r.sourceIndent.length === indent.length
			);
			const countKey = indent.length + '\u0000' + content;
			const n = usedQuotes.get(countKey) ?? 0;
			const record = matching[n];
			if (record && agrees(quoteCount.get(countKey) ?? 0, matching, alike, 'q' + countKey)) {
				const rebuilt = [indent + quote[2]! + record.firstLine, ...record.continuationLines];
				if (lexesAsOneQuote(rebuilt, content)) {
					usedQuotes.set(countKey, n + 1);
					return rebuilt.join('\n');
				}
			}
		}
		return line;
	};
	const restored = lines.slice();
	// The output between the lines rewrapped is taken whole; the lines are found in order.
	const parts: string[] = [];
	let taken = 0;
	for (const [i, found] of reached) {
		const piece = restoreLine(lines[i]!, found);
		if (piece === lines[i]) continue;
		restored[i] = piece;
		parts.push(markdown.slice(taken, found.start), piece);
		taken = found.start + lines[i]!.length;
	}
	if (parts.length > 0) parts.push(markdown.slice(taken));
	const text = parts.length > 0 ? parts.join('') : markdown;
	wrapMemo = { maps, sizes: sizesOf(maps), lines, fences, restored, text };
	return text;
}

/**
 * The lines of `markdown`, taken from the last restore of soft wraps where it handed back this
 * text: the block separation that follows it reads the lines the wraps' restore read, whose
 * keys were made and searched for already, instead of cutting a megabyte into lines again.
 */
export function outputLines(markdown: string): string[] {
	const memo = wrapMemo;
	if (!memo || memo.text !== markdown) return markdown.split('\n');
	const lines: string[] = [];
	for (let i = 0; i < memo.restored.length; i++) {
		const line = memo.restored[i]!;
		if (line === memo.lines[i] || !line.includes('\n')) lines.push(line);
		else for (const part of line.split('\n')) lines.push(part);
	}
	return lines;
}
