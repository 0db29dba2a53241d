/**
 * The plain-text form of copied editor content: blocks separated by a blank line, comment
 * chips as their source with its blanks, formulas as their source, other atoms by their own
 * text form.
 */
import { Extension } from '@tiptap/core';
import type { Node as PmNode, Slice } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';

function inlineText(node: PmNode): string {
	let out = '';
	node.forEach((child) => {
		if (child.isText) out += child.text!.replace(/\uE000/g, ' ');
		else if (child.type.name === 'inlineHtmlComment')
			out += child.attrs.prefixWhitespace + child.attrs.source + child.attrs.suffixWhitespace;
		else if (child.type.name === 'inlineMath') out += child.attrs.source ?? '';
		else if (child.type.name === 'hardBreak') out += '\n';
		else {
			// Each atom's own text form, as the editor's schema declares it.
			const toText = child.type.spec.toText as ((props: { node: PmNode }) => string) | undefined;
			out += toText ? toText({ node: child }) : child.isLeaf ? '' : inlineText(child);
		}
	});
	return out;
}

function blockTexts(node: PmNode, out: string[]): void {
	if (node.isTextblock) {
		out.push(inlineText(node));
		return;
	}
	if (node.isLeaf) {
		const toText = node.type.spec.toText as ((props: { node: PmNode }) => string) | undefined;
		const leaf = toText ? toText({ node }) : '';
		if (leaf) out.push(leaf);
		return;
	}
	node.forEach((child) => blockTexts(child, out));
}

export function clipboardText(slice: Slice): string {
	const out: string[] = [];
	slice.content.forEach((node) => {
		if (node.isInline) {
			if (out.length === 0) out.push('');
			const holder = node.type.schema.nodes.paragraph!.create(null, node);
			out[out.length - 1] += inlineText(holder);
		} else blockTexts(node, out);
	});
	return out.join('\n\n');
}

export const clipboardTextSerializer = Extension.create({
	name: 'noteClipboardText',
	// Ahead of the editor core's own serializer, which knows nothing of comment chips.
	priority: 1000,
	addProseMirrorPlugins() {
		return [
			new Plugin({
				key: new PluginKey('noteClipboardText'),
				props: { clipboardTextSerializer: (slice) => clipboardText(slice) }
			})
		];
	}
});
