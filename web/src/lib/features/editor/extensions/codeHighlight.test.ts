import { afterEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { headlessEditor } from '../document/testing';
import { codeHighlightKey } from './codeHighlight';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

function open(markdown: string): Editor {
	editor = headlessEditor(markdownToEditorHtml(markdown).html);
	return editor;
}

function positionOf(e: Editor, text: string): number {
	let at = -1;
	e.state.doc.descendants((node, pos) => {
		if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
		return at < 0;
	});
	return at;
}

/** The highlighted words of the document, as "word:class". */
function highlighted(e: Editor): string[] {
	const set = codeHighlightKey.getState(e.state)!;
	return set
		.find()
		.map((d) => {
			const { attrs } = (d as unknown as { type: { attrs: { class: string } } }).type;
			return `${e.state.doc.textBetween(d.from, d.to)}:${attrs.class}`;
		})
		.sort();
}

describe('code highlighting while typing', () => {
	const note = '```js\nconst a = 1;\n```\n\nText between.\n\n```js\nlet b = 2;\n```\n';

	it('highlights the edited block again and keeps the others in place', () => {
		const e = open(note);
		const before = highlighted(e);
		expect(before).toContain('const:hljs-keyword');
		expect(before).toContain('let:hljs-keyword');
		e.view.dispatch(e.state.tr.insertText('return ', positionOf(e, 'const')));
		expect(highlighted(e)).toEqual([...before, 'return:hljs-keyword'].sort());
	});

	it('moves every block’s highlighting with text typed or blocks added before it', () => {
		const e = open(note);
		const before = highlighted(e);
		e.view.dispatch(e.state.tr.insertText('More ', positionOf(e, 'Text')));
		e.view.dispatch(
			e.state.tr.insert(0, e.schema.nodes.paragraph!.create(null, e.schema.text('First.')))
		);
		expect(highlighted(e)).toEqual(before);
	});

	it('drops the highlighting of a word no longer a keyword', () => {
		const e = open(note);
		const at = positionOf(e, 'let');
		e.view.dispatch(e.state.tr.insertText('x', at + 1));
		expect(highlighted(e)).not.toContain('let:hljs-keyword');
		expect(highlighted(e)).toContain('const:hljs-keyword');
	});
});
