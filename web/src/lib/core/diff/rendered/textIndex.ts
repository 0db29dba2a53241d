/**
 * The searchable text of a drawn note: its text nodes in document order, outside the parts a
 * rendered diff never marks (image chips, code toolbars, diagrams, formulas, data blocks, and
 * the deletions it inserted itself), joined into one string with each node's start offset.
 */

export const EXCLUDED_REGIONS = [
	'.markdown-image-chip',
	'.code-block-toolbar',
	'.note-mermaid',
	'.note-math',
	'[data-type="dataBlock"]',
	// The reading renderer's own names for formulas and diagram sources before they are drawn.
	'[data-type="inlineMath"]',
	'.durable-static',
	'code.language-mermaid',
	'.durable-block-actions',
	'del.diff-delete[data-rendered-diff-mark]'
].join(',');

export interface TextIndex {
	nodes: Text[];
	starts: number[];
	text: string;
}

export function buildTextIndex(root: Element): TextIndex {
	const nodes: Text[] = [];
	const starts: number[] = [];
	let text = '';
	const walker = root.ownerDocument.createTreeWalker(
		root,
		NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT,
		{
			acceptNode(node) {
				if (node.nodeType === Node.ELEMENT_NODE)
					return (node as Element).matches(EXCLUDED_REGIONS)
						? NodeFilter.FILTER_REJECT
						: NodeFilter.FILTER_SKIP;
				return NodeFilter.FILTER_ACCEPT;
			}
		}
	);
	for (let node = walker.nextNode(); node; node = walker.nextNode()) {
		const data = (node as Text).data;
		if (data === '') continue;
		nodes.push(node as Text);
		starts.push(text.length);
		text += data;
	}
	return { nodes, starts, text };
}

export interface TextPosition {
	node: Text;
	offset: number;
}

/**
 * The node and offset of a text offset. A start on a node boundary belongs to the later node,
 * an end to the earlier one.
 */
export function positionAt(index: TextIndex, offset: number, isEnd: boolean): TextPosition | null {
	const { nodes, starts } = index;
	if (nodes.length === 0) return null;
	let low = 0;
	let high = nodes.length - 1;
	while (low < high) {
		const mid = (low + high + 1) >> 1;
		const start = starts[mid]!;
		if (start < offset || (!isEnd && start === offset)) low = mid;
		else high = mid - 1;
	}
	const node = nodes[low]!;
	return { node, offset: Math.min(Math.max(offset - starts[low]!, 0), node.data.length) };
}
