/**
 * Block separation: how many blank lines stood between blocks is recorded on load and put back on
 * save, wherever that leaves the meaning of the markdown unchanged. The record keys on pairs of
 * lines, not positions, so it survives edits elsewhere; lines the user changed no longer match
 * and take the canonical gap, but before a list item, where the gap may carry meaning, an edited
 * line keeps the gap of the line it replaced where that can be told (see `EditedLineGaps`).
 */
import {
	labelMaySpanLinesAround,
	prefixRefuses,
	sameBlockStructure,
	sameStructureWithGaps,
	withGaps,
	type GapChange
} from './sameStructure';
import { containsDurableToken, separateTokenLines } from '../shared/tokenLines';
import { EditedLineGaps } from './editedLineGaps';
import { keepListsLoose, mayStartItem } from './looseLists';
import { openingFence } from '../shared/fence';
import { DURABLE_WORD } from '../shared/placeholders';
import { ownCopy } from '../shared/ownCopy';
import { keepShapes } from '../shared/keptShapes';
import { PairTable } from './pairTable';
import { fenceLines, outputLines } from './softWraps';
import { isBlankLine } from '../shared/lineKey';

const thematic = /^ {0,3}([-_*])(?:[ \t]*\1){2,}[ \t]*$/;
const separatorRow = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const listLine = /^(\s*)(?:[-*+]|(\d{1,9})[.)])[ \t]+(.*)$/;
// The start of a list item's line.
const itemStart = /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]/;

/** The normalised shape of a line, for grouping pairs that the serializer writes alike. */
export function lineShape(line: string): string {
	if (isOwnShape(line)) return line;
	const decoded = (
		line.includes('&')
			? line
					.replace(/&#x0*20;|&#0*32;/gi, ' ')
					.replace(/&#x0*9;|&#0*9;/gi, '\t')
					.replace(/&#x0*a0;|&#0*160;|&nbsp;/gi, '\u00A0')
			: line
	).replace(/[ \t]+$/, '');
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

/**
 * Whether a line is its own shape: its first character starts no rule, table row or list item
 * (nor is it a blank), its last is no blank and it holds no character reference. Most lines of
 * prose and headings are.
 */
function isOwnShape(line: string): boolean {
	const c = line.charCodeAt(0);
	if (!(c > 32 && c < 127) || c === 45 || c === 95 || c === 42 || c === 43) return false;
	if (c === 124 || c === 58 || (c >= 48 && c <= 57)) return false;
	const last = line.charCodeAt(line.length - 1);
	return last !== 32 && last !== 9 && !line.includes('&');
}

// Also blind to indentation: the serializer writes list markers at their parent's content column
// and other lines of a list item at the item's, not where the author put them.
export function looseShape(line: string, shape: string = lineShape(line)): string {
	return (listLine.test(line) ? shape.replace(/^\d+/, '') : shape.trimStart()).replace(
		/[*_\\]/g,
		''
	);
}

function onlyOf(text: string, c: string): boolean {
	for (let i = 0; i < text.length; i++) if (text[i] !== c) return false;
	return true;
}

/** 1 for each line of `text` (split into `lines`) inside fenced code, its closing fence left out. */
export function fenceMask(text: string, lines: readonly string[]): Uint8Array {
	const inside = new Uint8Array(lines.length);
	let fence: string | null = null;
	let from = 0;
	// A line that opens or closes a fence holds three of its characters in a row; every other
	// line stays as the line before it left the fence.
	for (const i of fenceLines(text, lines)) {
		if (fence) inside.fill(1, from, i);
		const line = lines[i]!;
		if (fence) {
			const t = line.trim();
			if (t.length >= fence.length && onlyOf(t, fence[0]!)) fence = null;
			else inside[i] = 1;
		} else {
			const open = /^\s*(?:(?:>[ \t]?)|(?:[-*+]|\d{1,9}[.)])[ \t]+)*(`{3,}|~{3,})/.exec(line);
			if (open) fence = open[1]!;
		}
		from = i + 1;
	}
	if (fence) inside.fill(1, from);
	return inside;
}

/** Records the blank-line gaps (0 or 1) between adjacent non-blank lines of the token text. */
export function recordBlockSeparation(tokenText: string): BlockSeparation {
	forgetShapesWhenFull();
	const lines = tokenText.split('\n');
	const met = pairsMet(tokenText, lines, lineShapes);
	// The save reads the record as pairs of lines: they are made here from the lines as they
	// are, instead of from the keys cut apart again, and their keys are joined only if asked for.
	const pairs = new RecordedPairs(met.gaps.size, lineShapes);
	for (let p = 0; p < met.gaps.size; p++) {
		if (met.shapeGaps.valueAt(met.shapeOf[p]!) === -1) continue;
		const firstAt = met.firstAt[p]!;
		const secondAt = met.secondAt[p]!;
		const a = met.ids[firstAt]!;
		const b = met.ids[secondAt]!;
		const gap = met.gaps.valueAt(p) === 0 ? 0 : 1;
		pairs.add(null, lines[firstAt]!, lines[secondAt]!, gap, met.occurrences[p]!, a, b);
	}
	return new BlockSeparation(pairs, shapeGeneration);
}

export interface BlockGap {
	gap: 0 | 1;
	occurrences: number;
}

/**
 * The gaps a load recorded, by the pair of lines around each, as the editor keeps them beside
 * its document: each pair's key is its two lines joined by a line break, and the keys differ.
 * Never changed once made, so that copies of a context share it; a paste that records more
 * makes a new one. The save reads its pairs, not its keys: no key is hashed unless asked for.
 */
export class BlockSeparation implements Iterable<[string, BlockGap]> {
	/** @param generation The shapes' generation the pairs' numbers belong to. */
	constructor(
		private pairs: RecordedPairs,
		private generation: number
	) {}

	/** A record of the gaps of `entries`, whose keys differ, made from the keys. */
	static of(entries: Iterable<readonly [string, BlockGap]>): BlockSeparation {
		const list = [...entries];
		const pairs = new RecordedPairs(list.length, lineShapes);
		for (const [key, gap] of list) pairs.addKey(key, gap.gap, gap.occurrences);
		return new BlockSeparation(pairs, shapeGeneration);
	}

	get size(): number {
		return this.pairs.size;
	}

	*[Symbol.iterator](): Iterator<[string, BlockGap]> {
		const pairs = this.pairs;
		for (let p = 0; p < pairs.size; p++)
			yield [pairs.keyAt(p), { gap: pairs.gapAt(p), occurrences: pairs.occurrences[p]! }];
	}

	/** This record, then the pairs of `added` whose keys it does not hold. */
	with(added: BlockSeparation): BlockSeparation {
		const own = this.recordedPairs();
		const more = added.recordedPairs();
		const pairs = new RecordedPairs(own.size + more.size, lineShapes);
		const keys = new Set<string>();
		for (let p = 0; p < own.size; p++) {
			keys.add(own.keyAt(p));
			pairs.copy(own, p);
		}
		for (let p = 0; p < more.size; p++) {
			const key = more.keyAt(p);
			if (!keys.has(key)) {
				keys.add(key);
				pairs.copy(more, p);
			}
		}
		return new BlockSeparation(pairs, shapeGeneration);
	}

	/** Its entries, as the maps of a context are written as JSON. */
	toJSON(): Array<[string, BlockGap]> {
		return [...this];
	}

	/** Its pairs, numbered anew where the shapes started again since they were numbered. */
	recordedPairs(): RecordedPairs {
		if (this.generation !== shapeGeneration) {
			const old = this.pairs;
			const pairs = new RecordedPairs(old.size, lineShapes);
			for (let p = 0; p < old.size; p++)
				pairs.add(
					old.findable(p) ? null : old.keyAt(p),
					old.firsts[p]!,
					old.seconds[p]!,
					old.gapAt(p),
					old.occurrences[p]!
				);
			this.pairs = pairs;
			this.generation = shapeGeneration;
		}
		return this.pairs;
	}
}

/**
 * The pairs of adjacent non-blank lines outside fenced code of a text cut into `lines`, each
 * once, in the order first met; the `p`th is found by the numbers of its two lines at `p` in
 * `gaps`, which holds its gap (that of the first met), and its count and its lines' indexes at
 * `p` in the arrays.
 */
interface PairsMet {
	gaps: PairTable;
	occurrences: Int32Array;
	firstAt: Int32Array;
	secondAt: Int32Array;
	/** The gap every pair of a shape has, or -1 where they differ, by the pair of shapes. */
	shapeGaps: PairTable;
	/** The index of each pair's shapes in `shapeGaps`. */
	shapeOf: Int32Array;
	/** The number of each line that is in a pair, by its index. */
	ids: Int32Array;
}

// A pair is found by the numbers of its two lines, without joining them or hashing either
// again. Each line stands in two pairs and is shaped once; the save that follows finds the
// shapes of these lines, most of which it writes again, made.
function pairsMet(text: string, lines: readonly string[], shapes: LineShapes): PairsMet {
	const inside = fenceMask(text, lines);
	const count = Math.max(lines.length - 1, 0);
	const met: PairsMet = {
		gaps: new PairTable(count),
		occurrences: new Int32Array(count),
		firstAt: new Int32Array(count),
		secondAt: new Int32Array(count),
		shapeGaps: new PairTable(count),
		shapeOf: new Int32Array(count),
		ids: new Int32Array(lines.length)
	};
	// The last line shaped, where it is the first of a pair with the next, or -1.
	let previous = -1;
	let blanks = 0;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (inside[i]) {
			previous = -1;
			blanks = 0;
			continue;
		}
		if (isBlankLine(line)) {
			blanks++;
			continue;
		}
		const b = shapes.idOf(line);
		met.ids[i] = b;
		if (previous >= 0) {
			const a = met.ids[previous]!;
			const known = met.gaps.find(a, b);
			// A run of blank lines comes back as one, but still as one: between list items it
			// is what makes the list loose, and dropping it would tighten the list.
			if (known >= 0) met.occurrences[known]!++;
			else {
				const gap = blanks === 0 ? 0 : 1;
				const p = met.gaps.add(a, b, gap);
				met.occurrences[p] = 1;
				met.firstAt[p] = previous;
				met.secondAt[p] = i;
				const aExact = shapes.exactOf(lines[previous]!, a);
				const bExact = shapes.exactOf(line, b);
				let shape = met.shapeGaps.find(aExact, bExact);
				if (shape < 0) shape = met.shapeGaps.add(aExact, bExact, gap);
				else if (met.shapeGaps.valueAt(shape) !== gap) met.shapeGaps.setAt(shape, -1);
				met.shapeOf[p] = shape;
			}
		}
		previous = i;
		blanks = 0;
	}
	return met;
}

/** A line with the escapes the serializer drops removed (outside code spans). */
export function unescapeForPair(line: string): string {
	if (!line.includes('\\')) return line;
	return line
		.split(/(`+[^`]*`+)/)
		.map((part, i) =>
			i % 2 === 1 ? part : part.replace(/\\([*_])/g, '$1').replace(/\\(?=[\p{L}\p{N}])/gu, '')
		)
		.join('');
}

/**
 * The lines and shapes met at recent loads and saves, each numbered when first met: two texts
 * numbered since the numbers last started again have one number exactly when they are one text,
 * so that a pair of lines, or of their shapes, is two small numbers, and counting pairs by shape
 * hashes no joined string. A save meets the lines its load recorded, and successive saves of a
 * note meet the same lines: they are found by their text, their shapes made. A line's shapes
 * are kept by its number in arrays, not in an object for each line that the collector copies
 * as the load goes on; most lines are their own shape, so that a line and its shape are one
 * number.
 */
class LineShapes {
	private readonly ids = new Map<string, number>();
	/** The number of each text's exact shape, or -1 before it is made. */
	private exacts: number[] = [];
	/** The number of each text's loose shape, or -1 before it is made. */
	private looses: number[] = [];
	/**
	 * The unescaped form of each line that holds a backslash, by number, once made: '' where
	 * that is the line itself (no line in a pair is blank).
	 */
	private readonly unescapedTexts = new Map<number, string>();

	get size(): number {
		return this.exacts.length;
	}

	/** Forgets every text: the numbers start again. */
	clear(): void {
		this.ids.clear();
		this.exacts = [];
		this.looses = [];
		this.unescapedTexts.clear();
	}

	/** The number of a text, given when it is first met. */
	idOf(text: string): number {
		let id = this.ids.get(text);
		if (id === undefined) {
			id = this.exacts.length;
			this.ids.set(ownCopy(text), id);
			this.exacts.push(-1);
			this.looses.push(-1);
		}
		return id;
	}

	/** The number of the exact shape of `line`, whose number is `id`. */
	exactOf(line: string, id: number): number {
		let exact = this.exacts[id]!;
		if (exact < 0) {
			const shape = lineShape(line);
			if (shape === line) exact = id;
			else {
				exact = this.idOf(shape);
				// The loose shape is made from the exact one: made now, the exact one is kept in
				// no text.
				this.looses[id] = this.looseNumber(line, shape, exact);
			}
			this.exacts[id] = exact;
		}
		return exact;
	}

	/** The number of the loose shape of `line`, whose number is `id`. */
	looseOf(line: string, id: number): number {
		let loose = this.looses[id]!;
		if (loose < 0) {
			const exact = this.exactOf(line, id);
			// A line that is its own exact shape has its loose one made here; another has it
			// made with its exact one.
			loose = exact === id ? this.looseNumber(line, line, exact) : this.looses[id]!;
			this.looses[id] = loose;
		}
		return loose;
	}

	/** The number of the loose shape of `line`, whose exact shape is `shape`, numbered `exact`. */
	private looseNumber(line: string, shape: string, exact: number): number {
		const loose = looseShape(line, shape);
		// Most lines of prose are their own loose shape too: their number is known.
		return loose === shape ? exact : this.idOf(loose);
	}

	/** The exact shape of the text numbered `id`, once made. */
	exactAt(id: number): number {
		return this.exacts[id]!;
	}

	/** The loose shape of the text numbered `id`, once made. */
	looseAt(id: number): number {
		return this.looses[id]!;
	}

	/** `line`, whose number is `id`, with the escapes the serializer drops removed. */
	unescapedOf(line: string, id: number): string {
		if (!line.includes('\\')) return line;
		let unescaped = this.unescapedTexts.get(id);
		if (unescaped === undefined) {
			const made = unescapeForPair(line);
			unescaped = made === line ? '' : ownCopy(made);
			this.unescapedTexts.set(id, unescaped);
		}
		return unescaped === '' ? line : unescaped;
	}
}

// Kept for the page's life: a save meets the lines its load numbered, and a record keeps their
// numbers. The generation, bumped when the numbers start again, tells a record numbered before.
const lineShapes = new LineShapes();
const textsBound = 200_000;
let shapeGeneration = 0;

/** Starts the shapes again when they hold too many, between saves (never inside one). */
function forgetShapesWhenFull(): void {
	if (lineShapes.size < textsBound) return;
	lineShapes.clear();
	shapeGeneration++;
}

/** The unescaped form of a recorded pair: the numbers of its lines, their loose shapes made. */
interface UnescapedSide {
	a: number;
	b: number;
}

/**
 * The pairs of a record, as written and with escapes the serializer drops removed, side by side
 * in arrays by their numbers: a long note's record is a few arrays, not an object for each of
 * its pairs that the collector copies as the load goes on.
 */
class RecordedPairs {
	size = 0;
	/** Each pair's two lines, and their numbers in `shapes`, their loose shapes made. */
	readonly firsts: string[];
	readonly seconds: string[];
	readonly as: Int32Array;
	readonly bs: Int32Array;
	readonly gaps: Uint8Array;
	/** How many times each pair stood in the note. */
	readonly occurrences: Int32Array;
	/**
	 * The keys that are not their pair's two lines joined by a line break, by number: only a
	 * key read back from a copy can be one, and the output's pairs never have it. The others are
	 * joined only where asked for.
	 */
	private readonly keys = new Map<number, string>();
	/** Whether `keys` holds any: most records hold none, and need not be asked. */
	private anyKeys = false;
	/** The unescaped forms of the pairs that have one, by number, in order. */
	readonly unescaped = new Map<number, UnescapedSide>();

	/** Room for `room` pairs, whose lines `shapes` numbers. */
	constructor(
		room: number,
		readonly shapes: LineShapes
	) {
		this.firsts = new Array<string>(room);
		this.seconds = new Array<string>(room);
		this.as = new Int32Array(room);
		this.bs = new Int32Array(room);
		this.gaps = new Uint8Array(room);
		this.occurrences = new Int32Array(room);
	}

	/**
	 * Adds the pair a key stands for, whose first two lines are `first` and `second`: null
	 * where the key is the two lines joined.
	 */
	add(
		key: string | null,
		first: string,
		second: string,
		gap: 0 | 1,
		occurrences: number,
		a: number = this.shapes.idOf(first),
		b: number = this.shapes.idOf(second)
	): void {
		const shapes = this.shapes;
		const p = this.size++;
		const ua = shapes.unescapedOf(first, a);
		const ub = shapes.unescapedOf(second, b);
		const findable = key === null || key.length === first.length + 1 + second.length;
		shapes.looseOf(first, a);
		shapes.looseOf(second, b);
		this.firsts[p] = first;
		this.seconds[p] = second;
		this.as[p] = a;
		this.bs[p] = b;
		this.gaps[p] = gap;
		this.occurrences[p] = occurrences;
		if (!findable) {
			this.keys.set(p, key!);
			this.anyKeys = true;
		}
		// The unescaped key is the key itself only where the key joins two lines.
		if (!findable || ua !== first || ub !== second) {
			const side = { a: shapes.idOf(ua), b: shapes.idOf(ub) };
			shapes.looseOf(ua, side.a);
			shapes.looseOf(ub, side.b);
			this.unescaped.set(p, side);
		}
	}

	/** Adds the pair of a key, whose first two lines are its lines. */
	addKey(key: string, gap: 0 | 1, occurrences: number): void {
		// The key's first two lines, without splitting it.
		const lineBreak = key.indexOf('\n');
		const secondEnd = key.indexOf('\n', lineBreak + 1);
		const a = lineBreak < 0 ? key : key.slice(0, lineBreak);
		const b = lineBreak < 0 ? '' : key.slice(lineBreak + 1, secondEnd < 0 ? key.length : secondEnd);
		this.add(key, a, b, gap, occurrences);
	}

	/** Adds the `p`th pair of `pairs`, shaped as it is. */
	copy(pairs: RecordedPairs, p: number): void {
		const q = this.size++;
		this.firsts[q] = pairs.firsts[p]!;
		this.seconds[q] = pairs.seconds[p]!;
		this.as[q] = pairs.as[p]!;
		this.bs[q] = pairs.bs[p]!;
		this.gaps[q] = pairs.gaps[p]!;
		this.occurrences[q] = pairs.occurrences[p]!;
		const key = pairs.anyKeys ? pairs.keys.get(p) : undefined;
		if (key !== undefined) {
			this.keys.set(q, key);
			this.anyKeys = true;
		}
		const side = pairs.unescaped.get(p);
		if (side) this.unescaped.set(q, side);
	}

	gapAt(p: number): 0 | 1 {
		return this.gaps[p] === 0 ? 0 : 1;
	}

	/** Whether a pair of the output's lines can have the `p`th pair's key (it joins two lines). */
	findable(p: number): boolean {
		return !this.anyKeys || !this.keys.has(p);
	}

	keyAt(p: number): string {
		return (
			(this.anyKeys ? this.keys.get(p) : undefined) ?? this.firsts[p]! + '\n' + this.seconds[p]!
		);
	}
}

/** A record with no gaps, which every empty context shares. */
export const noBlockSeparation = new BlockSeparation(new RecordedPairs(0, lineShapes), 0);

/**
 * The groups of pairs of one record, each a number: its pairs' gap (that of the first added),
 * whether another of them has another gap, and how many times its pairs stood in the note, in
 * arrays by number. A long note has a group or two for each of its pairs: as numbers they are
 * no objects for the collector to follow.
 */
class GapGroups {
	count = 0;
	private readonly gaps: Uint8Array;
	private readonly mixed: Uint8Array;
	private readonly occurrences: Int32Array;

	/** Room for `room` groups. */
	constructor(room: number) {
		this.gaps = new Uint8Array(room);
		this.mixed = new Uint8Array(room);
		this.occurrences = new Int32Array(room);
	}

	/**
	 * Adds a pair of the shapes `first`, `second`, its gap and how many times it stood in the
	 * note, to its group in `table`; the group's number.
	 */
	add(table: PairTable, first: number, second: number, gap: number, count: number): number {
		const known = table.find(first, second);
		if (known >= 0) {
			const group = table.valueAt(known);
			if (gap !== this.gaps[group]) this.mixed[group] = 1;
			this.occurrences[group] = this.occurrences[group]! + count;
			return group;
		}
		const group = this.count++;
		this.gaps[group] = gap;
		this.occurrences[group] = count;
		table.add(first, second, group);
		return group;
	}

	/**
	 * Whether the `count` pairs of the output with a group's shape take its gap: the group's
	 * pairs all had one gap, and the output holds no more of them than the note did. Fewer is an
	 * edit that changed or removed some copies; the copies left keep the gap every copy had.
	 * More is a pair typed anew, which cannot be told from the loaded ones.
	 */
	gapFor(group: number, count: number): number | null {
		if (this.mixed[group] || count > this.occurrences[group]!) return null;
		return this.gaps[group]!;
	}
}

// One kept for its shape (see `keptShapes.ts`): each save that groups makes one and drops it.
keepShapes(new GapGroups(0));

/** What a note's recorded pairs group into, for an output that holds the written forms found. */
interface RecordedGroups {
	groups: PairTable;
	/**
	 * Pairs the serializer wrote differently (a bullet or an emphasis delimiter in canonical
	 * form) are found by a looser shape, where that shape is just as unambiguous.
	 */
	looseGroups: PairTable;
	/**
	 * The exact group of each recorded pair, by the numbers of its lines: an output pair of the
	 * same two lines has its shapes, so that finding its lines finds both its groups.
	 */
	byLines: PairTable;
	/** The loose group of each pair of `byLines`, by its number there. */
	looseByLines: Int32Array;
	numbered: GapGroups;
}

function groupsOf(pairs: RecordedPairs, writtenFound: ReadonlySet<string>): RecordedGroups {
	const groups = new PairTable(pairs.size);
	const looseGroups = new PairTable(pairs.size);
	const byLines = new PairTable(pairs.size);
	// Each pair is added once at most, to two groups.
	const looseByLines = new Int32Array(pairs.size);
	const numbered = new GapGroups(2 * pairs.size);
	const { gaps, occurrences, shapes } = pairs;
	const add = (a: number, b: number, findable: boolean, p: number): void => {
		const exact = numbered.add(
			groups,
			shapes.exactAt(a),
			shapes.exactAt(b),
			gaps[p]!,
			occurrences[p]!
		);
		const loose = numbered.add(
			looseGroups,
			shapes.looseAt(a),
			shapes.looseAt(b),
			gaps[p]!,
			occurrences[p]!
		);
		if (findable) looseByLines[byLines.add(a, b, exact)] = loose;
	};
	// A key stands once, with the gap of the last pair that has it. The record's keys differ
	// from each other; only an unescaped form can meet another pair's key, and a key that joins
	// two lines is the same as another exactly when their lines are (one that does not can meet
	// no unescaped form, which always joins two).
	const unescapedLines = new PairTable();
	// The unescaped forms the pairs that have one use: those whose written form the output does
	// not hold.
	const used = new Map<number, UnescapedSide>();
	for (const [p, side] of pairs.unescaped)
		if (!(writtenFound.size > 0 && writtenFound.has(pairs.keyAt(p)))) {
			used.set(p, side);
			unescapedLines.add(side.a, side.b);
		}
	// Those that meet, each once in the order first met, with the gap of the last: the number of
	// that last pair.
	const meeting = new PairTable();
	const anyUsed = used.size > 0;
	const anyMet = unescapedLines.size > 0;
	for (let p = 0; p < pairs.size; p++) {
		const side = anyUsed ? used.get(p) : undefined;
		const a = side ? side.a : pairs.as[p]!;
		const b = side ? side.b : pairs.bs[p]!;
		const findable = side !== undefined || pairs.findable(p);
		if (findable && anyMet && unescapedLines.find(a, b) >= 0) {
			const known = meeting.find(a, b);
			if (known >= 0) meeting.setAt(known, p);
			else meeting.add(a, b, p);
		} else add(a, b, findable, p);
	}
	for (let m = 0; m < meeting.size; m++) {
		const p = meeting.valueAt(m);
		const side = used.get(p);
		if (side) add(side.a, side.b, true, p);
		else add(pairs.as[p]!, pairs.bs[p]!, pairs.findable(p), p);
	}
	return { groups, looseGroups, byLines, looseByLines, numbered };
}

// The groups of the last save of each note's recorded pairs: successive saves find the same
// written forms (mostly none), and grouping a long note's pairs costs more than the rest of
// the lookups.
const recentGroups = new WeakMap<
	RecordedPairs,
	{ written: PairTable; found: string; groups: RecordedGroups }
>();

/**
 * The written forms of pairs that have an unescaped one, by the numbers of their lines: the
 * output's lines are numbered as they are shaped, and no line is looked up again by its text.
 */
function writtenForms(pairs: RecordedPairs): PairTable {
	const written = new PairTable();
	for (const p of pairs.unescaped.keys())
		if (pairs.findable(p)) written.add(pairs.as[p]!, pairs.bs[p]!);
	return written;
}

/** Restores the authored blank-line gaps where every occurrence of a pair agrees. */
export function restoreBlockSeparation(
	markdown: string,
	separation: BlockSeparation,
	blocks: ReadonlyMap<number, string> = new Map(),
	lossyIds: ReadonlySet<number> = new Set()
): string {
	if (separation.size === 0) return markdown;
	forgetShapesWhenFull();
	const pairs = separation.recordedPairs();
	let last = lastRestores.get(pairs);
	if (last?.markdown !== markdown) {
		last = { markdown, changes: gapChanges(markdown, pairs), restored: null };
		lastRestores.set(pairs, last);
	}
	const changes = last.changes;
	if (changes.length === 0) return markdown;
	// A token line stands for a block of its own (a fence, a comment), as the editor shows it,
	// even where no blank line parts it from the text next to it.
	const lossy = lossyIds.size > 0;
	let same: boolean;
	if (lossy || !containsDurableToken(markdown)) {
		// The texts compared differ only where the gaps change: the restored one is made only
		// if it is kept, and its expanded form is never made. A long note whose gaps are refused
		// is refused by its start, unless its start let them pass before: such a note is checked
		// whole at once.
		const early = lossy && startRefused.get(pairs) !== false;
		if (early && refusedByItsStart(markdown, blocks, changes)) same = false;
		else {
			if (early) startRefused.set(pairs, false);
			const expanded = lossy ? expandAlong(markdown, blocks, changes) : { text: markdown, changes };
			same = sameStructureWithGaps(expanded.text, expanded.changes);
		}
	} else {
		last.restored ??= withGaps(markdown, changes);
		same = sameBlockStructure(separateTokenLines(markdown), separateTokenLines(last.restored));
	}
	return same ? (last.restored ??= withGaps(markdown, changes)) : markdown;
}

// The last restore of each note's recorded pairs: a save of an unchanged text puts back the
// same gaps, and hands the same text again.
const lastRestores = new WeakMap<
	RecordedPairs,
	{ markdown: string; changes: readonly GapChange[]; restored: string | null }
>();

// Whether the last check of each note's gaps was refused by the text's start.
const startRefused = new WeakMap<RecordedPairs, boolean>();

// Texts shorter than this are expanded whole at once.
const refusedEarlyFrom = 64 * 1024;

/**
 * Whether the gaps put back into a long text are refused by the structure check of its start
 * alone, its tokens replaced by their blocks there only: a refused text's expanded form, a copy
 * of the megabyte read one piece in a hundred, is never made. The start runs to the first
 * change past a sixteenth of the text. The whole text, its tokens replaced, may have no carriage
 * return and no label that may span lines: neither the text, a token counted as a line break,
 * nor a block put in for a token may have one.
 */
function refusedByItsStart(
	text: string,
	blocks: ReadonlyMap<number, string>,
	changes: readonly GapChange[]
): boolean {
	if (text.length < refusedEarlyFrom) return false;
	const from = text.length / 16;
	let end = 0;
	while (end < changes.length && changes[end]!.at < from) end++;
	if (end === 0 || end === changes.length) return false;
	if (text.includes('\r') || labelMaySpanLinesAround(text, DURABLE_WORD)) return false;
	for (let at = text.indexOf(DURABLE_WORD); at >= 0; at = text.indexOf(DURABLE_WORD, at + 1)) {
		const tokenTo = tokenEnd(text, at);
		const block = tokenTo >= 0 ? blocks.get(tokenNumber(text, at, tokenTo)) : undefined;
		if (block && (block.includes('\r') || labelMaySpanLinesAround(block, '\n'))) return false;
	}
	const start = expandAlong(text.slice(0, changes[end]!.at), blocks, changes.slice(0, end));
	return prefixRefuses(start.text, start.changes);
}

// The marks around a token's number.
const tokenMark = 0x2063;
const numberFrom = DURABLE_WORD.length + 1;

/**
 * The end of the token whose word stands at `at`, or -1 where the word starts none: read by
 * hand, where a pattern makes a match, with its number as a text, for each of a note's tokens.
 */
function tokenEnd(text: string, at: number): number {
	let i = at + DURABLE_WORD.length;
	if (text.charCodeAt(i) !== tokenMark) return -1;
	const digits = ++i;
	for (let c = text.charCodeAt(i); c >= 48 && c <= 57; c = text.charCodeAt(++i));
	return i > digits && text.charCodeAt(i) === tokenMark ? i + 1 : -1;
}

/** The number of the token from `at` to `end`. */
function tokenNumber(text: string, at: number, end: number): number {
	const from = at + numberFrom;
	const to = end - 1;
	// Up to fifteen digits, a number read digit by digit is exact.
	if (to - from > 15) return Number(text.slice(from, to));
	let n = 0;
	for (let i = from; i < to; i++) n = n * 10 + text.charCodeAt(i) - 48;
	return n;
}

/** Whether the token from `start` to `end` has its line to itself, blanks before it aside. */
function aloneOnItsLine(text: string, start: number, end: number): boolean {
	if (end < text.length && text.charCodeAt(end) !== 10) return false;
	for (let at = start - 1; at >= 0 && text.charCodeAt(at) !== 10; at--) {
		const c = text.charCodeAt(at);
		if (c !== 32 && c !== 9) return false;
	}
	return true;
}

/** Whether a block's source is display math: its first line opens a "$$" or "\\[" fence. */
function isDisplayMath(source: string): boolean {
	// Such a line holds only blanks, or blanks and a list marker, before the fence: a block of
	// code or HTML or a definition, most of those asked about, is told by its first character
	// after its blanks.
	let start = 0;
	while (source.charCodeAt(start) === 32 || source.charCodeAt(start) === 9) start++;
	if (!mayStartDisplayMath(source.charCodeAt(start))) return false;
	const firstLineEnd = source.indexOf('\n');
	return openingFence(firstLineEnd < 0 ? source : source.slice(0, firstLineEnd))?.math === true;
}

/**
 * Whether a line whose first character after its blanks is `c` may open display math: "$$",
 * "\\[" or a list marker stands there, unless another kind of blank, which only a full reading
 * of the line tells, does.
 */
function mayStartDisplayMath(c: number): boolean {
	if (c === 36 || c === 92 || c === 45 || c === 42 || c === 43) return true;
	return (c >= 48 && c <= 57) || !(c > 32 && c < 127);
}

/**
 * `text` with each token replaced by its block, and `changes` of `text` moved to where they
 * stand in it: the blocks put in for tokens before a change move it. Display math is put in
 * between blank lines: the load cuts it out as a block of its own wherever it stands, even
 * inside a paragraph, where the lexer, which knows no math, would read it as the paragraph's
 * text and any gap next to it as a change of structure. The text is joined from
 * its parts at once: a text grown a part at a time is copied again whole when first read.
 */
function expandAlong(
	text: string,
	blocks: ReadonlyMap<number, string>,
	changes: readonly GapChange[]
): { text: string; changes: GapChange[] } {
	const parts: string[] = [];
	const tokenAt: number[] = [];
	const grown: number[] = [];
	let cursor = 0;
	for (let at = text.indexOf(DURABLE_WORD); at >= 0;) {
		const end = tokenEnd(text, at);
		if (end < 0) {
			at = text.indexOf(DURABLE_WORD, at + 1);
			continue;
		}
		const source = blocks.get(tokenNumber(text, at, end));
		const block =
			source === undefined
				? text.slice(at, end)
				: aloneOnItsLine(text, at, end) && isDisplayMath(source)
					? '\n' + source + '\n'
					: source;
		parts.push(text.slice(cursor, at), block);
		tokenAt.push(at);
		grown.push(block.length - (end - at));
		cursor = end;
		at = text.indexOf(DURABLE_WORD, cursor);
	}
	if (cursor === 0) return { text, changes: changes.slice() };
	parts.push(text.slice(cursor));
	// A change holds blank lines only, where no token stands.
	let shift = 0;
	let t = 0;
	const moved = changes.map((change) => {
		while (t < tokenAt.length && tokenAt[t]! < change.at) shift += grown[t++]!;
		return { at: change.at + shift, to: change.to + shift, gap: change.gap };
	});
	return { text: parts.join(''), changes: moved };
}

/**
 * The blank lines of `markdown` that give way to the recorded gaps, where every occurrence of a
 * pair agrees.
 */
function gapChanges(markdown: string, pairs: RecordedPairs): readonly GapChange[] {
	let known = recentGroups.get(pairs);
	// The written forms of pairs that have an unescaped one: which of the two the output holds
	// decides which is looked for.
	const written = known?.written ?? writtenForms(pairs);
	const lines = outputLines(markdown);
	const inside = fenceMask(markdown, lines);
	const writtenFound = new Set<string>();
	const shapes = pairs.shapes;
	// The number of each line outside fenced code that is not blank, by index, or -1: the pairs
	// of the output (as `pairsOf` finds them) are these lines side by side, unless a fence parts
	// them. Most were numbered by the load, their shapes made.
	const shaped = new Int32Array(lines.length).fill(-1);
	let previousLine: string | null = null;
	let previousId = -1;
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (inside[i]) {
			previousLine = null;
			continue;
		}
		if (isBlankLine(line)) continue;
		const id = shapes.idOf(line);
		shaped[i] = id;
		if (previousLine !== null && written.size > 0 && written.find(previousId, id) >= 0)
			writtenFound.add(previousLine + '\n' + line);
		previousLine = line;
		previousId = id;
	}
	const found = writtenFound.size === 0 ? '' : [...writtenFound].join('\u0000');
	if (!known || known.found !== found) {
		known = { written, found, groups: groupsOf(pairs, writtenFound) };
		recentGroups.set(pairs, known);
	}
	const { groups, looseGroups, byLines, looseByLines, numbered } = known.groups;
	// The output's pairs counted by group, and the group each pair's gap is asked of: its exact
	// group where its lines were recorded side by side, else its loose one. Only the shapes of
	// groups are counted: no other count is ever asked for.
	const counts = new Int32Array(numbered.count);
	// -1 where no group is asked.
	const askedOf = new Int32Array(lines.length).fill(-1);
	let previous: string | null = null;
	let previousShaped = -1;
	for (let i = 0; i < lines.length; i++) {
		const shape = shaped[i]!;
		if (inside[i]) {
			previous = null;
			continue;
		}
		if (shape < 0) continue;
		const line = lines[i]!;
		if (previous !== null) {
			// Most of the output's pairs were recorded: their lines find both their groups.
			const recorded = byLines.find(previousShaped, shape);
			if (recorded >= 0) {
				const exact = byLines.valueAt(recorded);
				counts[exact]!++;
				counts[looseByLines[recorded]!]!++;
				askedOf[i] = exact;
			} else {
				const exact = groups.find(
					shapes.exactOf(previous, previousShaped),
					shapes.exactOf(line, shape)
				);
				if (exact >= 0) counts[groups.valueAt(exact)]!++;
				const loose = looseGroups.find(
					shapes.looseOf(previous, previousShaped),
					shapes.looseOf(line, shape)
				);
				if (loose >= 0) {
					const group = looseGroups.valueAt(loose);
					counts[group]!++;
					askedOf[i] = group;
				}
			}
		}
		previous = line;
		previousShaped = shape;
	}
	const changes: GapChange[] = [];
	// The items whose gap before them no recorded pair tells, by line.
	const unknownItems: number[] = [];
	let outputCounts: Int32Array | null = null;
	const count = (id: number): number => {
		outputCounts ??= looseCountsOf(lines, shaped, shapes);
		return outputCounts[id] ?? 0;
	};
	// The blank lines since the last non-blank line, from this index on, and where they start
	// in `markdown`, so that the text between the gaps put back is taken whole.
	let blanksFrom = 0;
	let blanksAt = 0;
	let previousAt = -1;
	for (let i = 0, at = 0; i < lines.length; i++) {
		const lineAt = at;
		at += lines[i]!.length + 1;
		if (inside[i]) {
			blanksFrom = i + 1;
			blanksAt = at;
			previousAt = -1;
			continue;
		}
		const shape = shaped[i]!;
		if (shape < 0) continue;
		const group = askedOf[i]!;
		let gap = group >= 0 ? numbered.gapFor(group, counts[group]!) : null;
		// Before a list item, a blank line may be what makes the list loose, or what lets it
		// stand under a paragraph: there an edited line, whose pair no group knows, keeps the
		// author's gap.
		if (group < 0 && previousAt >= 0 && mayStartItem(lines[i]!, 0) && itemStart.test(lines[i]!)) {
			const first = shapes.looseOf(lines[previousAt]!, shaped[previousAt]!);
			gap = editedLineGapsOf(pairs).gapBetween(first, shapes.looseOf(lines[i]!, shape), count);
			if (gap === null) unknownItems.push(i);
		}
		previousAt = i;
		if (gap !== null) {
			let same = gap === i - blanksFrom;
			for (let k = blanksFrom; k < i && same; k++) same = lines[k] === '';
			// The blank lines between the two give way to the gap's.
			if (!same) changes.push({ at: blanksAt, to: lineAt, gap });
		}
		blanksFrom = i + 1;
		blanksAt = at;
	}
	return keepListsLoose(markdown, lines, changes, unknownItems);
}

/**
 * How many times each line of the output stands in it, by the number of its loose shape: the
 * writer moves an item's marker and lines, and drops emphasis and escapes it need not write.
 */
function looseCountsOf(
	lines: readonly string[],
	shaped: Int32Array,
	shapes: LineShapes
): Int32Array {
	const loose = new Int32Array(lines.length);
	for (let i = 0; i < lines.length; i++) {
		const shape = shaped[i]!;
		loose[i] = shape >= 0 ? shapes.looseOf(lines[i]!, shape) : -1;
	}
	// Every shape is numbered by now, below the count of texts met: a table by number counts
	// them without a map.
	const counts = new Int32Array(shapes.size);
	for (let i = 0; i < loose.length; i++) if (loose[i]! >= 0) counts[loose[i]!]!++;
	return counts;
}

// The pairs of each note's record by the loose shape of each of their lines, made at the first
// save that meets a pair before an item the record does not hold.
const editedLineGaps = new WeakMap<RecordedPairs, EditedLineGaps<number>>();

function editedLineGapsOf(pairs: RecordedPairs): EditedLineGaps<number> {
	let gaps = editedLineGaps.get(pairs);
	if (!gaps) {
		gaps = new EditedLineGaps<number>();
		// Only gaps before items are asked for.
		for (let p = 0; p < pairs.size; p++) {
			const second = pairs.seconds[p]!;
			if (pairs.findable(p) && mayStartItem(second, 0) && itemStart.test(second))
				gaps.add(
					pairs.shapes.looseAt(pairs.as[p]!),
					pairs.shapes.looseAt(pairs.bs[p]!),
					pairs.gaps[p]!,
					pairs.occurrences[p]!
				);
		}
		editedLineGaps.set(pairs, gaps);
	}
	return gaps;
}
