import type { Tokens } from 'marked';
import { describe, expect, test } from 'vitest';
import { markdownLexer } from './lexerRules';

/** The types of the blocks in the first item of a one-list text, with a text's lines. */
function itemBlocks(text: string): string[] {
	const list = markdownLexer().lex(text)[0] as Tokens.List;
	return list.items[0]!.tokens.map((t) => (t.type === 'text' ? 'text ' + t.raw : t.type));
}

describe("an item's text reads on over lines that cannot interrupt it", () => {
	test.each([
		['- a\n  *', ['text a\n*']],
		['- a\n  + \n  b', ['text a\n+ \nb']],
		['- a\n  2. x\n  3) y', ['text a\n2. x\n3) y']],
		['- a\n  *\n  1.', ['text a\n*\n1.']],
		// A bullet with text, or a number that is 1, opens a list there.
		['- a\n  * b', ['text a\n', 'list']],
		['- a\n  1. x', ['text a\n', 'list']],
		['- a\n  01) x', ['text a\n', 'list']],
		['- a\n  2. x\n  * b', ['text a\n2. x\n', 'list']],
		// After a block that is no text, or a blank line, any item opens a list.
		['- # a\n  *', ['heading', 'list']],
		['- a\n\n  *', ['paragraph', 'space', 'list']]
	])('%j', (text, blocks) => {
		expect(itemBlocks(text)).toEqual(blocks);
	});
});
