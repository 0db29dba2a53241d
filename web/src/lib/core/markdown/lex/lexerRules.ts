/**
 * The markdown library's lexers with rules that are tried only at the start of the text.
 *
 * The library matches each block rule, and most inline rules, against the whole rest of the
 * text, with patterns that begin with "^". The web view's regular expression engine does not
 * stop at the first position for several of them (the thematic break, quote, table and HTML
 * rules among them): it tries every later position of the text before failing, so each
 * failed attempt costs the length of the rest of the note, and a whole note costs its length
 * squared. A sticky copy of such a pattern, run from position 0, tries that one position only.
 * A pattern all of whose alternatives begin with "^" (and that is not multiline) cannot match
 * anywhere else, so the copy finds exactly what the original finds.
 *
 * Every lexer and instance the page builds takes its tokenizer from here; patterns that are
 * global, multiline or not anchored in every alternative (the ones the library drives by
 * `lastIndex`, or that search) are left as they are.
 */
import {
	Lexer,
	Marked,
	Tokenizer,
	type MarkedExtension,
	type MarkedOptions,
	type Tokens
} from 'marked';
import { listRule } from './listRule';
import { quoteRule } from './quoteRule';
import { textRule } from './textRule';
import { inlineTextRule } from './inlineTextRule';
import { keepShapes } from '../shared/keptShapes';
import { screenedBlockTokens } from './blockLoop';
import { screenedInlineTokens } from './inlineLoop';

type Rules = Tokenizer['rules'];

/** A sticky pattern that always starts at position 0, whatever its last match left behind. */
class PatternAtStart extends RegExp {
	// Splitting and matching all build a new pattern of this kind and move its `lastIndex`
	// themselves: they get a plain one.
	static override get [Symbol.species](): RegExpConstructor {
		return RegExp;
	}

	override exec(text: string): RegExpExecArray | null {
		this.lastIndex = 0;
		return super.exec(text);
	}

	override test(text: string): boolean {
		this.lastIndex = 0;
		return super.test(text);
	}
}

/**
 * Whether a pattern can match only at position 0: not multiline, not driven by `lastIndex`,
 * and each of its top-level alternatives begins with "^".
 */
export function anchoredAtStart(pattern: RegExp): boolean {
	if (pattern.global || pattern.sticky || pattern.multiline || pattern.unicodeSets) return false;
	const source = pattern.source;
	let depth = 0;
	let inClass = false;
	let alternativeStart = true;
	for (let i = 0; i < source.length; i++) {
		const c = source[i];
		if (alternativeStart) {
			if (c !== '^') return false;
			alternativeStart = false;
		}
		if (c === '\\') i++;
		else if (inClass) inClass = c !== ']';
		else if (c === '[') inClass = true;
		else if (c === '(') depth++;
		else if (c === ')') depth--;
		else if (c === '|' && depth === 0) alternativeStart = true;
	}
	return !alternativeStart;
}

/** The pattern made to try position 0 only, where that cannot change what it matches. */
export function atStart<T>(pattern: T): T {
	if (!(pattern instanceof RegExp) || pattern instanceof PatternAtStart) return pattern;
	if (!anchoredAtStart(pattern)) return pattern;
	return new PatternAtStart(pattern.source, pattern.flags + 'y') as T;
}

/**
 * A plain sticky copy, handed out by a getter that puts it back at position 0: the library
 * reads a rule from its set at each use, and a plain pattern keeps the engines' fast paths
 * (an instance of a subclass of RegExp leaves them in some engines).
 */
function plainAtStart(pattern: RegExp): RegExp | null {
	if (!anchoredAtStart(pattern)) return null;
	return new RegExp(pattern.source, pattern.flags + 'y');
}

type PatternBuilder = (argument: unknown) => unknown;

/**
 * A rule that builds a pattern (a list item of a given marker, the lines that end an item of a
 * given indent) builds it at start, once per argument: the library asks for six of them at each
 * list item, and building one costs far more than running it on a line. The library keeps such
 * a pattern for a while, so it resets itself at each use, and one pattern can serve every list.
 * Its arguments are few (a marker, a small indent).
 */
function builtOnce(build: PatternBuilder): PatternBuilder {
	const built = new Map<unknown, unknown>();
	return (argument) => {
		let pattern = built.get(argument);
		if (pattern === undefined) built.set(argument, (pattern = atStart(build(argument))));
		return pattern;
	};
}

// The end of the library's paragraph pattern: a line goes on with the paragraph unless it is
// one of the blocks that interrupt it, or a line of spaces before another line.
const paragraphPatternEnd = '| +\\n)[^\\n]+)*)';

/**
 * The library's paragraph pattern ending at a line of blanks whatever blanks it holds: it stops
 * only at one of spaces, and joined the text after a line holding a tab to the paragraph.
 */
export function paragraphEndingAtBlankLines(pattern: RegExp): RegExp {
	const source = pattern.source;
	if (!source.endsWith(paragraphPatternEnd)) return pattern;
	return new RegExp(
		source.slice(0, -paragraphPatternEnd.length) + '|[ \\t]+\\n)[^\\n]+)*)',
		pattern.flags
	);
}

// The library hands every lexer the same few rule sets: each is converted once.
const converted = new WeakMap<object, object>();

function ruleSetAtStart<T extends object>(rules: T): T {
	let copy = converted.get(rules);
	if (!copy) {
		const out: Record<string, unknown> = {};
		for (const [name, given] of Object.entries(rules)) {
			const rule =
				name === 'paragraph' && given instanceof RegExp
					? paragraphEndingAtBlankLines(given)
					: given;
			const sticky = rule instanceof RegExp ? plainAtStart(rule) : null;
			if (sticky)
				Object.defineProperty(out, name, {
					enumerable: true,
					get: () => {
						sticky.lastIndex = 0;
						return sticky;
					}
				});
			else out[name] = typeof rule === 'function' ? builtOnce(rule as PatternBuilder) : rule;
		}
		converted.set(rules, (copy = out));
	}
	return copy as T;
}

function rulesAtStart(rules: Rules): Rules {
	return {
		other: ruleSetAtStart(rules.other),
		block: ruleSetAtStart(rules.block),
		inline: ruleSetAtStart(rules.inline)
	};
}

const withRulesAtStart = new WeakSet<Tokenizer>();

// The first line that is an underline (its marks in group 1) or ends a paragraph (a line of
// nothing but blanks, or the end of the text), with the line break before it.
const underlineOrParagraphEnd = /\n(?:( {0,3}(?:=+|-+))[ \t]*|[ \t]*)(?:\n|$)/;

/**
 * The setext heading rule, tried only where an underline line comes before the paragraph's end.
 * The library's pattern walks the whole paragraph at each block that reaches it, and in the
 * web view's engine that walk cost about as much as the rest of the lex (on a paragraph of
 * megabytes it overflows the stack in any engine). Its text cannot run past a line of white
 * space, so without an underline line before the first blank line it cannot match. One search
 * finds whichever line comes first, an underline or a blank one: no line is both.
 */
function setextHeading(this: Tokenizer, src: string): Tokens.Heading | undefined {
	const found = underlineOrParagraphEnd.exec(src);
	if (found?.[1] === undefined) return undefined;
	return Tokenizer.prototype.lheading.call(this, src);
}

/**
 * Makes the tokenizer keep start-only copies of whatever rules a lexer gives it (a lexer sets
 * them when it is built, and several lexers may share one tokenizer), and try the setext
 * heading rule only where it can match, and use the cheaper list rule, the quote rule that
 * reads a lazy line's neighbours inside the quote, the text rule that reads on over lines that
 * cannot interrupt a paragraph, and the inline text rule that searches for where a text stops.
 */
function rulesAtStartFor(tokenizer: Tokenizer): Tokenizer {
	if (withRulesAtStart.has(tokenizer)) return tokenizer;
	tokenizer.lheading = setextHeading;
	tokenizer.list = listRule;
	tokenizer.blockquote = quoteRule;
	tokenizer.text = textRule;
	tokenizer.inlineText = inlineTextRule;
	let rules = tokenizer.rules && rulesAtStart(tokenizer.rules);
	Object.defineProperty(tokenizer, 'rules', {
		configurable: true,
		enumerable: true,
		get: () => rules,
		set: (given: Rules) => {
			rules = rulesAtStart(given);
		}
	});
	withRulesAtStart.add(tokenizer);
	return tokenizer;
}

/**
 * The library's lexer, whose block and inline loops try a rule only where the text's beginning
 * allows it.
 */
class ScreenedLexer extends Lexer {}
ScreenedLexer.prototype.blockTokens = screenedBlockTokens as Lexer['blockTokens'];
ScreenedLexer.prototype.inlineTokens = screenedInlineTokens;

/**
 * A lexer of the library with start-only rules. Options that carry a tokenizer (an instance's
 * defaults) are used as they are, with that tokenizer converted.
 */
export function markdownLexer(options: MarkedOptions = { gfm: true }): Lexer {
	if (options.tokenizer) {
		rulesAtStartFor(options.tokenizer);
		return new ScreenedLexer(options);
	}
	return new ScreenedLexer({ ...options, tokenizer: rulesAtStartFor(new Tokenizer()) });
}

/**
 * An instance of the library whose lexers all have start-only rules. (A tokenizer handed to the
 * instance's constructor would be replaced by one of its own: its own is converted.)
 */
export function markdownInstance(options: MarkedExtension): Marked {
	const instance = new Marked(options);
	instance.defaults.tokenizer = rulesAtStartFor(
		instance.defaults.tokenizer ?? new Tokenizer(instance.defaults)
	);
	return instance;
}

// Each check makes its lexers, and their options by a spread, and drops them: one kept holds
// their shapes (see `keptShapes.ts`).
keepShapes(markdownLexer());
