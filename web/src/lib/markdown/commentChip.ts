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

export interface InlineCommentRecord {
	source: string;
	prefix: string;
	suffix: string;
}

export function commentChipElement(
	doc: Document,
	source: string,
	prefix: string,
	suffix: string
): HTMLElement {
	const chip = doc.createElement('span');
	const display = durableDisplay(source);
	chip.setAttribute('data-inline-html-comment', '');
	chip.setAttribute('data-comment-source', source);
	chip.setAttribute('data-comment-source-encoded', encodeURIComponent(source));
	chip.setAttribute('data-comment-prefix', prefix);
	chip.setAttribute('data-comment-suffix', suffix);
	chip.setAttribute('contenteditable', 'false');
	chip.setAttribute('class', 'inline-html-comment-chip');
	chip.setAttribute('aria-label', 'Preserved HTML comment');
	if (display.kind !== 'generic') chip.setAttribute('data-comment-kind', display.kind);
	chip.textContent = display.text;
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
