/**
 * Tables written back from their own source. A table whose only change in the editor is the
 * state of its checkboxes is replaced on save by its recorded source with the new state
 * characters, so that a tick changes one character and the author's column widths stay. Tables
 * without checkboxes are kept the same way while they are unchanged.
 */
import type { Token, Tokens } from 'marked';
import { cellMarkers, isCellMarker, stateIndex } from '../render/cellMarkers';
import { detachedContainer } from '../shared/html';
import { type BlockScan, type HtmlBlock, topLevelBlocks } from '../shared/blocks';
import { attributesOf, phrasingNames, voidNames } from '../save/lightTree';
import { readTag } from '../save/tagReader';
import { checkboxTableWord } from '../shared/placeholders';
import { keepShapes } from '../shared/keptShapes';
import type { LineRestore } from '../save/savePasses';
import { ownCopy } from '../shared/ownCopy';

export interface CheckboxOffset {
	marker: string;
	offset: number | null;
}

export interface CheckboxTable {
	id: string;
	source: string;
	html: string;
	offsets: CheckboxOffset[];
}

/**
 * A record's id: its index and two hashes of its source, both taken in one read of it (a long
 * note's tables hold tens of kilobytes).
 */
export function tableRecordId(index: number, source: string): string {
	let fnv = 0x811c9dc5;
	let djb = 5381;
	for (let i = 0; i < source.length; i++) {
		const c = source.charCodeAt(i);
		fnv = Math.imul(fnv ^ c, 0x01000193) >>> 0;
		djb = (Math.imul(djb, 33) ^ c) >>> 0;
	}
	return `tv2359-${index}-${fnv.toString(36)}-${djb.toString(36)}`;
}

/**
 * The tables of a token tree, in order, added to `found`. Inline content holds no table, and
 * the library's leaves hold no tokens: most of a long note's tokens are passed by their type
 * alone, and reading the children of tokens of a dozen shapes at one place cost more than the
 * rest of the walk.
 */
function tablesIn(token: Token, found: Tokens.Table[]): void {
	switch (token.type) {
		case 'table':
			found.push(token as Tokens.Table);
			return;
		case 'paragraph':
		case 'heading':
		case 'text':
		case 'space':
		case 'code':
		case 'hr':
		case 'html':
		case 'def':
		case 'checkbox':
			return;
		case 'list': {
			const items = (token as Tokens.List).items;
			for (let i = 0; i < items.length; i++) tablesIn(items[i]!, found);
			return;
		}
		case 'list_item':
		case 'blockquote': {
			const children = (token as Tokens.ListItem | Tokens.Blockquote).tokens;
			for (let i = 0; i < children.length; i++) tablesIn(children[i]!, found);
			return;
		}
	}
	const t = token as Token & { tokens?: Token[]; items?: Token[] };
	if (t.tokens) for (const child of t.tokens) tablesIn(child, found);
	if (t.items) for (const child of t.items) tablesIn(child, found);
}

function countCellCheckboxes(tokens: Token[]): number {
	let n = 0;
	for (const t of tokens) {
		if (t.type === 'cellCheckbox') n++;
		const children = (t as { tokens?: Token[] }).tokens;
		if (children) n += countCellCheckboxes(children);
	}
	return n;
}

function splitCells(row: string): Array<{ start: number; text: string }> {
	const cells: Array<{ start: number; text: string }> = [];
	let start = 0;
	for (let i = 0; i <= row.length; i++) {
		if (i === row.length || (row[i] === '|' && !/(?:^|[^\\])(?:\\\\)*\\$/.test(row.slice(0, i)))) {
			cells.push({ start, text: row.slice(start, i) });
			start = i + 1;
		}
	}
	if (cells.length > 0 && cells[0]!.text.trim() === '') cells.shift();
	if (cells.length > 0 && cells[cells.length - 1]!.text.trim() === '') cells.pop();
	return cells;
}

// A checkbox marker anywhere in a text.
const writtenMarker = /\[[ xX]\]|[☐☑☒]/;

/** Offsets of the cell markers of the tables in a top-level block's source. */
function markerOffsets(source: string, tables: Tokens.Table[]): CheckboxOffset[] {
	const offsets: CheckboxOffset[] = [];
	// Most tables hold no checkbox, and only a checkbox needs the source's lines. A cell's
	// checkbox stands for a marker of its text, which the table's source holds as written: a
	// table without one is not walked.
	const holdsCheckbox = (table: Tokens.Table): boolean =>
		writtenMarker.test(table.raw) &&
		[table.header, ...table.rows].some((row) =>
			row.some((cell) => countCellCheckboxes(cell.tokens) > 0)
		);
	if (!tables.some(holdsCheckbox)) return offsets;
	const lines = source.split('\n');
	const lineStarts: number[] = [];
	let at = 0;
	for (const line of lines) {
		lineStarts.push(at);
		at += line.length + 1;
	}
	let searchFrom = 0;
	for (const table of tables) {
		const tableLines = table.raw
			.replace(/\n+$/, '')
			.split('\n')
			.map((l) => l.trim());
		let found = -1;
		for (let i = searchFrom; i + tableLines.length <= lines.length; i++) {
			const ok = tableLines.every((tl, k) => {
				const line = lines[i + k]!;
				return (
					line.trimEnd().endsWith(tl) &&
					/^[\s>]*(?:(?:[-*+]|\d+[.)])\s+)?$/.test(line.slice(0, line.trimEnd().length - tl.length))
				);
			});
			if (ok) {
				found = i;
				break;
			}
		}
		const rows = [table.header, ...table.rows];
		rows.forEach((row, r) => {
			const lineIndex = found < 0 ? -1 : found + (r === 0 ? 0 : r + 1);
			const line = lineIndex >= 0 ? lines[lineIndex]! : '';
			// Cells are split after the quote markers or list marker the row stands behind.
			const rowStart =
				lineIndex >= 0 ? line.trimEnd().length - tableLines[lineIndex - found]!.length : 0;
			let cells: Array<{ start: number; text: string }> | null = null;
			row.forEach((cell, c) => {
				const count = countCellCheckboxes(cell.tokens);
				if (count === 0) return;
				cells ??= splitCells(line.slice(rowStart)).map((cell) => ({
					start: rowStart + cell.start,
					text: cell.text
				}));
				const sourceCell = cells[c];
				const markers = sourceCell ? cellMarkers(sourceCell.text) : [];
				for (let n = 0; n < count; n++) {
					const marker = markers[n];
					if (found < 0 || !sourceCell || markers.length !== count || !marker) {
						offsets.push({ marker: marker?.marker ?? '', offset: null });
						continue;
					}
					offsets.push({
						marker: marker.marker,
						offset:
							lineStarts[lineIndex]! + sourceCell.start + marker.offset + stateIndex(marker.marker)
					});
				}
			});
		});
		if (found >= 0) searchFrom = found + tableLines.length;
	}
	return offsets;
}

/** Records of the top-level tokens that are or contain a table. */
export function findTables(tokens: readonly Token[]): CheckboxTable[] {
	const records: CheckboxTable[] = [];
	let index = 0;
	// One list serves every token: most hold no table.
	const tables: Tokens.Table[] = [];
	for (const token of tokens) {
		tablesIn(token, tables);
		if (tables.length === 0) continue;
		const source = token.raw.replace(/\n+$/, '');
		records.push({
			id: tableRecordId(index++, source),
			source,
			html: '',
			offsets: markerOffsets(source, tables.splice(0))
		});
	}
	return records;
}

/** Gives each top-level block of the HTML that holds a table its record's id, in order. */
export function markTables(html: string, records: CheckboxTable[]): string {
	if (records.length === 0 || !html.includes('<table')) return html;
	const root = detachedContainer(html);
	markTablesIn(root, records);
	return root.innerHTML;
}

/** `markTables` on a parsed tree. */
export function markTablesIn(root: Element, records: CheckboxTable[]): void {
	let n = 0;
	for (const block of Array.from(root.children)) {
		if (block.nodeName !== 'TABLE' && !block.querySelector('table')) continue;
		const record = records[n++];
		if (!record) break;
		block.setAttribute('data-tv-checkbox-source', record.id);
		record.html = block.outerHTML;
	}
}

export interface TableSchema {
	cellCheckboxHtmlShape?: (html: string) => Element;
}

function resetMarkers(el: Element): void {
	for (const span of Array.from(el.querySelectorAll('[data-type="cellCheckbox"]'))) {
		const marker = span.getAttribute('data-marker') ?? '';
		span.setAttribute('data-marker', marker.replace(/\[[xX]\]/, '[ ]').replace(/[☑☒]/, '☐'));
		const input = span.querySelector('input');
		input?.removeAttribute('checked');
		input?.removeAttribute('aria-label');
	}
	el.removeAttribute('data-tv-checkbox-source');
	for (const child of Array.from(el.querySelectorAll('[data-tv-checkbox-source]')))
		child.removeAttribute('data-tv-checkbox-source');
}

function currentMarkers(el: Element): string[] {
	return Array.from(el.querySelectorAll('[data-type="cellCheckbox"]')).map((span) => {
		const marker = span.getAttribute('data-marker') ?? '';
		const input = span.querySelector('input');
		return input ? shownMarker(marker, input.hasAttribute('checked')) : marker;
	});
}

/** A checkbox's marker with the state its input shows. */
function shownMarker(marker: string, checked: boolean): string {
	if (!isCellMarker(marker)) return marker;
	const markedChecked = /\[[xX]\]|[☑☒]/.test(marker);
	if (checked === markedChecked) return marker;
	return checked
		? marker.replace('[ ]', '[x]').replace('☐', '☑')
		: marker.replace(/\[[xX]\]/, '[ ]').replace(/[☑☒]/, '☐');
}

const shapeCache = new WeakMap<CheckboxTable, Map<unknown, string>>();

/** Whether an element, checkbox states aside, is still exactly the HTML it was rendered as. */
function sameHtml(el: Element, recorded: string): boolean {
	const a = el.cloneNode(true) as Element;
	resetMarkers(a);
	const b = detachedContainer(recorded).firstElementChild;
	if (!b) return false;
	resetMarkers(b);
	return a.outerHTML === b.outerHTML;
}

/** What shields nothing: the converted text stays as it is. */
// The restore of a text with no table shielded. The results are written as object literals,
// not spread from a shared one: a spread's shape is forgotten at a full collection, and the
// optimised code of the passes that read it with it.
const unchanged = (markdown: string): string => markdown;

/**
 * The HTML with its unchanged tables shielded, and how their sources are put back: `restore`
 * rewrites the lines of the converted text that hold `word`, and no other, so that the
 * conversion can do it as it writes its last passes' lines.
 */
export interface ProtectedTables extends LineRestore {
	html: string;
	/**
	 * The top-level blocks of `html` as `topLevelBlocks` finds them, where the shielding knew
	 * them without scanning the long HTML again; its conversion takes them.
	 */
	blocks?: HtmlBlock[];
	/**
	 * `html` as the pieces it is joined from (splicedHtml.ts), given with `blocks`: the stretches
	 * of the HTML given that stay and the blocks written in place of its tables.
	 */
	pieces?: string[];
}

/**
 * Replaces every recorded table whose shape is unchanged by a placeholder paragraph; `restore`
 * puts the recorded source (with the current checkbox states) in its place after conversion.
 */
export function protectTables(
	html: string,
	records: readonly CheckboxTable[],
	toShape: (html: string) => string,
	schema?: TableSchema
): ProtectedTables {
	if (records.length === 0 || !html.includes('data-tv-checkbox-source'))
		return { html, word: '', restore: unchanged };
	// One placeholder word and one list of sources serve every block, so the converted text is
	// searched once however many tables the note holds.
	const placeholders = newPlaceholders(html, records);
	// Only the top-level blocks that carry a table record need parsing, and not even those
	// that are, byte for byte, a table without checkboxes as it was rendered.
	const scan: BlockScan = { leftOpen: false };
	const blocks = topLevelBlocks(html, scan);
	if (blocks) {
		const byId = new Map(records.map((r) => [r.id, r]));
		const rendered = new Map<string, CheckboxTable>();
		for (const r of records)
			if (r.offsets.length === 0 && r.html !== '' && !r.html.includes('cellCheckbox'))
				rendered.set(r.html, r);
		// The blocks of the HTML written, told to its conversion so that it need not scan them.
		const written = new ShieldedBlocks(blocks, scan);
		// The HTML written is left unjoined: its conversion reads the pieces, and a long note's
		// joined HTML, once read, is a copy of the whole note.
		const pieces: string[] = [];
		let out = '';
		let cursor = 0;
		const replace = (block: HtmlBlock, by: string): void => {
			const kept = html.slice(cursor, block.start);
			pieces.push(kept, by);
			out += kept + by;
			cursor = block.end;
			written.replace(block, by);
		};
		for (const block of blocksHolding(html, blocks, 'data-tv-checkbox-source')) {
			const source = html.slice(block.start, block.end);
			const unchanged = rendered.get(source);
			if (unchanged) {
				const word = placeholders.word + placeholders.sources.length + 'END';
				placeholders.sources.push(unchanged.source);
				replace(block, '<p>' + word + '</p>');
				continue;
			}
			let known = renderedBlocks.get(source);
			if (known === undefined) {
				// A table as the load rendered it is read without a parse.
				const read = readRenderedTable(source);
				if (read) rememberBlock(source, (known = read));
			}
			const record = known && byId.get(known.id);
			if (known && record?.html === source) {
				// The block is its table as rendered: the parse of the same HTML at an earlier
				// save told what the slow road below makes of it.
				if (record.offsets.some((o) => o.offset === null)) continue;
				if (known.markers.length !== record.offsets.length) continue;
				const word = placeholders.word + placeholders.sources.length + 'END';
				placeholders.sources.push(withMarkers(record, known.markers));
				replace(block, '<p>' + word + '</p>');
				continue;
			}
			const root = detachedContainer(source);
			if (known === undefined) rememberBlock(source, parsedBlock(root));
			if (!shieldTables(root, records, toShape, schema, placeholders, source)) continue;
			replace(block, root.innerHTML);
		}
		if (placeholders.sources.length === 0) return { html, word: '', restore: unchanged, blocks };
		const rest = html.slice(cursor);
		pieces.push(rest);
		const known = written.blocks();
		const { word, restore } = restorer(placeholders);
		return known
			? { html: out + rest, word, restore, blocks: known, pieces }
			: { html: out + rest, word, restore };
	}
	const root = detachedContainer(html);
	if (!shieldTables(root, records, toShape, schema, placeholders))
		return { html, word: '', restore: unchanged };
	const { word, restore } = restorer(placeholders);
	return { html: root.innerHTML, word, restore };
}

/**
 * The blocks among `blocks` (the top-level blocks of `html`, in order) that hold `word`, found
 * by searching the HTML for the word rather than each block: most hold none. A word without
 * "<", ">" or white space stands within one block.
 */
function blocksHolding(html: string, blocks: readonly HtmlBlock[], word: string): HtmlBlock[] {
	const holding: HtmlBlock[] = [];
	let next = 0;
	for (let at = html.indexOf(word); at >= 0 && next < blocks.length;) {
		while (next < blocks.length && blocks[next]!.end <= at) next++;
		const block = blocks[next];
		if (!block) break;
		if (block.start <= at) {
			holding.push(block);
			at = html.indexOf(word, block.end);
			next++;
		} else at = html.indexOf(word, at + 1);
	}
	return holding;
}

/**
 * The top-level blocks of HTML whose blocks are replaced one by one, known without scanning it
 * again: a replacement that begins and ends with a block of its own stands for its blocks, and
 * the text around it is the same as before. A replacement of another shape (text that a parser
 * moved out of a table, a comment), or HTML whose scan met a comment or tag left open to its end
 * (which the replacement could close), leaves them unknown. The scanned blocks kept are taken
 * over and moved, not copied.
 */
class ShieldedBlocks {
	private readonly out: HtmlBlock[] = [];
	/** Blocks of the scanned HTML up to here are accounted for. */
	private next = 0;
	/** How far the blocks after the last replacement moved. */
	private shift = 0;
	private known: boolean;
	constructor(
		private readonly scanned: readonly HtmlBlock[],
		scan: BlockScan
	) {
		this.known = !scan.leftOpen;
	}
	replace(block: HtmlBlock, by: string): void {
		if (!this.known) return;
		const own = /^<p>[^<>]*<\/p>$/.test(by) ? null : replacementBlocks(by);
		if (own === undefined) {
			this.known = false;
			return;
		}
		this.keepUpTo(block);
		const start = block.start + this.shift;
		if (own === null) this.out.push({ start, end: start + by.length, name: 'p' });
		else
			for (const b of own)
				this.out.push({ start: start + b.start, end: start + b.end, name: b.name });
		this.next++;
		this.shift += by.length - (block.end - block.start);
	}
	/** The blocks of the HTML written, or null when they are not known. */
	blocks(): HtmlBlock[] | null {
		if (!this.known) return null;
		this.keepUpTo(null);
		return this.out;
	}
	private keepUpTo(block: HtmlBlock | null): void {
		for (; this.next < this.scanned.length; this.next++) {
			const b = this.scanned[this.next]!;
			if (b === block) return;
			// The scanned blocks are this shielding's own, read by nothing once it has passed them:
			// each is moved where it now stands rather than copied, as a long note has thousands.
			b.start += this.shift;
			b.end += this.shift;
			this.out.push(b);
		}
	}
}

// One kept for its shape (see `keptShapes.ts`): each save with tables makes one and drops it.
keepShapes(new ShieldedBlocks([], { leftOpen: false }));

/**
 * The blocks of a replacement, where it begins and ends with an element of its own and holds no
 * comment; undefined otherwise.
 */
function replacementBlocks(html: string): HtmlBlock[] | undefined {
	if (html.includes('<!--') || html.includes('-->')) return undefined;
	const scan: BlockScan = { leftOpen: false };
	const blocks = topLevelBlocks(html, scan);
	if (!blocks || scan.leftOpen || blocks.length === 0) return undefined;
	const first = blocks[0]!;
	const last = blocks[blocks.length - 1]!;
	if (first.start !== 0 || first.name === '' || last.end !== html.length || last.name === '')
		return undefined;
	return blocks;
}

/**
 * What parsing a top-level block's HTML tells, by the HTML: the id and current checkbox markers
 * of its one element, where that element is all the block holds and no other element in it
 * carries a table record; null otherwise. A block that is its table as rendered is then
 * shielded at the next save without parsing it again.
 */
const renderedBlocks = new Map<string, RenderedBlock | null>();
// Characters held by the keys: the facts are kept for the page's life, as the saves of a note
// meet the same tables, until they hold too much and start again.
let renderedBlocksHeld = 0;
const renderedBlocksBound = 8 * 1024 * 1024;

export interface RenderedBlock {
	id: string;
	markers: string[];
}

function rememberBlock(source: string, fact: RenderedBlock | null): void {
	if (renderedBlocksHeld + source.length > renderedBlocksBound) {
		renderedBlocks.clear();
		renderedBlocksHeld = 0;
	}
	// The fact's texts are slices of the save's HTML too: kept as they are, they would keep that
	// whole HTML alive from note to note.
	const kept = fact && { id: ownCopy(fact.id), markers: fact.markers.map(ownCopy) };
	renderedBlocks.set(ownCopy(source), kept);
	renderedBlocksHeld += source.length;
}

/** What the parse of a block (`root` holding it) tells, as `renderedBlocks` keeps it. */
export function parsedBlock(root: Element): RenderedBlock | null {
	const el = root.firstChild;
	const marked = root.querySelectorAll('[data-tv-checkbox-source]');
	const single =
		root.childNodes.length === 1 && el?.nodeType === 1 && marked.length === 1 && marked[0] === el;
	return single
		? {
				id: (el as Element).getAttribute('data-tv-checkbox-source') ?? '',
				markers: currentMarkers(el as Element)
			}
		: null;
}

/** Where each part of a table stands: the elements it may be a child of. */
const tablePartParents: Record<string, ReadonlySet<string>> = {
	table: new Set(['td', 'th']),
	thead: new Set(['table']),
	tbody: new Set(['table']),
	tfoot: new Set(['table']),
	tr: new Set(['table', 'thead', 'tbody', 'tfoot']),
	td: new Set(['tr']),
	th: new Set(['tr'])
};
const tableContext = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr']);

/**
 * What the parse of a block tells (`parsedBlock`), read from its tags where the block is one
 * table of the renderer's shapes: table parts in their places, the cells' marks, links and
 * checkboxes nested as written, no text between rows, no comment and nothing after the table.
 * A parser builds such HTML into the tree its tags spell, so the checkboxes and their states are
 * those the tags write. Null in every other case: the caller parses the block.
 */
export function readRenderedTable(source: string): RenderedBlock | null {
	if (!source.startsWith('<table')) return null;
	const first = source.indexOf('data-tv-checkbox-source');
	if (first < 0 || source.indexOf('data-tv-checkbox-source', first + 1) >= 0) return null;
	// The open elements, each with its checkbox's place in `markers` while it waits for the
	// first input inside it (-1 when it is none or has met one).
	const open: Array<{ name: string; checkbox: number }> = [];
	const markers: string[] = [];
	let id: string | null = null;
	let at = 0;
	while (at < source.length) {
		const lt = source.indexOf('<', at);
		const textEnd = lt < 0 ? source.length : lt;
		if (textEnd > at) {
			const parent = open[open.length - 1];
			if (!parent) return null;
			if (tableContext.has(parent.name) && !/^[ \t\n]*$/.test(source.slice(at, textEnd)))
				return null;
		}
		if (lt < 0) break;
		const tag = readTag(source, lt);
		if (!tag) return null;
		at = tag.end;
		const name = tag.name;
		if (tag.closing) {
			const closed = open.pop();
			if (!closed || closed.name !== name || tag.attributes !== '' || tag.selfClosing) return null;
			if (open.length === 0 && at !== source.length) return null;
			continue;
		}
		const parent = open[open.length - 1];
		if (parent ? !fitsIn(name, parent.name, open) : name !== 'table') return null;
		if (tag.selfClosing && !voidNames.has(name)) return null;
		const written = tag.attributes;
		let checkbox = -1;
		if (written.includes('data-') || name === 'input') {
			const attributes = attributesOf(written);
			if (!attributes) return null;
			if (!parent) id = attributes.get('data-tv-checkbox-source') ?? null;
			if (parent && attributes.get('data-type') === 'cellCheckbox') {
				checkbox = markers.length;
				markers.push(attributes.get('data-marker') ?? '');
			}
			if (name === 'input') settleCheckboxes(open, markers, attributes.has('checked'));
		}
		if (!voidNames.has(name)) open.push({ name, checkbox });
	}
	return open.length === 0 && id !== null ? { id, markers } : null;
}

/** Whether an element may open inside `parent` (the innermost of `open`) as a parser nests it. */
function fitsIn(name: string, parent: string, open: ReadonlyArray<{ name: string }>): boolean {
	const parents = tablePartParents[name];
	if (parents) return parents.has(parent);
	// A cell's text is written with the phrasing elements the converter's scanner reads.
	if (!phrasingNames.has(name) || tableContext.has(parent) || voidNames.has(parent)) return false;
	// A link inside a link closes the outer one.
	return name !== 'a' || !open.some((e) => e.name === 'a');
}

/**
 * An input met inside checkboxes still waiting for theirs: each takes it as its first, and its
 * marker the state it shows, as `currentMarkers` reads it.
 */
function settleCheckboxes(
	open: Array<{ name: string; checkbox: number }>,
	markers: string[],
	checked: boolean
): void {
	for (const e of open) {
		if (e.checkbox < 0) continue;
		markers[e.checkbox] = shownMarker(markers[e.checkbox]!, checked);
		e.checkbox = -1;
	}
}

/** A table record's source with the given checkbox markers' states at its offsets. */
function withMarkers(record: CheckboxTable, markers: readonly string[]): string {
	let source = record.source;
	record.offsets.forEach((o, n) => {
		const marker = markers[n]!;
		const state = marker[stateIndex(marker)]!;
		source = source.slice(0, o.offset!) + state + source.slice(o.offset! + 1);
	});
	return source;
}

/**
 * Shielded forms of top-level blocks already met, by the block's HTML: its HTML with the
 * placeholders numbered from 0 and their sources, or null for a block that keeps its table.
 */
export type ShieldCache = Map<string, { word: string; html: string; sources: string[] } | null>;

// Past this many blocks the cache is emptied and filled again.
const shieldCacheBound = 4096;

/**
 * `protectTables` over separate top-level blocks: each block that holds an unchanged recorded
 * table comes back with placeholders in its place. `html` is the whole document's HTML, which
 * the placeholder word must not occur in. A block met before with the same HTML (the same
 * records and schema) takes its shielded form from `cache` instead of being compared again.
 */
export function protectTableBlocks(
	blocks: readonly string[],
	html: string,
	records: readonly CheckboxTable[],
	toShape: (html: string) => string,
	schema?: TableSchema,
	cache?: ShieldCache
): LineRestore & { blocks: string[] } {
	const placeholders = newPlaceholders(html, records);
	if (cache && cache.size > shieldCacheBound) cache.clear();
	const out = blocks.map((source) => {
		if (!source.includes('data-tv-checkbox-source')) return source;
		const known = cache?.get(source);
		if (known === null) return source;
		if (known && known.word === placeholders.word) {
			const base = placeholders.sources.length;
			placeholders.sources.push(...known.sources);
			return known.html.replace(
				new RegExp(known.word + '(\\d+)END', 'g'),
				(_m, digits: string) => known.word + (base + Number(digits)) + 'END'
			);
		}
		const own: Placeholders = { word: placeholders.word, sources: [] };
		const root = detachedContainer(source);
		const shielded = shieldTables(root, records, toShape, schema, own);
		cache?.set(
			source,
			shielded ? { word: own.word, html: root.innerHTML, sources: own.sources } : null
		);
		if (!shielded) return source;
		const base = placeholders.sources.length;
		placeholders.sources.push(...own.sources);
		return root.innerHTML.replace(
			new RegExp(own.word + '(\\d+)END', 'g'),
			(_m, digits: string) => own.word + (base + Number(digits)) + 'END'
		);
	});
	if (placeholders.sources.length === 0) return { blocks: out, word: '', restore: unchanged };
	const { word, restore } = restorer(placeholders);
	return { blocks: out, word, restore };
}

/** The paragraphs that stand in for tables: `${word}${index}END`, each index a recorded source. */
interface Placeholders {
	word: string;
	sources: string[];
}

function newPlaceholders(html: string, records: readonly CheckboxTable[]): Placeholders {
	return {
		word: checkboxTableWord(
			html,
			records.map((r) => r.source)
		),
		sources: []
	};
}

/**
 * Replaces the unchanged tables under `root` (parsed from `rootHtml`, when given) by
 * placeholders; whether any was replaced.
 */
function shieldTables(
	root: Element,
	records: readonly CheckboxTable[],
	toShape: (html: string) => string,
	schema: TableSchema | undefined,
	placeholders: Placeholders,
	rootHtml?: string
): boolean {
	const byId = new Map(records.map((r) => [r.id, r]));
	const shapeOf = (el: Element): string => {
		const copy = el.cloneNode(true) as Element;
		resetMarkers(copy);
		if (schema) {
			if (!schema.cellCheckboxHtmlShape) throw new Error('schema lacks cellCheckboxHtmlShape');
			return schema.cellCheckboxHtmlShape(copy.outerHTML).innerHTML;
		}
		return toShape(copy.outerHTML);
	};
	let replaced = false;
	for (const el of Array.from(root.querySelectorAll('[data-tv-checkbox-source]'))) {
		const record = byId.get(el.getAttribute('data-tv-checkbox-source') ?? '');
		if (!record || record.offsets.some((o) => o.offset === null)) continue;
		let cache = shapeCache.get(record);
		if (!cache) shapeCache.set(record, (cache = new Map()));
		const key = schema ?? 'markdown';
		const recordedShape = (): string => {
			let recorded = cache.get(key);
			if (recorded === undefined) {
				recorded = shapeOf(detachedContainer(record.html).firstElementChild!);
				cache.set(key, recorded);
			}
			return recorded;
		};
		const markers = currentMarkers(el);
		if (markers.length !== record.offsets.length) continue;
		// The element as it was rendered needs no conversion to be recognised as unchanged.
		// A block whose HTML is, byte for byte, the one rendered needs not even be compared.
		const rendered =
			rootHtml === record.html && el === root.firstChild && root.childNodes.length === 1;
		const same =
			rendered || (!schema && sameHtml(el, record.html)) || shapeOf(el) === recordedShape();
		if (!same) continue;
		const p = el.ownerDocument.createElement('p');
		p.textContent = placeholders.word + placeholders.sources.length + 'END';
		placeholders.sources.push(withMarkers(record, markers));
		el.replaceWith(p);
		replaced = true;
	}
	return replaced;
}

/** Puts each table's source where its placeholder line ended up, under the same quote or list. */
function restorer({ word, sources }: Placeholders): LineRestore {
	// Quote markers and indentation, then an optional list marker, then the placeholder. The
	// prefix is one character class so that a deeply indented line costs no backtracking.
	const placeholderLine = new RegExp(
		'^([ \\t>]*(?:(?:[-*+]|\\d{1,9}[.)])[ \\t]+)?)' + word + '(\\d+)END[ \\t]*$'
	);
	const tableAt = (line: string): string | null => {
		const m = placeholderLine.exec(line);
		const source = m ? sources[Number(m[2])] : undefined;
		if (source === undefined) return null;
		const prefix = m![1]!;
		const lines = source.replace(/\n+$/, '').split('\n');
		const continuation = prefix.replace(/(?:[-*+]|\d{1,9}[.)])([ \t]+)$/, (p) =>
			' '.repeat(p.length)
		);
		return lines.map((l, i) => (i === 0 ? prefix + l : continuation + l)).join('\n');
	};
	// Only the lines holding the word are read: the text between them is copied whole rather
	// than searched line by line.
	const restore = (markdown: string): string => {
		let at = markdown.indexOf(word);
		if (at < 0) return markdown;
		const parts: string[] = [];
		let copied = 0;
		while (at >= 0) {
			const start = lineStart(markdown, at);
			const end = lineEnd(markdown, at);
			const table = tableAt(markdown.slice(start, end));
			if (table !== null) {
				parts.push(markdown.slice(copied, start), table);
				copied = end;
			}
			at = markdown.indexOf(word, end);
		}
		parts.push(markdown.slice(copied));
		return parts.join('');
	};
	return { word, restore };
}

/** Whether a character ends a line as a multiline pattern's `^` and `$` read lines. */
const endsLine = (c: number): boolean => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;

function lineStart(text: string, at: number): number {
	let i = at;
	while (i > 0 && !endsLine(text.charCodeAt(i - 1))) i--;
	return i;
}

function lineEnd(text: string, at: number): number {
	let i = at;
	while (i < text.length && !endsLine(text.charCodeAt(i))) i++;
	return i;
}
