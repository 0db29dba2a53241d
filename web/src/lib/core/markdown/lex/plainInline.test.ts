import { Lexer, type Token, type TokenizerExtension } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles, sample } from '../../../../../tests/meaning/corpus';
import { markdownInstance, markdownLexer } from './lexerRules';
import { lexedPlain } from './plainInline';
import { markedInstance } from '../render/renderer';

// The instance's own inline pass, without the page's wrapper around it.
function instanceLexer(inRawBlock: boolean): Lexer {
	const lexer = markdownLexer(markedInstance.defaults);
	lexer.state.inRawBlock = inRawBlock;
	return lexer;
}

const before: Array<[string, () => Token[]]> = [
	['nothing', () => []],
	['a text token', () => [{ type: 'text', raw: 'ab', text: 'ab', escaped: false }]],
	['a checkbox', () => [{ type: 'checkbox', raw: '[ ] ', checked: false }]]
];

/** Answers whether `text` was taken as plain; where it was, its tokens are the instance's own. */
function expectInstanceTokens(text: string): boolean {
	let plain = false;
	for (const inRawBlock of [false, true])
		for (const [, tokens] of before) {
			const own = instanceLexer(inRawBlock).inlineTokens(text, tokens());
			const lexer = instanceLexer(inRawBlock);
			const given = tokens();
			plain = lexedPlain(lexer, text, given);
			if (plain) expect(given, JSON.stringify(text)).toEqual(own);
			else expect(given).toEqual(tokens());
		}
	return plain;
}

describe('texts without inline syntax', () => {
	test.each<[string, boolean]>([
		['', true],
		['words and more words', true],
		['over\ntwo lines, with one blank before a break \nand none after', false],
		['two blanks before a break  \nnext', false],
		['!bang first, one! inside, and last!', true],
		['an image ![i](/u)', false],
		['a colon: http without its marks, ww.x and www-y', true],
		['https://x.org', false],
		['see www.x.org', false],
		['mail a@b.cd', false],
		['tabs\tand \u00a0 other blanks \u2063 marks', true],
		...['\\', '<', '[', '`', '*', '_', '~', '&', '$'].map((c): [string, boolean] => [
			`a ${c} b`,
			false
		])
	])('%j plain: %s', (text, plain) => {
		expect(expectInstanceTokens(text)).toBe(plain);
	});

	test('seeded random texts of near misses: addresses, link ends, blanks before breaks', () => {
		const pieces = [
			...['w', 'www', '.', 'http', 'HTTP', ':', '/', '//', '!', ']', ')', '('],
			...[' ', '  ', '\n', '\t', 'a', '1', 'é', '“', '>', '|', '\u00a0', '\r', '😀', 'WWW.']
		];
		let seed = 7;
		const random = (n: number): number => (seed = (seed * 48271) % 2147483647) % n;
		for (let i = 0; i < 300; i++) {
			let text = '';
			for (let length = 1 + random(16); length > 0; length--) text += pieces[random(pieces.length)];
			expectInstanceTokens(text);
		}
	});

	test.each<[string, boolean]>([
		['a\nb', false],
		['a b', true]
	])('%j plain where line breaks are breaks: %s', (text, plain) => {
		const own = markdownLexer({ gfm: true, breaks: true });
		own.inlineTokens = Lexer.prototype.inlineTokens;
		const tokens: Token[] = [];
		expect(lexedPlain(markdownLexer({ gfm: true, breaks: true }), text, tokens)).toBe(plain);
		if (plain) expect(tokens).toEqual(own.inlineTokens(text));
	});

	test('a lexer whose extensions may read other texts, or of the pedantic dialect, lexes them', () => {
		const percent: TokenizerExtension = {
			name: 'percent',
			level: 'inline',
			tokenizer: (src) => (src.startsWith('%%') ? { type: 'percent', raw: '%%' } : undefined)
		};
		const withPercent = markdownInstance({ gfm: true, extensions: [percent] }).defaults;
		expect(lexedPlain(markdownLexer(withPercent), '%% b', [])).toBe(false);
		expect(markdownLexer(withPercent).lex('%% b')[0]).toMatchObject({
			tokens: [{ type: 'percent' }, { type: 'text' }]
		});
		expect(lexedPlain(markdownLexer({ gfm: false, pedantic: true }), 'a b', [])).toBe(false);
		// The page's own extensions begin with characters the text is searched for.
		expect(lexedPlain(markdownLexer(markedInstance.defaults), 'a % b', [])).toBe(true);
	});

	test('every line and paragraph of the CommonMark examples and some READMEs', () => {
		const texts = [...commonmarkExamples(), ...sample(nodeModulesFiles(), 20)].flatMap(
			({ text }) => [...text.split('\n'), ...text.split('\n\n')]
		);
		const plain = texts.filter((text) => expectInstanceTokens(text));
		// Most of them are taken at once.
		expect(plain.length).toBeGreaterThan(texts.length / 3);
	});
});
