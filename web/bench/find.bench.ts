/**
 * Find in the 1 MB long note, next to its baseline in the same run (`npm run bench`): the
 * editor's highlight pass (decorations built and counted, a match never crossing two blocks)
 * against one plain RegExp scan of the document's text with the same pattern. Target: 5 or less.
 * The pass lays the note's text out once per version of the note, in chunks kept from version to
 * version; the second row is the first search after a one-letter edit in the middle of the note,
 * where only the edited chunk is laid out again.
 */
import { bench, describe } from 'vitest';
import { markdownToEditorHtml } from '../src/lib/core/markdown/roundtrip';
import { findPattern, normaliseFindQuery } from '../src/lib/features/find/findQuery';
import { searchHighlightState } from '../src/lib/features/find/searchHighlight';
import { headlessEditor } from '../src/lib/features/editor/document/testing';
import { longNote } from './corpus';

const QUERY = 'the';
const editor = headlessEditor(markdownToEditorHtml(longNote()).html);
const doc = editor.state.doc;
/** The start of the first text block past the middle: a letter there cannot split a match. */
let middle = -1;
doc.descendants((node, pos) => {
	if (middle < 0 && node.isTextblock && pos > doc.content.size / 2) middle = pos + 1;
	return middle < 0;
});
const text = doc.textBetween(0, doc.content.size, '\n', '\ufffc');
const pattern = findPattern(normaliseFindQuery(QUERY));
const matches = searchHighlightState(doc, QUERY).matchCount;
const options = { time: 2000, warmupIterations: 2 };

describe(`find "${QUERY}" in a ${(text.length / 1048576).toFixed(2)} MB note (${matches} matches)`, () => {
	bench(
		'highlight pass: decorations and count',
		() => {
			if (searchHighlightState(doc, QUERY).matchCount !== matches) throw new Error('count changed');
		},
		options
	);

	bench(
		'highlight pass after an edit',
		() => {
			const version = editor.state.tr.insertText('x', middle).doc;
			if (searchHighlightState(version, QUERY).matchCount !== matches)
				throw new Error('count changed');
		},
		options
	);

	bench(
		'baseline: RegExp scan of the text',
		() => {
			if ((text.match(pattern!)?.length ?? 0) === 0) throw new Error('no matches');
		},
		options
	);
});
