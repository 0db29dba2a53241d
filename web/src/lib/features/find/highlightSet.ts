/**
 * Builds the set of find highlights in document order, block by block, straight into the
 * decoration set's tree: the set a node holds is its own highlights plus its children's sets as
 * [start, end, set] triples. `DecorationSet.create` finds each child's share by scanning every
 * decoration once per child node, which in a long note with thousands of matches took blocks x
 * matches steps; built along the layout the pass is linear and visits only the nodes on the way
 * to a matched block.
 */
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { blockSize, type TextChunk } from './noteLayout';

const HIGHLIGHT_ATTRS = { class: 'search-highlight' };

type DecorationType = unknown;
type DecorationFromType = new (from: number, to: number, type: DecorationType) => Decoration;
type SetFromTree = new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

/**
 * The constructors behind `Decoration.inline` and `DecorationSet.create`. Every highlight shares
 * one decoration type, as a mapped decoration shares its original's, so a match costs one object.
 */
const DecorationFromType = Decoration as unknown as DecorationFromType;
const SetFromTree = DecorationSet as unknown as SetFromTree;
const HIGHLIGHT_TYPE = (Decoration.inline(0, 1, HIGHLIGHT_ATTRS) as unknown as { type: unknown })
	.type;
const NO_CHILDREN: (number | DecorationSet)[] = [];

/** A find highlight from `from` to `to`. */
export function highlight(from: number, to: number): Decoration {
	return new DecorationFromType(from, to, HIGHLIGHT_TYPE);
}

export class HighlightSetBuilder {
	private chunk: TextChunk | null = null;
	/** Where the chunk starts in the document. */
	private chunkOffset = 0;
	/** The chunk's containers on the way to the last block added, the document first. */
	private readonly open: number[] = [0];
	/** The children's sets of each open container, as [start, end, set] triples. */
	private readonly children: (number | DecorationSet)[][] = [[]];

	/** Takes the blocks of a chunk next, the chunks coming in document order. */
	startChunk(chunk: TextChunk, offset: number): void {
		while (this.open.length > 1) this.close();
		this.chunk = chunk;
		this.chunkOffset = offset;
	}

	/**
	 * Adds the highlights of a text block of the chunk, relative to the block's content. Blocks
	 * come in document order, each once, with their highlights in order.
	 */
	addBlock(block: number, local: Decoration[]): void {
		const chunk = this.chunk!;
		const start = chunk.positions[block]! - 1;
		while (chunk.containerEnds[this.top()]! <= start) this.close();
		const container = chunk.parents[block]!;
		this.openTo(container);
		const offset = this.offsetIn(container, start);
		this.children[this.children.length - 1]!.push(
			offset,
			offset + blockSize(chunk, block),
			new SetFromTree(local, NO_CHILDREN)
		);
	}

	finish(): DecorationSet {
		while (this.open.length > 1) this.close();
		const children = this.children[0]!;
		return children.length ? new SetFromTree([], children) : DecorationSet.empty;
	}

	private top(): number {
		return this.open[this.open.length - 1]!;
	}

	/** Where a node starting at `start` in the chunk starts in the content of `container`. */
	private offsetIn(container: number, start: number): number {
		return container === 0
			? this.chunkOffset + start
			: start - this.chunk!.containerStarts[container]!;
	}

	/** Opens the containers from the innermost open one down to `container`. */
	private openTo(container: number): void {
		if (container === this.top()) return;
		this.openTo(this.chunk!.containerParents[container]!);
		this.open.push(container);
		this.children.push([]);
	}

	/** Closes the innermost open container, handing its set to the one holding it. */
	private close(): void {
		const chunk = this.chunk!;
		const container = this.open.pop()!;
		const children = this.children.pop()!;
		const start = chunk.containerStarts[container]! - 1;
		const offset = this.offsetIn(this.top(), start);
		this.children[this.children.length - 1]!.push(
			offset,
			offset + chunk.containerEnds[container]! - start,
			new SetFromTree([], children)
		);
	}
}
