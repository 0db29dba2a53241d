/**
 * The blanks markdown reads as such: space, tab and line breaks. JavaScript's `trim` and `\s`
 * also take a no-break space and the other Unicode spaces, which markdown reads as text: a note
 * or a block ending in one keeps it.
 */
import type TurndownService from 'turndown';
import { TEXT_END } from './placeholders';

const markdownNonBlank = /[^ \t\n\r]/;

/** Whether `text` holds nothing but spaces, tabs and line breaks: a lone no-break space is text. */
export function isBlankText(text: string): boolean {
	return !markdownNonBlank.test(text);
}

/** `text` without the spaces, tabs and line breaks at its end. */
export function trimBlanksEnd(text: string): string {
	let end = text.length;
	for (let c = text.charCodeAt(end - 1); c === 32 || c === 9 || c === 10 || c === 13;)
		c = text.charCodeAt(--end - 1);
	return end === text.length ? text : text.slice(0, end);
}

/**
 * Turndown trims JavaScript's white space at the end of what it writes, a no-break space too.
 * The service's last appending rule writes a mark there instead, so that nothing is trimmed
 * before it; `textEnd` takes it away with the blanks before it.
 */
export const textEndRule = {
	filter: [] as string[],
	replacement: (): string => '',
	append: (): string => TEXT_END
} as TurndownService.Rule;

/** A converted text with its end mark (see `textEndRule`) and the blanks before it taken away. */
export function textEnd(text: string): string {
	const at = text.lastIndexOf(TEXT_END);
	if (at < 0) return trimBlanksEnd(text);
	return trimBlanksEnd(text.slice(0, at)) + text.slice(at + TEXT_END.length);
}
