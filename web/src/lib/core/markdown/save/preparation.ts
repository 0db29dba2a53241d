/**
 * The preparation of editor HTML before turndown sees it: tables in the shape markdown tables
 * can hold, inline code without marks inside, neighbouring marks merged, and empty list items
 * given a placeholder so that they survive as bare markers.
 */
import { type ConversionState, rawSource } from './conversion';
import { detachedContainer } from '../shared/html';
import { nextEmptyItemWord } from '../shared/placeholders';

export const markTags = new Set(['STRONG', 'EM', 'S']);

function elementChildren(node: Element): Element[] {
	return Array.from(node.children);
}

/**
 * The elements under `root` (not itself) of the given lowercase local names, in document
 * order: what `querySelectorAll` answers for a list of plain names. On a long note the tree
 * walk costs a fraction of the selector engine's matching.
 */
function descendantsNamed(root: Element, names: ReadonlySet<string>): Element[] {
	const out: Element[] = [];
	const walker = root.ownerDocument.createTreeWalker(root, 1 /* NodeFilter.SHOW_ELEMENT */);
	for (let n = walker.nextNode(); n; n = walker.nextNode())
		if (names.has((n as Element).localName)) out.push(n as Element);
	return out;
}

const tableNames = new Set(['table']);
const codeNames = new Set(['code']);
const itemNames = new Set(['li']);
const markElementNames = new Set(['strong', 'b', 'em', 'i', 's', 'del', 'strike']);

function prepareTables(root: Element): void {
	const tables = descendantsNamed(root, tableNames);
	for (const table of tables) {
		for (const colgroup of Array.from(table.querySelectorAll('colgroup'))) colgroup.remove();
		for (const el of [table, ...Array.from(table.querySelectorAll('thead,tbody,tfoot,tr,td,th'))]) {
			el.removeAttribute('style');
			el.removeAttribute('width');
		}
		const doc = table.ownerDocument;
		const rows = Array.from(table.querySelectorAll('tr')).filter(
			(tr) => tr.closest('table') === table
		);
		if (rows.length === 0) continue;
		let thead = elementChildren(table).find((c) => c.nodeName === 'THEAD');
		let tbody = elementChildren(table).find((c) => c.nodeName === 'TBODY');
		if (!tbody) {
			tbody = doc.createElement('tbody');
			for (const row of rows) if (row.parentElement?.nodeName !== 'THEAD') tbody.appendChild(row);
			table.appendChild(tbody);
		}
		if (!thead) {
			thead = doc.createElement('thead');
			const first = rows[0]!;
			thead.appendChild(first);
			table.insertBefore(thead, table.firstChild);
		}
		for (const child of Array.from(table.childNodes))
			if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		for (const section of elementChildren(table))
			for (const child of Array.from(section.childNodes))
				if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		for (const tr of rows)
			for (const child of Array.from(tr.childNodes))
				if (child.nodeType === 3 && (child.textContent ?? '').trim() === '') child.remove();
		// Chips cannot stand in a cell of a markdown table: they follow the table's block.
		const chips = Array.from(table.querySelectorAll('[data-durable-block]'));
		if (chips.length > 0) {
			let block: Element = table;
			while (block.parentElement && block.parentElement !== root) block = block.parentElement;
			let after: Element = block;
			for (const chip of chips) {
				after.after(chip);
				after = chip;
			}
		}
		for (const cell of Array.from(table.querySelectorAll('td,th'))) {
			cell.removeAttribute('colspan');
			cell.removeAttribute('rowspan');
			flattenCell(cell);
		}
	}
}

function flattenCell(cell: Element): void {
	const doc = cell.ownerDocument;
	for (const pre of Array.from(cell.querySelectorAll('pre'))) {
		const lines = (pre.textContent ?? '').replace(/\n$/, '').split('\n');
		const frag = doc.createDocumentFragment();
		lines.forEach((line, i) => {
			if (i > 0) frag.appendChild(doc.createElement('br'));
			const code = doc.createElement('code');
			code.textContent = line;
			frag.appendChild(code);
		});
		if (pre.nextSibling) frag.appendChild(doc.createElement('br'));
		pre.replaceWith(frag);
	}
	for (const list of Array.from(cell.querySelectorAll('ul,ol')).reverse()) {
		if (list.getAttribute('data-type') === 'taskList') continue;
		const ordered = list.nodeName === 'OL';
		const items = elementChildren(list).filter((c) => c.nodeName === 'LI');
		const reversed = list.hasAttribute('reversed');
		let n = Number(list.getAttribute('start') ?? (reversed ? items.length : 1));
		if (!Number.isFinite(n)) n = 1;
		const frag = doc.createDocumentFragment();
		items.forEach((item, i) => {
			const value = item.getAttribute('value');
			if (value !== null && Number.isFinite(Number(value))) n = Number(value);
			if (i > 0) frag.appendChild(doc.createElement('br'));
			frag.appendChild(doc.createTextNode(ordered ? `${n}. ` : '- '));
			for (const p of Array.from(item.querySelectorAll('p'))) unwrapParagraph(p);
			while (item.firstChild) frag.appendChild(item.firstChild);
			n += reversed ? -1 : 1;
		});
		if (list.nextSibling) frag.appendChild(doc.createElement('br'));
		list.replaceWith(frag);
	}
	for (const p of Array.from(cell.querySelectorAll('p'))) unwrapParagraph(p);
}

function unwrapParagraph(p: Element): void {
	const doc = p.ownerDocument;
	const next = p.nextSibling;
	const frag = doc.createDocumentFragment();
	while (p.firstChild) frag.appendChild(p.firstChild);
	if (next && !(next.nodeType === 3 && (next.textContent ?? '').trim() === '' && !next.nextSibling))
		frag.appendChild(doc.createElement('br'));
	p.replaceWith(frag);
}

function prepareCode(root: Element): void {
	let codes = descendantsNamed(root, codeNames);
	if (codes.length === 0) return;
	// An inline space-only code keeps its U+E000 until its own rule writes it: as blank text it
	// would make its paragraph, heading or quote look empty to the converter, which drops them.
	const spaceOnly = codes.filter(
		(code) => code.getAttribute('data-code-space-only') === 'true' && code.closest('pre')
	);
	for (const code of spaceOnly) code.textContent = (code.textContent ?? '').replace(/\uE000/g, ' ');
	// Setting a code's text drops whatever code it held.
	if (spaceOnly.length > 0) codes = descendantsNamed(root, codeNames);
	for (const code of codes) {
		if (code.closest('pre')) continue;
		const only = code.childNodes.length === 1 ? code.firstElementChild : null;
		if (only && markTags.has(markName(only)) && !only.hasAttribute('data-type')) {
			// Emphasis inside inline code cannot be written; the mark goes outside.
			const mark = only;
			code.replaceWith(mark);
			while (mark.firstChild) code.appendChild(mark.firstChild);
			mark.appendChild(code);
		}
		for (const inner of descendantsNamed(code, markElementNames))
			inner.replaceWith(...Array.from(inner.childNodes));
	}
}

export function markName(el: Element): string {
	const n = el.nodeName;
	if (n === 'B') return 'STRONG';
	if (n === 'I') return 'EM';
	if (n === 'DEL' || n === 'STRIKE') return 'S';
	return n;
}

function mergeAdjacentMarks(root: Element): void {
	for (let round = 0; round < 5; round++) {
		const marks = descendantsNamed(root, markElementNames);
		if (marks.length === 0) return;
		let changed = false;
		for (const el of marks) {
			if (!el.parentNode || el.hasAttribute('data-type')) continue;
			const next = el.nextSibling;
			if (!next || next.nodeType !== 1) continue;
			const other = next as Element;
			if (markName(other) !== markName(el) || other.hasAttribute('data-type')) continue;
			while (other.firstChild) el.appendChild(other.firstChild);
			other.remove();
			changed = true;
		}
		if (!changed) break;
	}
}

// An item holding an empty code block is not empty: its code is written on the marker's line.
const keepsItem =
	'area,base,col,command,embed,hr,img,input,keygen,link,meta,param,source,track,wbr,a,table,thead,tbody,tfoot,th,td,iframe,script,audio,video,pre';

function isEmptyItem(li: Element): boolean {
	if ((li.textContent ?? '').trim() !== '') return false;
	return !li.querySelector(keepsItem);
}

// Blocks that no line after them goes on with.
const closedBlockNames = new Set(['H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'HR']);

/**
 * Whether a nested list's first line would go on with text of its parent item written before
 * it: any text or inline content, or a paragraph where no blank line parts it from the list (a
 * tight list's item). A heading, a code block or a break ends on its own line.
 */
function followsOpenText(list: Element, item: Element): boolean {
	for (let n = list.previousSibling; n; n = n.previousSibling) {
		if (n.nodeType === 3) {
			if ((n.textContent ?? '').trim() !== '') return true;
			continue;
		}
		if (n.nodeType !== 1) continue;
		const name = n.nodeName;
		if (name === 'P') return item.parentElement?.getAttribute('data-tv-loose') !== 'true';
		return !closedBlockNames.has(name);
	}
	return false;
}

/** Marks empty list items with a placeholder so that they survive as bare markers. */
export function markEmptyListItems(root: Element, html?: string): void {
	const items = descendantsNamed(root, itemNames);
	if (items.length === 0) return;
	const word = nextEmptyItemWord(html ?? root.innerHTML);
	// Every item is judged before any is marked: a parent's mark is no text of the parent's.
	const targets: Element[] = [];
	for (const li of items) {
		if (!isEmptyItem(li) || li.closest('td,th')) continue;
		const list = li.parentElement;
		if (!list) continue;
		// An empty first item right after its parent item's text cannot be written as a bare
		// marker there: it would underline the text or continue it. Where the nested list opens
		// the parent item, the marker follows the parent's on one line and stays an item; after
		// a block that ends on its own line, the marker starts the next line.
		const parent = list.parentElement;
		if (parent?.nodeName === 'LI' && list.firstElementChild === li && followsOpenText(list, parent))
			continue;
		const target =
			li.getAttribute('data-type') === 'taskItem'
				? (li.querySelector(':scope > div > p') ?? li.querySelector(':scope > div') ?? li)
				: (li.querySelector(':scope > p') ?? li);
		targets.push(target);
	}
	targets.forEach((target, n) =>
		target.insertBefore(target.ownerDocument.createTextNode(word(n)), target.firstChild)
	);
}

function isHeading(block: Element): boolean {
	return /^H[1-6]$/.test(block.nodeName);
}

/** Whether a block is a task item's text, which stands in the item's block after its box. */
function inTaskItem(block: Element): boolean {
	const item = block.parentElement?.parentElement;
	return item?.nodeName === 'LI' && item.getAttribute('data-type') === 'taskItem';
}

/**
 * A tab or no-break space at the start of a paragraph, heading or tight list item is text the
 * author wrote (as "&#9;" or "&nbsp;"); written bare, a tab would be taken for indentation and a
 * no-break space is stripped by readers that trim white space, and turndown drops tabs there
 * anyway.
 */
export function keepLeadingBlanks(root: Element, state: ConversionState): void {
	const text = root.textContent ?? '';
	if (!text.includes('\t') && !text.includes('\u00a0')) return;
	for (const block of Array.from(root.querySelectorAll('p,h1,h2,h3,h4,h5,h6,li'))) {
		const first = block.firstChild;
		const blanks = first?.nodeType === 3 ? /^[\t\u00a0]+/.exec(first.textContent!) : null;
		// A block of nothing else keeps its character as it is: no reader strips the text, but
		// a heading's and a task item's, which their readings trim.
		if (
			!blanks ||
			((block.textContent ?? '').trim() === '' && !inTaskItem(block) && !isHeading(block))
		)
			continue;
		const references = blanks[0].replace(/\t/g, '&#9;').replace(/\u00a0/g, '&nbsp;');
		first!.textContent = rawSource(state, references) + first!.textContent!.slice(blanks[0].length);
	}
}

/** The preparation pass; answers the prepared container. */
export function prepareHtml(
	html: string,
	state?: ConversionState,
	parsed?: HTMLDivElement
): HTMLDivElement {
	const root = parsed ?? detachedContainer(html);
	prepareTables(root);
	prepareCode(root);
	mergeAdjacentMarks(root);
	markEmptyListItems(root, html);
	if (state) keepLeadingBlanks(root, state);
	return root;
}
