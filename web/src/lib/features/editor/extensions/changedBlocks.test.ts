import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { changedBlocks } from './changedBlocks';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

function open(markdown: string): Editor {
	editor = headlessEditor(markdownToEditorHtml(markdown).html);
	return editor;
}

/** The texts of the top-level blocks a stretch covers. */
function blocksIn(doc: PmNode, stretch: { from: number; to: number } | null): string[] {
	if (!stretch) return [];
	const out: string[] = [];
	doc.nodesBetween(stretch.from, stretch.to, (node) => {
		out.push(node.textContent);
		return false;
	});
	return out;
}

function positionOf(e: Editor, text: string): number {
	let at = -1;
	e.state.doc.descendants((node, pos) => {
		if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
		return at < 0;
	});
	return at;
}

describe('changedBlocks', () => {
	const note = 'one\n\n- two\n- aaa\n\nthree\n';
	it.each([
		[
			'a letter typed in a paragraph',
			(e: Editor) => e.state.tr.insertText('x', positionOf(e, 'three')),
			['xthree']
		],
		[
			'a letter typed among repeated letters, found from both ends',
			(e: Editor) => e.state.tr.insertText('a', positionOf(e, 'aaa') + 1),
			['twoaaaa']
		],
		[
			'a letter deleted in a nested item',
			(e: Editor) => e.state.tr.delete(positionOf(e, 'two'), positionOf(e, 'two') + 1),
			['woaaa']
		],
		[
			'two letters typed in the first and last blocks',
			(e: Editor) => e.state.tr.insertText('x', positionOf(e, 'three')).insertText('y', 1),
			['yone', 'twoaaa', 'xthree']
		]
	])('covers the whole blocks of %s', (_what, edit, expected) => {
		const e = open(note);
		const after = edit(e).doc;
		expect(blocksIn(after, changedBlocks(e.state.doc, after))).toEqual(expected);
	});

	it('finds nothing in a document that did not change, nor in an equal copy', () => {
		const e = open(note);
		expect(changedBlocks(e.state.doc, e.state.doc)).toBeNull();
		expect(changedBlocks(e.state.doc, e.state.doc.copy(e.state.doc.content))).toBeNull();
	});

	it('covers no block when a whole block is deleted', () => {
		const e = open(note);
		const at = positionOf(e, 'one') - 1;
		const tr = e.state.tr.delete(at, at + e.state.doc.child(0).nodeSize);
		expect(blocksIn(tr.doc, changedBlocks(e.state.doc, tr.doc))).toEqual([]);
	});
});
