/**
 * A text diff projected onto the lines of the newer markdown: every added or removed line
 * becomes a change that knows where it sits among the newer lines, the line it replaced, the
 * text it shows once rendered, and whether it is code, display math, a table row or markup that
 * shows no text. The rendered-diff marker places these changes in the drawn note.
 */
import { splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import { definedLinkLabels } from '$lib/core/markdown/load/durable';
import type { DiffSegment } from '../textDiff';
import { codeMap, displayMathLines } from './blocks';
import { hiddenAuthoredText, renderedText } from './renderedText';
import { bodyTables } from './tables';

export interface CombinedLine {
	type: -1 | 0 | 1;
	text: string;
}

export interface RenderedChange {
	type: 1 | -1;
	text: string;
	sourceIndex: number;
	newLine: number;
	paired: boolean;
	previousText?: string;
	previousTableRow: string | null;
	renderedText: string;
	literalCode: boolean;
	displayMath: boolean;
	hiddenAuthoredText: boolean;
}

export interface FrontmatterRow {
	key: string | null;
	prefix: string;
	value: string;
	inserted: boolean;
	deletedValue: string | null;
}

export interface LinkReferences {
	older: ReadonlySet<string>;
	newer: ReadonlySet<string>;
}

export interface ChangeProjection {
	combined: CombinedLine[];
	newLines: string[];
	changes: RenderedChange[];
	/** Index of the combined line closing the front matter, or -1. */
	frontmatterEnd: number;
	linkReferences: LinkReferences;
}

export interface RenderedProjection {
	markdown: string;
	newLines: string[];
	bodyMarkdown: string;
	frontmatter: FrontmatterRow[];
	changes: RenderedChange[];
	bodyChanges: RenderedChange[];
	bodyStartLine: number;
	linkReferences: LinkReferences;
}

/** A text cut after every "\n", with no empty piece after a final "\n". */
export function splitLines(text: string): string[] {
	const lines: string[] = [];
	let start = 0;
	for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', start)) {
		lines.push(text.slice(start, i + 1));
		start = i + 1;
	}
	if (start < text.length) lines.push(text.slice(start));
	return lines;
}

const lineEnd = /\r?\n$/;
const isFrontmatterFence = (line: string | undefined) => line?.trim() === '---';

function frontmatterEndOf(lines: readonly { text: string }[]): number {
	if (!isFrontmatterFence(lines[0]?.text)) return -1;
	for (let i = 1; i < lines.length; i++) if (isFrontmatterFence(lines[i]!.text)) return i;
	return -1;
}

const orderedItem = /^([ \t]*)\d{1,9}[.)]([ \t]+.*)$/;

/** Both lines are ordered-list items at the same indentation with the same text after the number. */
export function isRenumberedItem(a: string, b: string): boolean {
	const x = orderedItem.exec(a.replace(lineEnd, ''));
	const y = orderedItem.exec(b.replace(lineEnd, ''));
	return !!x && !!y && x[1] === y[1] && x[2] === y[2];
}

function lazyReferences(olderText: () => string, newerText: () => string): LinkReferences {
	let older: ReadonlySet<string> | null = null;
	let newer: ReadonlySet<string> | null = null;
	const labels = (text: string) =>
		text.includes('![') ? definedLinkLabels(text) : new Set<string>();
	return {
		get older() {
			return (older ??= labels(olderText()));
		},
		get newer() {
			return (newer ??= labels(newerText()));
		}
	};
}

/** The combined lines, newer lines and changes, paired and with their older table rows. */
export function projectChanges(segments: readonly DiffSegment[]): ChangeProjection {
	const combined: CombinedLine[] = [];
	for (const segment of segments)
		for (const text of splitLines(segment.text)) combined.push({ type: segment.type, text });
	const newLines: string[] = [];
	const changes: RenderedChange[] = [];
	const olderLines = combined.filter((line) => line.type !== 1).map((line) => line.text);
	const references = lazyReferences(
		() => olderLines.join(''),
		() => newLines.join('')
	);
	const code = codeMap(combined.map((line) => line.text));
	const math = displayMathLines(combined.map((line) => line.text));
	combined.forEach((line, index) => {
		if (line.type === 0) {
			newLines.push(line.text);
			return;
		}
		changes.push({
			type: line.type,
			text: line.text,
			sourceIndex: index,
			newLine: newLines.length,
			paired: false,
			previousTableRow: null,
			renderedText: '',
			literalCode: false,
			displayMath: false,
			hiddenAuthoredText: false
		});
		if (line.type === 1) newLines.push(line.text);
	});

	const frontmatterEnd = frontmatterEndOf(combined);
	const olderFrontmatterEnd = frontmatterEndOf(combined.filter((line) => line.type !== 1));
	const inBody = (change: RenderedChange) =>
		olderFrontmatterEnd < 0 || change.sourceIndex > frontmatterEnd;

	for (const change of changes) {
		const entry = code.get(change.sourceIndex);
		const refs = change.type === -1 ? references.older : references.newer;
		if (entry?.kind === 'code') {
			change.literalCode = true;
			change.renderedText = entry.text;
		} else if (!entry && math.has(change.sourceIndex)) {
			change.displayMath = true;
		} else {
			change.renderedText = renderedText(change.text, { linkReferences: refs });
		}
		change.hiddenAuthoredText = hiddenAuthoredText(change.text, refs);
	}

	pairChanges(changes, inBody);
	if (changes.some((change) => change.type === -1 && change.text.includes('|')))
		attachTableRows(combined, changes);
	return { combined, newLines, changes, frontmatterEnd, linkReferences: references };
}

/** Removed runs directly followed by added runs: equal rendered texts first, then by position. */
function pairChanges(changes: RenderedChange[], inBody: (change: RenderedChange) => boolean) {
	let i = 0;
	while (i < changes.length) {
		if (changes[i]!.type !== -1) {
			i++;
			continue;
		}
		const removed: RenderedChange[] = [];
		let j = i;
		while (
			j < changes.length &&
			changes[j]!.type === -1 &&
			(removed.length === 0 || changes[j]!.sourceIndex === removed.at(-1)!.sourceIndex + 1)
		)
			removed.push(changes[j++]!);
		const added: RenderedChange[] = [];
		while (
			j < changes.length &&
			changes[j]!.type === 1 &&
			changes[j]!.sourceIndex === (added.at(-1) ?? removed.at(-1)!).sourceIndex + 1
		)
			added.push(changes[j++]!);
		const pair = (r: RenderedChange, a: RenderedChange) => {
			r.paired = a.paired = true;
			r.newLine = a.newLine;
			if (inBody(r) && inBody(a)) a.previousText = r.text;
		};
		for (const r of removed) {
			const twin = added.find((a) => !a.paired && a.renderedText === r.renderedText);
			if (twin) pair(r, twin);
		}
		const restRemoved = removed.filter((r) => !r.paired);
		const restAdded = added.filter((a) => !a.paired);
		for (let k = 0; k < Math.min(restRemoved.length, restAdded.length); k++)
			pair(restRemoved[k]!, restAdded[k]!);
		i = j;
	}
}

/** The older table row at each removed line's place, handed on to the added line replacing it. */
function attachTableRows(combined: readonly CombinedLine[], changes: RenderedChange[]) {
	const older = combined
		.filter((line) => line.type !== 1)
		.map((line) => line.text.replace(/\r\n/g, '\n'))
		.join('');
	const { frontmatter, body } = splitFrontmatter(older);
	const bodyStart = splitLines(frontmatter).length;
	const rowAtLine = new Map<number, string>();
	let lineNumber = bodyStart;
	let counted = 0;
	for (const row of bodyTables(body).rows) {
		for (
			let at = body.indexOf('\n', counted);
			at >= 0 && at < row.offset;
			at = body.indexOf('\n', at + 1)
		)
			lineNumber++;
		counted = row.offset;
		rowAtLine.set(lineNumber, row.text.replace(lineEnd, ''));
	}
	const byNewLine = new Map<number, string | null>();
	let olderLine = 0;
	let next = 0;
	combined.forEach((line, index) => {
		if (line.type === 1) return;
		if (line.type === -1) {
			while (next < changes.length && changes[next]!.sourceIndex < index) next++;
			const change = changes[next];
			if (change && change.sourceIndex === index) {
				change.previousTableRow = rowAtLine.get(olderLine) ?? null;
				if (change.paired) byNewLine.set(change.newLine, change.previousTableRow);
			}
		}
		olderLine++;
	});
	for (const change of changes)
		if (change.type === 1 && change.previousText !== undefined)
			change.previousTableRow = byNewLine.get(change.newLine) ?? null;
}

/** Per newer-line index, the previous text and older table row of the added changes that replaced one. */
export function previousTexts(segments: readonly DiffSegment[]) {
	const map = new Map<number, { previousText: string; previousTableRow: string | null }>();
	for (const change of projectChanges(segments).changes)
		if (change.type === 1 && change.previousText !== undefined)
			map.set(change.newLine, {
				previousText: change.previousText,
				previousTableRow: change.previousTableRow
			});
	return map;
}

const keyLine = /^([ \t]*[^:#\s][^:]*:[ \t]*)(.*)$/;

function parseKeyLine(text: string): { key: string; prefix: string; value: string } | null {
	const m = keyLine.exec(text.replace(lineEnd, ''));
	if (!m) return null;
	return { key: m[1]!.trim().replace(/:$/, '').trim(), prefix: m[1]!, value: m[2]! };
}

/** The front matter's lines as the viewer shows them: old values beside the new ones. */
export function frontmatterRows(combined: readonly CombinedLine[]): FrontmatterRow[] {
	const end = frontmatterEndOf(combined);
	const rows: FrontmatterRow[] = [];
	if (end < 0) return rows;
	for (let i = 1; i < end; i++) {
		const line = combined[i]!;
		const parsed = parseKeyLine(line.text);
		if (line.type === -1) {
			const next = combined[i + 1];
			const nextKey = next && next.type === 1 && i + 1 < end ? parseKeyLine(next.text) : null;
			if (parsed && nextKey && nextKey.key === parsed.key) continue;
			rows.push(
				parsed
					? {
							key: parsed.key,
							prefix: parsed.prefix,
							value: '',
							inserted: false,
							deletedValue: parsed.value
						}
					: {
							key: null,
							prefix: '',
							value: '',
							inserted: false,
							deletedValue: line.text.replace(lineEnd, '')
						}
			);
			continue;
		}
		if (!parsed) {
			rows.push({
				key: null,
				prefix: '',
				value: line.text.replace(lineEnd, ''),
				inserted: line.type === 1,
				deletedValue: null
			});
			continue;
		}
		const previous = combined[i - 1]!;
		const previousKey = previous.type === -1 ? parseKeyLine(previous.text) : null;
		rows.push({
			key: parsed.key,
			prefix: parsed.prefix,
			value: parsed.value,
			inserted: line.type === 1,
			deletedValue: previousKey && previousKey.key === parsed.key ? previousKey.value : null
		});
	}
	return rows;
}

/** Everything the rendered layout and the reading highlight need of a diff. */
export function renderedProjection(segments: readonly DiffSegment[]): RenderedProjection {
	const projection = projectChanges(segments);
	const markdown = projection.newLines.join('');
	const { frontmatter, body } = splitFrontmatter(markdown);
	const bodyStartLine =
		frontmatter === '' || frontmatter === '\uFEFF' ? 0 : splitLines(frontmatter).length;
	const end = projection.frontmatterEnd;
	return {
		markdown,
		newLines: projection.newLines,
		bodyMarkdown: body,
		frontmatter: frontmatterRows(projection.combined),
		changes: projection.changes,
		bodyChanges:
			end < 0 ? projection.changes : projection.changes.filter((c) => c.sourceIndex > end),
		bodyStartLine,
		linkReferences: projection.linkReferences
	};
}

/**
 * What the reading view marks for the last changes: only added text (nothing struck through),
 * with the lines each added line replaced taken from the full diff, so a changed table row marks
 * only its changed cells and a renumbered list item is not marked.
 */
export function addedOnlyProjection(segments: readonly DiffSegment[]): RenderedProjection {
	const projection = renderedProjection(segments.filter((s) => s.type !== -1));
	const previous = previousTexts(segments);
	for (const change of projection.changes) {
		const known = previous.get(change.newLine);
		if (!known) continue;
		change.previousText = known.previousText;
		change.previousTableRow = known.previousTableRow;
	}
	return projection;
}
