/**
 * Marks a projected diff in the drawn note: added text wrapped in an inserted-text mark, removed
 * text put back as struck-through text where it used to be, changed table cells marked cell by
 * cell and removed rows shown as synthetic rows. Removed text only ever enters the document as
 * text nodes, so an old version's markup never becomes live markup.
 */
import { codeAndMathBlocks as codeAndMathBlocksOf } from './blocks';
import { anchorLinesIn, type FoundPiece, type LineAnchors } from './anchors';
import { isRenumberedItem, type RenderedChange, type RenderedProjection } from './projection';
import { renderedText } from './renderedText';
import {
	bodyTables,
	cellMarkerStates,
	isDelimiterRow,
	tableCells,
	withoutCellMarkers
} from './tables';
import { buildTextIndex, positionAt, type TextIndex } from './textIndex';

export const MARK_ATTRIBUTE = 'data-rendered-diff-mark';
export const SPLIT_ATTRIBUTE = 'data-diff-split-id';
const SYNTHETIC_ROW = 'data-rendered-diff-synthetic-row';
const SYNTHETIC_TABLE = 'data-rendered-diff-synthetic-table';
const MARKS_PER_STEP = 100;

let splitCounter = 0;
// The blank text nodes that follow inserted deletions, removed with them.
const deletionBlanks = new WeakSet<Node>();

export interface MarkResult {
	unanchoredBodyChanges: number;
}

function giveSplitIdentities(range: Range): void {
	const common = range.commonAncestorContainer;
	for (const end of [range.startContainer, range.endContainer]) {
		for (let node: Node | null = end; node && node !== common; node = node.parentNode) {
			if (node.nodeType === Node.ELEMENT_NODE && !(node as Element).hasAttribute(SPLIT_ATTRIBUTE))
				(node as Element).setAttribute(SPLIT_ATTRIBUTE, String(++splitCounter));
		}
	}
}

function removeEmptyUpwards(node: Node | null, stop: Node): void {
	let current = node;
	while (current && current !== stop && current.nodeType === Node.ELEMENT_NODE) {
		const element = current as Element;
		if (element.children.length > 0 || (element.textContent ?? '') !== '') return;
		const parent = element.parentNode;
		element.remove();
		current = parent;
	}
}

/** Wraps a range in a mark element and answers it. */
export function wrapRange(range: Range, className: string): HTMLElement {
	giveSplitIdentities(range);
	const startElement =
		range.startContainer.nodeType === Node.TEXT_NODE
			? range.startContainer.parentNode
			: range.startContainer;
	const endElement =
		range.endContainer.nodeType === Node.TEXT_NODE
			? range.endContainer.parentNode
			: range.endContainer;
	const doc = range.startContainer.ownerDocument!;
	const mark = doc.createElement('span');
	mark.className = className;
	mark.setAttribute(MARK_ATTRIBUTE, 'true');
	mark.append(range.extractContents());
	range.insertNode(mark);
	const stop = mark.parentNode!;
	for (const element of [startElement, endElement])
		if (element && element !== stop && !element.contains(mark)) removeEmptyUpwards(element, stop);
	return mark;
}

/** Joins the copies of elements that a wrap split, and drops their identities. */
export function joinSplitElements(root: Element): void {
	for (const element of Array.from(root.querySelectorAll(`[${SPLIT_ATTRIBUTE}]`))) {
		if (!root.contains(element)) continue;
		const id = element.getAttribute(SPLIT_ATTRIBUTE);
		let next = element.nextSibling;
		while (next) {
			const after = next.nextSibling;
			if (
				next.nodeType === Node.ELEMENT_NODE &&
				(next as Element).getAttribute(SPLIT_ATTRIBUTE) === id
			) {
				element.append(...Array.from(next.childNodes));
				next.remove();
			} else if (!(next.nodeType === Node.TEXT_NODE && (next as Text).data === '')) break;
			next = after;
		}
		element.removeAttribute(SPLIT_ATTRIBUTE);
	}
	for (const element of Array.from(root.querySelectorAll(`[${SPLIT_ATTRIBUTE}]`)))
		element.removeAttribute(SPLIT_ATTRIBUTE);
	root.normalize();
}

/** Takes out what an earlier run added: synthetic rows and tables, deletions, and marks. */
export function clearRenderedDiff(root: Element): void {
	for (const element of Array.from(
		root.querySelectorAll(`[${SYNTHETIC_TABLE}], [${SYNTHETIC_ROW}]`)
	))
		element.remove();
	for (const del of Array.from(root.querySelectorAll(`del[${MARK_ATTRIBUTE}]`))) {
		for (const blank of [del.previousSibling, del.nextSibling])
			if (blank && deletionBlanks.has(blank)) blank.remove();
		del.remove();
	}
	for (const mark of Array.from(root.querySelectorAll(`[${MARK_ATTRIBUTE}]`)))
		mark.replaceWith(...Array.from(mark.childNodes));
	joinSplitElements(root);
}

function rangeOf(index: TextIndex, piece: FoundPiece): Range | null {
	const doc = index.nodes[0]?.ownerDocument;
	if (!doc) return null;
	const range = doc.createRange();
	if (piece.cell && piece.end === piece.start) {
		range.selectNodeContents(piece.cell);
		return range;
	}
	const start = positionAt(index, piece.start, false);
	const end = positionAt(index, piece.end, true);
	if (!start || !end) return null;
	range.setStart(start.node, start.offset);
	range.setEnd(end.node, end.offset);
	return range;
}

function crossesSearchHighlights(index: TextIndex, piece: FoundPiece): boolean {
	const start = positionAt(index, piece.start, false);
	const end = positionAt(index, piece.end, true);
	if (!start || !end) return false;
	const a = start.node.parentElement?.closest('mark.search-highlight') ?? null;
	const b = end.node.parentElement?.closest('mark.search-highlight') ?? null;
	return (
		a !== b &&
		(a !== null || b !== null) &&
		!(a && a.contains(end.node)) &&
		!(b && b.contains(start.node))
	);
}

interface TableContext {
	/** Newer-line number of every markdown table row to its raw cells. */
	rawCells: Map<number, string[]>;
	/** Newer-line number to the row's cell elements, when the document's rows line up. */
	cellElements: Map<number, Element[]>;
	/** Cell element to its start offset in the searchable text. */
	cellStarts: Map<Element, number>;
}

const checkedMarker = (marker: string) => /\[x\]|[☑☒]/.test(marker);

function tableContext(
	root: Element,
	projection: RenderedProjection,
	index: TextIndex
): TableContext {
	const context: TableContext = {
		rawCells: new Map(),
		cellElements: new Map(),
		cellStarts: new Map()
	};
	const documentRows = Array.from(root.querySelectorAll('tr')).filter(
		(row) => !row.hasAttribute(SYNTHETIC_ROW) && !row.closest('[data-type="dataBlock"]')
	);
	if (documentRows.length === 0) return context;
	const body = projection.bodyMarkdown.replace(/\r\n/g, '\n');
	const tables = bodyTables(body);
	let lineNumber = projection.bodyStartLine;
	let counted = 0;
	const rowLines: number[] = [];
	for (const row of tables.rows) {
		for (
			let at = body.indexOf('\n', counted);
			at >= 0 && at < row.offset;
			at = body.indexOf('\n', at + 1)
		)
			lineNumber++;
		counted = row.offset;
		rowLines.push(lineNumber);
		context.rawCells.set(lineNumber, tableCells(row.text, true) ?? []);
	}
	// Rows written inside raw HTML tables are not markdown rows.
	const skipped = new Set<number>();
	let position = 0;
	let documentIndex = 0;
	for (const block of tables.htmlBlocks) {
		documentIndex += block.rowsBefore - position;
		position = block.rowsBefore;
		for (let k = 0; k < block.rows; k++) skipped.add(documentIndex + k);
		documentIndex += block.rows;
	}
	const rows = documentRows.filter((_row, i) => !skipped.has(i));
	if (rows.length !== tables.rows.length) return context;
	const markdownMarkers = tables.rows.flatMap((row) => row.markers.map(checkedMarker));
	const renderedMarkers = rows.flatMap((row) =>
		Array.from(row.querySelectorAll('input[type="checkbox"]')).map(
			(box) => (box as HTMLInputElement).checked || box.hasAttribute('checked')
		)
	);
	if (
		markdownMarkers.length !== renderedMarkers.length ||
		markdownMarkers.some((checked, i) => checked !== renderedMarkers[i])
	)
		return context;
	const nodeStarts = new Map<Node, number>();
	index.nodes.forEach((node, i) => nodeStarts.set(node, index.starts[i]!));
	rows.forEach((row, i) => {
		const cells = Array.from(row.children).filter((cell) => /^t[dh]$/i.test(cell.tagName));
		const line = rowLines[i]!;
		const raw = context.rawCells.get(line)!;
		if (cells.length !== raw.length || cells.length !== tables.rows[i]!.columns) return;
		context.cellElements.set(line, cells);
		for (const cell of cells) {
			const walker = cell.ownerDocument.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
			let start = -1;
			for (let node = walker.nextNode(); node && start < 0; node = walker.nextNode())
				start = nodeStarts.get(node) ?? -1;
			context.cellStarts.set(cell, start);
		}
	});
	return context;
}

const nodeSets = new WeakMap<TextIndex, Set<Node>>();

function indexedNodes(index: TextIndex): Set<Node> {
	let set = nodeSets.get(index);
	if (!set) nodeSets.set(index, (set = new Set<Node>(index.nodes)));
	return set;
}

function cellPiece(context: TableContext, index: TextIndex, cell: Element): FoundPiece {
	const start = context.cellStarts.get(cell) ?? -1;
	if (start < 0) return { start: 0, end: 0, cell };
	let length = 0;
	const walker = cell.ownerDocument.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
	const inIndex = indexedNodes(index);
	for (let node = walker.nextNode(); node; node = walker.nextNode())
		if (inIndex.has(node)) length += (node as Text).data.length;
	return { start, end: start + length, cell };
}

interface Deletion {
	piece: FoundPiece | null;
	after: boolean;
	text: string;
	/** A whole synthetic row goes in instead of a deletion mark. */
	row?: { cells: string[]; place: 'before' | 'after' | 'head' | 'table'; anchor: Element | null };
	/** A deletion mark placed before this cell (empty cells have no text to anchor). */
	cell?: Element;
}

/**
 * The marking as a sequence of steps: it yields after anchoring and after every hundred marks,
 * so the stepwise form can give each step its own animation frame.
 */
export function* markingSteps(
	root: Element,
	projection: RenderedProjection
): Generator<void, MarkResult> {
	clearRenderedDiff(root);
	let index = buildTextIndex(root);
	const anchors: LineAnchors = anchorLinesIn(root, projection, index);
	yield;
	const foundLines: { line: number; piece: FoundPiece }[] = [];
	for (const [line, pieces] of [...anchors.entries()].sort((a, b) => a[0] - b[0])) {
		const piece = pieces.find((p): p is FoundPiece => p !== null);
		if (piece) foundLines.push({ line, piece });
	}
	const newLines = projection.newLines;
	const changes = projection.bodyChanges;
	const skip = new Set<RenderedChange>();
	for (const change of changes) {
		if (change.renderedText === '' && !change.displayMath && !change.hiddenAuthoredText)
			skip.add(change);
		if (
			change.type === 1 &&
			change.previousText !== undefined &&
			isRenumberedItem(change.previousText, change.text)
		) {
			skip.add(change);
			const partner = changes.find(
				(c) =>
					c.type === -1 &&
					c.paired &&
					c.newLine === change.newLine &&
					c.text === change.previousText
			);
			if (partner) skip.add(partner);
		}
	}
	const tables = tableContext(root, projection, index);
	const refsOlder = projection.linkReferences.older;
	const refsNewer = projection.linkReferences.newer;
	const cellText = (cell: string, refs: ReadonlySet<string>) =>
		renderedText(withoutCellMarkers(cell), { linkReferences: refs });
	const oldCellsOf = (change: RenderedChange): string[] | null => {
		if (change.previousTableRow !== null) return tableCells(change.previousTableRow, true);
		if (tables.rawCells.has(change.newLine) && change.type === 1) return null;
		const given = change.type === 1 ? change.previousText : change.text;
		return given === undefined ? null : tableCells(given);
	};
	const placed = new Set<RenderedChange>();

	// Insertions.
	const insertions: FoundPiece[] = [];
	for (const change of changes) {
		if (change.type !== 1 || skip.has(change)) continue;
		const line = change.newLine;
		const cellElements = tables.cellElements.get(line);
		const isMarkdownRow = tables.rawCells.has(line);
		if (isMarkdownRow && !cellElements) continue;
		const newCells = isMarkdownRow ? tables.rawCells.get(line)! : tableCells(change.text);
		const pieces: FoundPiece[] = [];
		if (newCells && !change.literalCode && !change.displayMath) {
			const oldCells = oldCellsOf(change);
			if (
				change.previousText !== undefined &&
				isMarkdownRow &&
				oldCells &&
				oldCells.length !== newCells.length
			)
				continue;
			newCells.forEach((cell, k) => {
				const shown = cellText(cell, refsNewer);
				const old = oldCells?.[k];
				const markersChanged =
					old !== undefined && cellMarkerStates(old).join() !== cellMarkerStates(cell).join();
				const changed =
					(shown !== '' && (old === undefined || shown !== cellText(old, refsOlder))) ||
					markersChanged;
				if (!changed) return;
				const piece = cellElements?.[k]
					? cellPiece(tables, index, cellElements[k]!)
					: (anchors.get(line)?.[k] ?? null);
				if (piece) pieces.push(piece);
			});
			if (
				pieces.length === 0 &&
				!newCells.some((cell, k) => cellText(cell, refsNewer) !== '' && oldCells?.[k] === undefined)
			)
				placed.add(change);
		} else {
			const piece = anchors.get(line)?.find((p): p is FoundPiece => p !== null);
			if (piece) pieces.push(piece);
		}
		const kept = pieces.filter(
			(piece) => piece.end > piece.start && !crossesSearchHighlights(index, piece)
		);
		if (kept.length) placed.add(change);
		insertions.push(...kept);
	}
	const insertMarks = new Map<FoundPiece, HTMLElement>();
	insertions.sort((a, b) => b.start - a.start);
	let wrapped = 0;
	let lastStart = Infinity;
	for (const piece of insertions) {
		if (piece.end > lastStart) continue; // overlapping pieces are marked once
		const range = rangeOf(index, piece);
		if (!range) continue;
		insertMarks.set(piece, wrapRange(range, 'diff-insert'));
		lastStart = piece.start;
		if (++wrapped % MARKS_PER_STEP === 0) yield;
	}

	// Deletions.
	index = buildTextIndex(root);
	const blocks = codeAndMathOf(projection);
	const deletions: Deletion[] = [];
	for (const change of changes) {
		if (change.type !== -1 || skip.has(change)) continue;
		const place = change.newLine;
		const placeLine = newLines[place] ?? '';
		const placeIsMarkdownRow = tables.rawCells.has(place);
		const placeCells = tables.cellElements.get(place);
		const oldCells =
			change.previousTableRow !== null
				? tableCells(change.previousTableRow, true)
				: tableCells(change.text);
		if (placeIsMarkdownRow && !placeCells) continue;
		if (placeIsMarkdownRow && (!oldCells || oldCells.length !== tables.rawCells.get(place)!.length))
			continue;
		const removedIsRow =
			tableCells(change.text) !== null && !change.literalCode && !change.displayMath;
		const placeIsRow = placeIsMarkdownRow || tableCells(placeLine) !== null;
		if (isDelimiterRow(change.text) && change.text.includes('|')) {
			skip.add(change);
			continue;
		}
		if (removedIsRow && placeIsRow && oldCells) {
			if (!change.paired) {
				const anchorElement =
					placeCells?.[0] ?? elementAt(index, anchors.get(place)?.find((p) => p !== null) ?? null);
				const row = anchorElement?.closest('tr') ?? null;
				if (row) {
					deletions.push({
						piece: null,
						after: false,
						text: '',
						row: {
							cells: oldCells.map((c) => cellText(c, refsOlder)),
							place: 'before',
							anchor: row
						}
					});
					placed.add(change);
				}
				continue;
			}
			const newCells = tables.rawCells.get(place) ?? tableCells(placeLine) ?? [];
			let any = false;
			oldCells.forEach((old, k) => {
				const now = newCells[k];
				if (now === undefined) return;
				const oldShown = cellText(old, refsOlder);
				const nowShown = cellText(now, refsNewer);
				const markersChanged = cellMarkerStates(old).join() !== cellMarkerStates(now).join();
				if (markersChanged && oldShown === nowShown && placeCells?.[k]) {
					any = true;
					return;
				}
				if (oldShown === '' || nowShown === '' || oldShown === nowShown) return;
				const piece = placeCells?.[k]
					? cellPiece(tables, index, placeCells[k]!)
					: (anchors.get(place)?.[k] ?? null);
				if (!piece) return;
				deletions.push({ piece, after: false, text: oldShown, cell: placeCells?.[k] });
				any = true;
			});
			if (any) placed.add(change);
			continue;
		}
		if (removedIsRow && oldCells) {
			const cells = oldCells.map((c) => cellText(c, refsOlder));
			const previous = newLines[place - 1];
			const previousCells = tables.cellElements.get(place - 1);
			if (previous !== undefined && previousCells) {
				deletions.push({
					piece: null,
					after: true,
					text: '',
					row: { cells, place: 'after', anchor: previousCells.at(-1)!.closest('tr') }
				});
				placed.add(change);
				continue;
			}
			if (
				previous !== undefined &&
				isDelimiterRow(previous) &&
				tables.cellElements.get(place - 2)
			) {
				const header = tables.cellElements.get(place - 2)![0]!.closest('tr');
				deletions.push({
					piece: null,
					after: true,
					text: '',
					row: { cells, place: 'head', anchor: header }
				});
				placed.add(change);
				continue;
			}
			const next = foundLines.find((found) => found.line >= place);
			deletions.push({
				piece: null,
				after: false,
				text: '',
				row: {
					cells,
					place: 'table',
					anchor: next ? topLevelBlock(root, elementAt(index, next.piece)) : null
				}
			});
			placed.add(change);
			continue;
		}
		if (change.renderedText === '') continue;
		const target = deletionAnchor(foundLines, place, blocks);
		if (!target) continue;
		deletions.push({ piece: target.piece, after: target.after, text: change.renderedText });
		placed.add(change);
	}
	insertDeletions(root, index, deletions, insertMarks);
	let unanchored = 0;
	for (const change of changes) if (!skip.has(change) && !placed.has(change)) unanchored++;
	return { unanchoredBodyChanges: unanchored };
}

function codeAndMathOf(projection: RenderedProjection) {
	const first = projection.bodyStartLine;
	const lines = projection.newLines.slice(first);
	const blocks = new Map<number, { first: number; last: number }>();
	for (const [k, bounds] of codeAndMathBlocksOf(lines))
		blocks.set(first + k, { first: first + bounds.first, last: first + bounds.last });
	return blocks;
}

function deletionAnchor(
	foundLines: readonly { line: number; piece: FoundPiece }[],
	place: number,
	blocks: ReadonlyMap<number, { first: number; last: number }>
): { piece: FoundPiece; after: boolean } | null {
	const block = blocks.get(place);
	const next = foundLines.find((found) => found.line >= place);
	if (block && (!next || next.line > block.last)) {
		const inside = foundLines
			.filter((found) => found.line > block.first && found.line <= block.last)
			.at(-1);
		if (inside) return { piece: inside.piece, after: true };
	}
	if (next) return { piece: next.piece, after: false };
	const last = foundLines.at(-1);
	return last ? { piece: last.piece, after: true } : null;
}

function elementAt(index: TextIndex, piece: FoundPiece | null): Element | null {
	if (!piece) return null;
	if (piece.cell) return piece.cell;
	return positionAt(index, piece.start, false)?.node.parentElement ?? null;
}

function topLevelBlock(root: Element, element: Element | null): Element | null {
	for (let node: Element | null = element; node && node !== root; node = node.parentElement) {
		const parent = node.parentElement;
		if (parent === root || parent?.classList.contains('note-content')) return node;
	}
	return null;
}

function deletionMark(doc: Document, text: string): HTMLElement {
	const del = doc.createElement('del');
	del.className = 'diff-delete';
	del.setAttribute(MARK_ATTRIBUTE, 'true');
	del.textContent = text;
	return del;
}

function blank(doc: Document): Text {
	const node = doc.createTextNode(' ');
	deletionBlanks.add(node);
	return node;
}

function syntheticRow(doc: Document, cells: readonly string[]): HTMLTableRowElement {
	const row = doc.createElement('tr');
	row.setAttribute(SYNTHETIC_ROW, 'true');
	for (const text of cells) {
		const cell = doc.createElement('td');
		if (text !== '') cell.append(deletionMark(doc, text));
		row.append(cell);
	}
	return row;
}

function insertRow(
	root: Element,
	deletion: Deletion,
	syntheticTables: Map<Element | null, Element>
) {
	const doc = root.ownerDocument;
	const { cells, place, anchor } = deletion.row!;
	const row = syntheticRow(doc, cells);
	if (place === 'before' && anchor) anchor.before(row);
	else if (place === 'after' && anchor) anchor.after(row);
	else if (place === 'head' && anchor) {
		const table = anchor.closest('table')!;
		let body = table.querySelector('tbody');
		if (!body) table.append((body = doc.createElement('tbody')));
		body.prepend(row);
	} else {
		let table = syntheticTables.get(anchor);
		if (!table) {
			table = doc.createElement('table');
			table.setAttribute(SYNTHETIC_TABLE, 'true');
			table.append(doc.createElement('tbody'));
			syntheticTables.set(anchor, table);
			if (anchor) anchor.before(table);
			else (root.querySelector('.note-content') ?? root).append(table);
		}
		table.querySelector('tbody')!.append(row);
	}
}

/** Puts the deletions in, grouped by place and from the end of the note back, so offsets hold. */
function insertDeletions(
	root: Element,
	index: TextIndex,
	deletions: readonly Deletion[],
	insertMarks: ReadonlyMap<FoundPiece, HTMLElement>
): void {
	const doc = root.ownerDocument;
	const syntheticTables = new Map<Element | null, Element>();
	for (const deletion of deletions.filter((d) => d.row)) insertRow(root, deletion, syntheticTables);
	const groups = new Map<
		string,
		{ piece: FoundPiece; after: boolean; texts: string[]; cell?: Element }
	>();
	for (const deletion of deletions) {
		if (deletion.row || !deletion.piece) continue;
		const key = `${deletion.piece.start}:${deletion.piece.end}:${deletion.after}`;
		const group = groups.get(key);
		if (group) group.texts.push(deletion.text);
		else
			groups.set(key, {
				piece: deletion.piece,
				after: deletion.after,
				texts: [deletion.text],
				cell: deletion.cell
			});
	}
	const ordered = [...groups.values()].sort(
		(a, b) => (b.after ? b.piece.end : b.piece.start) - (a.after ? a.piece.end : a.piece.start)
	);
	for (const group of ordered) {
		const fragment = doc.createDocumentFragment();
		for (const text of group.texts) fragment.append(deletionMark(doc, text), blank(doc));
		const mark = [...insertMarks.entries()].find(
			([piece]) => piece.start === group.piece.start && piece.end === group.piece.end
		)?.[1];
		if (mark) {
			const heading = mark.closest('h1,h2,h3,h4,h5,h6');
			const target = heading && root.contains(heading) ? heading : mark;
			if (group.after) target.after(blank(doc), fragment);
			else target.before(fragment);
			continue;
		}
		if (group.cell && group.piece.end === group.piece.start) {
			group.cell.prepend(fragment);
			continue;
		}
		const position = positionAt(
			index,
			group.after ? group.piece.end : group.piece.start,
			group.after
		);
		if (!position) continue;
		const heading = position.node.parentElement?.closest('h1,h2,h3,h4,h5,h6');
		if (heading && root.contains(heading)) {
			if (group.after) heading.after(fragment);
			else heading.before(fragment);
			continue;
		}
		const rest = position.node.splitText(position.offset);
		if (group.after) fragment.prepend(blank(doc));
		rest.before(fragment);
	}
}

/** Marks the whole document at once. */
export function markRenderedDiff(root: Element, projection: RenderedProjection): MarkResult {
	const steps = markingSteps(root, projection);
	for (;;) {
		const next = steps.next();
		if (next.done) return next.value;
	}
}

/** The same marking, one step per animation frame while `isActive()` holds; nothing when abandoned. */
export function markRenderedDiffStepwise(
	root: Element,
	projection: RenderedProjection,
	isActive: () => boolean
): Promise<MarkResult | undefined> {
	const steps = markingSteps(root, projection);
	return new Promise((resolve) => {
		const step = () => {
			if (!isActive()) return resolve(undefined);
			const next = steps.next();
			if (next.done) resolve(next.value);
			else requestAnimationFrame(step);
		};
		requestAnimationFrame(step);
	});
}
