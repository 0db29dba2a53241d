import { HtmlRenderer, Parser } from 'commonmark';
import type { Token, Tokens } from 'marked';
import { describe, expect, test } from 'vitest';
import { markdownLexer } from './lexerRules';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../roundtrip';

const reference = { parser: new Parser(), renderer: new HtmlRenderer() };

/**
 * The nesting of quotes, lists and items in a rendering, with the words each holds: paragraphs
 * and the rest of the markup are left out, so the editor's HTML and the reference's compare.
 */
function listStructure(html: string): string {
	return html
		.split(/(<[^>]*>)/)
		.map((part, i) => {
			if (i % 2 === 0) return part;
			const kept = /^<(\/?)(blockquote|ul|ol|li)\b/.exec(part);
			return kept ? `<${kept[1]}${kept[2]}>` : ' ';
		})
		.join('')
		.replace(/\s+/g, ' ')
		.replace(/ ?(<\/?(?:blockquote|ul|ol|li)>) ?/g, '$1')
		.trim();
}

function referenceStructure(text: string): string {
	return listStructure(reference.renderer.render(reference.parser.parse(text)));
}

// A lazy line (one without the quote's marker) goes on with the paragraph of a list item inside
// the quote; the quote's lines after it belong to the same list.
const lazyLinesInQuotedLists: [string, string][] = [
	['a lazy line, then the next item', '> - a\nb\n> - b\n>   c\n'],
	['the lazy line is the last line', '> - a\nb\n'],
	['the lazy line is the last line, with no newline', '> - a\nb'],
	['an ordered list', '> 1. a\nb\n> 2. b\n'],
	['an ordered list with a second lazy line', '> 1) a\nb\n> 2) c\nd\n> 3) e\n'],
	['two lazy lines', '> - a\nb\nc\n> - d\n'],
	['a quoted line goes on with the paragraph', '> - a\nb\n> c\n'],
	['a later item of the list', '> - a\n> - x\nb\n> - c\n'],
	['a nested list', '> - a\n>   - x\ny\n>   - z\n'],
	['a blank quoted line, then the next item', '> - a\nb\n>\n> - d\n'],
	['a blank quoted line, then a paragraph', '> - a\nb\n>\n> c\n'],
	['a nested quote ends the list', '> - a\nb\n> > c\n'],
	['a heading ends the list', '> - a\nb\n> # h\n'],
	['nested quotes', '> > - a\nb\n> > - c\n'],
	['nested quotes, the lazy line last', '> > - a\nb\n'],
	['a paragraph in nested quotes', '> > a\nb\n> > c\n'],
	['the quote in a list item', '- > - a\n  b\n  > - c\n'],
	['text after the quote', '> - a\nb\n> - c\n\nafter\n']
];

describe('a lazy line inside a quoted list', () => {
	test.each(lazyLinesInQuotedLists)('%s', (_name, text) => {
		const loaded = markdownToEditorHtml(text);
		expect(listStructure(loaded.html)).toBe(referenceStructure(text));
		expect(editorHtmlToMarkdown(loaded.html, loaded.context)).toBe(text);
		const tokens = markdownLexer().lex(text);
		expect(tokens.map((t) => t.raw).join('')).toBe(text);
	});
});

describe("a nested quote's raw text", () => {
	/** Each quote of a chain of quotes, outermost first. */
	function quotes(tokens: Token[]): Tokens.Blockquote[] {
		const chain: Tokens.Blockquote[] = [];
		let next = tokens.find((t) => t.type === 'blockquote');
		while (next) {
			chain.push(next as Tokens.Blockquote);
			next = (next as Tokens.Blockquote).tokens.find((t) => t.type === 'blockquote');
		}
		return chain;
	}

	test.each([
		['lazy lines at two depths', '>>> foo\n> bar\n>>baz\n'],
		['a lazy line in three quotes', '> > > a\nb\n> > > c\n']
	])('is the text of the quote it is in (%s)', (_name, text) => {
		const chain = quotes(markdownLexer().lex(text));
		expect(chain).toHaveLength(3);
		for (let i = 1; i < chain.length; i++) expect(chain[i]!.raw).toBe(chain[i - 1]!.text);
	});
});
