/**
 * Decorates every match of the find query in the document and counts them. Each text block is
 * searched on its own, with every non-text inline node standing as placeholder characters, so a
 * match never spans two paragraphs or runs across a chip.
 */
import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { findMatchRanges, findPattern, LEAF_PLACEHOLDER, normaliseFindQuery } from './findQuery';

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

/** The text of a text block, one character per document position inside it. */
function blockText(block: PmNode): string {
	let text = '';
	block.forEach((child) => {
		text += child.isText ? child.text! : LEAF_PLACEHOLDER.repeat(child.nodeSize);
	});
	return text;
}

export function searchHighlightState(doc: PmNode, rawTerm: string): SearchHighlightState {
	const searchTerm = normaliseFindQuery(rawTerm);
	if (!searchTerm) return { decorations: DecorationSet.empty, searchTerm: '', matchCount: 0 };
	const pattern = findPattern(searchTerm);
	const decorations: Decoration[] = [];
	doc.descendants((node, pos) => {
		if (!node.isTextblock) return true;
		for (const range of findMatchRanges(blockText(node), searchTerm, pattern))
			decorations.push(
				Decoration.inline(pos + 1 + range.from, pos + 1 + range.to, { class: 'search-highlight' })
			);
		return false;
	});
	return {
		decorations: DecorationSet.create(doc, decorations),
		searchTerm,
		matchCount: decorations.length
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
						return searchHighlightState(tr.doc, value.searchTerm);
					}
				},
				props: {
					decorations: (state: EditorState) => searchHighlightKey.getState(state)?.decorations
				}
			})
		];
	}
});
