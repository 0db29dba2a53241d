/**
 * The block structure of a list of markdown lines that a rendered-diff needs: which lines are
 * code (and what they show), which lie in code or display-math blocks, and the inline code spans,
 * link syntax and emphasis delimiters of paragraphs that run over several lines.
 */
import { mathFenceRanges } from '$lib/core/markdown/shared/fence';
import { inlineCodeSpans, linkSyntaxDrops, type CodeSpanPiece, type Range } from './renderedText';

export interface Fence {
	char: '`' | '~';
	length: number;
	depth: number;
}

export type CodeMapEntry = { kind: 'fence' } | { kind: 'code'; text: string };

const fencePattern = /^((?:[ \t]*>)*)[ \t]?( {0,3})(`{3,}|~{3,})(.*)$/;

export const withoutLineEnd = (line: string): string => line.replace(/\r?\n$/, '');

/** A fence line: its character, length and blockquote depth (bare: nothing after the run). */
export function fenceOf(line: string, bare = false): Fence | null {
	const m = fencePattern.exec(withoutLineEnd(line));
	if (!m) return null;
	const run = m[3]!;
	const rest = m[4]!;
	if (bare && rest.trim() !== '') return null;
	if (run[0] === '`' && rest.includes('`')) return null;
	return { char: run[0] as '`' | '~', length: run.length, depth: (m[1]!.match(/>/g) ?? []).length };
}

/** The line without `depth` blockquote markers. */
export function withoutQuoteMarkers(line: string, depth: number): string {
	let text = withoutLineEnd(line);
	for (let i = 0; i < depth; i++) text = text.replace(/^[ \t]*> ?/, '');
	return text;
}

/** For every line inside a fenced code block: a fence, or the code it shows. */
export function codeMap(lines: readonly string[]): Map<number, CodeMapEntry> {
	const map = new Map<number, CodeMapEntry>();
	let open: Fence | null = null;
	lines.forEach((line, i) => {
		if (!open) {
			const fence = fenceOf(line);
			if (fence) {
				open = fence;
				map.set(i, { kind: 'fence' });
			}
			return;
		}
		const close = fenceOf(line, true);
		if (close && close.char === open.char && close.length >= open.length) {
			map.set(i, { kind: 'fence' });
			open = null;
			return;
		}
		map.set(i, { kind: 'code', text: withoutQuoteMarkers(line, open.depth) });
	});
	return map;
}

export interface BlockBounds {
	first: number;
	last: number;
}

/** Each line after a fence or a display-math opener, to its block's first and last line. */
export function codeAndMathBlocks(lines: readonly string[]): Map<number, BlockBounds> {
	const blocks = new Map<number, BlockBounds>();
	const map = codeMap(lines);
	for (let i = 0; i < lines.length; i++) {
		if (map.get(i)?.kind !== 'fence' || map.has(i - 1)) continue;
		let last = i + 1;
		while (last < lines.length && map.get(last)?.kind === 'code') last++;
		if (last >= lines.length) last = lines.length - 1;
		for (let j = i + 1; j <= last; j++) blocks.set(j, { first: i, last });
		i = last;
	}
	for (const range of mathFenceRanges(lines))
		for (let j = range.startIdx + 1; j <= range.endIdx; j++)
			blocks.set(j, { first: range.startIdx, last: range.endIdx });
	return blocks;
}

/** Whether the line lies in a display-math block (its fences included). */
export function displayMathLines(lines: readonly string[]): Set<number> {
	const inside = new Set<number>();
	for (const range of mathFenceRanges(lines))
		for (let j = range.startIdx; j <= range.endIdx; j++) inside.add(j);
	return inside;
}

export type BlockKind = 'boundary' | 'start' | 'heading' | 'continue';

/** How a line takes part in a paragraph-like block. */
export function blockKind(line: string, previousLine: string | null): BlockKind {
	const trimmed = withoutLineEnd(line).trim();
	if (trimmed === '') return 'boundary';
	if (/^(?:(?:-[ \t]*){3,}|(?:\*[ \t]*){3,}|(?:_[ \t]*){3,})$/.test(trimmed)) return 'boundary';
	if (/^(?:=+|-+)$/.test(trimmed)) return 'boundary';
	if (trimmed.startsWith('>')) return previousLine?.trim().startsWith('>') ? 'continue' : 'start';
	if (/^#{1,6}(?:\s|$)/.test(trimmed)) return 'heading';
	if (/^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/.test(trimmed)) return 'start';
	if (trimmed.startsWith('|') && trimmed.endsWith('|')) return 'start';
	if (/^<[A-Za-z!/?]/.test(trimmed)) return 'start';
	return 'continue';
}

export interface BlockSpanMaps {
	codeSpans: Map<number, CodeSpanPiece[]>;
	linkDrops: Map<number, Range[]>;
}

function pushTo<T>(map: Map<number, T[]>, key: number, value: T): void {
	const list = map.get(key);
	if (list) list.push(value);
	else map.set(key, [value]);
}

/** The code spans and link syntax of every block, cut into per-line pieces. */
export function blockSpans(newLines: readonly string[]): BlockSpanMaps {
	const result: BlockSpanMaps = { codeSpans: new Map(), linkDrops: new Map() };
	const code = codeMap(newLines);
	const blocks: number[][] = [];
	let current: number[] = [];
	const close = () => {
		if (current.length) blocks.push(current);
		current = [];
	};
	newLines.forEach((line, i) => {
		if (code.has(i)) return close();
		const kind = blockKind(line, i > 0 ? newLines[i - 1]! : null);
		if (kind === 'boundary') return close();
		if (kind !== 'continue') close();
		current.push(i);
		if (kind === 'heading') close();
	});
	close();
	for (const block of blocks) {
		const texts = block.map((i) => withoutLineEnd(newLines[i]!));
		const joined = texts.join('\n');
		const starts: number[] = [];
		let offset = 0;
		for (const text of texts) {
			starts.push(offset);
			offset += text.length + 1;
		}
		const lineAt = (position: number): number => {
			let k = starts.length - 1;
			while (k > 0 && starts[k]! > position) k--;
			return k;
		};
		for (const span of inlineCodeSpans(joined)) {
			const first = lineAt(span.start);
			const last = lineAt(span.end - 1);
			if (first === last) {
				pushTo(result.codeSpans, block[first]!, {
					start: span.start - starts[first]!,
					end: span.end - starts[first]!,
					text: span.text
				});
				continue;
			}
			const raw = joined.slice(span.contentStart, span.contentEnd);
			const trims = span.text.length < raw.replace(/\n/g, ' ').length;
			for (let k = first; k <= last; k++) {
				const lineStart = starts[k]!;
				const lineEnd = lineStart + texts[k]!.length;
				let text = joined.slice(
					Math.max(span.contentStart, lineStart),
					Math.min(span.contentEnd, lineEnd)
				);
				if (trims && k === first) text = text.replace(/^ /, '');
				if (trims && k === last) text = text.replace(/ $/, '');
				pushTo(result.codeSpans, block[k]!, {
					start: Math.max(span.start, lineStart) - lineStart,
					end: Math.min(span.end, lineEnd) - lineStart,
					text
				});
			}
		}
		if (!joined.includes('](')) continue;
		for (const drop of linkSyntaxDrops(joined)) {
			for (let k = lineAt(drop.start); k <= lineAt(Math.max(drop.end - 1, drop.start)); k++) {
				const lineStart = starts[k]!;
				const lineEnd = lineStart + texts[k]!.length;
				pushTo(result.linkDrops, block[k]!, {
					start: Math.max(drop.start, lineStart) - lineStart,
					end: Math.min(drop.end, lineEnd) - lineStart
				});
			}
		}
	}
	return result;
}

/**
 * Positions of "**", "__" and "~~" pairs outside code, per line. A pair may open on one line and
 * close on a later one, as a paragraph's emphasis can.
 */
export function emphasisDelimiters(
	newLines: readonly string[],
	spans: ReadonlyMap<number, readonly CodeSpanPiece[]>
): Map<number, Set<number>> {
	const drops = new Map<number, Set<number>>();
	const code = codeMap(newLines);
	const open = new Map<string, { line: number; at: number }>();
	const add = (line: number, at: number) => {
		let set = drops.get(line);
		if (!set) drops.set(line, (set = new Set()));
		set.add(at);
		set.add(at + 1);
	};
	newLines.forEach((raw, lineIndex) => {
		if (code.has(lineIndex)) return;
		const line = withoutLineEnd(raw);
		if (line.trim() === '') open.clear();
		const pieces = spans.get(lineIndex) ?? [];
		for (let i = 0; i < line.length; i++) {
			const piece = pieces.find((p) => i >= p.start && i < p.end);
			if (piece) {
				i = piece.end - 1;
				continue;
			}
			if (line[i] === '\\') {
				i++;
				continue;
			}
			const pair = line.slice(i, i + 2);
			if (pair !== '**' && pair !== '__' && pair !== '~~') continue;
			const opened = open.get(pair);
			if (opened) {
				add(opened.line, opened.at);
				add(lineIndex, i);
				open.delete(pair);
			} else open.set(pair, { line: lineIndex, at: i });
			i++;
		}
	});
	return drops;
}
