import { Lexer, Tokenizer, type Tokens } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles } from '../../../../../tests/meaning/corpus';
import { anchoredAtStart, atStart, markdownInstance, markdownLexer } from './lexerRules';
import { lexed, stockLexer } from '../../../../../tests/support/stockLexer';

function expectStockTokens(text: string): void {
	expect(lexed(markdownLexer(), text)).toEqual(lexed(stockLexer(), text));
}

describe('patterns tried only at the start', () => {
	test.each([
		[/^a/, true],
		[/^a|^b/, true],
		[/^(?:a|b)c/, true],
		[/^a[|]b|^c/, true],
		[/^a\|b/, true],
		[/^(a|b)|^\(|^[\]|]/u, true],
		[/^a|b/, false],
		[/^a|/, false],
		[/(^a|^b)/, false],
		[/a^/, false],
		[/^a/g, false],
		[/^a/m, false],
		[/^a/y, false]
	])('%s anchored: %s', (pattern, anchored) => {
		expect(anchoredAtStart(pattern)).toBe(anchored);
	});

	test('match the original wherever its last match ended, by every road', () => {
		const original = /^(ab+)|^c/;
		const copy = atStart(original);
		expect(copy).not.toBe(original);
		for (const text of ['abbx', 'xab', 'cab', '', 'ab\nab']) {
			copy.lastIndex = 3;
			expect(copy.exec(text)).toEqual(original.exec(text));
			copy.lastIndex = 3;
			expect(copy.test(text)).toBe(original.test(text));
			expect(text.match(copy)).toEqual(text.match(original));
			expect(text.replace(copy, '<$1>')).toBe(text.replace(original, '<$1>'));
			expect(text.search(copy)).toBe(text.search(original));
			expect(text.split(copy)).toEqual(text.split(original));
		}
		expect(copy.source).toBe(original.source);
		const searching = /a|^b/;
		expect(atStart(searching)).toBe(searching);
	});

	test('a rule that builds a pattern builds it once per argument, and each use starts at the start', () => {
		const { rules } = (markdownLexer() as unknown as { tokenizer: Tokenizer }).tokenizer;
		const bullet = rules.other.nextBulletRegex(2);
		expect(rules.other.nextBulletRegex(2)).toBe(bullet);
		expect(rules.other.nextBulletRegex(3)).not.toBe(bullet);
		const stock = (
			new Lexer({ gfm: true }) as unknown as { tokenizer: Tokenizer }
		).tokenizer.rules.other.nextBulletRegex(2);
		for (const line of ['- a', ' - b', 'x - c', '  - d', '1. e', '- f'])
			expect([line, bullet.test(line), bullet.exec(line)?.[0]]).toEqual([
				line,
				stock.test(line),
				stock.exec(line)?.[0]
			]);
	});

	test("are the ones a lexer's tokenizer holds, and the library's own stay as they were", () => {
		const { rules } = (markdownLexer() as unknown as { tokenizer: Tokenizer }).tokenizer;
		expect([rules.block.hr.sticky, rules.inline.url.sticky, rules.inline.blockSkip.sticky]).toEqual(
			[true, true, false]
		);
		expect(Lexer.rules.block.gfm.hr.sticky).toBe(false);
		const instance = markdownInstance({ gfm: true });
		instance.use({ tokenizer: { heading: () => false } });
		instance.parse('# a\n');
		expect(instance.defaults.tokenizer!.rules.block.hr.sticky).toBe(true);
	});
});

describe("a lexer with start-only rules gives the library's own tokens", () => {
	test.each([
		['empty text', ''],
		['blank lines only', '\n\n  \n\t\n'],
		['no newline at the end', '# title\n\npara'],
		['CRLF and lone CR', 'a\r\nb\r\n\r\n- c\r- d\r\r> e'],
		[
			'nested lists and quotes',
			'- a\n  - b\n    1. c\n\n       > d\n       > > e\n- f\n\n> - g\n>   - h'
		],
		['tables', '| a | b |\n|:-|-:|\n| 1 | 2 |\n| 3 |\n\nx | y\n--- | ---\n1 | 2\ntext after'],
		[
			'HTML blocks',
			'<div>\n*a*\n</div>\n\n<!-- c\n\nd -->\n\n<pre>\nx\n\ny\n</pre>\n\n<Warning>\nz'
		],
		['fences', '```js\nlet a;\n\n```\n\n~~~~\n```\n~~~~\n\n    indented\n\n```\nleft open'],
		['front matter', '---\ntitle: A\ntags: [a, b]\n---\n\n# A\n\ntext\n\n---\n\n***\n___'],
		['definitions and references', '[a]: /1 "t"\n[A]: /2\n\n[a] [b][a] ![c][a] [d]\n\n> [d]: /q'],
		['setext headings and breaks', 'Title\n===\n\nsub\n---\n\n- - -\n\na  \nb\\\nc'],
		[
			'setext underlines near the end of a paragraph',
			'a\nb\n  ==  \n\nc\n \t\n==\n\nd\n\u00a0\n--\n\ne\n\t---\n\nf\n    ==\n\ng\n-- x\n\nh\n=\t\ni\n==='
		],
		[
			'inline constructs',
			'*a* **b** _c_ ~~d~~ `e` <f@g.h> https://x.org www.y.z <span>i</span> \\*'
		],
		['a very long line', 'word '.repeat(40000) + '*end*\n'],
		['a very long paragraph of short lines', 'a **b** https://c.d\n'.repeat(5000)],
		['many blocks', '# h\n\n- l\n\n> q\n\n| t |\n|---|\n| 1 |\n\n---\n\npara\n\n'.repeat(500)]
	])('%s', (_name, text) => expectStockTokens(text));

	// The library gives a quote nested by lazy lines the raw text of the lines around it, markers
	// and all, and a quote whose list goes on in a lazy line an empty line at its end; the quote
	// rule reads both from the quote's content (quoteRule.test.ts).
	const quotesReadFromTheirContent = new Set([
		'>>> foo\n> bar\n>>baz\n',
		'> 1. > Blockquote\ncontinued here.\n'
	]);

	test('every CommonMark example', () => {
		for (const example of commonmarkExamples())
			if (!quotesReadFromTheirContent.has(example.text)) expectStockTokens(example.text);
	});

	// Seven hundred files lexed twice: seconds alone, much longer beside the other test files.
	test('every markdown file in node_modules', () => {
		for (const file of nodeModulesFiles()) expectStockTokens(file.text);
	}, 120_000);
});

// The list rule tries the ends of an item only where a line may begin one: each shape below
// puts such a beginning, or a near miss, at each indent an item may have.
describe("the list rule gives the library's own tokens", () => {
	test.each([
		['nested at every indent', '- a\n - b\n  - c\n   - d\n    - e\n     - f\n- g\n\t- h\n\t\t- i'],
		['ordered, both delimiters', '1. a\n2) b\n3. c\n10. d\n   11. e\n1234567890. f\n0. g'],
		['tabs after the marker and inside lines', '-\ta\n\tb\n-\t\tcode\n*  \tc\n\td\te\n1.\tf'],
		['loose items', '- a\n\n- b\n- c\n\n\n- d\n\n  e\n\n  f'],
		[
			'task items',
			'- [ ] a\n- [x] b\n- [X] c\n-  [ ]  d\n- [ ]\n- [y] e\n\n- [ ] f\n\n  g\n- [x] *h*'
		],
		['blank first lines', '-\n  a\n-\n\n  b\n-   \n  c\n- \n-\n\n-\n  - d'],
		[
			'bullets that are thematic breaks',
			'- a\n- - -\n* b\n***\n- c\n  ---\n- d\n___\n- e\n -  -  -'
		],
		[
			'fences in and after items',
			'- a\n  ```\n  b\n  ```\n- c\n```\nd\n```\n- e\n   ~~~\n   f\n ~~~'
		],
		[
			'HTML in and after items',
			'- a\n  <div>\n  b\n- c\n<div>x</div>\n- d\n <!-- e -->\n- f\n<span>'
		],
		['headings and quotes after items', '- a\n# b\n- c\n  # d\n- e\n> f\n- g\n   > h\n- i\n #j'],
		['lazy lines', '- a\nb\nc\n- d\n    e\n f\n- g\n\nh'],
		['indented code in items', '-     a\n      b\n- c\n\n      d\n-    e\n     f'],
		['different markers end a list', '- a\n+ b\n* c\n1. d\n1) e'],
		['near misses of the ends', '- a\n  ``\n  ~~\n  #x\n  <\n  >\n  +x\n  1x\n  _a_\n  -x\n  *x*'],
		['CR line breaks', '- a\r\n  b\r\n\r\n- c\n- d\n  \u00a0e'],
		['no newline at the end', '- a\n  b\n- c  \n  '],
		['in quotes', '> - a\n>   b\n> - c\n>\n> - d\n- e\n> f'],
		[
			'items of one line beginning with each block character',
			'- `a`\n- ~b\n- #c\n- -d\n- _e_\n- *f*\n- >g\n- +h\n- 1i\n- <i>\n- [j]\n- =k\n- |l\n' +
				'- \u00a0m\n- \u00e9\n- 2. n\n- > o\n- # p\n- [q]: /r\n- \\s\n- $t$\n- &u;\nparagraph after'
		]
	])('%s', (_name, text) => {
		expectStockTokens(text);
		expectStockTokens(text.replace(/\n/g, '\n  '));
		expectStockTokens(text.replace(/ {2}/g, '\t'));
	});

	// Each beginning of a line that ends an item, and near misses of it, behind each number of
	// spaces, after items of each indent.
	test('lines that may end an item', () => {
		const fences = ['```', '``', '~~~', '~~'];
		const others = ['#', '#a', '<div>', '<a', '<!--', '<!-', '>', '=', 'a', ''];
		const bullets = ['-', '- a', '-\ta', '-a', '+', '+ a', '+a', '*', '* a', '*a'];
		const numbers = ['1.', '1. a', '1.a', '1)', '123456789. a', '1234567890. a', '1'];
		const breaks = ['---', '- - -', '-\t-\t-', '-- -', '--\t-', '_\t_\t_', '***', '* * *x'];
		const lines = [...fences, ...others, ...bullets, ...numbers, ...breaks, '___', '_ _ _', '__'];
		for (const item of ['-', '1.', '10.', '-  ', '1)    ', '-\t'])
			for (const spaces of ['', ' ', '  ', '   ', '    ', '     '])
				for (const line of lines) {
					expectStockTokens(`${item} a\n${spaces}${line}\n- b`);
					expectStockTokens(`${item} a\n\n${spaces}${line}\n- b`);
				}
	});
});

// Unlike the library, which trims them as blanks, the list rule reads a no-break space or
// another Unicode space as text: a line of one is a lazy line, or ends the list after a blank
// line, and an item of one holds it. Read as blank, its text was lost.
describe('the list rule reads a line of a Unicode space as text', () => {
	test.each([
		['- c\n\u00a0\n- d', ['list'], ['c\n\u00a0', 'd']],
		['- c\n\n\u00a0\n- d', ['list', 'space', 'paragraph', 'list'], ['c']],
		['- \u2003\n  f', ['list'], ['\u2003\nf']],
		['- \u00a0', ['list'], ['\u00a0']],
		['- a\n\n\u00a0\n\n## U', ['list', 'space', 'paragraph', 'space', 'heading'], ['a']]
	])('%j', (text, types, items) => {
		const tokens = markdownLexer().lex(text);
		expect(tokens.map((t) => t.type)).toEqual(types);
		expect((tokens[0] as Tokens.List).items.map((item) => item.text)).toEqual(items);
	});
});

// Unlike the library, an item's text goes on past a lazy line that only looks like HTML: only
// the HTML blocks that may interrupt a paragraph end it, and any tag line after a line of HTML.
describe('the list rule ends an item at HTML as the grammar does', () => {
	test.each([
		['* >g\n<n<a>', '* >g\n<n<a>'],
		['- a\n<span>x</span>', '- a\n<span>x</span>'],
		['- a\n<div>', '- a\n'],
		['- a\n<div', '- a\n'],
		['- a\n</P>', '- a\n'],
		['- a\n<!-- c -->', '- a\n'],
		['- a\n<?x?>', '- a\n'],
		['- a\n<!DOCTYPE html>', '- a\n'],
		['- <div>\n<span>', '- <div>\n']
	])('%j', (text, list) => {
		expect(markdownLexer().lex(text)[0]!.raw).toBe(list);
	});
});
