/**
 * Decorates every match of the find query in the document and counts them. Each text block is
 * searched on its own, with every non-text inline node standing as placeholder characters, so a
 * match never spans two paragraphs or runs across a chip.
 */
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { DecorationSet, type Decoration } from '@tiptap/pm/view';
import { findPattern, forEachMatch, LEAF_PLACEHOLDER, normaliseFindQuery } from './findQuery';
import { highlight, HighlightSetBuilder } from './highlightSet';
import { blockText, chunkBlockText, noteLayout, type TextChunk } from './noteLayout';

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

/** Highlights every match in a text block, relative to the block's content. */
function highlightBlock(
	text: string,
	searchTerm: string,
	pattern: RegExp | null,
	contentStart: number,
	into: Decoration[]
): void {
	forEachMatch(text, searchTerm, pattern, (from, to) =>
		into.push(highlight(contentStart + from, contentStart + to))
	);
}

/**
 * The length of every match of a query, when all have the same: a single word without astral
 * characters. Case-insensitive matching then pairs characters one to one, and no character of
 * the basic plane has a case partner outside it; a pass can skip building match records.
 */
function fixedMatchLength(searchTerm: string): number {
	return /[\s\uD800-\uDFFF]/.test(searchTerm) ? 0 : searchTerm.length;
}

/**
 * One scan of a laid-out chunk, each match's highlight going to the block it starts in. No
 * match runs from one block into the next: see `noteLayout`.
 */
function scanChunk(
	chunk: TextChunk,
	pattern: RegExp,
	fixedLength: number,
	into: HighlightSetBuilder
): number {
	const { text, starts } = chunk;
	let count = 0;
	let block = -1;
	let blockStart = 0;
	let nextBlockStart = 0;
	// Filled block by block and copied out at its exact size: a growing array per block would
	// leave thousands of half-empty ones to the collector.
	const local: Decoration[] = [];
	pattern.lastIndex = 0;
	for (;;) {
		let at: number;
		let length = fixedLength;
		if (length) {
			if (!pattern.test(text)) break;
			at = pattern.lastIndex - length;
		} else {
			const match = pattern.exec(text);
			if (!match) break;
			length = match[0].length;
			if (length === 0) {
				pattern.lastIndex++;
				continue;
			}
			at = match.index;
		}
		if (at >= nextBlockStart) {
			if (local.length) into.addBlock(block, local.slice());
			local.length = 0;
			while (block + 1 < starts.length && starts[block + 1]! <= at) block++;
			blockStart = starts[block]!;
			nextBlockStart = block + 1 < starts.length ? starts[block + 1]! : Infinity;
		}
		local.push(highlight(at - blockStart, at - blockStart + length));
		count++;
	}
	if (local.length) into.addBlock(block, local.slice());
	return count;
}

/** Searches each text block of a chunk on its own. */
function scanChunkBlocks(
	chunk: TextChunk,
	searchTerm: string,
	pattern: RegExp | null,
	into: HighlightSetBuilder
): number {
	let count = 0;
	for (let block = 0; block < chunk.starts.length; block++) {
		const local: Decoration[] = [];
		highlightBlock(chunkBlockText(chunk, block), searchTerm, pattern, 0, local);
		if (local.length) into.addBlock(block, local);
		count += local.length;
	}
	return count;
}

export function searchHighlightState(doc: PmNode, rawTerm: string): SearchHighlightState {
	const searchTerm = normaliseFindQuery(rawTerm);
	if (!searchTerm) return { decorations: DecorationSet.empty, searchTerm: '', matchCount: 0 };
	const pattern = findPattern(searchTerm);
	const { chunks, offsets } = noteLayout(doc);
	// A query holding the placeholder could match from one block into the next: search each
	// block on its own then, as also when no pattern could be built.
	const byBlock = !pattern || searchTerm.includes(LEAF_PLACEHOLDER);
	const builder = new HighlightSetBuilder();
	const fixedLength = fixedMatchLength(searchTerm);
	let matchCount = 0;
	chunks.forEach((chunk, index) => {
		builder.startChunk(chunk, offsets[index]!);
		matchCount +=
			byBlock || !pattern
				? scanChunkBlocks(chunk, searchTerm, pattern, builder)
				: scanChunk(chunk, pattern, fixedLength, builder);
	});
	return { decorations: builder.finish(), searchTerm, matchCount };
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
		highlightBlock(blockText(node), previous.searchTerm, pattern, pos + 1, fresh);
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
						if (typeof term === 'string')
							// The same query over the same note, as when find runs again: the set stands.
							return !tr.docChanged && normaliseFindQuery(term) === value.searchTerm
								? value
								: searchHighlightState(tr.doc, term);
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
