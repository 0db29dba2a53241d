import { Lexer, type MarkedOptions, type TokenizerExtension } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles, sample } from '../../../../../tests/meaning/corpus';
import { markdownInstance, markdownLexer } from './lexerRules';
import { markedInstance } from '../render/renderer';

/**
 * The tokens and definitions of a lex, as data; a repeated definition's label carries a counter
 * that runs on across lexes.
 */
function lexedData(lexer: Lexer, text: string): unknown {
	const tokens = lexer.lex(text);
	const data = JSON.stringify({ tokens, links: { ...tokens.links } });
	return JSON.parse(data.replace(/\u2063duplicate\d+/g, '\u2063duplicate'));
}

/** The page's lex of `text` next to one whose inline loop is the library's own. */
function expectLibraryInline(options: MarkedOptions, text: string): void {
	const library = markdownLexer(options);
	library.inlineTokens = Lexer.prototype.inlineTokens;
	expect(lexedData(markdownLexer(options), text), JSON.stringify(text.slice(0, 80))).toEqual(
		lexedData(library, text)
	);
}

const options: Array<[string, MarkedOptions]> = [
	['plain', { gfm: true }],
	["the page's instance", markedInstance.defaults],
	['line breaks as breaks', { gfm: true, breaks: true }]
];

/** Numbers in [0, 1) that follow from `seed` alone, so that a failing text can be found again. */
function seededRandom(seed: number): () => number {
	let state = seed >>> 0 || 1;
	return () => {
		state ^= state << 13;
		state ^= state >>> 17;
		state ^= state << 5;
		return (state >>> 0) / 2 ** 32;
	};
}

// Pieces that begin, end or nearly make an inline token, for texts where the rules meet.
const inlinePieces = [
	...['*', '**', '_', '__', '~', '~~', '`', '``', '[', ']', '(', ')', '!', '<', '>', '\\'],
	...['&', '&amp;', '&lt;b&gt;', '$', '$x$', '\\(', '\\[', '[[P|q]]', '[^1]', '[a]', '[b*]'],
	...['http://', 'https://x.org', 'www.', 'www.y.org', 'a@b.cd', '@', '  \n', '\\\n', '\n', ' '],
	...['“', '”', '¡', '—', 'é', '中', '😀', '\u00a0', '<a href="u">', '</a>', '<pre>', '<!-- c -->'],
	...['|', '"', ':', '.', '-', 'a', 'b', '1', '_a_', '*a*', '~~d~~', '`e`', '[g](/u)', '![i](/p)']
];

// Definitions the texts' references may reach, one of them holding a delimiter.
const definitionLines = ['[a]: /1\n', '[b*]: /2 "t"\n', '[^1]: note\n', '[a]: /again\n'];

/** `count` short texts dense in inline syntax, some after definitions or in a block's marks. */
function denseInlineTexts(count: number, seed: number): string[] {
	const random = seededRandom(seed);
	const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
	const phrase = (): string =>
		Array.from({ length: 1 + Math.floor(random() * 14) }, () => pick(inlinePieces)).join('');
	return Array.from({ length: count }, () => {
		const definitions = random() < 0.4 ? pick(definitionLines) + pick(definitionLines) + '\n' : '';
		const block = pick(['', '', '', '# ', '- ', '> ', '- [ ] ']);
		return definitions + block + phrase() + pick(['', '\n' + phrase(), ' | b |\n| - | - |']);
	});
}

describe('the inline loop tries only the rules a position may begin', () => {
	test.each([
		['delimiters after words and punctuation', 'a*b* _c_d foo**bar** *a*_b_ "*q*" x__y__ 1*2*3'],
		['emphasis around code, links and tags', '*a `b*` c* **[x*](/u)** _<i a="_">_ ~~a `~~` b~~'],
		['a defined label that holds a delimiter', '*a [b*] c* and *[b*]*\n\n[b*]: /u'],
		['references and text brackets', '[a] [b][] ![c][a] [d] ! [ \\[ ]\n\n[a]: /1\n[c]: /2'],
		['breaks and escapes', 'a  \nb\\\nc \\* \\ d  e\\\n'],
		['addresses', 'see https://x.org, www.y.org. and mail a.b+c@d.org; http: no <a@b.cd>'],
		[
			'texts with one kind of address each',
			'x a@b.org\n\nx http://y.z\n\nx www.z.org\n\nx ftp:/no'
		],
		['inside a link, no addresses', '[www.x.org and a@b.org](/u) <a href="/v">www.y.org</a>'],
		['text runs up to math and entities', 'a $x$ b\n\nc &lt;i&gt; d\n\ne \\[z\\] f \\(y\\)'],
		['extensions', '$x$ \\(y\\) &lt;div&gt; [[Page|*p*]] [^1] \\$ a$b'],
		['strikethrough', '~a~ ~~b~~ ~~~c~~~ ~~d~ e~~f~~g'],
		['raw elements', 'a <pre>*b*</pre> <script>`c`</script> <!-- *d* --> e'],
		['line breaks after tokens', 'a *b*\n_c_\n`d`\ne']
	])('%s', (_name, text) => {
		for (const [, given] of options) expectLibraryInline(given, text);
	});

	test.each(options)('every CommonMark example and some READMEs, %s', (_name, given) => {
		for (const { text } of [...commonmarkExamples(), ...sample(nodeModulesFiles(), 10)])
			expectLibraryInline(given, text);
	});

	test.each(options)('random texts dense in inline syntax, %s', (_name, given) => {
		for (const text of denseInlineTexts(300, 34)) expectLibraryInline(given, text);
	});

	test('an extension that does not say where it begins is tried at every position', () => {
		const percent: TokenizerExtension = {
			name: 'percent',
			level: 'inline',
			tokenizer: (src) => (src.startsWith('%%') ? { type: 'percent', raw: '%%' } : undefined)
		};
		const instance = markdownInstance({ gfm: true, extensions: [percent] });
		const tokens = markdownLexer(instance.defaults).lex('%%*b*%% c');
		expect(JSON.stringify(tokens)).toContain(
			'[{"type":"percent","raw":"%%"},{"type":"em","raw":"*b*"'
		);
		expect(JSON.stringify(tokens)).toContain('{"type":"percent","raw":"%%"},{"type":"text"');
		expectLibraryInline(instance.defaults, '%%a *b*%% `c`%%');
	});
});
