/**
 * A note's text blocks laid end to end, one placeholder between two blocks, so a few scans find
 * every match; with the nesting of the nodes around them, so a highlight set can be built in
 * document order without searching the document for each block. The note is laid out in chunks
 * of its top-level nodes, each kept by its first node: a new version of the note lays out again
 * only the chunks an edit touched, and typing a query letter by letter searches the same chunks.
 */
import type { Node as PmNode } from '@tiptap/pm/model';
import { LEAF_PLACEHOLDER } from './findQuery';

/**
 * A run of top-level nodes laid out. Positions count from the run's start, where container 0,
 * standing for the document, starts its content.
 */
export interface TextChunk {
	/** The top-level nodes laid out, in order. */
	nodes: readonly PmNode[];
	/** Their total size. */
	size: number;
	/** The text blocks' texts joined by the placeholder. */
	text: string;
	/** Per text block, in document order: where its text starts in `text`. */
	starts: number[];
	/** Per text block: the position of its content. */
	positions: number[];
	/** Per text block: the container it sits in directly. */
	parents: number[];
	/** Per container (a node holding blocks): the one it sits in. */
	containerParents: number[];
	/** Per container: the position of its content. */
	containerStarts: number[];
	/** Per container: the position right after it. */
	containerEnds: number[];
}

export interface NoteLayout {
	chunks: TextChunk[];
	/** Where each chunk starts in the document. */
	offsets: number[];
}

/** A chunk takes at most this many top-level nodes, and none more once its text is this long. */
const CHUNK_NODES = 32;
const CHUNK_TEXT = 16_384;

/**
 * The texts of text blocks made of several pieces, by node. Nodes never change, so a block an
 * edit did not touch keeps its string from one version of the note to the next.
 */
const blockTexts = new WeakMap<PmNode, string>();

/** The text of a text block, one character per document position inside it. */
export function blockText(block: PmNode): string {
	if (block.childCount === 1 && block.firstChild!.isText) return block.firstChild!.text!;
	let text = blockTexts.get(block);
	if (text !== undefined) return text;
	text = '';
	block.forEach((child) => {
		text += child.isText ? child.text! : LEAF_PLACEHOLDER.repeat(child.nodeSize);
	});
	blockTexts.set(block, text);
	return text;
}

/** The size of a text block, from its place in the chunk: its text and its two tokens. */
export function blockSize(chunk: TextChunk, block: number): number {
	const end = block + 1 < chunk.starts.length ? chunk.starts[block + 1]! - 1 : chunk.text.length;
	return end - chunk.starts[block]! + 2;
}

/** The text of a block of the chunk. */
export function chunkBlockText(chunk: TextChunk, block: number): string {
	const start = chunk.starts[block]!;
	return chunk.text.slice(start, start + blockSize(chunk, block) - 2);
}

/** Chunks by their first node. */
const chunksByFirstNode = new WeakMap<PmNode, TextChunk>();

/** The chunk laid out before that starts at the document's child `index`, if it still fits. */
function keptChunk(doc: PmNode, index: number): TextChunk | null {
	const chunk = chunksByFirstNode.get(doc.child(index));
	if (!chunk || index + chunk.nodes.length > doc.childCount) return null;
	for (let k = 1; k < chunk.nodes.length; k++)
		if (doc.child(index + k) !== chunk.nodes[k]) return null;
	return chunk;
}

/**
 * Lays out the document's children from `first` on, until the chunk is long enough or the next
 * child starts a chunk that can be kept.
 */
function layChunk(doc: PmNode, first: number): TextChunk {
	const pieces: string[] = [];
	let length = 0;
	const nodes: PmNode[] = [];
	const chunk: TextChunk = {
		nodes,
		size: 0,
		text: '',
		starts: [],
		positions: [],
		parents: [],
		containerParents: [0],
		containerStarts: [0],
		containerEnds: [0]
	};
	/** Lays out a node at `pos` inside `container`. */
	const layOut = (node: PmNode, pos: number, container: number): void => {
		if (node.isTextblock) {
			const text = blockText(node);
			pieces.push(text);
			chunk.starts.push(length);
			chunk.positions.push(pos + 1);
			chunk.parents.push(container);
			length += text.length + 1;
		} else if (!node.isLeaf) {
			const inner = chunk.containerStarts.length;
			chunk.containerParents.push(container);
			chunk.containerStarts.push(pos + 1);
			chunk.containerEnds.push(pos + node.nodeSize);
			for (let index = 0, at = pos + 1; index < node.childCount; index++) {
				const child = node.child(index);
				layOut(child, at, inner);
				at += child.nodeSize;
			}
		}
	};
	for (let index = first; index < doc.childCount; index++) {
		if (index > first && (nodes.length >= CHUNK_NODES || length >= CHUNK_TEXT)) break;
		if (index > first && keptChunk(doc, index)) break;
		const child = doc.child(index);
		nodes.push(child);
		layOut(child, chunk.size, 0);
		chunk.size += child.nodeSize;
	}
	chunk.containerEnds[0] = chunk.size;
	chunk.text = pieces.join(LEAF_PLACEHOLDER);
	chunksByFirstNode.set(nodes[0]!, chunk);
	return chunk;
}

const layouts = new WeakMap<PmNode, NoteLayout>();

export function noteLayout(doc: PmNode): NoteLayout {
	const known = layouts.get(doc);
	if (known) return known;
	const layout: NoteLayout = { chunks: [], offsets: [] };
	for (let index = 0, offset = 0; index < doc.childCount;) {
		const chunk = keptChunk(doc, index) ?? layChunk(doc, index);
		layout.chunks.push(chunk);
		layout.offsets.push(offset);
		offset += chunk.size;
		index += chunk.nodes.length;
	}
	layouts.set(doc, layout);
	return layout;
}
