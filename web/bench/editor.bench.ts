/**
 * The editor on a 1 MB note, each next to its baseline in the same run (`npm run bench`):
 * - one keystroke's save cost: the incremental serializer against the whole-document
 *   conversion of the editor's HTML (target 0.1 or less);
 * - opening to the reading view, and the first switch to editing, each against
 *   `markdownToEditorHtml` alone (targets 1.5 and 3). These run in jsdom, whose DOM is
 *   script and slower than a web view's by far; bench/editor_open.mjs takes the same
 *   figures in the real web view.
 */
import { bench, describe } from 'vitest';
import { TextSelection } from '@tiptap/pm/state';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../src/lib/core/markdown/roundtrip';
import { incrementalSerializer } from '../src/lib/features/editor/document/incrementalSerializer';
import { roundTripSchema } from '../src/lib/features/editor/document/schema';
import { headlessEditor } from '../src/lib/features/editor/document/testing';
import { readingHtml } from '../src/lib/core/render/readingHtml';
import { longNote } from './corpus';

const note = longNote();
const size = (note.length / 1048576).toFixed(2);
// One call takes seconds in jsdom: a few iterations suffice.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 0 };
// The first keystroke also opens the note; the warm-up takes it.
const keystrokeOptions = { ...options, warmupIterations: 1 };

/** The open editor, made on first use so that running only the opening benches skips it. */
let open: {
	loaded: ReturnType<typeof markdownToEditorHtml>;
	editor: ReturnType<typeof headlessEditor>;
	serializer: ReturnType<typeof incrementalSerializer>;
} | null = null;

function opened(): NonNullable<typeof open> {
	if (!open) {
		const loaded = markdownToEditorHtml(note);
		const editor = headlessEditor(loaded.html);
		const serializer = incrementalSerializer();
		serializer.serialize(editor, loaded.context);
		open = { loaded, editor, serializer };
	}
	return open;
}

/** Types one character in the middle of the note, as a keystroke would. */
function keystroke(): void {
	const { editor } = opened();
	const middle = Math.floor(editor.state.doc.content.size / 2);
	const $pos = TextSelection.near(editor.state.doc.resolve(middle)).$from;
	editor.view.dispatch(editor.state.tr.insertText('x', $pos.pos));
}

describe(`one keystroke's save cost on a ${size} MiB note`, () => {
	bench(
		'whole document (baseline)',
		() => {
			keystroke();
			const { editor, loaded } = opened();
			editorHtmlToMarkdown(editor.getHTML(), loaded.context, roundTripSchema(editor.schema));
		},
		keystrokeOptions
	);
	bench(
		'incremental serializer',
		() => {
			keystroke();
			const { editor, loaded, serializer } = opened();
			serializer.serialize(editor, loaded.context);
		},
		keystrokeOptions
	);
});

describe(`opening a ${size} MiB note`, () => {
	bench('markdownToEditorHtml (baseline)', () => void markdownToEditorHtml(note), options);
	// What the page does: one conversion serves the reading view and, later, the editor.
	bench(
		'open to the reading view',
		() => {
			const { html, context } = markdownToEditorHtml(note);
			readingHtml(html, context, { inertImages: 'resolvable', documentText: note });
		},
		options
	);
	// The note is loaded already; the switch makes the editor and takes the loaded text's
	// spelling as the baseline that edits are compared against.
	const loaded = markdownToEditorHtml(note);
	bench(
		'first switch to editing',
		() => {
			const editor = headlessEditor(loaded.html);
			editorHtmlToMarkdown(loaded.html, loaded.context, roundTripSchema(editor.schema));
			editor.destroy();
		},
		options
	);
});
