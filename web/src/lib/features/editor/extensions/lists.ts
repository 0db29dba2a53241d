/**
 * Ordered lists keep the delimiter the author wrote ("1)" stays "1)") and the authored gap
 * after a paragraph through every structure command; Backspace leaves lists predictably.
 */
import { Extension, getNodeType } from '@tiptap/core';
import OrderedList from '@tiptap/extension-ordered-list';
import type { Node as PmNode, NodeType } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state';
import { liftListItem, sinkListItem } from '@tiptap/pm/schema-list';

const listNames = new Set(['bulletList', 'orderedList', 'taskList']);

interface ListInfo {
	pos: number;
	depth: number;
	node: PmNode;
}

function listsOf(doc: PmNode): ListInfo[] {
	const lists: ListInfo[] = [];
	doc.descendants((node, pos) => {
		if (node.type.name === 'orderedList' || node.type.name === 'bulletList')
			lists.push({ pos, depth: doc.resolve(pos).depth, node });
		return true;
	});
	return lists;
}

/** The delimiter of the nearest ordered list enclosing a position, or null. */
function enclosingDelimiter(doc: PmNode, pos: number): string | null {
	const $pos = doc.resolve(pos);
	for (let d = $pos.depth; d > 0; d--) {
		const node = $pos.node(d);
		if (node.type.name === 'orderedList') return node.attrs.delimiter ?? '.';
	}
	return null;
}

/**
 * Gives every ordered list of the new document the delimiter (and, at top level, the authored
 * gap) it had before a structure command, or the one its surroundings call for.
 */
export function keepListDelimiters(before: PmNode, tr: Transaction): Transaction {
	const old = listsOf(before);
	const mapped = old.map((l) => ({ ...l, to: tr.mapping.mapResult(l.pos, 1) }));
	const doc = tr.doc;
	const changes: { pos: number; attrs: Record<string, unknown> }[] = [];
	doc.descendants((node, pos) => {
		if (node.type.name !== 'orderedList') return true;
		const depth = doc.resolve(pos).depth;
		const exact = mapped.find((l) => !l.to.deleted && l.to.pos === pos && l.depth === depth);
		const deeper =
			exact ??
			mapped.find(
				(l) =>
					!l.to.deleted &&
					l.node.type.name === 'orderedList' &&
					l.depth + 2 === depth &&
					l.to.pos < pos &&
					l.to.pos + l.node.nodeSize > pos
			);
		let delimiter: string | null;
		if (exact && exact.node.type.name === 'orderedList') delimiter = exact.node.attrs.delimiter;
		else if (!exact && deeper && deeper.node.type.name === 'orderedList')
			delimiter = deeper.node.attrs.delimiter;
		else delimiter = (depth > 0 ? enclosingDelimiter(doc, pos) : null) ?? '.';
		const gap =
			depth === 0 && exact && exact.node.type.name === 'orderedList'
				? exact.node.attrs.authoredGap
				: null;
		if (node.attrs.delimiter !== delimiter || node.attrs.authoredGap !== gap)
			changes.push({ pos, attrs: { ...node.attrs, delimiter, authoredGap: gap } });
		return true;
	});
	for (const change of changes) tr.setNodeMarkup(change.pos, undefined, change.attrs);
	return tr;
}

export const orderedList = OrderedList.extend({
	content: '(listItem | taskItem)+',
	addAttributes() {
		return {
			...this.parent?.(),
			delimiter: {
				default: '.',
				parseHTML: (el) => (el.getAttribute('data-tv-list-delimiter') === ')' ? ')' : null),
				renderHTML: (attrs) => (attrs.delimiter === ')' ? { 'data-tv-list-delimiter': ')' } : {})
			},
			authoredGap: {
				default: null,
				parseHTML: (el) => {
					if (el.getAttribute('data-tv-list-gap') !== '0') return null;
					return el.parentElement?.closest('li, blockquote, ol, ul') ? null : 0;
				},
				renderHTML: (attrs) => (attrs.authoredGap === 0 ? { 'data-tv-list-gap': '0' } : {})
			}
		};
	},
	addCommands() {
		return {
			...this.parent?.(),
			sinkListItem:
				(typeOrName: string | NodeType) =>
				({ state, tr, dispatch }) => {
					const ok = sinkListItem(getNodeType(typeOrName, state.schema))(state, dispatch);
					if (ok && dispatch) keepListDelimiters(tr.before, tr);
					return ok;
				},
			liftListItem:
				(typeOrName: string | NodeType) =>
				({ state, tr, dispatch }) => {
					const ok = liftListItem(getNodeType(typeOrName, state.schema))(state, dispatch);
					if (ok && dispatch) keepListDelimiters(tr.before, tr);
					return ok;
				},
			toggleOrderedList:
				() =>
				({ commands, tr, dispatch }) => {
					const ok = commands.toggleList(
						this.name,
						this.options.itemTypeName,
						this.options.keepMarks
					);
					if (ok && dispatch) keepListDelimiters(tr.before, tr);
					return ok;
				}
		};
	},
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('pastedListGap'),
				appendTransaction: (transactions, oldState, state) => {
					if (!transactions.some((tr) => tr.getMeta('uiEvent') === 'paste')) return null;
					const known = new Set<PmNode>();
					oldState.doc.descendants((node) => {
						if (node.type.name === 'orderedList') known.add(node);
						return true;
					});
					const tr = state.tr;
					state.doc.descendants((node, pos) => {
						if (
							node.type.name === 'orderedList' &&
							node.attrs.authoredGap === 0 &&
							!known.has(node)
						)
							tr.setNodeMarkup(pos, undefined, { ...node.attrs, authoredGap: null });
						return true;
					});
					if (!tr.docChanged) return null;
					return tr.setMeta('addToHistory', false);
				}
			})
		];
	}
});

function isEmptyTextBlock(node: PmNode | null | undefined): boolean {
	return !!node && node.isTextblock && node.content.size === 0;
}

/** Backspace in and after lists. */
export const listBackspace = Extension.create({
	name: 'listBackspace',
	addKeyboardShortcuts() {
		return {
			Backspace: () => {
				const { state } = this.editor;
				const { selection } = state;
				if (!selection.empty) return false;
				const $from = selection.$from;
				if ($from.parentOffset !== 0) return false;
				// An empty item: lift it out of its list.
				const item = $from.node($from.depth - 1);
				if (
					(item?.type.name === 'listItem' || item?.type.name === 'taskItem') &&
					item.childCount === 1 &&
					isEmptyTextBlock($from.parent)
				) {
					const lifted = this.editor.commands.liftListItem(item.type.name);
					if (!lifted) return false;
					const after = this.editor.state.selection.$from;
					if (isEmptyTextBlock(after.parent))
						this.editor.view.dispatch(
							this.editor.state.tr.setSelection(
								TextSelection.create(this.editor.state.doc, after.start())
							)
						);
					return true;
				}
				// An empty paragraph right after a list: remove it, caret to the list's last text.
				if ($from.parent.type.name !== 'paragraph' || !isEmptyTextBlock($from.parent)) return false;
				const index = $from.index($from.depth - 1);
				if (index === 0) return false;
				const container = $from.node($from.depth - 1);
				const previous = container.child(index - 1);
				if (!listNames.has(previous.type.name)) return false;
				const paragraphStart = $from.before();
				const listStart = paragraphStart - previous.nodeSize;
				let lastText = listStart + previous.nodeSize - 1;
				previous.descendants((node, pos) => {
					if (node.isTextblock) lastText = listStart + 1 + pos + node.nodeSize - 1;
					return true;
				});
				const tr = state.tr.delete(paragraphStart, paragraphStart + $from.parent.nodeSize);
				tr.setSelection(
					TextSelection.near(tr.doc.resolve(Math.min(lastText, tr.doc.content.size)))
				);
				this.editor.view.dispatch(tr.scrollIntoView());
				return true;
			}
		};
	}
});
