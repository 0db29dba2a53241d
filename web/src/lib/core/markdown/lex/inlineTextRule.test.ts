import { Lexer, type MarkedOptions, type Tokens } from 'marked';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles, sample } from '../../../../../tests/meaning/corpus';
import { tokenizerOf } from './blockLoop';
import { markdownLexer } from './lexerRules';

/** The texts at whose positions the page's text rule and the library's give different tokens. */
function differencesFromLibrary(options: MarkedOptions, texts: readonly string[]): string[] {
	const page = tokenizerOf(markdownLexer(options));
	const library = tokenizerOf(new Lexer(options));
	const differences: string[] = [];
	for (const text of texts)
		for (let at = 0; at <= text.length; at++) {
			const src = text.slice(at);
			const ours: Tokens.Text | undefined = page.inlineText(src);
			const theirs: Tokens.Text | undefined = library.inlineText(src);
			if (JSON.stringify(ours) !== JSON.stringify(theirs)) differences.push(src.slice(0, 80));
		}
	return differences;
}

const dialects: Array<[string, MarkedOptions]> = [
	['plain', { gfm: true }],
	['line breaks as breaks', { gfm: true, breaks: true }],
	['without extensions', { gfm: false }],
	['pedantic', { gfm: true, pedantic: true }]
];

// Pieces around the places where the library's text stops, for texts where they meet.
const pieces = [
	...['@', 'a@b.c', '  \n', '   \n', ' \n', '\n', ' ', '  ', 'http', 'HTTPS://', 'ftp://', 'fTp:/'],
	...['www.', 'ww.', '`', '``', '~', '~~', '_', '*', '!', '[', '\\', '<', '&', '$', '"', ':'],
	...['a', 'b1', '.', '-', '+', '/', '=', '?', '{|}', '#', '%', "'", '(', ')', ',', 'é', '中', '😀']
];

/** `count` texts of pieces, the same ones for the same `seed`. */
function piecedTexts(count: number, seed: number): string[] {
	let state = seed;
	const next = (): number => {
		state ^= state << 13;
		state ^= state >>> 17;
		state ^= state << 5;
		return (state >>> 0) / 2 ** 32;
	};
	return Array.from({ length: count }, () =>
		Array.from(
			{ length: 1 + Math.floor(next() * 12) },
			() => pieces[Math.floor(next() * pieces.length)]
		).join('')
	);
}

describe('the inline text rule ends a text where the library does', () => {
	test.each(dialects)('at every position of texts where its stops meet (%s)', (_name, options) => {
		const texts = [
			// An address reached by a word that runs on past a stop, or that begins the text.
			'a b*c@d.e',
			'x__y@z.org and more',
			'see mail@host.org',
			'no address: only an @ sign',
			// Blanks before a line break, before and after a stop, and at the text's start.
			'a  \nb',
			'a *  \nb',
			'  \nb',
			'a\t  \n',
			// A first run of backticks and tildes, and stops right after the first character.
			'``~`a`',
			'~*',
			'a_b',
			// Words that may begin an address, with and without their ending.
			'xhttp://a.b httP www.x ftp:/ FTP://y',
			...piecedTexts(400, 7)
		];
		expect(differencesFromLibrary(options, texts)).toEqual([]);
	});

	test('at every position of the CommonMark examples and the first part of READMEs', () => {
		const readmes = sample(nodeModulesFiles(), 10).map(({ text }) => text.slice(0, 3000));
		const texts = [...commonmarkExamples().map(({ text }) => text), ...readmes];
		expect(differencesFromLibrary({ gfm: true }, texts)).toEqual([]);
	});
});
