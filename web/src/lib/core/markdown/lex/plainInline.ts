/**
 * Inline texts without inline syntax, lexed at once.
 *
 * Most inline texts of a note (a list item, a short paragraph, a placeholder) hold nothing that
 * any inline rule of the page's lexers reads: the library then makes one text token of the
 * whole text, after masking it three times, trying each rule and the extensions' start
 * functions, and running its text pattern. Made at once, that token costs a scan of the text.
 */
import type { Lexer, Token, Tokens } from 'marked';
import { extensionsBeginWithin } from './inlineLoop';

// Where an inline rule or extension may begin, or the library's text pattern stops before
// something that may: escapes, math, tags, autolinks, links and references, code, emphasis,
// strikethrough, entities, addresses ("@"), links without brackets, and hard breaks (blanks
// before a line break). A "!" alone only stops the text pattern, whose pieces the library
// joins into one text token again; before a "[" the bracket counts.
const inlineSyntax = /[\\<[`*_~&$@]|:\/\/|www\.| \n/;
// The characters above an inline extension may begin with: the page's begin with "$", "\\",
// "[", "&" or "<". A lexer with an extension that begins otherwise, or does not say where it
// begins, or the pedantic dialect, lexes every text.
const extensionFirsts = '\\<[`*_~&$';

/**
 * Lexes `text` into `tokens` as the lexer's inline pass would, where the text holds no inline
 * syntax, and answers whether it did; otherwise leaves everything as it is. Like the library,
 * it joins the text to a text token that ends `tokens` already.
 */
export function lexedPlain(lexer: Lexer, text: string, tokens: Token[]): boolean {
	if (inlineSyntax.test(text)) return false;
	const options = lexer.options;
	if (options.pedantic) return false;
	const extensions = options.extensions?.inline;
	if (extensions && !extensionsBeginWithin(extensions, extensionFirsts)) return false;
	// Where line breaks are breaks, every line break may be one.
	if (options.breaks && text.includes('\n')) return false;
	if (text === '') return true;
	const last = tokens.at(-1);
	if (last?.type === 'text') {
		last.raw += text;
		(last as Tokens.Text).text += text;
	} else {
		const token: Tokens.Text = {
			type: 'text',
			raw: text,
			text,
			escaped: lexer.state.inRawBlock
		};
		tokens.push(token);
	}
	return true;
}
