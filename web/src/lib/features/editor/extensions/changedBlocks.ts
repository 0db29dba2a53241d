/**
 * Where a change landed, in whole top-level blocks. A plugin that must look at the document
 * after every change looks only here: walking a long note's every node on each key costs more
 * than the key itself. ProseMirror keeps the node objects of untouched blocks, so the
 * comparison skips them by identity and costs the changed stretch alone.
 */
import type { Node as PmNode } from '@tiptap/pm/model';

export interface BlockStretch {
	from: number;
	to: number;
}

/** The top-level blocks of `doc` that differ from `before`, or null when none does. */
export function changedBlocks(before: PmNode, doc: PmNode): BlockStretch | null {
	if (before === doc) return null;
	const start = before.content.findDiffStart(doc.content);
	if (start === null) return null;
	const end = before.content.findDiffEnd(doc.content) ?? {
		a: before.content.size,
		b: doc.content.size
	};
	let to = end.b;
	// Both ends found from opposite sides may cross over a repeated stretch.
	const overlap = start - Math.min(end.a, end.b);
	if (overlap > 0) to += overlap;
	const size = doc.content.size;
	const $from = doc.resolve(Math.min(start, size));
	const $to = doc.resolve(Math.min(Math.max(to, start), size));
	return {
		from: $from.depth > 0 ? $from.before(1) : $from.pos,
		to: $to.depth > 0 ? $to.after(1) : $to.pos
	};
}

/** Calls `visit` for every node in the changed blocks, as `descendants` would. */
export function changedDescendants(
	before: PmNode,
	doc: PmNode,
	visit: (node: PmNode, pos: number) => boolean | void
): void {
	const stretch = changedBlocks(before, doc);
	if (stretch && stretch.to > stretch.from) doc.nodesBetween(stretch.from, stretch.to, visit);
}
