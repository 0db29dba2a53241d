/**
 * Task items and table checkboxes get, where it can be proven, the position of their state
 * character in the file text, so that a tick changes that one character. A checkbox whose
 * position cannot be proven gets none and is not clickable in the reading view.
 */
import type { Token, Tokens } from 'marked';
import { cellMarkers, isCellMarker, stateIndex } from '../render/cellMarkers';
import {
	fenceBlockEnd,
	fenceNeedles,
	type LineList,
	lineMarks,
	TextLines,
	lineStarts,
	openingFence
} from '../shared/fence';
import { splitFrontmatter } from '../shared/frontmatter';
import { detachedContainer } from '../shared/html';
import { lexMarkdown } from '../render/renderer';
import { type CheckboxTable, findTables } from '../passes/tables';
import { offsetsBefore, TextFinder } from '../shared/offsets';
import { DURABLE_WORD } from '../shared/placeholders';

export { isCellMarker, isCheckedMarker, toggleMarker, cellMarkers } from '../render/cellMarkers';

export interface NormalizedSource {
	source: string;
	offsetAt: (offset: number) => number;
}

/** The text with "\r\n" made "\n" (always for cells; for tasks only when every break is "\r\n"). */
export function normalizedSourceFor(text: string, kind: 'cell' | 'task'): NormalizedSource {
	const everyCrlf = /\r\n/.test(text) && !/(^|[^\r])\n/.test(text);
	if (kind === 'task' && !everyCrlf) return { source: text, offsetAt: (o) => o };
	const pairs: number[] = [];
	for (let i = text.indexOf('\r\n'); i >= 0; i = text.indexOf('\r\n', i + 2)) pairs.push(i);
	return {
		source: text.replace(/\r\n/g, '\n'),
		offsetAt: (offset) => offset - offsetsBefore(pairs, offset)
	};
}

/** Removes every stamp and position from the descendants of an element. */
export function clearStamps(element: Element): void {
	for (const name of [
		'data-tv-task-line',
		'data-tv-cell-offset',
		'data-task-offset',
		'data-task-kind'
	])
		for (const el of Array.from(element.querySelectorAll(`[${name}]`))) el.removeAttribute(name);
}

/** Whether a cell marker's state character stands at `offset` of the text. */
export function isCellMarkerOffset(text: string, offset: number): boolean {
	return cellMarkerAt(normalizedSourceFor(text, 'cell').source, offset);
}

/** `isCellMarkerOffset` on a text whose line breaks are "\n" already. */
function cellMarkerAt(source: string, offset: number): boolean {
	const lineStart = source.lastIndexOf('\n', offset - 1) + 1;
	const lineEnd = source.indexOf('\n', offset);
	const line = source.slice(lineStart, lineEnd < 0 ? source.length : lineEnd);
	const at = offset - lineStart;
	let start = 0;
	for (let i = 0; i <= line.length; i++) {
		if (i === line.length || (line[i] === '|' && line[i - 1] !== '\\')) {
			const cell = line.slice(start, i);
			for (const m of cellMarkers(cell))
				if (start + m.offset + stateIndex(m.marker) === at) return true;
			start = i + 1;
		}
	}
	return false;
}

export interface TaskItemRecord {
	item: Tokens.ListItem;
	checked: boolean;
	text: string;
	quoteDepth: number;
}

// A task item's state where its text starts, with the blanks after it.
const itemState = /\[[ xX]\]\s*/y;

/** The task items of a token tree, in document order, with their quote depth. */
export function collectTaskItems(
	tokens: readonly Token[],
	quoteDepth = 0,
	out: TaskItemRecord[] = []
): TaskItemRecord[] {
	for (let t = 0; t < tokens.length; t++) {
		const token = tokens[t]!;
		if (token.type === 'list') {
			const items = (token as Tokens.List).items;
			for (let i = 0; i < items.length; i++) {
				const item = items[i]!;
				if (item.task) {
					const first = item.tokens.find((t) => t.type === 'text' || t.type === 'paragraph');
					// The first line past the state, read in place rather than from a copy of the
					// item's whole text split into its lines.
					const raw = first?.raw ?? '';
					itemState.lastIndex = 0;
					const from = itemState.test(raw) ? itemState.lastIndex : 0;
					const end = raw.indexOf('\n', from);
					const text = raw.slice(from, end < 0 ? raw.length : end).trim();
					out.push({ item, checked: !!item.checked, text, quoteDepth });
				}
				collectTaskItems(item.tokens, quoteDepth, out);
			}
		} else if (token.type === 'blockquote') {
			collectTaskItems((token as Tokens.Blockquote).tokens, quoteDepth + 1, out);
		}
	}
	return out;
}

export interface ScannedMarker {
	/** Offset of the state character in the scanned text. */
	offset: number;
	checked: boolean;
	text: string;
	quoteDepth: number;
	line: number;
}

const taskMarker = /^(?:[ \t]*(?:[-*+>]|\d{1,9}[.)]))+[ \t]*\[([ xX])\](?= )/gm;

/**
 * Lines inside fenced code and HTML comments, which hold no task marker, marked by line. Only
 * the lines that hold a fence's characters can open one, and the comments are found in the
 * whole text: most lines of a long note need no look of their own.
 */
function excludedLines(
	text: string,
	lines: LineList,
	starts: readonly number[],
	extra: ReadonlyArray<[number, number]>
): Uint8Array {
	const excluded = new Uint8Array(lines.length);
	const mayOpen = lineMarks(text, starts, fenceMarks);
	for (let i = 0; i < lines.length; i++) {
		if (mayOpen[i] === 0) continue;
		const open = openingFence(lines.at(i)!);
		if (open) {
			const end = fenceBlockEnd(lines, i, open);
			if (end) {
				excluded.fill(1, i, end.end + 1);
				i = end.end;
				continue;
			}
		}
	}
	// A line that opens a comment is out, and so is each line that starts inside one.
	let line = 0;
	const lineOf = (offset: number): number => {
		while (line + 1 < starts.length && starts[line + 1]! <= offset) line++;
		return line;
	};
	for (let open = text.indexOf('<!--'); open >= 0;) {
		const first = lineOf(open);
		const close = text.indexOf('-->', open + 4);
		excluded.fill(1, first, close < 0 ? lines.length : lineOf(close) + 1);
		if (close < 0) break;
		open = text.indexOf('<!--', close + 3);
	}
	for (const [from, to] of extra) excluded.fill(1, from, to + 1);
	return excluded;
}

const fenceMarks = fenceNeedles.map((needle) => [needle, 1] as const);

/**
 * Whether a task state with a blank after it ("[ ] ", "[x] ") opens at a bracket between
 * `from` (a bracket) and `to`: a marker's line holds one, and most lines that hold a bracket
 * hold a link instead, which the marker pattern need not be tried on.
 */
function stateBeforeBlank(text: string, from: number, to: number): boolean {
	for (let at = from; at >= 0 && at < to; at = text.indexOf('[', at + 1)) {
		const state = text.charCodeAt(at + 1);
		if (
			(state === 32 || (state | 32) === 120) /* " ", "x", "X" */ &&
			text.charCodeAt(at + 2) === 93 /* ] */ &&
			text.charCodeAt(at + 3) === 32
		)
			return true;
	}
	return false;
}

/** Task markers found by scanning the text line by line. */
export function scanTaskMarkers(
	text: string,
	blockRanges: ReadonlyArray<[number, number]> = [],
	starts: readonly number[] = lineStarts(text)
): ScannedMarker[] {
	// Lines are sliced only where read: the scan reads those that hold a bracket or a fence.
	const lines = new TextLines(text, starts, []);
	const excluded = excludedLines(text, lines, starts, blockRanges);
	const markers: ScannedMarker[] = [];
	// A marker holds a bracket: only the lines that hold one are read.
	let i = 0;
	for (let at = text.indexOf('['); at >= 0; at = text.indexOf('[', lines.endOf(i))) {
		while (i + 1 < starts.length && starts[i + 1]! <= at) i++;
		if (excluded[i] === 1 || !stateBeforeBlank(text, at, lines.endOf(i))) continue;
		const line = lines.at(i)!;
		taskMarker.lastIndex = 0;
		const m = taskMarker.exec(line);
		if (!m) continue;
		const before = line.slice(0, m.index + m[0].length - 3);
		if (/`/.test(before)) continue;
		markers.push({
			offset: starts[i]! + m.index + m[0].length - 2,
			checked: m[1] !== ' ',
			text: line.slice(m.index + m[0].length).trim(),
			quoteDepth: (before.match(/>/g) ?? []).length,
			line: i
		});
	}
	return markers;
}

/** The line breaks of a text less those it ends with. */
function breaksBeforeEnd(text: string): number {
	let end = text.length;
	while (end > 0 && text.charCodeAt(end - 1) === 10) end--;
	let breaks = 0;
	for (let at = text.indexOf('\n'); at >= 0 && at < end; at = text.indexOf('\n', at + 1)) breaks++;
	return breaks;
}

/** Line ranges of the code and HTML blocks of a token tree (top level). */
export function blockRanges(
	text: string,
	tokens: readonly Token[],
	finder: TextFinder
): Array<[number, number]> {
	const ranges: Array<[number, number]> = [];
	let cursor = 0;
	let line = 0;
	let counted = 0;
	const lineAt = (offset: number): number => {
		for (let i = text.indexOf('\n', counted); i >= 0 && i < offset; i = text.indexOf('\n', i + 1))
			line++;
		counted = offset;
		return line;
	};
	// The tokens may come from the text with its blocks cut out: a cut block's token stands
	// nowhere in a text without tokens, and looking for it would scan the rest of the text.
	const tokenFree = !text.includes(DURABLE_WORD);
	// Where a source was missing from the rest of the text: it is missing from any later rest
	// too. The same blank runs and paragraphs recur, and each search for one scans to the end.
	const missingFrom = new Map<string, number>();
	for (let t = 0; t < tokens.length; t++) {
		const token = tokens[t]!;
		// A source longer than the rest of the text is not in it: where the search has run
		// ahead to the text's end, the tokens left are passed without a look.
		if (cursor + token.raw.length > text.length) continue;
		if (tokenFree && token.raw.includes(DURABLE_WORD)) continue;
		const missing = missingFrom.get(token.raw);
		if (missing !== undefined && missing <= cursor) continue;
		const at = token.raw === '' ? cursor : finder.indexOf(token.raw, cursor);
		if (at < 0) {
			missingFrom.set(token.raw, cursor);
			continue;
		}
		cursor = at + token.raw.length;
		if (token.type === 'code' || token.type === 'html') {
			const first = lineAt(at);
			const last = first + breaksBeforeEnd(token.raw);
			ranges.push([first, last]);
		}
	}
	return ranges;
}

// A task marker's state, which a line needs to be read as one.
const stateMarker = /\[[ xX]\]/;
// The characters a marker's line may hold up to and including its state.
const markerLead = /^[ \t*+>0-9.)[\]xX-]*$/;

/**
 * Whether no line of the markers can stand in a code or HTML block of `tokens`, wherever the
 * search of `blockRanges` finds the block in the text: its lines are then not needed, and the
 * search costs a long note more than the scan of its markers. A block's lines are those it
 * spans, from the line where it is found to the one of its last character. A marker's line
 * stands there only if
 * - it lies within the block's text: the block holds a marker's state;
 * - it starts in the block and goes on past its end: the block's last line holds only what
 *   a marker's line may hold before its state;
 * - it starts before the block: the line holds the block's first line, past its start.
 */
function blocksMissMarkers(
	text: string,
	tokens: readonly Token[],
	markers: readonly ScannedMarker[]
): boolean {
	const heads = new Set<string>();
	for (let t = 0; t < tokens.length; t++) {
		const { type, raw } = tokens[t]!;
		if (type !== 'code' && type !== 'html') continue;
		if (raw === '' || stateMarker.test(raw)) return false;
		if (!raw.endsWith('\n') && markerLead.test(raw.slice(raw.lastIndexOf('\n') + 1))) return false;
		const firstBreak = raw.indexOf('\n');
		heads.add(firstBreak < 0 ? raw : raw.slice(0, firstBreak));
	}
	if (heads.size === 0) return true;
	// Each head is looked for in the markers' lines together, a line to a line of their text:
	// a long note has a thousand markers and scores of heads, and a search of each line for each
	// head cost more than the rest of the pairing. A head holds no line break, so that each place
	// it is found lies within one marker's line.
	const lines: string[] = [];
	for (const marker of markers) {
		const start = text.lastIndexOf('\n', marker.offset) + 1;
		const end = text.indexOf('\n', marker.offset);
		lines.push(text.slice(start, end < 0 ? text.length : end));
	}
	const markerLines = lines.join('\n');
	for (const head of heads) {
		// An empty head stands past the start of any line.
		if (head === '') return false;
		for (let at = markerLines.indexOf(head); at >= 0; at = markerLines.indexOf(head, at + 1))
			if (at > 0 && markerLines.charCodeAt(at - 1) !== 10) return false;
	}
	return true;
}

/**
 * The task markers of the text less those in the code and HTML blocks of its `tokens`
 * (`blockRanges`): the blocks are sought only where one may hold a marker's line.
 */
export function markersOutsideBlocks(
	text: string,
	tokens: readonly Token[],
	finder: TextFinder
): ScannedMarker[] {
	const markers = scanTaskMarkers(text, [], finder.lineStarts());
	if (markers.length === 0 || blocksMissMarkers(text, tokens, markers)) return markers;
	// The ranges come in order of their lines, as the markers do.
	const ranges = blockRanges(text, tokens, finder);
	let r = 0;
	return markers.filter((marker) => {
		while (r < ranges.length && ranges[r]![1] < marker.line) r++;
		return r === ranges.length || ranges[r]![0] > marker.line;
	});
}

/**
 * Pairs the token task items with the scanned markers in order. The pairing is accepted only
 * as a whole: as many markers as items, each pair with the same state, depth and text.
 */
export function matchTaskItems(
	items: readonly TaskItemRecord[],
	markers: readonly ScannedMarker[]
): Map<Tokens.ListItem, ScannedMarker> | null {
	if (items.length === 0 || items.length !== markers.length) return null;
	const pairs = new Map<Tokens.ListItem, ScannedMarker>();
	for (let i = 0; i < items.length; i++) {
		const item = items[i]!;
		const marker = markers[i]!;
		if (item.checked !== marker.checked || item.quoteDepth !== marker.quoteDepth) return null;
		if (
			item.text !== marker.text &&
			item.text.replace(/\s+/g, ' ') !== marker.text.replace(/\s+/g, ' ')
		)
			return null;
		pairs.set(item.item, marker);
	}
	return pairs;
}

/** Task lines for the list items of `tokens`, proven against a scan of `text`; null when unproven. */
export function taskLinesFor(
	text: string,
	tokens: readonly Token[],
	lineOffset = 0,
	/** A finder of `text`, which the load shares with its other searches of the body. */
	finder = new TextFinder(text)
): WeakMap<Tokens.ListItem, number> | null {
	if (!/\[[ xX]\]/.test(text)) return null;
	const items = collectTaskItems(tokens);
	// Without an item there is nothing to pair, whatever the text holds.
	if (items.length === 0) return null;
	const pairs = matchTaskItems(items, markersOutsideBlocks(text, tokens, finder));
	if (!pairs) return null;
	const lines = new WeakMap<Tokens.ListItem, number>();
	for (const [item, marker] of pairs) lines.set(item, marker.line + lineOffset);
	return lines;
}

/** Whether the text holds "t" (either case) at `at`. */
function letterTAt(text: string, at: number): boolean {
	return (text.charCodeAt(at) | 32) === 116;
}

/**
 * Whether the text holds "tv-t" in either case with backslashes anywhere between its letters:
 * lower case and without backslashes, the stamp word holds it, and most notes hold no such
 * letters at all, however spelled. It is looked for around each "-", which a note holds far
 * fewer of than the "t" that a pattern starts from.
 */
function holdsStampWordHint(source: string): boolean {
	for (let dash = source.indexOf('-'); dash >= 0; dash = source.indexOf('-', dash + 1)) {
		let after = dash + 1;
		while (source.charCodeAt(after) === 92 /* \ */) after++;
		if (!letterTAt(source, after)) continue;
		let before = dash - 1;
		while (source.charCodeAt(before) === 92) before--;
		if ((source.charCodeAt(before) | 32) !== 118 /* v */) continue;
		before--;
		while (source.charCodeAt(before) === 92) before--;
		if (letterTAt(source, before)) return true;
	}
	return false;
}

/** Whether task-line stamping may be used for a source (it must not already hold the word). */
export function stampingAllowed(source: string): boolean {
	if (typeof document === 'undefined') return false;
	if (!holdsStampWordHint(source)) return true;
	return !source.replace(/\\/g, '').toLowerCase().includes('data-tv-task-line');
}

// A tag with its attributes, searched for globally: the pattern passes the text between tags
// itself, faster than a search for each "<" and a try of the pattern there.
const tagWithAttributes =
	/<[a-zA-Z][^\s/>]*(?:\s+[^\s=/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*\s*\/?>/g;

/**
 * Whether the stamps in the HTML are exactly those issued. Where every tag of the HTML is the
 * renderer's own (`ownTags`), each stamp it issued stands in a tag of its own and the count
 * of the word tells it all.
 */
export function stampsMatch(html: string, issued: number, ownTags = false): boolean {
	const word = 'data-tv-task-line';
	let occurrences = 0;
	for (let at = html.indexOf(word); at >= 0; at = html.indexOf(word, at + word.length))
		occurrences++;
	if (occurrences !== issued) return false;
	if (issued === 0 || ownTags) return true;
	let carriers = 0;
	// Tag by tag, as a global search goes; only a tag that holds the word is read, found again
	// from the end of the one before (a search that only tests makes no match for the others).
	let next = html.indexOf(word);
	let from = 0;
	tagWithAttributes.lastIndex = 0;
	while (next >= 0 && tagWithAttributes.test(html)) {
		const end = tagWithAttributes.lastIndex;
		if (next < end) {
			tagWithAttributes.lastIndex = from;
			const tag = tagWithAttributes.exec(html)![0];
			if (
				tag.includes(word) &&
				/\sdata-tv-task-line\s*=/.test(tag.replace(/"[^"]*"|'[^']*'/g, '""'))
			)
				carriers++;
			next = html.indexOf(word, end);
		}
		from = end;
	}
	return carriers === issued;
}

function cellSourceWord(text: string): string {
	const decoded = text.replace(/&#(\d+);/g, (_m, d: string) => String.fromCodePoint(Number(d)));
	if (!decoded.includes('TVCELLSOURCE')) return 'TVCELLSOURCE';
	let n = 0;
	while (decoded.includes('TVCELLSOURCE' + n + 'Z')) n++;
	return 'TVCELLSOURCE' + n + 'Z';
}

// The last file's answer, kept between calls on purpose (see `cellSourceOf`).
let lastCellSource: { fileText: string; source: string; word: string } | null = null;

/**
 * A file text with "\n" line breaks and the stamp word it cannot hold. The reading form asks
 * for it once for each block it renders, all of one file: the last answer is kept.
 */
function cellSourceOf(fileText: string): { source: string; word: string } {
	if (lastCellSource?.fileText !== fileText) {
		const { source } = normalizedSourceFor(fileText, 'cell');
		lastCellSource = { fileText, source, word: cellSourceWord(source) };
	}
	return lastCellSource;
}

/**
 * Where kept blocks start in the file text (line breaks read as "\n"), for block texts listed
 * in document order: the k-th block of a text is the file's k-th occurrence of it. A text the
 * file holds more or fewer times than the list does (also inside code, or another block) gets
 * null: its blocks cannot be told apart.
 */
export function blockStartsIn(fileText: string, blocks: readonly string[]): Array<number | null> {
	const { source } = cellSourceOf(fileText);
	const found = new Map<string, number[]>();
	for (const block of new Set(blocks)) {
		const starts: number[] = [];
		if (block !== '')
			for (let at = source.indexOf(block); at >= 0; at = source.indexOf(block, at + block.length))
				starts.push(at);
		found.set(block, starts);
	}
	const listed = new Map<string, number>();
	for (const block of blocks) listed.set(block, (listed.get(block) ?? 0) + 1);
	const seen = new Map<string, number>();
	return blocks.map((block) => {
		const n = seen.get(block) ?? 0;
		seen.set(block, n + 1);
		const starts = found.get(block)!;
		return starts.length === listed.get(block) ? starts[n]! : null;
	});
}

/**
 * Cell stamps for the cell checkbox tokens of the tables in `tokens`, whose text starts at
 * `base` of the file text: word ":" offset, only where the table's source stands at that place
 * of the file and the marker at that offset.
 */
export function cellStampsFor(
	fileText: string,
	tokenText: string,
	tokens: readonly Token[],
	base: number
): WeakMap<object, string> | null {
	if (!tokenText.includes('|')) return null;
	const { source, word } = cellSourceOf(fileText);
	const stamps = new WeakMap<object, string>();
	let any = false;
	let cursor = 0;
	for (const record of findTables(tokens)) {
		const at = tokenText.indexOf(record.source, cursor);
		if (at < 0) continue;
		cursor = at + record.source.length;
		const cells: object[] = [];
		const visit = (list: Token[]): void => {
			for (const t of list) {
				if (t.type === 'cellCheckbox') cells.push(t);
				const t2 = t as Token & {
					tokens?: Token[];
					items?: Token[];
					header?: Array<{ tokens: Token[] }>;
					rows?: Array<Array<{ tokens: Token[] }>>;
				};
				if (t2.header) for (const c of t2.header) visit(c.tokens);
				if (t2.rows) for (const r of t2.rows) for (const c of r) visit(c.tokens);
				if (t2.tokens) visit(t2.tokens);
				if (t2.items) visit(t2.items);
			}
		};
		const token = tokens.find((t) => t.raw.replace(/\n+$/, '') === record.source);
		if (!token) continue;
		visit([token]);
		if (cells.length !== record.offsets.length) continue;
		// Text dropped before the table while rendering (a comment, a footnote) would shift it.
		const tableStart = base + at;
		if (source.slice(tableStart, tableStart + record.source.length) !== record.source) continue;
		record.offsets.forEach((o, n) => {
			if (o.offset === null) return;
			const offset = base + at + o.offset;
			if (!cellMarkerAt(source, offset)) return;
			stamps.set(cells[n]!, word + ':' + offset);
			any = true;
		});
	}
	return any ? stamps : null;
}

/** Gives every cell checkbox under `root` an accessible name: its cell's text, else its row's. */
export function labelCellCheckboxes(root: Element): void {
	for (const input of Array.from(root.querySelectorAll('[data-type="cellCheckbox"] input'))) {
		const cell = input.closest('td,th');
		const row = input.closest('tr');
		const label = (cell?.textContent ?? '').trim() || (row?.textContent ?? '').trim() || 'Task';
		input.setAttribute('aria-label', label.replace(/\s+/g, ' '));
	}
}

/**
 * Cell offsets for the tables the editor marked with their record id: the file's own body is
 * lexed again, and a table whose record id (its index among the tables and a hash of its
 * source) is the same there is the same table, so its markers' positions hold. Tables the
 * editor's HTML got from elsewhere, or whose source changed since, get none.
 */
function stampMarkedTableCells(root: Element, cellSource: string, word: string): void {
	const marked = Array.from(root.querySelectorAll('[data-tv-checkbox-source]'));
	if (marked.length === 0) return;
	const { frontmatter, body } = splitFrontmatter(cellSource);
	let tokens: Token[];
	try {
		tokens = lexMarkdown(body);
	} catch {
		return;
	}
	// Records come in token order: each starts where the next token of its source starts.
	const records = new Map<string, { record: CheckboxTable; start: number }>();
	let cursor = 0;
	let next = 0;
	for (const record of findTables(tokens)) {
		for (; next < tokens.length; next++) {
			const raw = tokens[next]!.raw;
			const at = raw === '' ? cursor : body.indexOf(raw, cursor);
			if (at < 0) return;
			cursor = at + raw.length;
			if (raw.replace(/\n+$/, '') === record.source) {
				records.set(record.id, { record, start: at });
				next++;
				break;
			}
		}
	}
	for (const block of marked) {
		const found = records.get(block.getAttribute('data-tv-checkbox-source') ?? '');
		const spans = Array.from(block.querySelectorAll('[data-type="cellCheckbox"]'));
		if (!found || spans.length !== found.record.offsets.length) continue;
		spans.forEach((span, n) => {
			const { marker, offset } = found.record.offsets[n]!;
			if (offset === null || span.hasAttribute('data-tv-cell-offset')) return;
			if (span.getAttribute('data-marker') !== marker) return;
			const at = frontmatter.length + found.start + offset;
			span.setAttribute('data-tv-cell-offset', word + ':' + at);
		});
	}
}

/**
 * Gives the checkbox inputs of reading HTML the position of their state character in the file
 * text (`data-task-offset`, `data-task-kind`) where it is proven, and every cell checkbox an
 * accessible name from its cell.
 */
export function stampTaskOffsets(html: string, fileText: string): string {
	const root = detachedContainer(html);
	labelCellCheckboxes(root);
	const cellSource = normalizedSourceFor(fileText, 'cell').source;
	const word = cellSourceWord(cellSource);
	if (fileText.includes('|')) stampMarkedTableCells(root, cellSource, word);
	for (const span of Array.from(
		root.querySelectorAll('[data-type="cellCheckbox"][data-tv-cell-offset]')
	)) {
		const stamp = span.getAttribute('data-tv-cell-offset') ?? '';
		const m = /^(.*):(\d+)$/.exec(stamp);
		const input = span.querySelector('input');
		if (!m || m[1] !== word || !input) continue;
		const offset = Number(m[2]);
		const marker = span.getAttribute('data-marker') ?? '';
		if (!isCellMarker(marker) || !cellMarkerAt(cellSource, offset)) continue;
		if (cellSource[offset] !== marker[stateIndex(marker)] && !/[☐☑☒]/.test(marker)) continue;
		input.setAttribute('data-task-kind', 'cell');
		input.setAttribute('data-task-offset', String(offset));
		input.removeAttribute('disabled');
	}
	if (!/\[[ xX]\]/.test(fileText) || fileText.includes('data-tv-task-line')) return root.innerHTML;
	const { source } = normalizedSourceFor(fileText, 'task');
	const { frontmatter, body } = splitFrontmatter(source);
	if (/\r(?!\n)/.test(body)) return root.innerHTML;
	let tokens: Token[];
	try {
		tokens = lexMarkdown(body);
	} catch {
		return root.innerHTML;
	}
	const pairs = matchTaskItems(
		collectTaskItems(tokens),
		markersOutsideBlocks(body, tokens, new TextFinder(body))
	);
	if (!pairs) return root.innerHTML;
	const byLine = new Map<number, ScannedMarker>();
	for (const marker of pairs.values()) byLine.set(marker.line, marker);
	const frontLines = frontmatter.split('\n').length - 1;
	const rendered = Array.from(root.querySelectorAll('li[data-type="taskItem"]'));
	const counts = new Map<string, number>();
	for (const li of rendered) {
		const line = li.getAttribute('data-tv-task-line');
		if (line !== null) counts.set(line, (counts.get(line) ?? 0) + 1);
	}
	for (const li of rendered) {
		const inputs = li.querySelectorAll(':scope > label > input[type="checkbox"]');
		const line = li.getAttribute('data-tv-task-line');
		if (inputs.length !== 1 || line === null || counts.get(line) !== 1) continue;
		const marker = byLine.get(Number(line) - frontLines);
		if (!marker) continue;
		const checked = li.getAttribute('data-checked') === 'true';
		if (checked !== marker.checked) continue;
		const input = inputs[0]!;
		input.setAttribute('data-task-kind', 'task');
		input.setAttribute('data-task-offset', String(frontmatter.length + marker.offset));
	}
	return root.innerHTML;
}
