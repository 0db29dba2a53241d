/**
 * Checkboxes written in table cells. The node exists only where the markdown reads a marker
 * as a checkbox (at the start of a cell's line, outside links and code); anywhere else it
 * turns back into its marker text after each change, so the document never holds a checkbox
 * the file would not.
 */
import { Node } from '@tiptap/core';
import type { Node as PmNode, ResolvedPos } from '@tiptap/pm/model';
import {
	NodeSelection,
	Plugin,
	PluginKey,
	type EditorState,
	type Transaction
} from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { changedBlocks, changedDescendants } from './changedBlocks';
import { isCellMarker, isCheckedMarker, toggleMarker } from '$lib/core/markdown/render/cellMarkers';

const defaultMarker = '[ ]';

function checkboxLabelFor(cellText: string): string {
	const text = cellText.replace(/\s+/g, ' ').trim();
	return text || 'Task';
}

/** Whether a checkbox at this position stands where the markdown would read it as one. */
export function checkboxAllowedAt($pos: ResolvedPos, node: PmNode): boolean {
	const paragraph = $pos.parent;
	if (paragraph.type.name !== 'paragraph') return false;
	const holder = $pos.node($pos.depth - 1);
	let inCell = holder?.type.name === 'tableCell' || holder?.type.name === 'tableHeader';
	if (!inCell && holder?.type.name === 'listItem') {
		const list = $pos.node($pos.depth - 2);
		const cell = $pos.node($pos.depth - 3);
		inCell =
			list?.type.name === 'bulletList' &&
			(cell?.type.name === 'tableCell' || cell?.type.name === 'tableHeader') &&
			!String(node.attrs.marker).startsWith('- ');
	}
	if (!inCell) return false;
	if (node.marks.some((m) => m.type.name === 'link' || m.type.name === 'code')) return false;
	// Only blanks between the line's start (paragraph start or last hard break) and the box.
	const before = $pos.parentOffset;
	let onlyBlanks = true;
	paragraph.nodesBetween(0, before, (child, pos) => {
		if (pos >= before) return false;
		if (child.type.name === 'hardBreak') onlyBlanks = true;
		else if (child.isText) {
			const end = Math.min(child.nodeSize, before - pos);
			if (child.text!.slice(0, end).trim() !== '') onlyBlanks = false;
		} else if (child.isInline) onlyBlanks = false;
		return true;
	});
	return onlyBlanks;
}

function normaliseCheckboxes(before: PmNode, state: EditorState): Transaction | null {
	const type = state.schema.nodes.cellCheckbox;
	if (!type) return null;
	const misplaced: { pos: number; node: PmNode }[] = [];
	// A checkbox's place changes only with its own block.
	changedDescendants(before, state.doc, (node, pos) => {
		if (node.type !== type) return true;
		if (!checkboxAllowedAt(state.doc.resolve(pos), node)) misplaced.push({ pos, node });
		return false;
	});
	if (misplaced.length === 0) return null;
	const tr = state.tr;
	for (const { pos, node } of misplaced.reverse())
		tr.replaceWith(pos, pos + node.nodeSize, state.schema.text(node.attrs.marker, node.marks));
	return tr;
}

/** The checkbox the caret sits on or beside, with its position. */
function checkboxNearCaret(state: EditorState): { pos: number; node: PmNode } | null {
	const { selection } = state;
	if (selection instanceof NodeSelection && selection.node.type.name === 'cellCheckbox')
		return { pos: selection.from, node: selection.node };
	if (!selection.empty) return null;
	const $pos = selection.$from;
	const after = $pos.nodeAfter;
	if (after?.type.name === 'cellCheckbox') return { pos: $pos.pos, node: after };
	const before = $pos.nodeBefore;
	if (before?.type.name === 'cellCheckbox')
		return { pos: $pos.pos - before.nodeSize, node: before };
	return null;
}

export function toggleCellCheckboxAt(state: EditorState, pos: number): Transaction | null {
	const node = state.doc.nodeAt(pos);
	if (!node || node.type.name !== 'cellCheckbox') return null;
	return state.tr.setNodeMarkup(pos, undefined, {
		...node.attrs,
		marker: toggleMarker(node.attrs.marker)
	});
}

export const cellCheckbox = Node.create({
	name: 'cellCheckbox',
	group: 'inline',
	inline: true,
	atom: true,
	selectable: true,
	priority: 1000,
	addAttributes() {
		return {
			marker: {
				default: defaultMarker,
				parseHTML: (el) => {
					const marker = el.getAttribute('data-marker') ?? '';
					return isCellMarker(marker) ? marker : defaultMarker;
				},
				renderHTML: () => ({})
			}
		};
	},
	addGlobalAttributes() {
		return [
			{
				types: ['table', 'blockquote', 'bulletList', 'orderedList'],
				attributes: {
					checkboxSource: {
						default: null,
						parseHTML: (el) => el.getAttribute('data-tv-checkbox-source'),
						renderHTML: (attrs) =>
							attrs.checkboxSource ? { 'data-tv-checkbox-source': attrs.checkboxSource } : {}
					}
				}
			}
		];
	},
	parseHTML() {
		return [{ tag: 'span[data-type="cellCheckbox"]' }];
	},
	renderHTML({ node }) {
		const input: Record<string, string> = {
			type: 'checkbox',
			'aria-label': 'Task',
			disabled: 'disabled'
		};
		if (isCheckedMarker(node.attrs.marker)) input.checked = 'checked';
		return [
			'span',
			{ 'data-type': 'cellCheckbox', 'data-marker': node.attrs.marker, contenteditable: 'false' },
			['input', input]
		];
	},
	renderText({ node }) {
		return node.attrs.marker;
	},
	addNodeView() {
		return ({ node, getPos, editor }) => {
			const dom = document.createElement('span');
			dom.setAttribute('data-type', 'cellCheckbox');
			dom.setAttribute('contenteditable', 'false');
			const input = document.createElement('input');
			input.type = 'checkbox';
			dom.appendChild(input);
			let current = node;
			const sync = () => {
				dom.setAttribute('data-marker', current.attrs.marker);
				input.checked = isCheckedMarker(current.attrs.marker);
				input.disabled = !editor.isEditable;
			};
			sync();
			input.addEventListener('mousedown', (event) => event.stopPropagation());
			input.addEventListener('change', () => {
				const pos = typeof getPos === 'function' ? getPos() : undefined;
				if (pos === undefined) return;
				const tr = toggleCellCheckboxAt(editor.state, pos);
				if (tr) editor.view.dispatch(tr);
			});
			return {
				dom,
				update(next) {
					if (next.type !== current.type) return false;
					current = next;
					sync();
					return true;
				},
				stopEvent: (event) => event.target === input,
				ignoreMutation: () => true
			};
		};
	},
	addKeyboardShortcuts() {
		const toggle = () => {
			const near = checkboxNearCaret(this.editor.state);
			if (!near) return false;
			const tr = toggleCellCheckboxAt(this.editor.state, near.pos);
			if (!tr) return false;
			this.editor.view.dispatch(tr);
			return true;
		};
		return { Space: toggle, 'Mod-Enter': toggle };
	},
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('cellCheckboxPlacement'),
				appendTransaction: (transactions, old, state) =>
					transactions.some((tr) => tr.docChanged) ? normaliseCheckboxes(old.doc, state) : null
			}),
			new Plugin({
				key: new PluginKey('cellCheckboxLabels'),
				view: (view) => {
					const label = (within: ParentNode) => {
						for (const box of Array.from(
							within.querySelectorAll('span[data-type="cellCheckbox"] input')
						)) {
							const cell = box.closest('td, th') ?? box.closest('tr');
							box.setAttribute('aria-label', checkboxLabelFor(cell?.textContent ?? ''));
						}
					};
					label(view.dom);
					// A label follows its cell's text, which changes only in the changed blocks.
					const update = (view: EditorView, prev: EditorState) => {
						const stretch = changedBlocks(prev.doc, view.state.doc);
						if (!stretch) return;
						view.state.doc.nodesBetween(stretch.from, stretch.to, (_node, pos) => {
							const dom = view.nodeDOM(pos);
							if (dom instanceof Element) label(dom);
							return false;
						});
					};
					return { update };
				}
			})
		];
	}
});
