/**
 * Load and save of a 1 MB note, next to the load alone. Run with `npm run bench`; the summary
 * prints the ratio of the two.
 */
import { bench, describe } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../src/lib/markdown/roundtrip';
import { longNote } from './corpus';

const note = longNote();

// A few iterations suffice: one call takes seconds.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 0 };

describe(`round trip of a ${(note.length / 1048576).toFixed(2)} MiB note`, () => {
	bench(
		'load',
		() => {
			markdownToEditorHtml(note);
		},
		options
	);
	bench(
		'load + save',
		() => {
			const { html, context } = markdownToEditorHtml(note);
			editorHtmlToMarkdown(html, context);
		},
		options
	);
});
