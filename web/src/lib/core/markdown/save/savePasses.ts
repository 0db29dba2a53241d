/**
 * The passes over the converter's output, in the order they run. Each pass is a function of
 * the text and the conversion's state with a contract of its own (see its comment), so that it
 * can be tested alone; `runSavePasses` runs them all.
 */
import type { Token } from 'marked';
import {
	type CanonicalRewrite,
	blockStructure,
	canonicalStretch,
	trimmedCanonicalForm,
	trimmedCanonicalFormRewritten
} from './canonical';
import { type ConversionState, rawSourceAt } from './conversion';
import { escapable } from '../shared/escapable';
import {
	LITERAL_ASTERISK,
	LITERAL_BACKSLASH,
	LITERAL_BACKTICK,
	LITERAL_PREFIX,
	LITERAL_TILDE,
	LITERAL_UNDERSCORE,
	LOOSE_ITEM_GAP,
	authoredEscapePattern,
	emptyItemPattern,
	literalPattern,
	rawSourcePattern,
	shieldedSpanPattern,
	shieldedSpanWord
} from '../shared/placeholders';
import { entityTagsAsText, lexMarkdown } from '../render/renderer';
import { replaceWords } from '../shared/wordReplace';
import { joinEdited } from '../shared/lineJoin';
import { type TextEdit, withEdits } from '../shared/replaceMatches';
import { type Phases, timed } from '../shared/phases';
import { keepShapes } from '../shared/keptShapes';

// What the placeholder words that the passes replace start with.
const FRAMED_WORD_START = '\u2063TV';
const RAW_SOURCE_PREFIX = FRAMED_WORD_START + 'NONELEMENTTAGSOURCE';
const AUTHORED_ESCAPE_PREFIX = FRAMED_WORD_START + 'AUTHOREDESCAPE';
const EMPTY_ITEM_PREFIX = '\u2063TVEMPTYLISTITEM';

const literalCharacter: Record<string, string> = {
	BACKTICK: '`',
	ASTERISK: '*',
	UNDERSCORE: '_',
	BACKSLASH: '\\',
	TILDE: '~'
};

/** Blanks, quote markers and list markers in front of a line's content. */
export const containerPrefix = /^((?:[ \t]*(?:>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+))*)/;

/**
 * Calls `fn` on each line outside fenced code that holds one of `words` (`fn` leaves every
 * other line as it is); answers the text with the lines it changed.
 */
function mapLinesOutsideFences(
	text: string,
	words: readonly string[],
	fn: (line: string) => string
): string {
	const lines = new FencedText(text, lineFence);
	const parts: string[] = [];
	let copied = 0;
	for (const start of lines.lineStartsHolding(words)) {
		if (lines.inFence(start)) continue;
		const end = lines.lineEnd(start);
		const line = text.slice(start, end);
		const mapped = fn(line);
		if (mapped === line) continue;
		parts.push(text.slice(copied, start), mapped);
		copied = end;
	}
	if (copied === 0) return text;
	parts.push(text.slice(copied));
	return parts.join('');
}

function shieldSpans(text: string): { text: string; restore: (t: string) => string } {
	const saved: string[] = [];
	const shielded = text.replace(/(`+)[^`]*?\1|\u2063TVNONELEMENTTAGSOURCE\d+\u2063/g, (m) => {
		saved.push(m);
		return shieldedSpanWord(saved.length - 1);
	});
	return {
		text: shielded,
		restore: (t) => t.replace(shieldedSpanPattern, (_m, d: string) => saved[Number(d)]!)
	};
}

// A line's container markers and the blanks after them.
const lineStartPrefix = new RegExp(containerPrefix.source + '[ \\t]*');

function removeSuperfluousEscapes(text: string, state: ConversionState): string {
	if (!text.includes('\\') && !text.includes(LITERAL_PREFIX)) return text;
	// A line is changed only for its escapes, a comment or a raw source's comment.
	return mapLinesOutsideFences(text, ['\\', '<!--', 'TVNONELEMENTTAGSOURCE'], (line) => {
		// The blanks before a line's text are part of its start: an escape after them guards an
		// item's continuation line, which the canonical form moves to the item's column.
		const prefix = lineStartPrefix.exec(line)![0]!;
		const content = line.slice(prefix.length);
		// A comment kept as a raw source stands for its text here.
		const raw = /^\u2063TVNONELEMENTTAGSOURCE(\d+)\u2063/.exec(content);
		const rawSourceText = raw ? rawSourceAt(state, Number(raw[1])) : undefined;
		const leadingComment =
			rawSourceText?.trimStart().startsWith('<!--') && rawSourceText.includes('-->');
		if (content.startsWith('<!--') || leadingComment) {
			const end = leadingComment ? raw![0].length - 3 : content.indexOf('-->');
			if (end < 0) return line;
			const tail = content
				.slice(end + 3)
				.replace(/\\([\\`*_[\]#+\-.>~=])/g, '$1')
				.replace(literalPattern, (_m, w: string) => literalCharacter[w]!);
			return prefix + content.slice(0, end + 3) + tail;
		}
		if (content === '' || !content.includes('\\')) return line;
		const { text: shielded, restore } = shieldSpans(content);
		const first = shielded[0] ?? '';
		const number = /^\d+\\[.)]/.exec(shielded);
		const head = number ? number[0] : shielded.startsWith('\\') ? shielded.slice(0, 2) : first;
		let rest = shielded.slice(head.length);
		rest = rest
			.replace(/\\([-+>=])/g, '$1')
			.replace(/\\(#+)(?= )/g, '$1')
			.replace(/\\~~~/g, '~~~')
			.replace(/(\d+)\\([.)]) /g, '$1$2 ');
		return prefix + restore(head + rest);
	});
}

/**
 * What a line outside code opens: null when no fenced code, else the test of the line that
 * closes it.
 */
type FenceReading = (line: string) => ((line: string) => boolean) | null;

/** Fences as the paragraphs of the literal passes read them: after any container markers. */
export const paragraphFence: FenceReading = (line) => {
	const open = /^\s*(?:[>\-*+ \t]|\d+[.)])*\s*(`{3,}|~{3,})/.exec(line);
	if (!open) return null;
	const fence = open[1]!;
	return (l) => l.includes(fence) && l.trim().startsWith(fence);
};

/** Fences as the line passes read them: after the container prefix, closed by a line of the fence alone. */
export const lineFence: FenceReading = (line) => {
	const open = /^\s*(`{3,}|~{3,})/.exec(line.replace(containerPrefix, ''));
	if (!open) return null;
	const fence = open[1]!;
	const closing = new RegExp(
		'^\\s*' + fence[0]!.replace(/[`~]/, '\\$&') + '{' + fence.length + ',}\\s*$'
	);
	return (l) => closing.test(l.replace(containerPrefix, ''));
};

/**
 * A text's lines, and which of them stand in fenced code, known without splitting the whole
 * text: only the lines holding three fence characters can open or close fenced code, so those
 * alone are read. The passes then visit the few lines that hold their words.
 */
export class FencedText {
	/** Fenced code, from its opening line's start to its closing line's end, in order. */
	private readonly fenced: Array<[number, number]> = [];
	/** The test of the line that closes the fenced code running on past the text's end, if any. */
	readonly closesAfter: ((line: string) => boolean) | null = null;
	/** `openBefore`: the test of the line closing fenced code opened before the text, if any. */
	constructor(
		private readonly text: string,
		opens: FenceReading = paragraphFence,
		openBefore: ((line: string) => boolean) | null = null
	) {
		let closes = openBefore;
		let openedAt = 0;
		for (const start of this.lineStartsHolding(['```', '~~~'])) {
			const end = this.lineEnd(start);
			const line = text.slice(start, end);
			if (closes) {
				if (closes(line)) {
					this.fenced.push([openedAt, end]);
					closes = null;
				}
				continue;
			}
			closes = opens(line);
			openedAt = start;
		}
		if (closes) this.fenced.push([openedAt, text.length]);
		this.closesAfter = closes;
	}
	/** The starts of the lines holding one of `words`, in order, each once. */
	lineStartsHolding(words: readonly string[]): number[] {
		const starts: number[] = [];
		for (const word of words)
			for (let at = this.text.indexOf(word); at >= 0;) {
				starts.push(this.lineStart(at));
				at = this.text.indexOf(word, this.lineEnd(at));
			}
		if (words.length > 1) {
			starts.sort((a, b) => a - b);
			return starts.filter((start, i) => start !== starts[i - 1]);
		}
		return starts;
	}
	lineStart(at: number): number {
		return this.text.lastIndexOf('\n', at - 1) + 1;
	}
	lineEnd(at: number): number {
		const end = this.text.indexOf('\n', at);
		return end < 0 ? this.text.length : end;
	}
	/** Whether the line starting at `start` stands in fenced code (its fence lines included). */
	inFence(start: number): boolean {
		let low = 0;
		let high = this.fenced.length - 1;
		while (low <= high) {
			const mid = (low + high) >> 1;
			const [from, to] = this.fenced[mid]!;
			if (start < from) high = mid - 1;
			else if (start > to) low = mid + 1;
			else return true;
		}
		return false;
	}
	/** Whether the line starting at `start` ends a paragraph: blank, or fenced code. */
	private separates(start: number): boolean {
		return this.text.slice(start, this.lineEnd(start)).trim() === '' || this.inFence(start);
	}
	/** The paragraph holding the line that starts at `start` (neither blank nor fenced), as offsets. */
	paragraphAround(start: number): [number, number] {
		let first = start;
		while (first > 0) {
			const previous = this.lineStart(first - 1);
			if (this.separates(previous)) break;
			first = previous;
		}
		let end = this.lineEnd(start);
		while (end < this.text.length && !this.separates(end + 1)) end = this.lineEnd(end + 1);
		return [first, end];
	}
}

/**
 * The edits rewriting each paragraph of `text` that holds `word` by `paragraph` (given and
 * answering its lines) and each line of fenced code that holds it by `codeLine`.
 */
function editsAround(
	text: string,
	word: string,
	paragraph: (lines: string[]) => string[],
	codeLine: (line: string) => string,
	openBefore: ((line: string) => boolean) | null = null
): TextEdit[] {
	const finder = new FencedText(text, paragraphFence, openBefore);
	return stretchEdits(text, word, (at) => {
		const start = finder.lineStart(at);
		if (finder.inFence(start)) {
			const to = finder.lineEnd(at);
			return { start, end: to, text: codeLine(text.slice(start, to)) };
		}
		const [from, to] = finder.paragraphAround(start);
		return { start: from, end: to, text: paragraph(text.slice(from, to).split('\n')).join('\n') };
	});
}

/**
 * The edits rewriting the stretch around each occurrence of `word`: `around` answers where the
 * stretch lies and what it becomes. The search goes on after the stretch.
 */
function stretchEdits(text: string, word: string, around: (at: number) => TextEdit): TextEdit[] {
	const edits: TextEdit[] = [];
	for (let at = text.indexOf(word); at >= 0;) {
		const edit = around(at);
		if (edit.text !== text.slice(edit.start, edit.end)) edits.push(edit);
		at = text.indexOf(word, edit.end);
	}
	return edits;
}

function lexTokens(text: string): Token[] {
	try {
		return lexMarkdown(text, false, undefined, entityTagsAsText);
	} catch {
		return [];
	}
}

function segmentsOf(tokens: Token[]): string {
	const out: string[] = [];
	const walk = (list: Token[]): void => {
		for (const t of list) {
			if (t.type === 'codespan') out.push('c:' + (t as { text: string }).text);
			else if (t.type === 'text' && !(t as { tokens?: Token[] }).tokens) out.push('t:' + t.raw);
			const children = (t as { tokens?: Token[] }).tokens;
			if (children) walk(children);
			const items = (t as { items?: Token[] }).items;
			if (items) walk(items);
			// A table's cells hold their tokens apart from the table token's own.
			if (t.type === 'table') {
				const table = t as unknown as {
					header: Array<{ tokens: Token[] }>;
					rows: Array<Array<{ tokens: Token[] }>>;
				};
				for (const row of [table.header, ...table.rows]) for (const c of row) walk(c.tokens);
			}
		}
	};
	walk(tokens);
	return out.join('\u0000');
}

/** `openBefore`: the test of the line closing fenced code opened before the text, if any. */
function literalBackticks(
	text: string,
	openBefore: ((line: string) => boolean) | null = null
): string {
	if (!text.includes(LITERAL_BACKTICK)) return text;
	const edits = editsAround(
		text,
		LITERAL_BACKTICK,
		(block) => {
			const plain = block.map((l) => l.split(LITERAL_BACKTICK).join('`'));
			const escaped = block.map((l) => l.split(LITERAL_BACKTICK).join('\\`'));
			const startsWithTick = plain.some((l) => l.replace(containerPrefix, '').startsWith('`'));
			const same =
				!startsWithTick &&
				segmentsOf(lexTokens(plain.join('\n'))).replace(/\\`/g, '`') ===
					segmentsOf(lexTokens(escaped.join('\n'))).replace(/\\`/g, '`');
			return same ? plain : escaped;
		},
		// Code keeps the character, escaped.
		(line) => line.split(LITERAL_BACKTICK).join('\\`'),
		openBefore
	);
	return withEdits(text, edits);
}

/** Escapes are text too: "a\\*b" and "a*b" mean the same when both read as text. */
function mergeText(tokens: Token[]): Token[] {
	const out: Token[] = [];
	for (const t of tokens) {
		const text =
			t.type === 'escape' ? { type: 'text', raw: t.raw, text: (t as { text: string }).text } : t;
		const last = out[out.length - 1] as (Token & { text?: string; tokens?: Token[] }) | undefined;
		if (
			text.type === 'text' &&
			last?.type === 'text' &&
			!last.tokens &&
			!(text as { tokens?: Token[] }).tokens
		) {
			out[out.length - 1] = {
				type: 'text',
				raw: last.raw + text.raw,
				text: (last.text ?? '') + (text as { text: string }).text
			} as Token;
		} else out.push(text as Token);
	}
	return out;
}

function tokenShape(tokens: Token[]): unknown {
	return mergeText(tokens)
		.filter((t) => t.type !== 'space')
		.map((t) => {
			const r = t as Token & Record<string, unknown>;
			const shape: Record<string, unknown> = { type: t.type };
			for (const key of [
				'depth',
				'ordered',
				'start',
				'loose',
				'task',
				'checked',
				'lang',
				'href',
				'title',
				'align'
			])
				if (r[key] !== undefined) shape[key] = r[key];
			if (t.type === 'text' || t.type === 'codespan' || t.type === 'html') shape.text = r.text;
			if (t.type === 'wikiLink') shape.target = [r.target, r.heading, r.display];
			if (t.type === 'inlineMath') shape.math = (r.math as { raw: string }).raw;
			if (r.tokens) shape.tokens = tokenShape(r.tokens as Token[]);
			if (r.items) shape.items = tokenShape(r.items as Token[]);
			if (t.type === 'table') {
				const table = t as unknown as {
					header: Array<{ tokens: Token[] }>;
					rows: Array<Array<{ tokens: Token[] }>>;
				};
				shape.cells = [table.header, ...table.rows].map((row) =>
					row.map((c) => tokenShape(c.tokens))
				);
			}
			return shape;
		});
}

const literalWords: Array<[string, string]> = [
	[LITERAL_ASTERISK, '*'],
	[LITERAL_UNDERSCORE, '_'],
	[LITERAL_BACKSLASH, '\\'],
	[LITERAL_TILDE, '~']
];

function dedent(lines: string[]): string {
	let common = Infinity;
	for (const l of lines)
		if (l.trim() !== '') common = Math.min(common, /^[ \t]*/.exec(l)![0].length);
	if (!Number.isFinite(common)) common = 0;
	return lines.map((l) => l.slice(common)).join('\n');
}

const literalEscapes: Array<[string, string]> = [
	[LITERAL_ASTERISK, '\\*'],
	[LITERAL_UNDERSCORE, '\\_'],
	[LITERAL_BACKSLASH, '\\\\'],
	[LITERAL_TILDE, '\\~']
];

function escapedLiterals(line: string): string {
	if (!line.includes(LITERAL_PREFIX)) return line;
	let out = line;
	for (const [word, escaped] of literalEscapes)
		if (out.includes(word)) out = out.split(word).join(escaped);
	return out;
}

function plainLiterals(line: string): string {
	return line
		.split(LITERAL_ASTERISK)
		.join('*')
		.split(LITERAL_UNDERSCORE)
		.join('_')
		.replace(/\u2063TVLITERALBACKSLASH\u2063(?=[\p{L}\p{N}])/gu, '\\')
		.split(LITERAL_BACKSLASH)
		.join('\\\\')
		.split(LITERAL_TILDE)
		.join('~');
}

function literalCharacters(text: string, state: ConversionState): string {
	return withEdits(text, literalCharacterEdits(text, state));
}

/**
 * What `literalCharacters` changes, as edits of whole lines; `openBefore` as for `FencedText`,
 * where the text goes on from fenced code left open.
 */
function literalCharacterEdits(
	text: string,
	state: ConversionState,
	openBefore: ((line: string) => boolean) | null = null
): TextEdit[] {
	if (!literalWords.some(([w]) => text.includes(w))) return [];
	return editsAround(
		text,
		LITERAL_PREFIX,
		(block) => {
			const joined = block.join('\n');
			const count = literalWords.reduce((n, [w]) => n + joined.split(w).length - 1, 0);
			if (count === 0) return block;
			const escaped = block.map(escapedLiterals);
			if (joined.length * count > 50000000) return escaped;
			const plain = block.map(plainLiterals);
			let keepsMeaning = state.plainLiterals.get(joined);
			if (keepsMeaning === undefined) {
				const a = JSON.stringify(tokenShape(lexTokens(putBackRawSources(dedent(plain), state))));
				const b = JSON.stringify(tokenShape(lexTokens(putBackRawSources(dedent(escaped), state))));
				state.plainLiterals.set(joined, (keepsMeaning = a === b));
			}
			return keepsMeaning ? plain : escaped;
		},
		// The words in code are escaped.
		escapedLiterals,
		openBefore
	);
}

function resolveGaps(text: string, state: ConversionState): string {
	const gap = state.gap;
	if (!gap || !text.includes(gap)) return text;
	let out = text;
	const pattern = new RegExp('\\n\\n' + gap + '\\n\\n', 'g');
	out = out.replace(pattern, (match, offset: number, whole: string) => {
		const before = whole.slice(0, offset);
		const after = whole.slice(offset + match.length);
		const paragraph = before.slice(before.lastIndexOf('\n\n') + 2);
		const nextEnd = after.indexOf('\n\n');
		const block = nextEnd < 0 ? after : after.slice(0, nextEnd);
		const tight = blockStructure(paragraph + '\n' + block);
		const loose = blockStructure(paragraph + '\n\n' + block);
		return tight === loose ? '\n' : '\n\n';
	});
	return out.split(gap).join('');
}

function restoreCellMarkers(text: string, state: ConversionState): string {
	if (state.cellMarkers.length === 0) return text;
	const word = state.cellWord;
	return text.replace(
		new RegExp(word + '(\\d+)END(.?)', 'g'),
		(all, digits: string, next: string) => {
			const marker = state.cellMarkers[Number(digits)];
			if (marker === undefined) return all;
			const spaced = marker.includes('[') && (next === '(' || next === '[') ? marker + ' ' : marker;
			return spaced + next;
		}
	);
}

function putBackRawSources(text: string, state: ConversionState): string {
	if (!text.includes('TVNONELEMENTTAGSOURCE')) return text;
	return replaceWords(text, rawSourcePattern, RAW_SOURCE_PREFIX, (match, offset) => {
		const all = match[0];
		const source = rawSourceAt(state, Number(match[1]));
		if (source === undefined || !source.includes('\n')) return source ?? all;
		// A source of several lines (display math) inside a quote or list item carries the
		// container's prefix on its later lines, or they would fall out of the container.
		const lineStart = text.lastIndexOf('\n', offset - 1) + 1;
		const prefix = /^(?:[ \t]*(?:>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+))*[ \t]*/.exec(
			text.slice(lineStart, offset)
		)![0];
		if (prefix === '') return source;
		const continuation = prefix.replace(/[-*+]|\d{1,9}[.)]/g, (m) => ' '.repeat(m.length));
		return source.replace(/\n/g, '\n' + continuation);
	});
}

/** An empty item's line: its prefix and marker, then the placeholder and blanks alone. */
const bareEmptyItem =
	/^((?:[ \t]*>)*[ \t]*(?:[-*+]|\d{1,9}[.)]))[ \t]*\u2063TVEMPTYLISTITEM\d+\u2063[ \t]*$/;

/** Whether a character ends a line as a multiline pattern's `^` and `$` read lines. */
const endsLine = (c: number): boolean => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;

/**
 * Empty list items: the placeholder behind a bare marker goes, and so does every other one.
 * Only the lines holding a placeholder are read (lines as a multiline pattern reads them): a
 * pattern tried at every line of a long note cost more than the rest of the pass.
 */
function emptyListItems(text: string): string {
	if (!text.includes('TVEMPTYLISTITEM')) return text;
	const edits = stretchEdits(text, EMPTY_ITEM_PREFIX, (at) => {
		let from = at;
		while (from > 0 && !endsLine(text.charCodeAt(from - 1))) from--;
		let to = at;
		while (to < text.length && !endsLine(text.charCodeAt(to))) to++;
		return { start: from, end: to, text: withoutEmptyItemWords(text.slice(from, to)) };
	});
	return withEdits(text, edits);
}

/** A line holding empty items' placeholders as `emptyListItems` writes it. */
function withoutEmptyItemWords(line: string): string {
	// Each repetition of the prefix must take a ">", so that a line of blanks cannot make the
	// pattern try every way of splitting them.
	const bare = bareEmptyItem.exec(line);
	return bare ? bare[1]! : line.replace(emptyItemPattern, '');
}

/** Authored escapes become a backslash and their character. */
function authoredEscapes(text: string): string {
	if (!text.includes('TVAUTHOREDESCAPE')) return text;
	return replaceWords(
		text,
		authoredEscapePattern,
		AUTHORED_ESCAPE_PREFIX,
		(match) => '\\' + (escapable[Number(match[1])] ?? '')
	);
}

const bareMarker = /\u2063TVBAREMARKER\u2063(.*?)\u2063TVBAREMARKEREND\u2063/g;
const openingBareMarker = /^\u2063TVBAREMARKER\u2063(.*?)\u2063TVBAREMARKEREND\u2063/;
const rawSourceOpening = /^\u2063TVNONELEMENTTAGSOURCE(\d+)\u2063/;

/**
 * Texts that are only a block marker are escaped where they open their line (after the line's
 * container prefix) and the line ends or goes on with a blank after them, as a marker there
 * opens a block whatever the blank is followed by (a comment written back with the blank before
 * it, another element's text); they are written plain everywhere else.
 */
function bareMarkers(text: string, state: ConversionState): string {
	if (!text.includes('TVBAREMARKER')) return text;
	const sourceLines = text.split('\n');
	const lines = sourceLines.slice();
	for (let i = 0; i < lines.length; i++) {
		const line = lines[i]!;
		if (!line.includes('TVBAREMARKER')) continue;
		const prefix = containerPrefix.exec(line)![1]!;
		const content = line.slice(prefix.length);
		const opening = openingBareMarker.exec(content);
		const rest = opening ? content.slice(opening[0].length) : '';
		const raw = opening ? rawSourceOpening.exec(rest) : null;
		const after = raw ? (rawSourceAt(state, Number(raw[1])) ?? '') : rest;
		if (opening && (after === '' || after.startsWith(' ') || after.startsWith('\t'))) {
			const m = opening[1]!;
			const escaped = /^\d/.test(m) ? m.slice(0, -1) + '\\' + m.slice(-1) : '\\' + m;
			lines[i] = prefix + escaped + rest.replace(bareMarker, '$1');
		} else lines[i] = line.replace(bareMarker, '$1');
	}
	// Only the lines holding a marker change: the rest is copied whole.
	return joinEdited(lines, text, sourceLines);
}

/**
 * Loose lists: the placeholder line between two items becomes the blank line it stands for
 * (under the items' container prefix); the canonical pass took no blank line away there.
 */
function looseItemGaps(text: string): string {
	if (!text.includes('TVLOOSEITEMGAP')) return text;
	// Only the gap lines and the blank lines they take change: the text between them is copied
	// whole, without splitting the document into lines.
	const blank = (l: string | undefined): boolean => l !== undefined && /^[ \t>]*$/.test(l);
	const lineEnd = (from: number): number => {
		const end = text.indexOf('\n', from);
		return end < 0 ? text.length : end;
	};
	// The output's lines, in runs: each run is text copied whole or a line written anew.
	const runs: string[] = [];
	// Where the first line not yet written starts.
	let cursor = 0;
	for (let at = text.indexOf(LOOSE_ITEM_GAP); at >= 0;) {
		const start = text.lastIndexOf('\n', at - 1) + 1;
		const end = lineEnd(at);
		const line = text.slice(start, end);
		const prefix = containerPrefix.exec(line)![1]!;
		if (line.slice(prefix.length).trim() !== LOOSE_ITEM_GAP) {
			at = text.indexOf(LOOSE_ITEM_GAP, end + 1);
			continue;
		}
		let previous: string | undefined;
		if (start > cursor) {
			previous = text.slice(text.lastIndexOf('\n', start - 2) + 1, start - 1);
			runs.push(text.slice(cursor, start - 1));
		} else if (runs.length > 0) {
			const last = runs[runs.length - 1]!;
			previous = last.slice(last.lastIndexOf('\n') + 1);
		}
		const next = end < text.length ? text.slice(end + 1, lineEnd(end + 1)) : undefined;
		// The gap line and one of the blank lines around it become one blank line.
		const before = blank(previous);
		const after = blank(next);
		cursor = end + 1;
		if (before && after) cursor = lineEnd(end + 1) + 1;
		else if (!before && !after) runs.push(prefix.trimEnd());
		at = text.indexOf(LOOSE_ITEM_GAP, cursor);
	}
	if (cursor <= text.length) runs.push(text.slice(cursor));
	return runs.join('\n');
}

/**
 * `looseItemGaps` over the lines of the canonical form before they are joined: the same lines
 * go and change, read one after the other as the pass reads them in the joined text, and the
 * long text is joined once for both passes.
 */
const looseItemGapLines: CanonicalRewrite = (lines, kept, origin, end) => {
	const blank = (l: string | undefined): boolean => l !== undefined && /^[ \t>]*$/.test(l);
	// The last line written so far, which a gap line meets as the line before it.
	let previous: string | undefined;
	const next = (from: number): number => {
		let i = from + 1;
		while (i < end && !kept[i]) i++;
		return i;
	};
	for (let i = next(-1); i < end;) {
		const line = lines[i]!;
		const prefix = line.includes(LOOSE_ITEM_GAP) ? containerPrefix.exec(line)![1]! : null;
		if (prefix === null || line.slice(prefix.length).trim() !== LOOSE_ITEM_GAP) {
			previous = line;
			i = next(i);
			continue;
		}
		const after = next(i);
		const before = blank(previous);
		const blankAfter = blank(after < end ? lines[after] : undefined);
		if (!before && !blankAfter) {
			// The gap line becomes the blank line it stands for.
			lines[i] = prefix.trimEnd();
			origin[i] = -1;
			previous = lines[i];
		} else {
			// The gap line goes, and with one blank line around it so does the other.
			kept[i] = 0;
			if (before && blankAfter) kept[after] = 0;
		}
		i = before && blankAfter ? next(after) : after;
	}
};

/** `emptyListItems`, then `looseItemGaps`, over the lines of the canonical form. */
const emptyItemAndGapLines: CanonicalRewrite = (lines, kept, origin, end) => {
	for (let i = 0; i < end; i++) {
		if (!kept[i] || !lines[i]!.includes(EMPTY_ITEM_PREFIX)) continue;
		const written = withoutEmptyItemWords(lines[i]!);
		if (written === lines[i]) continue;
		lines[i] = written;
		origin[i] = -1;
	}
	looseItemGapLines(lines, kept, origin, end);
};

/**
 * The canonical form with the empty items and loose item gaps put back, the text joined once for
 * the three passes; null where the canonical form cannot hand its lines on, or where its lines
 * are not the empty items' pass's (which also ends a line at U+2028 and U+2029).
 */
function canonicalFormWithGaps(text: string): string | null {
	if (!text.includes('TVLOOSEITEMGAP')) return null;
	if (!text.includes('TVEMPTYLISTITEM'))
		return trimmedCanonicalFormRewritten(text, looseItemGapLines);
	if (text.includes('\u2028') || text.includes('\u2029')) return null;
	return trimmedCanonicalFormRewritten(text, emptyItemAndGapLines);
}

export interface SavePass {
	name: string;
	run: (text: string, state: ConversionState) => string;
}

/** The passes in the order they run over the converter's output. */
export const savePasses: readonly SavePass[] = [
	{ name: 'bareMarkers', run: bareMarkers },
	{ name: 'superfluousEscapes', run: removeSuperfluousEscapes },
	{ name: 'literalBackticks', run: (text) => literalBackticks(text) },
	{ name: 'canonicalForm', run: trimmedCanonicalForm },
	{ name: 'emptyListItems', run: emptyListItems },
	{ name: 'looseItemGaps', run: looseItemGaps },
	{ name: 'literalCharacters', run: literalCharacters },
	{ name: 'rawSources', run: putBackRawSources },
	{ name: 'authoredEscapes', run: authoredEscapes },
	{ name: 'orderedListGaps', run: resolveGaps },
	{ name: 'cellCheckboxes', run: restoreCellMarkers }
];

/**
 * Lines that a step after the passes rewrites: each line holding `word`, and no other, is
 * changed by `restore` (the shielded tables' placeholder lines). `word` is '' when `restore`
 * changes nothing.
 */
export interface LineRestore {
	word: string;
	restore: (text: string) => string;
}

/**
 * The passes that read each line, or each paragraph and its fenced code, alone; they lead the
 * order.
 */
const stretchPasses = savePasses.slice(
	0,
	savePasses.findIndex((p) => p.name === 'canonicalForm')
);

/** Whether a text holds a line that may open or close fenced code. */
function hasFences(text: string): boolean {
	return text.includes('```') || text.includes('~~~');
}

/**
 * The converter's text written from its stretches, as its parts that a blank line joins, and
 * how many of the first passes it went through.
 */
export interface WrittenStretches {
	parts: readonly string[];
	passesDone: number;
}

/**
 * The converter's stretches (the parts of its text that blank lines part) joined by a blank
 * line, as the passes up to the canonical form write the joined text. Those passes read each
 * line, or each paragraph and the fenced code it stands beside, alone: each stretch is written
 * alone, read from the fenced code the stretches before it leave open, while the line passes'
 * reading finds the fences closed (the paragraph passes' reading may leave a quoted fence open
 * to the end), and the rest from the first that leaves one open as one. Then, where
 * no ordered list gap is left to resolve, the canonical form with the empty items and loose item
 * gaps put back (`canonicalStretches`). The long text is written once, instead of once by each
 * of those passes.
 */
export function writtenStretches(
	stretches: readonly string[],
	state: ConversionState
): WrittenStretches {
	const paragraphs = stretches.some((s) => s.includes(LITERAL_BACKTICK));
	// The fenced code that the paragraph passes' reading leaves open so far: a stretch holding a
	// literal backtick is read from there.
	let paragraphFenceOpen: ((line: string) => boolean) | null = null;
	const written: string[] = [];
	for (let i = 0; i < stretches.length; i++) {
		const bared = bareMarkers(stretches[i]!, state);
		if (hasFences(bared) && new FencedText(bared, lineFence).closesAfter !== null) {
			// The canonical form may part the rest again where a blank line stands.
			const rest = stretches.slice(i).join('\n\n');
			const restWritten = literalBackticks(
				removeSuperfluousEscapes(bareMarkers(rest, state), state),
				paragraphFenceOpen
			);
			for (const part of restWritten === rest ? stretches.slice(i) : restWritten.split('\n\n'))
				written.push(part);
			break;
		}
		const escaped = removeSuperfluousEscapes(bared, state);
		const open: ((line: string) => boolean) | null = paragraphFenceOpen;
		if (paragraphs && hasFences(escaped))
			paragraphFenceOpen = new FencedText(escaped, paragraphFence, open).closesAfter;
		written.push(literalBackticks(escaped, open));
	}
	const canonical = state.gap === null ? canonicalStretches(written) : null;
	return canonical !== null
		? { parts: canonical, passesDone: wholeTextPasses.length }
		: { parts: written, passesDone: stretchPasses.length };
}

/**
 * A stretch that the canonical form writes as it is and after which no list is open: one line
 * that cannot open a list, a quote, fenced code, raw HTML or a table, holding no strong
 * delimiters whose blanks the form moves, no placeholder that the passes after it put back and
 * no blank at its end, which the whole text's end would trim. Most paragraphs and headings.
 */
function canonicalAlready(stretch: string): boolean {
	return (
		plainLine.test(stretch) &&
		!stretch.includes('**') &&
		!stretch.includes(EMPTY_ITEM_PREFIX) &&
		!stretch.includes(LOOSE_ITEM_GAP)
	);
}

const plainLine = /^[^\s>\-*+\d`~<|:][^\n\r]*(?<!\s)$/;

/**
 * The canonical form of `stretches` joined by a blank line, with the empty items and loose item
 * gaps put back, as those passes write the joined text, given as the parts a blank line joins:
 * the stretches the form writes as they are (`canonicalAlready`) are taken as they are, and each
 * run of the others is written alone, which starts where nothing is open, as the whole text's
 * form would reach it. A run that leaves fenced code or raw HTML open is written with the rest
 * of the text. Null where a run cannot be written so (see `canonicalRun`). Any parting of the
 * text at blank lines will do: a stretch taken as it is ends any list before it, and stands
 * outside fenced code and raw HTML, which the runs close.
 */
function canonicalStretches(stretches: readonly string[]): string[] | null {
	// Each stretch is tested once: the one that ends a run is met again as the next to take.
	const already = new Uint8Array(stretches.length);
	for (let i = 0; i < stretches.length; i++) if (canonicalAlready(stretches[i]!)) already[i] = 1;
	const out: string[] = [];
	for (let i = 0; i < stretches.length;) {
		if (already[i]) {
			out.push(stretches[i]!);
			i++;
			continue;
		}
		let j = i + 1;
		while (j < stretches.length && !already[j]) j++;
		let written = canonicalRun(stretches.slice(i, j).join('\n\n'), j === stretches.length);
		if (written === null && j < stretches.length) {
			j = stretches.length;
			written = canonicalRun(stretches.slice(i).join('\n\n'), true);
		}
		if (written === null || written === '') return null;
		out.push(written);
		i = j;
	}
	return out;
}

/**
 * A run of stretches in the canonical form with the empty items and loose item gaps put back;
 * null where fenced code or raw HTML runs on past its end, where the form's lines cannot be
 * handed on as the whole text's would (`canonicalFormWithGaps`), or where a loose item gap has
 * no line of the run before or after it, which it reads.
 */
function canonicalRun(text: string, last: boolean): string | null {
	if (!text.includes(LOOSE_ITEM_GAP)) {
		const written = canonicalStretch(text, last);
		return written === null ? null : emptyListItems(written);
	}
	const first = text.lastIndexOf('\n', text.indexOf(LOOSE_ITEM_GAP));
	const after = text.indexOf('\n', text.lastIndexOf(LOOSE_ITEM_GAP));
	if (
		first < 0 ||
		after < 0 ||
		!/[^ \t\n]/.test(text.slice(0, first)) ||
		!/[^ \t\n]/.test(text.slice(after))
	)
		return null;
	if (!text.includes(EMPTY_ITEM_PREFIX)) return canonicalStretch(text, last, looseItemGapLines);
	if (text.includes('\u2028') || text.includes('\u2029')) return null;
	return canonicalStretch(text, last, emptyItemAndGapLines);
}

const wholeTextPasses = savePasses.slice(
	0,
	savePasses.findIndex((p) => p.name === 'literalCharacters')
);

/**
 * Runs every pass in order, then `after`, timing each into `phases` when given; the first
 * `passesDone` are left out (the text went through them, `writtenStretches`).
 *
 * The passes from the literal characters on change few lines of a long text, and each line
 * alone (the literal characters each paragraph alone): rather than each writing the whole
 * text anew, the literal characters' edits and the lines holding a word of the passes after
 * them are rewritten by all of them in turn, and the text is written once. Where an ordered
 * list gap is left to resolve, which reads the paragraphs around it, they run one by one.
 */
export function runSavePasses(
	text: string,
	state: ConversionState,
	phases?: Phases,
	after?: LineRestore,
	passesDone = 0
): string {
	let out = text;
	if (state.gap !== null) {
		for (const pass of savePasses.slice(passesDone))
			out = timed(phases, 'html:' + pass.name, () => pass.run(out, state));
		return after && after.word !== ''
			? timed(phases, 'html:tables', () => after.restore(out))
			: out;
	}
	// The canonical form may put the empty items and loose item gaps back as it writes its
	// lines, instead of their passes writing the long text again.
	let gapsWritten = false;
	for (const pass of wholeTextPasses.slice(passesDone)) {
		if (gapsWritten && (pass.name === 'emptyListItems' || pass.name === 'looseItemGaps')) continue;
		out = timed(phases, 'html:' + pass.name, () => {
			if (pass.name !== 'canonicalForm') return pass.run(out, state);
			const written = canonicalFormWithGaps(out);
			gapsWritten = written !== null;
			return written ?? pass.run(out, state);
		});
	}
	const edits = timed(phases, 'html:literalCharacters', () => literalCharacterEdits(out, state));
	return timed(phases, 'html:lineWords', () => withLineWords(out, edits, state, after));
}

const noEdits: readonly TextEdit[] = [];

/**
 * `runSavePasses` of `parts` joined by a blank line, where the first `passesDone` passes are
 * done. Past the canonical form, the passes left read each paragraph (with the fenced code
 * before it) or each line alone, and the blank line between two parts ends a paragraph: each
 * part is written alone, read from the fenced code the parts before it leave open, and the long
 * text is joined once, instead of once for the passes and once more by them.
 */
export function runSavePassesOnParts(
	parts: readonly string[],
	state: ConversionState,
	phases?: Phases,
	after?: LineRestore,
	passesDone = 0
): string {
	if (state.gap !== null || passesDone < wholeTextPasses.length)
		return runSavePasses(parts.join('\n\n'), state, phases, after, passesDone);
	const edits = timed(phases, 'html:literalCharacters', () => {
		let open: ((line: string) => boolean) | null = null;
		return parts.map((part) => {
			const made = part.includes(LITERAL_PREFIX)
				? literalCharacterEdits(part, state, open)
				: noEdits;
			if (hasFences(part)) open = new FencedText(part, paragraphFence, open).closesAfter;
			return made;
		});
	});
	// Most parts hold no word (a chip's token is framed otherwise): the raw sources' and
	// authored escapes' start alike.
	const cells = state.cellMarkers.length > 0 ? state.cellWord : null;
	const tables = after && after.word !== '' ? after.word : null;
	const holdsWord = (part: string): boolean =>
		part.includes(FRAMED_WORD_START) ||
		(cells !== null && part.includes(cells)) ||
		(tables !== null && part.includes(tables));
	return timed(phases, 'html:lineWords', () =>
		parts
			.map((part, i) =>
				edits[i]!.length > 0 || holdsWord(part)
					? withLineWords(part, edits[i]!, state, after)
					: part
			)
			.join('\n\n')
	);
}

/**
 * `text` with `edits` made and then the placeholder words of the raw sources, authored escapes
 * and cell checkboxes and the lines of `after` put back, as the passes that do so one by one
 * would write it. Each of them changes only the lines that hold its word, and each such line
 * alone (the words stand within a line, and a raw source put back in a quote or list reads only
 * its own line's prefix); each edit spans whole lines, from a line's start to the line break
 * that ends one. So the edited stretches and the lines holding a word are rewritten, and the
 * rest is copied as it is.
 */
function withLineWords(
	text: string,
	edits: readonly TextEdit[],
	state: ConversionState,
	after?: LineRestore
): string {
	const words = [RAW_SOURCE_PREFIX, AUTHORED_ESCAPE_PREFIX];
	if (state.cellMarkers.length > 0) words.push(state.cellWord);
	if (after && after.word !== '') words.push(after.word);
	const rewrite = (lines: string): string => {
		let out = authoredEscapes(putBackRawSources(lines, state));
		out = restoreCellMarkers(out, state);
		return after && after.word !== '' ? after.restore(out) : out;
	};
	const lineStarts: number[] = [];
	for (const word of words)
		for (let at = text.indexOf(word); at >= 0;) {
			const start = text.lastIndexOf('\n', at - 1) + 1;
			lineStarts.push(start);
			const end = text.indexOf('\n', at);
			if (end < 0) break;
			at = text.indexOf(word, end);
		}
	if (lineStarts.length === 0 && edits.length === 0) return text;
	lineStarts.sort((a, b) => a - b);
	const parts: string[] = [];
	let copied = 0;
	let next = 0;
	const rewriteLinesBefore = (limit: number): void => {
		for (; next < lineStarts.length && lineStarts[next]! < limit; next++) {
			const start = lineStarts[next]!;
			if (start < copied) continue;
			let end = text.indexOf('\n', start);
			if (end < 0) end = text.length;
			const line = text.slice(start, end);
			const written = rewrite(line);
			if (written === line) continue;
			parts.push(text.slice(copied, start), written);
			copied = end;
		}
	};
	for (const edit of edits) {
		rewriteLinesBefore(edit.start);
		parts.push(text.slice(copied, edit.start), rewrite(edit.text));
		copied = edit.end;
	}
	rewriteLinesBefore(text.length + 1);
	if (parts.length === 0) return text;
	parts.push(text.slice(copied));
	return parts.join('');
}

keepShapes(new FencedText('a'));
