/** Headings: an id for anchors, and Enter / Backspace at their edges that behave as expected. */
import { Extension } from '@tiptap/core';
import Heading from '@tiptap/extension-heading';
import { TextSelection } from '@tiptap/pm/state';
import { headingSlug } from '$lib/core/render/headings';

export const heading = Heading.extend({
	renderHTML({ node, HTMLAttributes }) {
		const level = this.options.levels.includes(node.attrs.level)
			? node.attrs.level
			: this.options.levels[0];
		const id = headingSlug(node.textContent);
		return [
			`h${level}`,
			{ ...this.options.HTMLAttributes, ...HTMLAttributes, ...(id ? { id } : {}) },
			0
		];
	}
});

/** Enter at the end of a heading opens a paragraph below it, never another heading. */
export const headingExit = Extension.create({
	name: 'headingExit',
	priority: 1000,
	addKeyboardShortcuts() {
		return {
			Enter: () => {
				const { state } = this.editor;
				const { selection } = state;
				const $from = selection.$from;
				if (!selection.empty || $from.parent.type.name !== 'heading') return false;
				if ($from.parentOffset !== $from.parent.content.size) return false;
				const after = $from.after();
				const tr = state.tr.insert(after, state.schema.nodes.paragraph!.create());
				tr.setSelection(TextSelection.create(tr.doc, after + 1));
				this.editor.view.dispatch(tr.scrollIntoView());
				return true;
			}
		};
	}
});

/** Backspace at the start of a heading removes an empty paragraph above it. */
export const headingBackspace = Extension.create({
	name: 'headingBackspace',
	priority: 1000,
	addKeyboardShortcuts() {
		return {
			Backspace: () => {
				const { state } = this.editor;
				const { selection } = state;
				const $from = selection.$from;
				if (!selection.empty || $from.parent.type.name !== 'heading' || $from.parentOffset !== 0)
					return false;
				const index = $from.index($from.depth - 1);
				if (index === 0) return false;
				const previous = $from.node($from.depth - 1).child(index - 1);
				if (previous.type.name !== 'paragraph' || previous.content.size !== 0) return false;
				const start = $from.before() - previous.nodeSize;
				this.editor.view.dispatch(state.tr.delete(start, start + previous.nodeSize));
				return true;
			}
		};
	}
});
