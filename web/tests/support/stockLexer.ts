import { Lexer, type MarkedOptions, Tokenizer } from 'marked';
import { paragraphEndingAtBlankLines } from '../../src/lib/core/markdown/lex/lexerRules';
import { textRule } from '../../src/lib/core/markdown/lex/textRule';

/** Everything a lex gives (tokens, nested, and the definitions it met), as comparable data. */
export function lexed(lexer: Lexer, text: string): unknown {
	const tokens = lexer.lex(text);
	return { tokens: JSON.parse(JSON.stringify(tokens)), links: { ...tokens.links } };
}

/**
 * The library's lexer with the page's grammar fixes alone: its text rule, which reads on over
 * lines that the library alone takes for a list (textRule.test.ts), and its paragraph that ends
 * at a line of blanks holding a tab. The page's lexer must give its tokens.
 */
export function stockLexer(options: MarkedOptions = { gfm: true }): Lexer {
	const tokenizer = new Tokenizer();
	tokenizer.text = textRule;
	const lexer = new Lexer({ ...options, tokenizer });
	const { rules } = tokenizer;
	tokenizer.rules = {
		...rules,
		block: { ...rules.block, paragraph: paragraphEndingAtBlankLines(rules.block.paragraph) }
	};
	return lexer;
}
