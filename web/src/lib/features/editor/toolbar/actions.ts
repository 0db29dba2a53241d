/**
 * What the page's toolbar buttons do to the editor, and which of them show as pressed.
 */
import type { Editor } from '@tiptap/core';
import type { PageButtonKind } from './buttonKinds';

/** The buttons whose pressed state follows the editor, with the node or mark they follow. */
export const ACTIVE_STATE_SOURCES: Partial<Record<PageButtonKind, string>> = {
	bold: 'bold',
	italic: 'italic',
	bullet: 'bulletList',
	numbered: 'orderedList',
	codeblock: 'codeBlock',
	quote: 'blockquote',
	code: 'code',
	checkbox: 'taskList',
	link: 'link'
};

export function isButtonActive(editor: Editor, kind: PageButtonKind): boolean {
	const source = ACTIVE_STATE_SOURCES[kind];
	return source !== undefined && editor.isActive(source);
}

function inEmptyTextBlock(editor: Editor): boolean {
	const { $from, empty } = editor.state.selection;
	return empty && $from.parent.isTextblock && $from.parent.content.size === 0;
}

/** The end of the text block that holds the caret. */
function blockEnd(editor: Editor): number {
	const { $from } = editor.state.selection;
	return $from.end($from.depth);
}

/**
 * Turns the bullet or numbered list around the caret into a task list, its items into unchecked
 * tasks (an item that does not start with a paragraph stays an ordinary item, as a task needs a
 * line of text first).
 */
function listToTasks(editor: Editor): boolean {
	const { state } = editor;
	const { $from } = state.selection;
	const { taskList, taskItem, listItem } = state.schema.nodes;
	if (!taskList || !taskItem || !listItem) return false;
	for (let depth = $from.depth; depth > 0; depth--) {
		const list = $from.node(depth);
		if (list.type.name !== 'bulletList' && list.type.name !== 'orderedList') continue;
		const start = $from.before(depth);
		const tr = state.tr.setNodeMarkup(start, taskList);
		list.forEach((item, offset) => {
			if (item.type === listItem && item.firstChild?.type.name === 'paragraph')
				tr.setNodeMarkup(start + 1 + offset, taskItem, { checked: false });
		});
		editor.view.dispatch(tr.scrollIntoView());
		editor.commands.focus();
		return true;
	}
	return false;
}

/**
 * The checkbox button: out of a task list when inside one; a task list around the selection or
 * the list it stands in; else a new task item after the current block, so the text already
 * written is not turned into a task by surprise.
 */
function toggleCheckbox(editor: Editor): boolean {
	if (editor.isActive('taskItem')) return editor.chain().focus().liftListItem('taskItem').run();
	if (editor.isActive('bulletList') || editor.isActive('orderedList')) return listToTasks(editor);
	if (!editor.state.selection.empty || inEmptyTextBlock(editor))
		return editor.chain().focus().toggleTaskList().run();
	const moved = editor
		.chain()
		.focus()
		.setTextSelection(blockEnd(editor))
		.splitBlock()
		.toggleTaskList()
		.run();
	return moved || editor.chain().focus().toggleTaskList().run();
}

/** The rule button: a rule in place of an empty block, else after the current block. */
function insertRule(editor: Editor): boolean {
	if (inEmptyTextBlock(editor)) return editor.chain().focus().setHorizontalRule().run();
	return editor
		.chain()
		.focus()
		.setTextSelection(blockEnd(editor))
		.splitBlock()
		.setHorizontalRule()
		.run();
}

/** Runs the editing action of a button; the link and image buttons are the page's to handle. */
export function runFormattingAction(editor: Editor, kind: PageButtonKind): boolean {
	const chain = () => editor.chain().focus();
	switch (kind) {
		case 'bold':
			return chain().toggleBold().run();
		case 'italic':
			return chain().toggleItalic().run();
		case 'bullet':
			return chain().toggleBulletList().run();
		case 'numbered':
			return chain().toggleOrderedList().run();
		case 'codeblock':
			return chain().toggleCodeBlock().run();
		case 'quote':
			return chain().toggleBlockquote().run();
		case 'code':
			return chain().toggleCode().run();
		case 'checkbox':
			return toggleCheckbox(editor);
		case 'hr':
			return insertRule(editor);
		default:
			return false;
	}
}
