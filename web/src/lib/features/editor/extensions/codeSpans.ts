/**
 * Space-only code spans ("`   `") hold their spaces as U+E000 so that the editor cannot
 * collapse them; when the code mark goes, or the span is copied, they become spaces again.
 */
import { Extension } from '@tiptap/core';
import { Fragment, Slice, type Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { changedDescendants } from './changedBlocks';

const restoreMeta = 'restoreRemovedCodeSpaceMark';
const spaceHolder = /\uE000/g;

/** Only the changed blocks can hold a space a code mark has just left. */
function restoreUncoded(before: PmNode, state: EditorState) {
	const tr = state.tr;
	changedDescendants(before, state.doc, (node, pos) => {
		if (!node.isText || !node.text!.includes('\uE000')) return true;
		if (node.marks.some((m) => m.type.name === 'code')) return false;
		for (const m of node.text!.matchAll(spaceHolder))
			tr.insertText(' ', pos + m.index, pos + m.index + 1);
		return false;
	});
	return tr.docChanged ? tr.setMeta(restoreMeta, true) : null;
}

function withRealSpaces(fragment: Fragment): Fragment {
	const nodes: PmNode[] = [];
	fragment.forEach((node) => {
		if (node.isText && node.text!.includes('\uE000')) {
			const marks = node.marks.map((m) =>
				m.type.name === 'code' && m.attrs.spaceOnly
					? m.type.create({ ...m.attrs, spaceOnly: false })
					: m
			);
			nodes.push(node.type.schema.text(node.text!.replace(spaceHolder, ' '), marks));
		} else nodes.push(node.copy(withRealSpaces(node.content)));
	});
	return Fragment.from(nodes);
}

export const spaceOnlyCode = Extension.create({
	name: 'spaceOnlyCode',
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey(restoreMeta),
				appendTransaction: (transactions, old, state) => {
					if (transactions.some((tr) => tr.getMeta(restoreMeta))) return null;
					if (!transactions.some((tr) => tr.docChanged)) return null;
					return restoreUncoded(old.doc, state);
				},
				props: {
					transformCopied: (slice) =>
						new Slice(withRealSpaces(slice.content), slice.openStart, slice.openEnd)
				}
			})
		];
	}
});
