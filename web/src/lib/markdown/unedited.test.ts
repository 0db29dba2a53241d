/**
 * Notes opened and saved without an edit, family by family: each input comes back as the
 * expected text (itself, or its documented normalisation), and a second round trip changes
 * nothing.
 */
import { describe, expect, test } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from './roundtrip';

const roundTrip = (text: string): string => {
	const { html, context } = markdownToEditorHtml(text);
	return editorHtmlToMarkdown(html, context);
};

/** [input, expected output (the input itself when absent)] */
type Case = [string, string?];

function expectKept(cases: Case[]): void {
	test.each(cases)('%j', (input, expected = input) => {
		const saved = roundTrip(input);
		expect(saved).toBe(expected);
		expect(roundTrip(saved)).toBe(saved);
	});
}

describe('code and empty blocks keep their content', () => {
	expectKept([
		// Runs of blanks in a code span are its content.
		['a ` ` b `   ` c ``  `` d\n'],
		['`foo   bar \nbaz`\n', '`foo   bar  baz`\n'],
		['`&nbsp;` and `&#9;`\n'],
		// Blank lines of code keep the blanks beyond their container's indentation.
		['```\n\n  \n```\n'],
		['    chunk1\n      \n      chunk2\n', '```\nchunk1\n  \n  chunk2\n```\n'],
		['- item\n\n  ```sh\n  a\n\n  b\n  ```\n'],
		// Indented code is what follows the fourth column, a tab counting to the next stop.
		['  \tfoo\tbaz\t\tbim\n', '```\nfoo\tbaz\t\tbim\n```\n'],
		// An indented fence takes up to its own indentation off each line.
		['   ```\n   aaa\n    aaa\n  aaa\n   ```\n', '```\naaa\n aaa\naaa\n```\n'],
		// Empty headings and quotes stay.
		['## \n', '##\n'],
		['>\n'],
		['>\n>  \n> \n', '>\n'],
		// A leading tab or no-break space is text.
		['&#9;foo\n'],
		['\u00a0foo\n'],
		// The letter of a checked task stays.
		['- [X] done\n- [x] also\n- [ ] open\n']
	]);
});
