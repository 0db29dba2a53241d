import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '$lib/core/markdown/roundtrip';
import { referenceSchema, roundTripSchema } from './schema';
import { headlessEditor } from './testing';

const notesDir = join(import.meta.dirname, '../../../../../tests/fixtures/notes');
const notes = readdirSync(notesDir).filter((n) => n.endsWith('.md') && !n.includes('.expected.'));

describe('reference schema', () => {
	it('holds exactly the nodes and marks of the editor', () => {
		expect(Object.keys(referenceSchema.nodes).sort()).toEqual(
			[
				'doc',
				'text',
				'paragraph',
				'heading',
				'blockquote',
				'bulletList',
				'orderedList',
				'listItem',
				'taskList',
				'taskItem',
				'horizontalRule',
				'hardBreak',
				'codeBlock',
				'table',
				'tableRow',
				'tableCell',
				'tableHeader',
				'cellCheckbox',
				'durableBlock',
				'dataBlock',
				'footnoteReference',
				'inlineHtmlComment',
				'inlineMath',
				'markdownImage',
				'wikiLink'
			].sort()
		);
		expect(Object.keys(referenceSchema.marks).sort()).toEqual([
			'authoredEscape',
			'bold',
			'code',
			'italic',
			'link',
			'strike'
		]);
	});
});

describe('a note through the editor', { timeout: 60_000 }, () => {
	it.each(notes)('%s comes back as loaded and saved without the editor', (name) => {
		const text = readFileSync(join(notesDir, name), 'utf8');
		const { html, context } = markdownToEditorHtml(text);
		const direct = editorHtmlToMarkdown(html, context);
		const editor = headlessEditor(html);
		const throughEditor = editorHtmlToMarkdown(
			editor.getHTML(),
			context,
			roundTripSchema(editor.schema)
		);
		editor.destroy();
		expect(throughEditor).toBe(direct);
	});
});
