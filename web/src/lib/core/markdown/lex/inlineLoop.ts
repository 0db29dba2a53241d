/**
 * The library's inline loop, with each rule tried only where the first character of the rest of
 * the text lets it match.
 *
 * The library tries its inline rules one after another at every position where a token may
 * begin: after a word it meets the extensions, the escape, tag, link, reference, emphasis, code,
 * break, strikethrough and autolink rules before the text rule takes the next run, each a call
 * through the tokenizer and a pattern run. Each of those rules begins with one or two given
 * characters (an extension says which of its own, see `screenInlineExtension`): a rule whose
 * first character the text does not begin with is not tried, since it cannot match. Before the
 * loop the library masks the text three times for the emphasis and strikethrough rules, which
 * alone read the masked text; it is masked when one of them is first tried. Everything else is
 * the library's loop, in its order, so the tokens are the same; the pedantic dialect, a hook
 * that masks emphasis, and extensions that do not say where they begin keep the library's loop.
 */
import { Lexer, type Token, type Tokenizer, type TokenizerExtensionFunction } from 'marked';
import { tokenizerOf } from './blockLoop';

const libraryInlineTokens = Lexer.prototype.inlineTokens as (
	this: Lexer,
	src: string,
	tokens: Token[]
) => Token[];

// The first characters of the texts each inline extension's tokenizer reads.
const extensionStarts = new WeakMap<TokenizerExtensionFunction, string>();

/**
 * Notes that an inline extension's tokenizer answers nothing for a text that does not begin
 * with one of `firstCharacters`.
 */
export function screenInlineExtension(
	tokenizer: TokenizerExtensionFunction,
	firstCharacters: string
): void {
	extensionStarts.set(tokenizer, firstCharacters);
}

const noExtensions: TokenizerExtensionFunction[] = [];

// The lists of extensions whose every one says where it begins, with their lengths then (an
// instance adds an extension to its list in place).
const screened = new WeakMap<TokenizerExtensionFunction[], number>();

function allScreened(extensions: TokenizerExtensionFunction[]): boolean {
	if (screened.get(extensions) === extensions.length) return true;
	if (!extensions.every((extension) => extensionStarts.has(extension))) return false;
	screened.set(extensions, extensions.length);
	return true;
}

// The lists of extensions already found to begin only with given characters, with their
// lengths then.
const beginningWithin = new WeakMap<TokenizerExtensionFunction[], number>();

/**
 * Whether every inline extension says where it begins, and begins only with one of
 * `characters`: a text holding none of them is one no extension reads.
 */
export function extensionsBeginWithin(
	extensions: TokenizerExtensionFunction[],
	characters: string
): boolean {
	if (beginningWithin.get(extensions) === extensions.length) return true;
	const within = extensions.every((extension) => {
		const starts = extensionStarts.get(extension);
		return starts !== undefined && [...starts].every((c) => characters.includes(c));
	});
	if (within) beginningWithin.set(extensions, extensions.length);
	return within;
}

const backslash = 0x5c;
const lessThan = 0x3c;
const exclamation = 0x21;
const openBracket = 0x5b;
const asterisk = 0x2a;
const underscore = 0x5f;
const backtick = 0x60;
const space = 0x20;
const lineFeed = 0x0a;
const tilde = 0x7e;

/**
 * Whether the library's address rule may match at a text beginning with `code`: a scheme, "www."
 * or an e-mail address, whose first character is a letter, a digit or one of "._+-".
 */
function mayBeAddress(code: number): boolean {
	return (
		(code >= 0x61 && code <= 0x7a) ||
		(code >= 0x41 && code <= 0x5a) ||
		(code >= 0x30 && code <= 0x39) ||
		code === 0x2e ||
		code === underscore ||
		code === 0x2b ||
		code === 0x2d
	);
}

/** The text with what the emphasis and strikethrough rules must not read masked, as the library does. */
function maskedText(lexer: Lexer, tokenizer: Tokenizer, src: string): string {
	const inline = tokenizer.rules.inline;
	let masked = src;
	let match: RegExpExecArray | null;
	// Each pattern is run only on a text that holds the characters it begins with.
	if (lexer.tokens.links && src.includes('[')) {
		const labels = Object.keys(lexer.tokens.links);
		if (labels.length > 0) {
			const search = inline.reflinkSearch;
			while ((match = search.exec(masked)) !== null)
				if (labels.includes(match[0].slice(match[0].lastIndexOf('[') + 1, -1)))
					masked =
						masked.slice(0, match.index) +
						'[' +
						'a'.repeat(match[0].length - 2) +
						']' +
						masked.slice(search.lastIndex);
		}
	}
	const punctuation = inline.anyPunctuation;
	if (masked.includes('\\'))
		while ((match = punctuation.exec(masked)) !== null)
			masked = masked.slice(0, match.index) + '++' + masked.slice(punctuation.lastIndex);
	const skip = inline.blockSkip;
	if (!masked.includes('[') && !masked.includes('`') && !masked.includes('<')) return masked;
	while ((match = skip.exec(masked)) !== null) {
		const kept = match[2] ? match[2].length : 0;
		masked =
			masked.slice(0, match.index + kept) +
			'[' +
			'a'.repeat(match[0].length - kept - 2) +
			']' +
			masked.slice(skip.lastIndex);
	}
	return masked;
}

/** The library's `Lexer.inlineTokens`, trying only the rules the text's first character allows. */
export function screenedInlineTokens(this: Lexer, src: string, tokens: Token[] = []): Token[] {
	const options = this.options;
	const extensions = options.extensions?.inline ?? noExtensions;
	if (options.pedantic || options.hooks?.emStrongMask || !allScreened(extensions))
		return libraryInlineTokens.call(this, src, tokens);
	const tokenizer = tokenizerOf(this);
	tokenizer.lexer = this;
	const whole = src;
	// What the extensions are called with; none of them keeps it.
	const context = { lexer: this };
	let masked: string | null = null;
	let keepPrevChar = false;
	let prevChar = '';
	while (src) {
		if (!keepPrevChar) prevChar = '';
		keepPrevChar = false;
		const first = src.charCodeAt(0);
		let token: Token | undefined;
		let extended = false;
		for (const extension of extensions) {
			if (!extensionStarts.get(extension)!.includes(src[0]!)) continue;
			token = extension.call(context, src, tokens);
			if (token) {
				src = src.substring(token.raw.length);
				tokens.push(token);
				extended = true;
				break;
			}
		}
		if (extended) continue;
		if (first === backslash && (token = tokenizer.escape(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (first === lessThan && (token = tokenizer.tag(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (first === exclamation || first === openBracket) {
			if ((token = tokenizer.link(src))) {
				src = src.substring(token.raw.length);
				tokens.push(token);
				continue;
			}
			if ((token = tokenizer.reflink(src, this.tokens.links))) {
				src = src.substring(token.raw.length);
				const last = tokens.at(-1);
				if (token.type === 'text' && last?.type === 'text') {
					last.raw += token.raw;
					last.text += token.text;
				} else tokens.push(token);
				continue;
			}
		}
		if (first === asterisk || first === underscore) {
			masked ??= maskedText(this, tokenizer, whole);
			if ((token = tokenizer.emStrong(src, masked, prevChar))) {
				src = src.substring(token.raw.length);
				tokens.push(token);
				continue;
			}
		}
		if (first === backtick && (token = tokenizer.codespan(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		// With line breaks as breaks, a break begins at the line break itself too.
		if (
			(first === space || first === backslash || (first === lineFeed && options.breaks)) &&
			(token = tokenizer.br(src))
		) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (first === tilde) {
			masked ??= maskedText(this, tokenizer, whole);
			if ((token = tokenizer.del(src, masked, prevChar))) {
				src = src.substring(token.raw.length);
				tokens.push(token);
				continue;
			}
		}
		if (first === lessThan && (token = tokenizer.autolink(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		if (!this.state.inLink && mayBeAddress(first) && (token = tokenizer.url(src))) {
			src = src.substring(token.raw.length);
			tokens.push(token);
			continue;
		}
		let cut = src;
		const starts = options.extensions?.startInline;
		if (starts) {
			let start = Infinity;
			const rest = src.slice(1);
			for (const find of starts) {
				const at = find.call(context, rest);
				if (typeof at === 'number' && at >= 0) start = Math.min(start, at);
			}
			if (start < Infinity && start >= 0) cut = src.substring(0, start + 1);
		}
		if ((token = tokenizer.inlineText(cut))) {
			src = src.substring(token.raw.length);
			if (token.raw.slice(-1) !== '_') prevChar = token.raw.slice(-1);
			keepPrevChar = true;
			const last = tokens.at(-1);
			if (last?.type === 'text') {
				last.raw += token.raw;
				last.text += token.text;
			} else tokens.push(token);
			continue;
		}
		if (src) {
			const message = 'Infinite loop on byte: ' + src.charCodeAt(0);
			if (options.silent) {
				console.error(message);
				break;
			}
			throw new Error(message);
		}
	}
	return tokens;
}
