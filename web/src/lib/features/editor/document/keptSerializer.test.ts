import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { roundTripSchema } from './schema';
import { keptSerializer } from './keptSerializer';
import { headlessEditor } from './testing';

let editor: Editor | null = null;
afterEach(() => {
	editor?.destroy();
	editor = null;
});

/** Inserts `typed` right after the first occurrence of `after` in the document's text. */
function typeAfter(e: Editor, after: string, typed: string): void {
	let at = -1;
	e.state.doc.descendants((node, pos) => {
		const i = node.isText ? node.text!.indexOf(after) : -1;
		if (at < 0 && i >= 0) at = pos + i + after.length;
		return at < 0;
	});
	if (at < 0) throw new Error(`no "${after}" in the document`);
	e.view.dispatch(e.state.tr.insertText(typed, at));
}

/** Opens the note as the editor does, types, and answers the save. */
function savedAfterTyping(text: string, after: string, typed = 'Z'): string {
	const { html, context } = markdownToEditorHtml(text);
	editor = headlessEditor(html);
	const serializer = keptSerializer();
	serializer.rebase(text);
	serializer.serialize(editor, context);
	typeAfter(editor, after, typed);
	return serializer.serialize(editor, context).markdown;
}

const fourBlocksOf = (): string =>
	"* `s.clean('  =v2.1.5')`: `'2.1.5'`\n\nAvailable also for **[PHP](x)**.\n\n" +
	'_Thanks to [T](u) for this._\n\n\n\nLast paragraph.\n';

describe('a save after an edit keeps what the user did not change', () => {
	const fourBlocks = fourBlocksOf();
	it.each([
		[
			'blocks the editor spells otherwise, and the blank lines between them',
			fourBlocks,
			'Last paragraph.',
			fourBlocks.replace('Last paragraph.', 'Last paragraph.Z')
		],
		[
			'the author’s marks around the typed letter',
			fourBlocks,
			'Thanks',
			fourBlocks.replace('_Thanks to', '_ThanksZ to')
		],
		[
			'the blank line of a loose nested list, which the editor writes tight',
			'1.  foo\n\n    - bar\n',
			'ba',
			'1.  foo\n\n    - baZr\n'
		],
		[
			'the soft wraps of the typed-in paragraph',
			'One line\nwraps here\nand ends.\n',
			'ends.',
			'One line\nwraps here\nand ends.Z\n'
		],
		['a setext heading typed in', 'Title\n=====\n\nText.\n', 'Title', 'TitleZ\n=====\n\nText.\n'],
		[
			'the table’s delimiter row and the other rows’ padding',
			'| Name   | Value |\n|--------|------:|\n| alpha  |     1 |\n| b      |    22 |\n',
			'alpha',
			'| Name   | Value |\n|--------|------:|\n| alphaZ |     1 |\n| b      |    22 |\n'
		],
		[
			'the author’s strong run around a link, a letter typed at its end',
			'Available also for **[PHP](x)**.\n',
			'PHP',
			'Available also for **[PHP](x)Z**.\n'
		],
		[
			'the author’s emphasis around a link, a letter typed at its end',
			'_Thanks to [T](u) for this._\n',
			'this.',
			'_Thanks to [T](u) for this.Z_\n'
		],
		[
			'the next block’s bullet, a letter typed where a strong run no longer opens after it',
			'Intro.\n\nAvailable also for **[PHP](x)**.\n\n* item\n',
			'for ',
			'Intro.\n\nAvailable also for Z[**PHP**](x).\n\n* item\n'
		],
		[
			'a code block typed in, and the fence as written',
			'~~~~ js\nlet  a = 1;\n~~~~\n',
			'let',
			'~~~~ js\nletZ  a = 1;\n~~~~\n'
		]
	])('keeps %s', (_what, text, after, expected) => {
		expect(savedAfterTyping(text, after)).toBe(expected);
	});

	it('keeps them when the first serialisation comes after the first key (a note read, then edited)', () => {
		const text = fourBlocksOf();
		const { html, context } = markdownToEditorHtml(text);
		editor = headlessEditor(html);
		const serializer = keptSerializer();
		serializer.rebase(text, editor.state.doc);
		typeAfter(editor, 'Last paragraph.', 'Z');
		expect(serializer.serialize(editor, context).markdown).toBe(
			text.replace('Last paragraph.', 'Last paragraph.Z')
		);
	});

	it('writes what the user typed as markdown needs it', () => {
		expect(savedAfterTyping('Plain text.\n\nOther.\n', 'Plain', ' *not emphasis*')).toBe(
			'Plain \\*not emphasis\\* text.\n\nOther.\n'
		);
	});
});

describe('code spans', () => {
	it.each([["`s.clean('  =v2.1.5')`\n"], ['a `x  y` b\n'], ['a `  two` b\n']])(
		'keep their blanks through the editor: %j',
		(text) => {
			const { html, context } = markdownToEditorHtml(text);
			editor = headlessEditor(html);
			expect(editorHtmlToMarkdown(editor.getHTML(), context, roundTripSchema(editor.schema))).toBe(
				text
			);
		}
	);
});

describe('the cost of a save', () => {
	it('writes the note’s context out once per save after an edit', () => {
		const text = 'One.\n\n```js\nlet a;\n```\n\nTwo.\n';
		const { html, context } = markdownToEditorHtml(text);
		editor = headlessEditor(html);
		const serializer = keptSerializer();
		serializer.rebase(text);
		serializer.serialize(editor, context);
		typeAfter(editor, 'Two', 'Z');
		const stringify = vi.spyOn(JSON, 'stringify');
		try {
			expect(serializer.serialize(editor, context).markdown).toBe(text.replace('Two', 'TwoZ'));
			const contexts = stringify.mock.calls.filter(
				([value]) => typeof value === 'object' && value !== null && 'durableBlocks' in value
			);
			expect(contexts).toHaveLength(1);
		} finally {
			stringify.mockRestore();
		}
	});
});
