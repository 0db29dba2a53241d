/**
 * The library's quote rule, with the quote's content seen whole where a lazy line meets a list
 * or a nested quote.
 *
 * The library reads a quote in runs: the lines up to the next lazy line (one without the
 * quote's marker) lose their markers and are lexed, and the next run goes on after them. When a
 * run ends in a list or a nested quote, a lazy line after it may continue that list's last item
 * or that quote's paragraph, so the library reads the list or quote again with the lines that
 * follow; it gave it those lines with this quote's markers still on, and the first marked line
 * then ended the list (or opened a quote inside the nested one). A note such as
 * `> - a\nb\n> - c` then held two lists where the reader sees one, and its save wrote them apart.
 * Here the lines that follow are given as the quote holds them, their markers off, and the
 * quote's raw text takes the note's own lines the second reading spans (its text, the lines as
 * it holds them, as a list's already did). A nested quote read again may now end before the
 * quote does, so the lines it leaves are read on, as after a list. Everything else is the
 * library's own steps, in its order.
 */
import { Tokenizer, type Token, type Tokens } from 'marked';

/** The number of line ends in a text. */
function lineEnds(text: string): number {
	let count = 0;
	for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
	return count;
}

/** A text without the newlines at its end (the library's `rtrim(text, '\n')`). */
function withoutEndingNewlines(text: string): string {
	let end = text.length;
	while (end > 0 && text.charCodeAt(end - 1) === 0x0a) end--;
	return text.slice(0, end);
}

export function quoteRule(this: Tokenizer, src: string): Tokens.Blockquote | undefined {
	if (this.options.pedantic) return Tokenizer.prototype.blockquote.call(this, src);
	const rules = this.rules;
	const cap = rules.block.blockquote.exec(src);
	if (!cap) return undefined;
	/** A run of lines as the quote holds them: lazy lines kept from being underlines, markers off. */
	const inside = (text: string): string =>
		text
			.replace(rules.other.blockquoteSetextReplace, '\n    $1')
			.replace(rules.other.blockquoteSetextReplace2, '');
	let lines = withoutEndingNewlines(cap[0]).split('\n');
	let raw = '';
	let text = '';
	const tokens: Token[] = [];
	while (lines.length > 0) {
		let inBlockquote = false;
		const currentLines: string[] = [];
		let i;
		for (i = 0; i < lines.length; i++) {
			if (rules.other.blockquoteStart.test(lines[i]!)) {
				currentLines.push(lines[i]!);
				inBlockquote = true;
			} else if (!inBlockquote) currentLines.push(lines[i]!);
			else break;
		}
		lines = lines.slice(i);
		const currentRaw = currentLines.join('\n');
		const currentText = inside(currentRaw);
		raw = raw ? `${raw}\n${currentRaw}` : currentRaw;
		text = text ? `${text}\n${currentText}` : currentText;
		const top = this.lexer.state.top;
		this.lexer.state.top = true;
		this.lexer.blockTokens(currentText, tokens, true);
		this.lexer.state.top = top;
		if (lines.length === 0) break;
		const last = tokens.at(-1);
		if (last?.type === 'code') break;
		if (last?.type !== 'blockquote' && last?.type !== 'list') continue;
		// The last block read again with the lines that follow, as this quote holds them. Its
		// raw text then ends on one of those lines (a block's raw text ends with a line's
		// content): the lines up to that one are taken, in the note's own form.
		const following = inside('\n' + lines.join('\n'));
		const again =
			last.type === 'blockquote'
				? this.blockquote(last.raw + following)
				: this.list(last.raw + following);
		if (!again) break;
		tokens[tokens.length - 1] = again;
		const taken = Math.max(0, lineEnds(again.raw) - lineEnds(last.raw));
		raw = [raw, ...lines.slice(0, taken)].join('\n');
		text = text.substring(0, text.length - last.raw.length) + again.raw;
		lines = lines.slice(taken);
	}
	return { type: 'blockquote', raw, tokens, text };
}
