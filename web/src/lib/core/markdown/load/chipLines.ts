/**
 * The load's last touches on the rendered HTML: comment chips, the body line of each block chip
 * and the table marks, done block by block so that only the blocks that need it are parsed.
 */
import { type HtmlBlock, topLevelBlocks } from '../shared/blocks';
import type { CheckboxTable } from '../passes/tables';
import { finishedWithoutParse } from './finishedUnparsed';
import { detachedContainer, reserializedOwnMarkup } from '../shared/html';
import { TextFinder } from '../shared/offsets';
import { inlineCommentChipsIn } from '../render/renderer';
import { type TextEdit, withEdits } from '../shared/replaceMatches';

/** The body and what its searches found, kept for all the chips of a note. */
export interface BodyLines {
	body: string;
	/**
	 * The line of each block source sought so far, or null where it occurs more than once. A
	 * note that repeats its sections repeats its chips' sources, and each search for a source
	 * that occurs once scans the whole body.
	 */
	sought?: Map<string, number | null>;
	finder?: TextFinder;
	/** How many of the chips' searches read the body to its end without a find. */
	fullReads?: number;
	/** Whether the blocks' sources were sought together (`TextFinder.seekTogether`). */
	together?: boolean;
}

/**
 * The lines of `body`, nothing found yet. Every field is given at once: one added later takes a
 * shape that a full collection forgets, and with it the optimised code of the chip stamps that
 * read it.
 */
export function bodyLinesOf(body: string, finder?: TextFinder): BodyLines {
	return { body, sought: undefined, finder, fullReads: 0, together: false };
}

/**
 * How many of the chips' searches may read the body to its end before the blocks' sources are
 * sought together: one pass costs about as much as a few such searches, and most notes need
 * none of them.
 */
const readsBeforeTogether = 2;

/** The body line of a chip's first block, where that block occurs once in the body. */
function chipLine(
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	tokenIds: string
): number | null {
	const source = blocks.get(Number(tokenIds.split(',')[0]));
	if (source === undefined) return null;
	lines.sought ??= new Map();
	let line = lines.sought.get(source);
	if (line === undefined) {
		const finder = (lines.finder ??= new TextFinder(lines.body));
		if (!lines.together && (lines.fullReads ?? 0) >= readsBeforeTogether) {
			finder.seekTogether(blocks.values());
			lines.together = true;
		}
		const reads = finder.fullReads;
		const at = finder.indexOf(source, 0);
		line = at < 0 || finder.indexOf(source, at + 1) >= 0 ? null : finder.lineOf(at);
		lines.sought.set(source, line);
		lines.fullReads = (lines.fullReads ?? 0) + finder.fullReads - reads;
	}
	return line;
}

/** Gives each block chip the body line of its first block, where that block occurs once. */
export function stampChipLinesIn(
	root: Element,
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>
): void {
	for (const chip of Array.from(root.querySelectorAll('[data-durable-block]'))) {
		const line = chipLine(lines, blocks, chip.getAttribute('data-token-ids') ?? '');
		if (line !== null) chip.setAttribute('data-tv-task-line', String(line));
	}
}

// A block that is one block chip and nothing else, as the chips are written.
const chipOnlyBlock =
	/^(<div data-durable-block="" data-token-ids="([\d,]+)"(?: [a-z-]+="[^"<>]*")*)>([^<>]*)<\/div>$/;

/**
 * A block that is one chip, with its line stamped, as a parse and serialization of it would
 * give it back; null for any other block. Most chip blocks of a long note are taken this way:
 * parsing each of them costs more than the rest of the chip work together.
 */
function stampedChipBlock(
	block: string,
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>
): string | null {
	const chip = chipOnlyBlock.exec(block);
	const markup = chip && reserializedOwnMarkup(chip[1]!, chip[3]!);
	if (!markup) return null;
	const line = chipLine(lines, blocks, chip[2]!);
	const stamp = line === null ? '' : ` data-tv-task-line="${line}"`;
	return markup.startTag + stamp + '>' + markup.text + '</div>';
}

// A block chip inside a larger block, as the chips are written.
const innerChip =
	/<div data-durable-block="" data-token-ids="([\d,]+)"((?: [a-z-]+="[^"<>]*")*)>([^<>]*)<\/div>/g;
const standInWord = 'data-tv-chip-stand-in';
const standInPattern = /<div data-tv-chip-stand-in="(\d+)">x<\/div>/g;
const xhtml = 'http://www.w3.org/1999/xhtml';

/** A block that is finished on a parse. */
interface ParsedBlock {
	block: string;
	/** The block with its chips as stand-ins. */
	shortened: string;
	/** Each stand-in's chip, stamped, as a parse and serialization of it would give it back. */
	chips: string[];
	finished: string | null;
}

/**
 * A block to parse, with each chip it holds as a short stand-in: a chip's attributes carry its
 * whole source, and parsing them is much of the work of a list or quote that holds chips. The
 * stand-in is an element of the same name holding text, so the parse builds the same tree
 * around it, and the chip's own markup is known (`reserializedOwnMarkup`).
 */
function parsedBlock(
	block: string,
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	stampChips: boolean
): ParsedBlock {
	const chips: string[] = [];
	const parsed = { block, shortened: block, chips, finished: null };
	if (!stampChips || block.includes(standInWord) || block.includes('data-tv-task-line'))
		return parsed;
	parsed.shortened = block.replace(
		innerChip,
		(all, ids: string, attributes: string, text: string) => {
			const names = attributes.match(/ [a-z-]+=/g) ?? [];
			const distinct = new Set(names);
			if (
				!/\S/.test(text) ||
				distinct.size !== names.length ||
				distinct.has(' data-token-ids=') ||
				distinct.has(' data-durable-block=')
			)
				return all;
			const markup = reserializedOwnMarkup(all.slice(0, all.indexOf('>')), text);
			if (!markup) return all;
			const line = chipLine(lines, blocks, ids);
			const stamp = line === null ? '' : ` data-tv-task-line="${line}"`;
			chips.push(markup.startTag + stamp + '>' + markup.text + '</div>');
			return `<div ${standInWord}="${chips.length - 1}">x</div>`;
		}
	);
	return parsed;
}

/** Whether the parse made each stand-in an element of its own, with its one attribute and text. */
function standInsIntact(root: Element, count: number): boolean {
	const found = root.querySelectorAll(`[${standInWord}]`);
	if (found.length !== count) return false;
	for (const el of Array.from(found))
		if (
			el.namespaceURI !== xhtml ||
			el.localName !== 'div' ||
			el.attributes.length !== 1 ||
			el.childNodes.length !== 1 ||
			el.firstChild!.nodeType !== 3 ||
			el.textContent !== 'x'
		)
			return false;
	return true;
}

/**
 * The HTML of a parsed tree of a block's shortened form, comment chips and chip lines done;
 * null where one of its `standIns` did not come back whole, as an element of its own.
 */
function treeHtml(tree: Element, standIns: number): string | null {
	return standIns > 0 && !standInsIntact(tree, standIns) ? null : tree.innerHTML;
}

/** The finished block: its chips back in place of their stand-ins; null where that fails. */
function restoredChips(html: string, chips: readonly string[]): string | null {
	if (chips.length === 0) return html;
	// Each stand-in, an element, is written once: any other match is text of the note's own.
	const restored = new Set<number>();
	let matches = 0;
	const out = html.replace(standInPattern, (all, n: string) => {
		matches++;
		restored.add(Number(n));
		return chips[Number(n)] ?? all;
	});
	return matches === chips.length && restored.size === chips.length ? out : null;
}

function finishTree(
	root: Element,
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	stampChips: boolean
): void {
	inlineCommentChipsIn(root);
	if (stampChips) stampChipLinesIn(root, lines, blocks);
}

// Markup whose parse could reach past a block's wrapper in a parse of many blocks.
const batchBreaker = /<\/?(?:section|form|template)/i;

/** Blocks whose shortened forms are the same, and finish the same: they are parsed once. */
interface ParseUnit {
	shortened: string;
	standIns: number;
	members: ParsedBlock[];
	html: string | null;
}

/** The units to parse: one for each distinct shortened form that holds no chip left to stamp. */
function parseUnits(pending: readonly ParsedBlock[], stampChips: boolean): ParseUnit[] {
	const units: ParseUnit[] = [];
	const byForm = new Map<string, ParseUnit>();
	for (const p of pending) {
		const shared = !(stampChips && p.shortened.includes('data-durable-block'));
		const known = shared ? byForm.get(p.shortened) : undefined;
		if (known) {
			known.members.push(p);
			continue;
		}
		const unit = { shortened: p.shortened, standIns: p.chips.length, members: [p], html: null };
		units.push(unit);
		if (shared) byForm.set(p.shortened, unit);
	}
	return units;
}

/**
 * Parses the units all at once, each in a "section" of its own followed by a text: a parse of
 * many small blocks costs much more one by one. A block parses there as it does alone where it
 * leaves nothing open behind it: no element left open, no formatting element that the next text
 * would bring back, no form. Where the tree shows otherwise (the sections and texts are not
 * side by side), the units are left unparsed.
 */
function parseUnitsTogether(
	units: ParseUnit[],
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	stampChips: boolean
): void {
	if (units.length < 2 || units.some((u) => batchBreaker.test(u.shortened))) return;
	const root = detachedContainer(
		units.map((u) => '<section>' + u.shortened + '</section>x').join('')
	);
	const nodes = root.childNodes;
	const sideBySide =
		nodes.length === units.length * 2 &&
		units.every((_, i) => {
			const section = nodes[i * 2] as Element;
			const text = nodes[i * 2 + 1]!;
			return (
				section.nodeType === 1 &&
				section.namespaceURI === xhtml &&
				section.localName === 'section' &&
				section.attributes.length === 0 &&
				text.nodeType === 3 &&
				text.textContent === 'x'
			);
		});
	if (!sideBySide) return;
	finishTree(root, lines, blocks, stampChips);
	units.forEach((u, i) => (u.html = treeHtml(nodes[i * 2] as Element, u.standIns)));
}

function finishParsedBlocks(
	pending: ParsedBlock[],
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	stampChips: boolean
): void {
	const units = parseUnits(pending, stampChips);
	// The units whose parse is a plain tree are written without one; the rest are parsed.
	for (const unit of units)
		unit.html = finishedWithoutParse(unit.shortened, stampChips, standInWord);
	parseUnitsTogether(
		units.filter((unit) => unit.html === null),
		lines,
		blocks,
		stampChips
	);
	for (const unit of units) {
		if (unit.html === null) {
			const root = detachedContainer(unit.shortened);
			finishTree(root, lines, blocks, stampChips);
			unit.html = treeHtml(root, unit.standIns);
		}
		for (const p of unit.members)
			if (unit.html !== null) p.finished = restoredChips(unit.html, p.chips);
	}
	for (const p of pending) {
		if (p.finished !== null) continue;
		const root = detachedContainer(p.block);
		finishTree(root, lines, blocks, stampChips);
		p.finished = root.innerHTML;
	}
}

/** Where the needle stands in the HTML, in order: sought once, read by each of its uses. */
function needleOffsets(html: string, needle: string): number[] {
	const found: number[] = [];
	for (let at = html.indexOf(needle); at >= 0; at = html.indexOf(needle, at + 1)) found.push(at);
	return found;
}

/**
 * For each block, whether it holds a needle of `length` found at `offsets`: the needle is
 * sought once in the whole HTML instead of in a copy of every block.
 */
function blocksHolding(
	parts: readonly HtmlBlock[],
	offsets: readonly number[],
	length: number
): Uint8Array {
	const holds = new Uint8Array(parts.length);
	let i = 0;
	for (const at of offsets) {
		while (i < parts.length && parts[i]!.end < at + length) i++;
		if (i === parts.length) break;
		if (parts[i]!.start <= at) holds[i] = 1;
	}
	return holds;
}

/**
 * The edits that fall inside each block, as the index of the first and of the one after the
 * last; null where an edit crosses a block's edge, adds text without replacing any, or writes
 * a tag between the blocks.
 */
function editsOfBlocks(
	parts: readonly HtmlBlock[],
	edits: readonly TextEdit[]
): { first: Int32Array; end: Int32Array } | null {
	const first = new Int32Array(parts.length);
	const end = new Int32Array(parts.length);
	let e = 0;
	for (let i = 0; i <= parts.length; i++) {
		const start = i < parts.length ? parts[i]!.start : Infinity;
		for (; e < edits.length && edits[e]!.start < start; e++) {
			const edit = edits[e]!;
			if (edit.end > start || edit.end <= edit.start || edit.text.includes('<')) return null;
		}
		if (i === parts.length) break;
		const blockEnd = parts[i]!.end;
		first[i] = e;
		for (; e < edits.length && edits[e]!.start < blockEnd; e++) {
			const edit = edits[e]!;
			if (edit.end > blockEnd || edit.end <= edit.start) return null;
		}
		end[i] = e;
	}
	return { first, end };
}

/**
 * `blocksHolding` of the HTML with its edits made, read on the HTML without them: a block holds
 * the needle where the HTML holds it there or an edit inside the block writes it (`written`:
 * the edits that write more than a character, by index). Null where an edit meets one of the
 * HTML's own needles, which it might take away.
 */
function editedBlocksHolding(
	offsets: readonly number[],
	parts: readonly HtmlBlock[],
	edits: readonly TextEdit[],
	written: readonly number[],
	needle: string
): Uint8Array | null {
	let e = 0;
	for (const at of offsets) {
		while (e < edits.length && edits[e]!.end <= at) e++;
		if (e < edits.length && edits[e]!.start < at + needle.length) return null;
	}
	const holds = blocksHolding(parts, offsets, needle.length);
	let i = 0;
	for (const k of written) {
		const edit = edits[k]!;
		if (!edit.text.includes(needle)) continue;
		while (i < parts.length && parts[i]!.end < edit.end) i++;
		// An edit between the blocks marks none: what it writes stands in no block.
		if (i < parts.length && parts[i]!.start <= edit.start) holds[i] = 1;
	}
	return holds;
}

/**
 * The comment chips, chip lines and table marks done block by block: only the blocks that hold
 * a comment or a chip inside other markup are parsed. Null when the HTML's blocks cannot be
 * told apart by scanning.
 *
 * `missing` names needles the HTML (without its edits) is known not to hold: a long note's HTML
 * is not read to its end again for them.
 *
 * The HTML may come with `edits` still to make (in order and apart): they change no tag
 * around a block, so the blocks are found on the HTML as it is, each block that is finished is
 * read with its own edits made, and the whole HTML is copied once, with all of them, instead
 * of once to make the edits and once more to finish its blocks. Made this way, neither the
 * blanks between the blocks nor an edit's change of a block's tag name (a paragraph of tokens
 * that becomes a chip) change where a block starts or ends, nor whether it is a comment.
 *
 * `known` are blocks of the HTML (without its edits) known as `topLevelBlocks` takes them.
 */
export function finishByBlocks(
	html: string,
	lines: BodyLines,
	blocks: ReadonlyMap<number, string>,
	stampChips: boolean,
	tables: CheckboxTable[],
	edits: readonly TextEdit[] = [],
	missing: readonly string[] = [],
	known: readonly HtmlBlock[] = []
): string | null {
	const parts = topLevelBlocks(html, undefined, known);
	if (!parts) return null;
	const inside = editsOfBlocks(parts, edits);
	if (!inside) return null;
	const written: number[] = [];
	edits.forEach((edit, k) => {
		if (edit.text.length > 1) written.push(k);
	});
	const holding = (needle: string): Uint8Array | null => {
		const offsets = missing.includes(needle) ? [] : needleOffsets(html, needle);
		return edits.length === 0
			? blocksHolding(parts, offsets, needle.length)
			: editedBlocksHolding(offsets, parts, edits, written, needle);
	};
	const edited = (i: number): string => {
		const part = parts[i]!;
		const own = edits.slice(inside.first[i], inside.end[i]);
		const block = html.slice(part.start, part.end);
		if (own.length === 0) return block;
		return withEdits(
			block,
			own.map((edit) => ({
				start: edit.start - part.start,
				end: edit.end - part.start,
				text: edit.text
			}))
		);
	};
	// Most blocks of a long note need nothing: they are neither copied nor looked at again.
	const comments = holding('<!--');
	const chips = stampChips ? holding('data-durable-block') : null;
	const tableTags = tables.length > 0 ? holding('<table') : null;
	if (!comments || (stampChips && !chips) || (tables.length > 0 && !tableTags)) return null;
	const finished = new Map<number, string | ParsedBlock>();
	const pending: ParsedBlock[] = [];
	for (let i = 0; i < parts.length; i++) {
		const part = parts[i]!;
		const hasComment = comments[i] === 1;
		if (part.name === '#comment' || part.name === '') {
			if (hasComment) return null;
			continue;
		}
		if (!hasComment && chips?.[i] !== 1) continue;
		const block = edited(i);
		const chipBlock = stampChips && !hasComment ? stampedChipBlock(block, lines, blocks) : null;
		if (chipBlock !== null) finished.set(i, chipBlock);
		else {
			const parsed = parsedBlock(block, lines, blocks, stampChips);
			pending.push(parsed);
			finished.set(i, parsed);
		}
	}
	if (pending.length > 0) finishParsedBlocks(pending, lines, blocks, stampChips);
	// The blocks written anew replace the edits inside them; the HTML is copied once, with all.
	let out = '';
	let copied = 0;
	let e = 0;
	const copyTo = (to: number): void => {
		for (; e < to; e++) {
			const edit = edits[e]!;
			out += html.slice(copied, edit.start) + edit.text;
			copied = edit.end;
		}
	};
	let table = 0;
	parts.forEach((part, i) => {
		const done = finished.get(i);
		const finishedBlock =
			done === undefined ? null : typeof done === 'string' ? done : done.finished!;
		// A finished block is asked itself: its chips and comments are written anew.
		const marked =
			tableTags !== null &&
			part.name !== '#comment' &&
			part.name !== '' &&
			(part.name === 'table' ||
				(finishedBlock === null ? tableTags[i] === 1 : finishedBlock.includes('<table')));
		const record = marked ? tables[table++] : undefined;
		if (finishedBlock === null && !record) return;
		let block = finishedBlock ?? edited(i);
		if (record) {
			block = block.replace(
				/^<([a-zA-Z][a-zA-Z0-9-]*)/,
				`<$1 data-tv-checkbox-source="${record.id}"`
			);
			record.html = block;
		}
		copyTo(inside.first[i]!);
		out += html.slice(copied, part.start) + block;
		copied = part.end;
		e = inside.end[i]!;
	});
	copyTo(edits.length);
	// Added piece after piece, the HTML is copied once, by its first reader.
	return copied === 0 ? html : out + html.slice(copied);
}
