/**
 * Hostile and pathological notes: the guards that keep them from taking minutes or the page's
 * memory change no result, and a note beyond them opens read-only. Their time and memory are
 * measured by the benchmark (bench/pathological.bench.ts).
 */
import { Lexer, type Token } from 'marked';
import { describe, expect, test, vi } from 'vitest';
import { createRequire } from 'node:module';
import { markdownToEditorHtml, maxNestingWork, nestingWork } from './load';
import { lexMarkdown } from '../render/renderer';

const require = createRequire(import.meta.url);
const spec = require('commonmark-spec') as {
	tests: Array<{ markdown: string; section: string; number: number }>;
};

/** The kinds of the tokens, nested as they are. */
function shape(tokens: readonly Token[]): unknown[] {
	return tokens.map((t) => {
		const children = (t as { tokens?: Token[] }).tokens ?? (t as { items?: Token[] }).items;
		return children ? [t.type, shape(children)] : t.type;
	});
}

describe('the emphasis guard reads emphasis as the library does', () => {
	const examples = spec.tests.filter((t) => t.section === 'Emphasis and strong emphasis');
	test.each(examples.map((t) => [t.number, t.markdown] as const))('example %i', (_n, markdown) => {
		expect(shape(lexMarkdown(markdown))).toEqual(shape(new Lexer({ gfm: true }).lex(markdown)));
	});

	// The guard looks for the last run that could close, from the end of the text: runs after
	// white space of every kind, at the text's first positions, and of the other delimiter.
	test.each([
		['the only later run follows a blank', '*a *'],
		['follows a no-break space, a tab and a line feed', '*a\u00a0* _b\t_ *c\n*'],
		['a closer before runs after white space', '*a* b * c *'],
		['a closer right after the opener', '**'],
		['the other delimiter closes nothing', '*a _ b_ c'],
		['a run at the first position only', '*_a'],
		['closers inside nested emphasis', '**a *b* c _d_** *e*'],
		['a closer before an opener of the same run', 'a* *b'],
		['a closer after an ideographic space', '_a\u3000_ _b_']
	])('%s', (_name, markdown) => {
		expect(shape(lexMarkdown(markdown))).toEqual(shape(new Lexer({ gfm: true }).lex(markdown)));
	});

	test('a long run of unclosed openers still reads as text', () => {
		const text = '*a '.repeat(3000) + '**b**\n';
		expect(shape(lexMarkdown(text))).toEqual(shape(new Lexer({ gfm: true }).lex(text)));
	});
});

describe('nesting beyond what the library can lex opens read-only', () => {
	const nestedLists = (levels: number): string =>
		Array.from({ length: levels }, (_, i) => ' '.repeat(2 * i) + '- x').join('\n') + '\n';

	test('the work of deep nesting grows with depth and line length', () => {
		expect(nestingWork('a\nb\n')).toBe(0);
		expect(nestingWork('> > x\n')).toBeGreaterThan(nestingWork('> x\n'));
		expect(nestingWork(nestedLists(100))).toBeLessThan(maxNestingWork);
		expect(nestingWork(nestedLists(3000))).toBeGreaterThan(maxNestingWork);
	});

	test('a hundred nested lists load; three thousand are refused with the read-only road', () => {
		expect(markdownToEditorHtml(nestedLists(100)).renderFailed).toBe(false);
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const deep = markdownToEditorHtml(nestedLists(3000));
		expect(deep.renderFailed).toBe(true);
		expect(deep.html.startsWith('<p>')).toBe(true);
		error.mockRestore();
	});
});

test('a paragraph of megabytes renders (no setext heading is sought where none can be)', () => {
	const line = 'word '.repeat(400_000);
	const loaded = markdownToEditorHtml(line + '\n\nTitle\n=====\n');
	expect(loaded.renderFailed).toBe(false);
	expect(loaded.html).toContain('<h1>Title</h1>');
});
