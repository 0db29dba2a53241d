/**
 * Loading a 1 MB note into the editor, next to marked's own lexing and parsing of the same
 * text. Run with `npm run bench`; the summary prints the ratio of the two.
 */
import { Marked } from 'marked';
import { bench, describe } from 'vitest';
import { markdownToEditorHtml } from '../src/lib/markdown/load';
import { longNote } from './corpus';

const note = longNote();
const plain = new Marked({ gfm: true });

// A few iterations suffice: one call takes seconds.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 0 };

describe(`load of a ${(note.length / 1048576).toFixed(2)} MiB note`, () => {
	bench(
		'marked lex + parse',
		() => {
			plain.parser(plain.lexer(note));
		},
		options
	);
	bench(
		'markdownToEditorHtml',
		() => {
			markdownToEditorHtml(note);
		},
		options
	);
});
