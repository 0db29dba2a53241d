/**
 * The author's style carried into a block the user edited. An edited block is written in the
 * canonical form, but a user who changed one word of a wrapped paragraph, or one item of a list
 * nested with tabs, expects the rest of it to stay as it was on disk: the line breaks of the
 * paragraph fall after the same words, and the list keeps its tabs. The caller accepts the
 * restyled text only where it renders exactly as the canonical one.
 */

const wordKey = (word: string): string => word.replace(/[*_\\]/g, '');

// Above this many word pairs the alignment is not tried: the edited block is written canonically.
const maxAlignmentWork = 4_000_000;

/**
 * For each word of `a`, the index of the word of `b` it is aligned with (a longest common
 * subsequence of the words' keys), or -1.
 */
function alignedWords(a: readonly string[], b: readonly string[]): Int32Array | null {
	const match = new Int32Array(a.length).fill(-1);
	let start = 0;
	while (start < a.length && start < b.length && wordKey(a[start]!) === wordKey(b[start]!)) {
		match[start] = start;
		start++;
	}
	let endA = a.length;
	let endB = b.length;
	while (endA > start && endB > start && wordKey(a[endA - 1]!) === wordKey(b[endB - 1]!)) {
		endA--;
		endB--;
		match[endA] = endB;
	}
	const n = endA - start;
	const m = endB - start;
	if (n === 0 || m === 0) return match;
	if (n * m > maxAlignmentWork) return null;
	// lengths[i][j]: the longest common run of a[start+i..] and b[start+j..].
	const width = m + 1;
	const lengths = new Int32Array((n + 1) * width);
	for (let i = n - 1; i >= 0; i--)
		for (let j = m - 1; j >= 0; j--)
			lengths[i * width + j] =
				wordKey(a[start + i]!) === wordKey(b[start + j]!)
					? lengths[(i + 1) * width + j + 1]! + 1
					: Math.max(lengths[(i + 1) * width + j]!, lengths[i * width + j + 1]!);
	let i = 0;
	let j = 0;
	while (i < n && j < m) {
		if (wordKey(a[start + i]!) === wordKey(b[start + j]!)) {
			match[start + i] = start + j;
			i++;
			j++;
		} else if (lengths[(i + 1) * width + j]! >= lengths[i * width + j + 1]!) i++;
		else j++;
	}
	return match;
}

const hardBreakAtEnd = /(?: {2,}|(?:^|[^\\])(?:\\\\)*\\)$/;

/**
 * A one-line paragraph laid out on the lines of the wrapped paragraph it was edited from: each
 * word the two share stays on its source line, typed words stand where the words they replaced
 * stood, or on the line of the word before them. Null when there is nothing to restore or the
 * source has hard breaks.
 */
export function rewrappedParagraph(output: string, source: string): string | null {
	if (output.includes('\n') || !source.includes('\n')) return null;
	const sourceLines = source.split('\n');
	if (sourceLines.some((line, i) => i < sourceLines.length - 1 && hardBreakAtEnd.test(line)))
		return null;
	// The blanks between the output's words are kept as they are (runs of them can be content,
	// inside a code span); a line may only break where the output has exactly one blank.
	const parts = output.trim().split(/( +)/);
	const words = parts.filter((_, k) => k % 2 === 0);
	const gaps = parts.filter((_, k) => k % 2 === 1);
	const sourceWords: string[] = [];
	const lineOf: number[] = [];
	sourceLines.forEach((line, index) => {
		for (const word of line.trim().split(/\s+/))
			if (word !== '') {
				sourceWords.push(word);
				lineOf.push(index);
			}
	});
	const match = alignedWords(words, sourceWords);
	if (!match) return null;
	// The source line of each output word: a shared word's own; a run of typed words takes the
	// line of the first source word it replaced, or joins the word before it.
	const targets = new Int32Array(words.length);
	let previousSource = -1;
	for (let k = 0; k < words.length; k++) {
		if (match[k]! >= 0) {
			previousSource = match[k]!;
			targets[k] = lineOf[previousSource]!;
			continue;
		}
		let next = k;
		while (next < words.length && match[next]! < 0) next++;
		const nextSource = next < words.length ? match[next]! : sourceWords.length;
		const replaced = previousSource + 1 < nextSource;
		const line = replaced
			? lineOf[previousSource + 1]!
			: previousSource >= 0
				? lineOf[previousSource]!
				: 0;
		for (; k < next; k++) targets[k] = line;
		k--;
	}
	let line = targets[0] ?? 0;
	let out = words[0] ?? '';
	let breaks = 0;
	for (let k = 1; k < words.length; k++) {
		const target = targets[k]!;
		if (target > line && gaps[k - 1] === ' ') {
			out += '\n' + /^[ \t]*/.exec(sourceLines[target]!)![0] + words[k];
			line = target;
			breaks++;
		} else out += gaps[k - 1]! + words[k];
	}
	return breaks > 0 ? out : null;
}

const listMarker = /^( *)([-*+]|\d{1,9}[.)])( +|$)/;

/** Whether a list's nested lines are indented with tabs and never with spaces. */
function indentsWithTabs(source: string): boolean {
	let tabs = false;
	for (const line of source.split('\n')) {
		if (line.trim() === '') continue;
		if (line.startsWith(' ')) return false;
		if (line.startsWith('\t')) tabs = true;
	}
	return tabs;
}

/**
 * A list written with spaces, indented with one tab per level as its source was. Each line's
 * leading blanks are the content column of the item it belongs to (and what stands beyond it).
 */
export function tabIndentedList(output: string, source: string): string | null {
	if (!listMarker.test(source) || !indentsWithTabs(source) || !/^ /m.test(output)) return null;
	// The content columns of the open items, innermost last.
	const columns: number[] = [];
	const lines = output.split('\n').map((line) => {
		if (line.trim() === '') return line;
		const width = /^ */.exec(line)![0].length;
		let depth = columns.length;
		while (depth > 0 && columns[depth - 1]! > width) depth--;
		const marker = listMarker.exec(line);
		if (marker) {
			columns.length = depth;
			columns.push(width + marker[2]!.length + Math.max(1, marker[3]!.length));
		}
		if (width === 0) return line;
		if (depth === 0) return null;
		return '\t'.repeat(depth) + ' '.repeat(width - columns[depth - 1]!) + line.slice(width);
	});
	if (lines.some((line) => line === null)) return null;
	return lines.join('\n');
}

const blankRun = /(\n(?:[ \t]*\n)+)/;
const listStart = /^(?:[-*+]|\d{1,9}[.)])(?: |$)/;

/**
 * A text cut into its blocks and what parts them: blank lines, or a line break before a list
 * that follows a paragraph (as a nested list follows an item's first line). Blocks stand at the
 * even places.
 */
function blockPieces(text: string): string[] {
	const pieces: string[] = [];
	text.split(blankRun).forEach((piece, k) => {
		if (k % 2 === 1 || listStart.test(piece)) {
			pieces.push(piece);
			return;
		}
		const lines = piece.split('\n');
		const at = lines.findIndex((line, i) => i > 0 && listStart.test(line));
		if (at < 0) pieces.push(piece);
		else pieces.push(lines.slice(0, at).join('\n'), '\n', lines.slice(at).join('\n'));
	});
	return pieces;
}

/**
 * Blocks restyled each after the block at the same place in the source. Null when the two hold
 * different numbers of blocks or nothing changed.
 */
function restyledBlocks(output: string, source: string): string | null {
	const out = blockPieces(output);
	const src = blockPieces(source);
	if (out.length !== src.length) return null;
	let changed = false;
	for (let k = 0; k < out.length; k += 2) {
		if (out[k] === src[k]) continue;
		const restyled = restyledBlock(out[k]!, src[k]!);
		if (restyled === null) continue;
		out[k] = restyled;
		changed = true;
	}
	return changed ? out.join('') : null;
}

const quoteLine = /^ {0,3}> ?/;

/** A block quote's content restyled after its source's; the quote marks are the output's. */
function restyledQuote(output: string, source: string): string | null {
	if (!quoteLine.test(source)) return null;
	const outLines = output.split('\n');
	if (!outLines.every((line) => quoteLine.test(line))) return null;
	// A line of the source without a mark continues the paragraph before it.
	const inner = (lines: string[]): string =>
		lines.map((line) => line.replace(quoteLine, '')).join('\n');
	const restyled = restyledBlocks(inner(outLines), inner(source.split('\n')));
	if (restyled === null) return null;
	return restyled
		.split('\n')
		.map((line) => (line === '' ? '>' : '> ' + line))
		.join('\n');
}

interface ListItem {
	/** The marker and the blanks after it. */
	head: string;
	/** The content, its lines moved left by the content column. */
	content: string;
	/** Blank lines after the content. */
	trailing: string;
}

/** The top-level items of a list written with spaces; null when a line is indented with tabs. */
function listItems(text: string): ListItem[] | null {
	const items: ListItem[] = [];
	let column = 0;
	let lines: string[] = [];
	const close = (): void => {
		const item = items.at(-1);
		if (!item) return;
		let end = lines.length;
		while (end > 1 && lines[end - 1]!.trim() === '') end--;
		item.content = lines.slice(0, end).join('\n');
		item.trailing = lines
			.slice(end)
			.map((l) => '\n' + l)
			.join('');
	};
	for (const line of text.split('\n')) {
		if (/^ *\t/.test(line)) return null;
		const indent = /^ */.exec(line)![0].length;
		const marker = listMarker.exec(line);
		if (marker && (items.length === 0 || indent < column)) {
			close();
			const blanks = marker[3]!.length;
			const head = marker[0]!.slice(indent, marker[0]!.length - (blanks > 4 ? blanks - 1 : 0));
			column = indent + head.length + (blanks === 0 ? 1 : 0);
			items.push({ head, content: '', trailing: '' });
			lines = [line.slice(indent + head.length)];
			continue;
		}
		if (items.length === 0) return null;
		lines.push(line.slice(Math.min(indent, column)));
	}
	close();
	return items;
}

/**
 * Whether an item's marker may be written as the source's: both bullets, or the same number
 * and delimiter. A list keeps the author's bullet, which also keeps the list after it, whose
 * bullet the writer chose to differ from this one's, apart from it in the author's form.
 */
function sameKindOfMarker(output: string, source: string): boolean {
	const a = output.trimEnd();
	const b = source.trimEnd();
	return a === b || (/^[-*+]$/.test(a) && /^[-*+]$/.test(b));
}

/** A list whose items are restyled after the items at the same place in the source. */
function restyledList(output: string, source: string): string | null {
	if (!listMarker.test(output) || !/^ {0,3}(?:[-*+]|\d{1,9}[.)])/.test(source)) return null;
	const out = listItems(output);
	const src = listItems(source);
	if (!out || !src || out.length !== src.length) return null;
	let changed = false;
	const pieces = out.map((item, k) => {
		const restyled =
			item.content === src[k]!.content ? null : restyledBlocks(item.content, src[k]!.content);
		if (restyled !== null) changed = true;
		const head = sameKindOfMarker(item.head, src[k]!.head) ? src[k]!.head : item.head;
		if (head !== item.head) changed = true;
		const indent = ' '.repeat(head.length);
		return (
			head +
			(restyled ?? item.content)
				.split('\n')
				.map((line, i) => (i === 0 || line === '' ? line : indent + line))
				.join('\n') +
			item.trailing
		);
	});
	return changed ? pieces.join('\n') : null;
}

/** The edited block in its source's style, or null when there is no style to carry over. */
export function restyledBlock(output: string, source: string): string | null {
	// A quote or a list is restyled within: its marks are no words of a paragraph.
	const wrapped =
		restyledQuote(output, source) ??
		restyledList(output, source) ??
		rewrappedParagraph(output, source);
	return tabIndentedList(wrapped ?? output, source) ?? wrapped;
}
