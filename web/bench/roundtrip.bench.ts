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

// A few iterations suffice for the lines that meet the same note again: one call takes seconds.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 1 };
// The first-time line and marked's, which it is judged against, vary more from run to run: three
// iterations cannot tell a change of ten per cent.
const judged = { ...options, iterations: 9 };

/**
 * Copies of a note that differ from it and from each other in nearly every paragraph, so that no
 * memo kept from an earlier round trip serves them: each is a note opened for the first time.
 */
function unseenCopies(note: string, count: number): string[] {
	return Array.from({ length: count }, (_, k) =>
		note.replace(/\bthe\b/g, `th${'e'.repeat(k + 2)}`)
	);
}

const notes: Array<[string, string]> = [
	['real notes', longNote()],
	['READMEs and changelogs', nodeModulesNote()]
];

for (const [name, note] of notes) {
	describe(`${name}, ${(note.length / 1048576).toFixed(2)} MiB`, () => {
		const loaded = markdownToEditorHtml(note);
		bench('marked lex + parse', () => void plain.parser(plain.lexer(note)), judged);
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
		// The fair figure: the runs above meet the same note again and again, and the memos that
		// serve an edited note's later saves serve them too.
		const unseen = unseenCopies(note, judged.iterations + judged.warmupIterations + 2);
		bench(
			'load + save, first time',
			() => {
				const copy = unseen.pop() ?? note;
				const { html, context } = markdownToEditorHtml(copy);
				editorHtmlToMarkdown(html, context);
			},
			judged
		);
	});
}
