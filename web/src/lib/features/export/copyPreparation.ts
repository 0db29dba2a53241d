/**
 * What both copy conversions do first to the rendered note HTML: table-cell checkboxes become
 * their symbols, the editor's bookkeeping attributes go, and comments hidden in chips come back.
 */
import { detachedContainer } from '$lib/core/markdown/shared/html';
import { isCheckedMarker } from '$lib/core/markdown/render/cellMarkers';
import { inlineCommentRecord } from '$lib/core/markdown/shared/commentChip';

const CELL_CHECKBOX = 'span[data-type="cellCheckbox"]';
const STAMP_ATTRIBUTES = [
	'data-tv-task-line',
	'data-tv-cell-offset',
	'data-task-offset',
	'data-task-kind',
	'data-code-space-only',
	'data-tv-code-blanks'
];

function decodedCommentSource(element: Element): string | null {
	const encoded = element.getAttribute('data-comment-source-encoded');
	if (encoded === null) return element.getAttribute('data-comment-source');
	try {
		return decodeURIComponent(encoded);
	} catch {
		return null;
	}
}

/** The text inside a comment's "<!--" and "-->". */
function commentBody(source: string): string {
	return source.replace(/^<!--/, '').replace(/-->$/, '');
}

/**
 * Cell checkboxes become their marker text; inline comment chips become their blanks and a real
 * comment; any other element carrying a comment's source becomes that comment.
 */
export function restoreMarkersAndComments(root: Element): void {
	const doc = root.ownerDocument;
	for (const box of Array.from(root.querySelectorAll(CELL_CHECKBOX)))
		box.replaceWith(doc.createTextNode(box.getAttribute('data-marker') ?? ''));
	for (const chip of Array.from(root.querySelectorAll('[data-inline-html-comment]'))) {
		const record = inlineCommentRecord(chip);
		if (!record) continue;
		chip.replaceWith(
			doc.createTextNode(record.prefix),
			doc.createComment(commentBody(record.source)),
			doc.createTextNode(record.suffix)
		);
	}
	for (const holder of Array.from(
		root.querySelectorAll('[data-comment-source-encoded], [data-comment-source]')
	)) {
		const source = decodedCommentSource(holder);
		if (source === null || !source.startsWith('<!--')) continue;
		holder.replaceWith(doc.createComment(commentBody(source)));
	}
}

/** A node's text with comments written out and cell checkboxes as their markers. */
export function textWithComments(node: Node): string {
	if (node.nodeType === 3) return node.nodeValue ?? '';
	if (node.nodeType === 8) return `<!--${node.nodeValue ?? ''}-->`;
	if (node.nodeType !== 1 && node.nodeType !== 11) return '';
	if (node.nodeType === 1) {
		const element = node as Element;
		if (element.matches(CELL_CHECKBOX)) return element.getAttribute('data-marker') ?? '';
		if (element.hasAttribute('data-inline-html-comment')) {
			const record = inlineCommentRecord(element);
			if (record) return record.prefix + record.source + record.suffix;
		}
	}
	let text = '';
	for (const child of Array.from(node.childNodes)) text += textWithComments(child);
	return text;
}

/** The rendered note HTML, parsed and made ready for either copy. */
export function preparedCopyRoot(html: string): HTMLElement {
	const root = detachedContainer(html);
	const doc = root.ownerDocument;
	for (const box of Array.from(root.querySelectorAll(CELL_CHECKBOX))) {
		const marker = box.getAttribute('data-marker') ?? '';
		const input = box.querySelector('input');
		const checked = marker ? isCheckedMarker(marker) : (input?.hasAttribute('checked') ?? false);
		box.replaceWith(doc.createTextNode(checked ? '☑' : '☐'));
	}
	for (const code of Array.from(root.querySelectorAll('code[data-code-space-only]'))) {
		const count = Number(code.getAttribute('data-tv-code-blanks') ?? '1');
		code.textContent = ' '.repeat(Number.isFinite(count) && count > 0 ? count : 1);
	}
	for (const name of STAMP_ATTRIBUTES)
		for (const element of Array.from(root.querySelectorAll(`[${name}]`)))
			element.removeAttribute(name);
	for (const escape of Array.from(root.querySelectorAll('span[data-tv-escape]')))
		escape.replaceWith(...Array.from(escape.childNodes));
	restoreMarkersAndComments(root);
	return root;
}
