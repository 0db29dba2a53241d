/**
 * Copy-on-select in the reading view: what the user selects with the mouse goes to the
 * clipboard as they release the button, as HTML and as the text they would have typed
 * (checkbox markers and hidden comments written back, the page's own marks left out).
 */
import { inlineCommentRecord } from '$lib/core/markdown/shared/commentChip';
import { isCheckedMarker } from '$lib/core/markdown/render/cellMarkers';

export const COPY_TOAST_TAG = 'reading-mode-copy-on-select';

/** Number of characters as a reader counts them: code points, not UTF-16 units. */
export function codePointCount(text: string): number {
	return Array.from(text).length;
}

export function copiedMessage(text: string): string {
	return `copied ${codePointCount(text)} chars to clipboard`;
}

const GENERATED_MARKS = 'mark.search-highlight, .diff-insert, [data-diff-mark]';
const TASK_ATTRIBUTES = ['data-task-offset', 'data-task-kind', 'data-tv-task-line'];
const BLOCKS = new Set([
	'P',
	'LI',
	'H1',
	'H2',
	'H3',
	'H4',
	'H5',
	'H6',
	'PRE',
	'BLOCKQUOTE',
	'TR',
	'DIV',
	'UL',
	'OL',
	'TABLE',
	'HR'
]);

/** Removes the page's own marks and bookkeeping from a copied fragment. */
export function cleanCopiedFragment(fragment: DocumentFragment | Element): void {
	for (const mark of Array.from(fragment.querySelectorAll(GENERATED_MARKS)))
		mark.replaceWith(...Array.from(mark.childNodes));
	for (const name of TASK_ATTRIBUTES)
		for (const el of Array.from(fragment.querySelectorAll(`[${name}]`))) el.removeAttribute(name);
	for (const el of Array.from(fragment.querySelectorAll('.code-toolbar, [data-copy-ignore]')))
		el.remove();
}

function taskPrefix(item: Element): string {
	const input = item.querySelector(':scope > label > input[type="checkbox"]');
	if (!input) return '';
	const checked =
		item.getAttribute('data-checked') === 'true' || (input as HTMLInputElement).checked;
	return checked ? '[x] ' : '[ ] ';
}

/** The plain text of a copied fragment: blocks on their own lines, markers and comments kept. */
export function plainTextOf(node: Node): string {
	let out = '';
	const walk = (n: Node): void => {
		if (n.nodeType === 3) {
			out += n.nodeValue ?? '';
			return;
		}
		if (n.nodeType === 8) {
			out += `<!--${n.nodeValue ?? ''}-->`;
			return;
		}
		if (n.nodeType !== 1 && n.nodeType !== 11) return;
		if (n.nodeType === 1) {
			const el = n as Element;
			if (el.matches('span[data-type="cellCheckbox"]')) {
				const marker = el.getAttribute('data-marker');
				out += marker ?? (el.querySelector('input')?.checked ? '[x]' : '[ ]');
				return;
			}
			if (el.hasAttribute('data-inline-html-comment')) {
				const record = inlineCommentRecord(el);
				if (record) {
					out += record.prefix + record.source + record.suffix;
					return;
				}
			}
			if (el.tagName === 'BR') {
				out += '\n';
				return;
			}
			if (el.tagName === 'INPUT') return;
			if (el.matches('li[data-type="taskItem"]')) out += taskPrefix(el);
			if ((el.tagName === 'TD' || el.tagName === 'TH') && el.previousElementSibling) out += '\t';
		}
		for (const child of Array.from(n.childNodes)) walk(child);
		if (n.nodeType === 1 && BLOCKS.has((n as Element).tagName) && !out.endsWith('\n')) out += '\n';
	};
	walk(node);
	return out.replace(/\n+$/, '');
}

export interface SelectionCopy {
	html: string;
	text: string;
}

/** What a selection inside `roots` copies, or null when it is empty or leaves them. */
export function selectionCopy(
	selection: Selection | null,
	roots: readonly Element[]
): SelectionCopy | null {
	if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
	const range = selection.getRangeAt(0);
	const inside = (node: Node) => roots.some((root) => root.contains(node));
	if (!inside(range.startContainer) || !inside(range.endContainer)) return null;
	const holder = document.createElement('div');
	holder.appendChild(range.cloneContents());
	cleanCopiedFragment(holder);
	// Keep the meaning of a ticked cell box in the HTML, where the input itself may not survive.
	for (const box of Array.from(holder.querySelectorAll('span[data-type="cellCheckbox"]'))) {
		const marker = box.getAttribute('data-marker');
		if (marker) box.setAttribute('data-checked', String(isCheckedMarker(marker)));
	}
	const text = plainTextOf(holder);
	if (!text.trim()) return null;
	const start = range.startContainer;
	const inCode =
		(start instanceof Element ? start : start.parentElement)?.closest('pre') ||
		holder.querySelector('pre');
	const html = inCode
		? `<div style="white-space: pre-wrap">${holder.innerHTML}</div>`
		: holder.innerHTML;
	return { html, text };
}

export interface ClipboardWriter {
	writeRichText?: (html: string, text: string) => Promise<void>;
	writeText: (text: string) => Promise<void>;
}

/**
 * Copies selections, skipping a text just copied; answers the message to show, or null when
 * nothing was copied.
 */
export function createSelectionCopier(clipboard: ClipboardWriter) {
	let lastText: string | null = null;
	return async function copy(selected: SelectionCopy | null): Promise<string | null> {
		if (!selected || selected.text === lastText) return null;
		try {
			if (clipboard.writeRichText)
				await clipboard
					.writeRichText(selected.html, selected.text)
					.catch(() => clipboard.writeText(selected.text));
			else await clipboard.writeText(selected.text);
		} catch {
			return null;
		}
		lastText = selected.text;
		return copiedMessage(selected.text);
	};
}
