/**
 * The library's text rule, which reads the text of a list item a line at a time, reading on over
 * the lines that cannot interrupt a paragraph but that the library would take for a list.
 *
 * Inside an item each block rule is tried at every line of a paragraph's text, so a line that
 * opens an empty item ("*"), or a numbered one that does not start at 1 ("2. x"), became a list
 * nested in the item: the grammar lets neither interrupt a paragraph, and reads the line as the
 * paragraph's text. An empty nested item right after the text was then lost on save. The
 * pedantic dialect keeps the library's rule.
 */
import { Tokenizer, type Tokens } from 'marked';

// A line that opens an empty list item, or a numbered one that does not start at 1.
const itemNotInterrupting =
	/ {0,3}(?:(?:[-*+]|\d{1,9}[.)])[ \t]*(?=\n|$)|(?!0*1[.)])\d{1,9}[.)][ \t])/y;

export function textRule(this: Tokenizer, src: string): Tokens.Text | undefined {
	if (this.options.pedantic) return Tokenizer.prototype.text.call(this, src);
	const line = this.rules.block.text.exec(src);
	if (!line) return undefined;
	let end = line[0].length;
	while (src.charCodeAt(end) === 0x0a) {
		itemNotInterrupting.lastIndex = end + 1;
		if (!itemNotInterrupting.test(src)) break;
		const next = src.indexOf('\n', end + 1);
		end = next < 0 ? src.length : next;
	}
	// The library's token, of the lines read.
	const text = end === line[0].length ? line[0] : src.slice(0, end);
	return { type: 'text', raw: text, text, tokens: this.lexer.inline(text) };
}
