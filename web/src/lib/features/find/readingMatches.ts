/**
 * The reading view's own find marks: every match inside one text node is wrapped in a
 * "search-highlight" element, so stepping and scroll-bar markers work the same as in the editor.
 */
import { findMatchRanges, findPattern } from './findQuery';

const MARK_CLASS = 'search-highlight';

export function unmarkReadingMatches(root: HTMLElement): void {
	const marks = root.querySelectorAll(`mark.${MARK_CLASS}`);
	for (const mark of marks) mark.replaceWith(...mark.childNodes);
	if (marks.length > 0) root.normalize();
}

/** Marks the matches of a normalised query (clearing earlier marks) and answers their count. */
export function markReadingMatches(root: HTMLElement, query: string): number {
	unmarkReadingMatches(root);
	if (!query) return 0;
	const pattern = findPattern(query);
	const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
		acceptNode: (node) =>
			node.parentElement?.closest(
				'script, style, svg, math, .katex, [data-inline-html-comment], .code-block-toolbar'
			)
				? 2
				: 1
	});
	const nodes: Text[] = [];
	for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
	let count = 0;
	for (const node of nodes) {
		const ranges = findMatchRanges(node.data, query, pattern);
		for (let i = ranges.length - 1; i >= 0; i--) {
			const range = ranges[i]!;
			const match = node.splitText(range.from);
			match.splitText(range.to - range.from);
			const mark = document.createElement('mark');
			mark.className = MARK_CLASS;
			match.replaceWith(mark);
			mark.appendChild(match);
		}
		count += ranges.length;
	}
	return count;
}
