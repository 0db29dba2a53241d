/**
 * A note's text blocks laid end to end, one placeholder between two blocks, so one scan finds
 * every match; with the nesting of the nodes around them, so a highlight set can be built in
 * document order without searching the document for each block. Built once per version of the
 * note: typing a query letter by letter searches the same layout again.
 */
import type { Node as PmNode } from '@tiptap/pm/model';
import { LEAF_PLACEHOLDER } from './findQuery';

export interface NoteLayout {
	/** The text blocks' texts joined by the placeholder. */
	text: string;
	/** Per text block, in document order: where its text starts in `text`. */
	starts: number[];
	/** Per text block: the document position of its content. */
	positions: number[];
	/** Per text block: the container it sits in directly. */
	parents: number[];
	/** Per container (a node holding blocks; container 0 is the document): the one it sits in. */
	containerParents: number[];
	/** Per container: the document position of its content. */
	containerStarts: number[];
	/** Per container: the document position right after it. */
	containerEnds: number[];
}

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

/** The size of a text block, from its place in the layout: its text and its two tokens. */
export function blockSize(layout: NoteLayout, block: number): number {
	const end = block + 1 < layout.starts.length ? layout.starts[block + 1]! - 1 : layout.text.length;
	return end - layout.starts[block]! + 2;
}

const layouts = new WeakMap<PmNode, NoteLayout>();

export function noteLayout(doc: PmNode): NoteLayout {
	const known = layouts.get(doc);
	if (known) return known;
	const pieces: string[] = [];
	let length = 0;
	const laid: NoteLayout = {
		text: '',
		starts: [],
		positions: [],
		parents: [],
		containerParents: [0],
		containerStarts: [0],
		containerEnds: [doc.content.size]
	};
	const layOut = (node: PmNode, contentStart: number, container: number): void => {
		for (let index = 0, pos = contentStart; index < node.childCount; index++) {
			const child = node.child(index);
			if (child.isTextblock) {
				const text = blockText(child);
				pieces.push(text);
				laid.starts.push(length);
				laid.positions.push(pos + 1);
				laid.parents.push(container);
				length += text.length + 1;
			} else if (!child.isLeaf) {
				const inner = laid.containerStarts.length;
				laid.containerParents.push(container);
				laid.containerStarts.push(pos + 1);
				laid.containerEnds.push(pos + child.nodeSize);
				layOut(child, pos + 1, inner);
			}
			pos += child.nodeSize;
		}
	};
	layOut(doc, 0, 0);
	laid.text = pieces.join(LEAF_PLACEHOLDER);
	layouts.set(doc, laid);
	return laid;
}
