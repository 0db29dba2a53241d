/**
 * Decorates every match of the find query in the document and counts them. Each text block is
 * searched on its own, with every non-text inline node standing as placeholder characters, so a
 * match never spans two paragraphs or runs across a chip.
 */
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { findPattern, forEachMatch, LEAF_PLACEHOLDER, normaliseFindQuery } from './findQuery';

declare module '@tiptap/core' {
	interface Commands<ReturnType> {
		searchHighlight: {
			setSearchTerm: (term: string) => ReturnType;
			clearSearch: () => ReturnType;
		};
	}
}

export interface SearchHighlightState {
	decorations: DecorationSet;
	searchTerm: string;
	matchCount: number;
}

export const searchHighlightKey = new PluginKey<SearchHighlightState>('searchHighlight');

/**
 * The texts of text blocks made of several pieces, by node. Nodes never change, so a block an
 * edit did not touch keeps its string from one version of the note to the next.
 */
const blockTexts = new WeakMap<PmNode, string>();

/** The text of a text block, one character per document position inside it. */
function blockText(block: PmNode): string {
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

/**
 * A note's text blocks laid end to end, one placeholder between two blocks, so one scan finds
 * every match. Built once per version of the note: typing a query letter by letter searches the
 * same text again. A match cannot run over the placeholder unless the query holds one itself.
 */
interface NoteText {
	text: string;
	/** Where each text block starts in `text`, in document order. */
	starts: number[];
	/** The document position of each text block's content. */
	positions: number[];
}

const noteTexts = new WeakMap<PmNode, NoteText>();

function noteText(doc: PmNode): NoteText {
	let laid = noteTexts.get(doc);
	if (laid) return laid;
	const pieces: string[] = [];
	const starts: number[] = [];
	const positions: number[] = [];
	let length = 0;
	doc.descendants((node, pos) => {
		if (!node.isTextblock) return true;
		const text = blockText(node);
		pieces.push(text);
		starts.push(length);
		positions.push(pos + 1);
		length += text.length + 1;
		return false;
	});
	laid = { text: pieces.join(LEAF_PLACEHOLDER), starts, positions };
	noteTexts.set(doc, laid);
	return laid;
}

const HIGHLIGHT_ATTRS = { class: 'search-highlight' };

/** Adds a highlight for every match in the text block whose content starts at `contentStart`. */
function highlightTextblock(
	block: PmNode,
	contentStart: number,
	searchTerm: string,
	pattern: RegExp | null,
	into: Decoration[]
): void {
	forEachMatch(blockText(block), searchTerm, pattern, (from, to) =>
		into.push(Decoration.inline(contentStart + from, contentStart + to, HIGHLIGHT_ATTRS))
	);
}

type SetFromTree = new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

/**
 * The set's own constructor, from a node's local decorations (sorted) and its children's sets as
 * [start, end, set] triples in document order. `DecorationSet.create` finds each child's share by
 * scanning every decoration once per child node, so a long note with thousands of matches took
 * blocks x matches steps; built along the document's own structure the pass is linear.
 */
const SetFromTree = DecorationSet as unknown as SetFromTree;

/** One highlight pass over a document, building the set along its structure. */
class HighlightPass {
	count = 0;

	constructor(
		private readonly searchTerm: string,
		private readonly pattern: RegExp | null
	) {}

	/** The highlights inside the node, relative to the start of its content. */
	setOf(node: PmNode): DecorationSet {
		if (node.isTextblock) {
			const local: Decoration[] = [];
			highlightTextblock(node, 0, this.searchTerm, this.pattern, local);
			this.count += local.length;
			return local.length ? new SetFromTree(local, []) : DecorationSet.empty;
		}
		let children: (number | DecorationSet)[] | null = null;
		node.forEach((child, offset) => {
			if (child.isLeaf) return;
			const inner = this.setOf(child);
			if (inner !== DecorationSet.empty)
				(children ??= []).push(offset, offset + child.nodeSize, inner);
		});
		return children ? new SetFromTree([], children) : DecorationSet.empty;
	}
}

/** The highlights of one text block, relative to its content, and where that content starts. */
interface BlockMatches {
	position: number;
	local: Decoration[];
}

/**
 * Every match of the pattern in the note's laid-out text, gathered per text block in document
 * order. A block a match ran into from the one before cannot occur: see `noteText`.
 */
function matchesByBlock(laid: NoteText, pattern: RegExp): BlockMatches[] {
	const found: BlockMatches[] = [];
	const { text, starts, positions } = laid;
	let block = 0;
	pattern.lastIndex = 0;
	for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
		const length = match[0].length;
		if (length === 0) {
			pattern.lastIndex++;
			continue;
		}
		const at = match.index;
		while (block + 1 < starts.length && starts[block + 1]! <= at) block++;
		const position = positions[block]!;
		let last = found[found.length - 1];
		if (last?.position !== position) found.push((last = { position, local: [] }));
		const from = at - starts[block]!;
		last.local.push(Decoration.inline(from, from + length, HIGHLIGHT_ATTRS));
	}
	return found;
}

/**
 * The set of a node whose content starts at `contentStart`, from the matched blocks in it,
 * taken from `blocks` at `next.at` on. Nodes holding no match are stepped over unvisited.
 */
function setAlong(
	node: PmNode,
	contentStart: number,
	blocks: BlockMatches[],
	next: { at: number }
): DecorationSet {
	if (node.isTextblock) return new SetFromTree(blocks[next.at++]!.local, []);
	const children: (number | DecorationSet)[] = [];
	for (let index = 0, offset = 0; index < node.childCount && next.at < blocks.length; index++) {
		const child = node.child(index);
		const end = offset + child.nodeSize;
		if (blocks[next.at]!.position < contentStart + end)
			children.push(offset, end, setAlong(child, contentStart + offset + 1, blocks, next));
		offset = end;
	}
	return children.length ? new SetFromTree([], children) : DecorationSet.empty;
}

export function searchHighlightState(doc: PmNode, rawTerm: string): SearchHighlightState {
	const searchTerm = normaliseFindQuery(rawTerm);
	if (!searchTerm) return { decorations: DecorationSet.empty, searchTerm: '', matchCount: 0 };
	const pattern = findPattern(searchTerm);
	// A query holding the placeholder could match from one block into the next: search each
	// block on its own then, as also when no pattern could be built.
	if (!pattern || searchTerm.includes(LEAF_PLACEHOLDER)) {
		const pass = new HighlightPass(searchTerm, pattern);
		const decorations = pass.setOf(doc);
		return { decorations, searchTerm, matchCount: pass.count };
	}
	const blocks = matchesByBlock(noteText(doc), pattern);
	let matchCount = 0;
	for (const block of blocks) matchCount += block.local.length;
	const decorations = blocks.length ? setAlong(doc, 0, blocks, { at: 0 }) : DecorationSet.empty;
	return { decorations, searchTerm, matchCount };
}

/** The range of a position widened to the whole text block holding it, if any. */
function textblockAround(doc: PmNode, pos: number): [number, number] {
	const $pos = doc.resolve(pos);
	for (let depth = $pos.depth; depth > 0; depth--)
		if ($pos.node(depth).isTextblock) return [$pos.before(depth), $pos.after(depth)];
	return [pos, pos];
}

/**
 * The highlights after an edit: the old set follows the edit, and only the text blocks the edit
 * touched are searched again, so typing in a long note with find open stays cheap. An edit that
 * rewrote most of the note is searched from scratch.
 */
export function followEdit(previous: SearchHighlightState, tr: Transaction): SearchHighlightState {
	const before = tr.before;
	const doc = tr.doc;
	const start = before.content.findDiffStart(doc.content);
	if (start == null) return previous;
	const end = before.content.findDiffEnd(doc.content)!;
	const endAfter = Math.min(doc.content.size, end.b + Math.max(0, start - Math.min(end.a, end.b)));
	const from = textblockAround(doc, start)[0];
	const to = textblockAround(doc, endAfter)[1];
	if ((to - from) * 2 > doc.content.size) return searchHighlightState(doc, previous.searchTerm);

	let dropped = 0;
	const mapped = previous.decorations.map(tr.mapping, doc, { onRemove: () => dropped++ });
	const stale = mapped.find(from, to);
	const pattern = findPattern(previous.searchTerm);
	const fresh: Decoration[] = [];
	doc.nodesBetween(from, to, (node, pos) => {
		if (!node.isTextblock) return true;
		highlightTextblock(node, pos + 1, previous.searchTerm, pattern, fresh);
		return false;
	});
	return {
		decorations: mapped.remove(stale).add(doc, fresh),
		searchTerm: previous.searchTerm,
		matchCount: previous.matchCount - dropped - stale.length + fresh.length
	};
}

/** The number of matches the editor currently highlights, for the find bar's count. */
export function searchMatchCount(state: EditorState): number {
	return searchHighlightKey.getState(state)?.matchCount ?? 0;
}

export const searchHighlight = Extension.create({
	name: 'searchHighlight',
	addCommands() {
		return {
			setSearchTerm:
				(term: string) =>
				({ tr, dispatch }) => {
					if (dispatch) tr.setMeta(searchHighlightKey, term);
					return true;
				},
			clearSearch:
				() =>
				({ tr, dispatch }) => {
					if (dispatch) tr.setMeta(searchHighlightKey, '');
					return true;
				}
		};
	},
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: searchHighlightKey,
				state: {
					init: () => ({ decorations: DecorationSet.empty, searchTerm: '', matchCount: 0 }),
					apply(tr, value) {
						const term = tr.getMeta(searchHighlightKey);
						if (typeof term === 'string') return searchHighlightState(tr.doc, term);
						if (!tr.docChanged || !value.searchTerm) return value;
						return followEdit(value, tr);
					}
				},
				props: {
					decorations: (state: EditorState) => searchHighlightKey.getState(state)?.decorations
				}
			})
		];
	}
});
