/**
 * Find marks over a highlighted text: a match is found in the element's whole text, so it may
 * run across several highlight tokens; it is then wrapped piece by piece, one mark per text
 * node it touches, and only its first mark carries the match's ordinal.
 */
import { findMatchRanges, findPattern } from '$lib/features/find/findQuery';

export const SEARCH_MARK_CLASS = 'search-highlight';
export const MATCH_ATTRIBUTE = 'data-search-match';

/** Unwraps every search mark and merges the text nodes the marks had split. */
export function clearSearchMarks(root: HTMLElement): void {
	const marks = root.querySelectorAll(`mark.${SEARCH_MARK_CLASS}`);
	for (const mark of marks) mark.replaceWith(...mark.childNodes);
	if (marks.length > 0) root.normalize();
}

function textNodes(root: HTMLElement): Text[] {
	const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
	const nodes: Text[] = [];
	for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
	return nodes;
}

interface Piece {
	node: Text;
	from: number;
	to: number;
	match: number;
	first: boolean;
}

/**
 * Marks every match of a normalised query (clearing earlier marks) and answers the marks that
 * start a match, in order. An empty query only clears.
 */
export function markSearchMatches(root: HTMLElement, query: string): HTMLElement[] {
	clearSearchMarks(root);
	if (!query) return [];
	const nodes = textNodes(root);
	const starts: number[] = [];
	let text = '';
	for (const node of nodes) {
		starts.push(text.length);
		text += node.data;
	}
	const ranges = findMatchRanges(text, query, findPattern(query));
	if (ranges.length === 0) return [];

	// Cut every match into the pieces that lie in single text nodes.
	const pieces: Piece[] = [];
	let n = 0;
	ranges.forEach((range, match) => {
		while (n < nodes.length && starts[n]! + nodes[n]!.data.length <= range.from) n++;
		for (let i = n; i < nodes.length && starts[i]! < range.to; i++) {
			const from = Math.max(range.from, starts[i]!) - starts[i]!;
			const to = Math.min(range.to, starts[i]! + nodes[i]!.data.length) - starts[i]!;
			if (to > from)
				pieces.push({ node: nodes[i]!, from, to, match, first: pieces.at(-1)?.match !== match });
		}
	});

	// Wrap from the end, so earlier offsets in the same node stay valid.
	const anchors: HTMLElement[] = new Array(ranges.length);
	const doc = root.ownerDocument;
	for (let i = pieces.length - 1; i >= 0; i--) {
		const piece = pieces[i]!;
		const inner = piece.from > 0 ? piece.node.splitText(piece.from) : piece.node;
		if (piece.to - piece.from < inner.data.length) inner.splitText(piece.to - piece.from);
		const mark = doc.createElement('mark');
		mark.className = SEARCH_MARK_CLASS;
		if (piece.first) {
			mark.setAttribute(MATCH_ATTRIBUTE, String(piece.match));
			anchors[piece.match] = mark;
		}
		inner.replaceWith(mark);
		mark.appendChild(inner);
	}
	return anchors;
}
