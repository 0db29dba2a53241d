/**
 * Load and save of a 1 MB note next to marked's own lexing and parsing of the same text, in one
 * run. Target: load + save at most 4 times marked. Run with `npm run bench`; the summary prints
 * each ratio ("x faster than").
 */
import { Marked } from 'marked';
import { bench, describe } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../src/lib/markdown/roundtrip';
import { longNote, nodeModulesNote } from './corpus';

const plain = new Marked({ gfm: true });

// A few iterations suffice: one call takes seconds.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 1 };

const notes: Array<[string, string]> = [
	['real notes', longNote()],
	['READMEs and changelogs', nodeModulesNote()]
];

for (const [name, note] of notes) {
	describe(`${name}, ${(note.length / 1048576).toFixed(2)} MiB`, () => {
		const loaded = markdownToEditorHtml(note);
		bench('marked lex + parse', () => void plain.parser(plain.lexer(note)), options);
		bench('load', () => void markdownToEditorHtml(note), options);
		bench('save', () => void editorHtmlToMarkdown(loaded.html, loaded.context), options);
		bench(
			'load + save',
			() => {
				const { html, context } = markdownToEditorHtml(note);
				editorHtmlToMarkdown(html, context);
			},
			options
		);
	});
}
