/**
 * The library's block loop, with each rule tried only where the first characters of the rest of
 * the text let it match.
 *
 * The library tries its block rules one after another at every block until one matches: a line
 * of prose meets the indented code, fence, heading, break, quote, list, HTML and definition rules
 * before the paragraph rule takes it, each a call through the tokenizer and a pattern run, at
 * tens of thousands of blocks of a long note (and again inside every list item and quote). Each
 * of those rules begins with at most three spaces and one of a few characters, and a table's
 * second line begins with one of three: a rule whose beginning the text does not have is not
 * tried, since it cannot match. Everything else is the library's loop, in its order, so the
 * tokens are the same; the pedantic dialect and block extensions keep the library's loop.
 */
import { Lexer, type Token, type Tokenizer, type Tokens } from 'marked';

const space = 0x20;
const tab = 0x09;
const newline = 0x0a;
const backtick = 0x60;
const tilde = 0x7e;
const hash = 0x23;
const hyphen = 0x2d;
const underscore = 0x5f;
const asterisk = 0x2a;
const plus = 0x2b;
const greaterThan = 0x3e;
const lessThan = 0x3c;
const openBracket = 0x5b;
const pipe = 0x7c;
const colon = 0x3a;

function isDigit(code: number): boolean {
	return code >= 0x30 && code <= 0x39;
}

/**
 * Whether the second line of a text may be a table's delimiter row: at most three spaces, then
 * a pipe, a colon or a hyphen.
 */
function mayBeTable(src: string): boolean {
	let at = src.indexOf('\n') + 1;
	if (at === 0) return false;
	const end = at + 3;
	while (at < end && src.charCodeAt(at) === space) at++;
	const c = src.charCodeAt(at);
	return c === pipe || c === colon || c === hyphen;
}

const libraryBlockTokens = Lexer.prototype.blockTokens as (
	this: Lexer,
	src: string,
	tokens: Token[],
	lastParagraphClipped: boolean
) => Token[];

/** The lexer's tokenizer, which the library keeps private. */
export function tokenizerOf(lexer: Lexer): Tokenizer {
	return (lexer as unknown as { tokenizer: Tokenizer }).tokenizer;
}

/** The library's `Lexer.blockTokens`, trying only the rules the text's beginning allows. */
export function screenedBlockTokens(
	this: Lexer,
	src: string,
	tokens: Token[] = [],
	lastParagraphClipped = false
): Token[] {
	const options = this.options;
	if (options.pedantic || options.extensions?.block || options.extensions?.startBlock)
		return libraryBlockTokens.call(this, src, tokens, lastParagraphClipped);
	const tokenizer = tokenizerOf(this);
	tokenizer.lexer = this;
	while (src) {
		let token: Tokens.Generic | undefined;
		const first = src.charCodeAt(0);
		// The character after the first spaces, where it may begin a block (after three at most).
		let spaces = 0;
		let marker = first;
		while (marker === space && spaces < 4) marker = src.charCodeAt(++spaces);
		if (spaces === 4) marker = -1;
		if ((first === space || first === tab || first === newline) && (token = tokenizer.space(src))) {
			src = src.substring(token.raw.length);
			const lastToken = tokens.at(-1);
			if (token.raw.length === 1 && lastToken !== undefined) lastToken.raw += '\n';
			else tokens.push(token);
			continue;
		}
		if ((first === space || first === tab) && (token = tokenizer.code(src))) {
			src = src.substring(token.raw.length);
			const lastToken = tokens.at(-1);
			// An indented code block cannot interrupt a paragraph.
			if (lastToken?.type === 'paragraph' || lastToken?.type === 'text') {
				lastToken.raw += (lastToken.raw.endsWith('\n') ? '' : '\n') + token.raw;
				lastToken.text += '\n' + token.text;
				this.inlineQueue.at(-1)!.src = lastToken.text;
			} else tokens.push(token);
			continue;
		}
		if (
			((marker === backtick || marker === tilde) && (token = tokenizer.fences(src))) ||
			(marker === hash && (token = tokenizer.heading(src))) ||
			((marker === hyphen || marker === underscore || marker === asterisk) &&
				(token = tokenizer.hr(src))) ||
			(marker === greaterThan && (token = tokenizer.blockquote(src))) ||
			((marker === asterisk || marker === plus || marker === hyphen || isDigit(marker)) &&
				(token = tokenizer.list(src))) ||
			(marker === lessThan && (token = tokenizer.html(src)))
		) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (marker === openBracket && (token = tokenizer.def(src))) {
			src = src.substring(token.raw.length);
			const lastToken = tokens.at(-1);
			if (lastToken?.type === 'paragraph' || lastToken?.type === 'text') {
				lastToken.raw += (lastToken.raw.endsWith('\n') ? '' : '\n') + token.raw;
				lastToken.text += '\n' + token.raw;
				this.inlineQueue.at(-1)!.src = lastToken.text;
			} else if (!this.tokens.links[token.tag]) {
				this.tokens.links[token.tag] = { href: token.href, title: token.title };
				tokens.push(token);
			}
			continue;
		}
		if ((mayBeTable(src) && (token = tokenizer.table(src))) || (token = tokenizer.lheading(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (this.state.top && (token = tokenizer.paragraph(src))) {
			const lastToken = tokens.at(-1);
			if (lastParagraphClipped && lastToken?.type === 'paragraph') {
				lastToken.raw += (lastToken.raw.endsWith('\n') ? '' : '\n') + token.raw;
				lastToken.text += '\n' + token.text;
				this.inlineQueue.pop();
				this.inlineQueue.at(-1)!.src = lastToken.text;
			} else tokens.push(token);
			// No block extension clips the text a paragraph reads.
			lastParagraphClipped = false;
			src = src.substring(token.raw.length);
			continue;
		}
		if ((token = tokenizer.text(src))) {
			src = src.substring(token.raw.length);
			const lastToken = tokens.at(-1);
			if (lastToken?.type === 'text') {
				lastToken.raw += (lastToken.raw.endsWith('\n') ? '' : '\n') + token.raw;
				lastToken.text += '\n' + token.text;
				this.inlineQueue.pop();
				this.inlineQueue.at(-1)!.src = lastToken.text;
			} else tokens.push(token);
			continue;
		}
		const message = 'Infinite loop on byte: ' + src.charCodeAt(0);
		if (options.silent) {
			console.error(message);
			break;
		}
		throw new Error(message);
	}
	this.state.top = true;
	return tokens;
}
