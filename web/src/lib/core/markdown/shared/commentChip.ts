/**
 * Inline comment chips: an HTML comment written inside a line of text is shown as a small
 * non-editable chip that carries the comment's exact source and the blanks around it.
 */
import { durableDisplay } from './labels';

// "<!-->" and "<!--->" are whole (empty) comments too.
export const wholeCommentPattern = /^<!--(?:-?>|(?:(?!-->)[\s\S])*-->)$/;

export function isWholeComment(source: string): boolean {
	return wholeCommentPattern.test(source);
}

export function isBlankRun(text: string): boolean {
	return /^[ \t]*$/.test(text);
}

/**
 * The blanks a comment's chip carries before it: not those that open its line, which are the
 * line's indentation and go with the line break before them, kept as a soft wrap.
 */
export const blanksBeforeComment = /(?<!\n[ \t]*)[ \t]+$/;

export interface InlineCommentRecord {
	source: string;
	prefix: string;
	suffix: string;
}

/**
 * An inline comment chip's attributes, in the order they are set, and its text: the element
 * and the markup written without a parse (`finishedUnparsed.ts`) are made from these alone.
 */
export function commentChipParts(
	source: string,
	prefix: string,
	suffix: string
): { attributes: Array<readonly [string, string]>; text: string } {
	const display = durableDisplay(source);
	const attributes: Array<readonly [string, string]> = [
		['data-inline-html-comment', ''],
		['data-comment-source', source],
		['data-comment-source-encoded', encodeURIComponent(source)],
		['data-comment-prefix', prefix],
		['data-comment-suffix', suffix],
		['contenteditable', 'false'],
		['class', 'inline-html-comment-chip'],
		['aria-label', 'Preserved HTML comment']
	];
	if (display.kind !== 'generic') attributes.push(['data-comment-kind', display.kind]);
	return { attributes, text: display.text };
}

export function commentChipElement(
	doc: Document,
	source: string,
	prefix: string,
	suffix: string
): HTMLElement {
	const chip = doc.createElement('span');
	const { attributes, text } = commentChipParts(source, prefix, suffix);
	for (const [name, value] of attributes) chip.setAttribute(name, value);
	chip.textContent = text;
	return chip;
}

/** The comment and its surrounding blanks that an inline comment chip stands for, or null. */
export function inlineCommentRecord(chip: Element): InlineCommentRecord | null {
	let source = chip.getAttribute('data-comment-source');
	if (source === null) {
		const encoded = chip.getAttribute('data-comment-source-encoded');
		if (encoded === null) return null;
		try {
			source = decodeURIComponent(encoded);
		} catch {
			return null;
		}
	}
	const prefix = chip.getAttribute('data-comment-prefix') ?? '';
	const suffix = chip.getAttribute('data-comment-suffix') ?? '';
	if (!isWholeComment(source) || !isBlankRun(prefix) || !isBlankRun(suffix)) return null;
	return { source, prefix, suffix };
}

export function inlineCommentText(record: InlineCommentRecord | null): string {
	return record ? record.prefix + record.source + record.suffix : '';
}
