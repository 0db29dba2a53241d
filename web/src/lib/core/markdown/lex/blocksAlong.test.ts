/**
 * A long text lexed along a similar one must come out with the blocks a whole lex gives it, or
 * be refused and lexed whole.
 */
import { describe, expect, test } from 'vitest';
import { type BlocksAlong, blocksAlong, tokensAlong } from './blocksAlong';
import { type LexedText, locateSpans } from './relex';
import { markdownLexer } from './lexerRules';
import { blockTokensInPieces } from './pieces';
import { instanceBlockTokens, lexStructure } from '../render/renderer';

// The two lexers the passes use: the renderer's (repeated definitions stay blocks) and the plain
// one (they leave no token).
const plainBlockTokens = (text: string) => blockTokensInPieces(markdownLexer(), text);

describe('the blocks of a long text lexed along a similar one', () => {
	const section = (n: number): string =>
		`# Part ${n}\n\n\nSome *words* in part ${n},\nwrapped after a comma.\n\n* one ${n}\n* two\n\n` +
		`\`\`\`js\nlet x = ${n};\n\`\`\`\n\n| a | b |\n|:-|-:|\n| ${n} | x |\n\nClose ${n}\n## Under ${n}\n\n`;
	const base = Array.from({ length: 400 }, (_, n) => section(n)).join('') + 'The end.\n';
	const lexed = { text: base, spans: lexStructure(base)!.spans };
	const located = (text: string, tokens: ReturnType<typeof instanceBlockTokens>) =>
		locateSpans(text, tokens)!.map(({ type, raw, start }) => ({ type, raw, start }));
	// The tokens stand where a search finds them, and those taken over are the base's.
	const expectPlaced = (text: string, along: BlocksAlong, base: LexedText): void => {
		expect(along.starts).toEqual(located(text, along.tokens).map((span) => span.start));
		const foreign = along.origins.filter(
			(origin, i) => origin >= 0 && along.tokens[i] !== base.spans[origin]!.token
		);
		expect(foreign).toEqual([]);
	};
	// Each edit rewrites every section whose number is a multiple of 7, as a save's canonical
	// form rewrites some blocks all through a note.
	const everywhere = (edit: (part: string, n: number) => string): string =>
		Array.from({ length: 400 }, (_, n) => (n % 7 === 3 ? edit(section(n), n) : section(n))).join(
			''
		) + 'The end.\n';

	// [what changes, the text, whether its blocks are taken along the base]
	test.each([
		['nothing', base, true],
		['bullets', everywhere((p) => p.replace(/^\* /gm, '- ')), true],
		['wrapped lines joined', everywhere((p) => p.replace(',\nwrapped', ', wrapped')), true],
		['blank lines after a heading', everywhere((p) => p.replace('\n\n\n', '\n\n')), true],
		['a block dropped', everywhere((p) => p.replace(/```js[^`]*```\n\n/, '')), true],
		['a paragraph made a list item', everywhere((p) => p.replace('Some', '- Some')), true],
		[
			'a paragraph indented into the list above',
			everywhere((p) => p.replace('| a', '  | a')),
			true
		],
		[
			'a heading under a paragraph made its last line',
			everywhere((p) => p.replace('## ', '')),
			true
		],
		['a table that loses its rule', everywhere((p) => p.replace('|:-|-:|\n', '')), true],
		['the head and the tail', '\n' + base.replace('The end.', 'The very end.'), true],
		['a fence left open', base.replace('```js\nlet x = 200;\n```', '```js\nlet x = 200;'), true],
		['a definition added', everywhere((p, n) => p + `[d${n}]: /x\n\n`), false],
		// Edits that make the blocks after them part of one before: a list takes in an item, a
		// fence or raw HTML runs over blocks, a label read over blocks makes a definition the
		// base does not have.
		[
			'a paragraph made an item of the list after it',
			everywhere((p) => p.replace('Some', '* Some')),
			true
		],
		[
			'a label over blocks, closed before a table',
			everywhere((p) => p.replace('Some', '[Some').replace('| a |', 'x]: /u\n\n| a |')),
			false
		],
		[
			'a fence over blocks, closed before a table',
			everywhere((p) => p.replace('Some', '~~~\nSome').replace('| a |', '~~~\n\n| a |')),
			true
		],
		[
			'a script over blocks, closed before a table',
			everywhere((p) => p.replace('Some', '<script>\nSome').replace('| a |', '</script>\n\n| a |')),
			true
		],
		[
			'a comment over blocks, closed before a table',
			everywhere((p) => p.replace('Some', '<!-- Some').replace('| a |', '-->\n\n| a |')),
			true
		],
		['a blank line holding a tab', everywhere((p) => p.replace('\n\n\nSome', '\n\t\nSome')), true],
		// The blocks after a change that open afresh are not lexed with it: the window ends at
		// the blank line before them, of spaces maybe, after indented code maybe.
		[
			'a list ending in a blank line of spaces',
			everywhere((p) => p.replace('* two\n\n', '- two\n  \n')),
			true
		],
		['a paragraph made indented code', everywhere((p) => p.replace('Close', '    Close')), true],
		// The blocks after a change are looked for near it first, then further on.
		[
			'a paragraph and the blocks after it rewritten',
			everywhere((p) => p.replace('Some', 'Many').replace('* one', '- one').replace('let', 'var')),
			true
		],
		['a paragraph grown long', base.replace('Close 100', 'Close 100' + ' word'.repeat(1500)), true],
		// Nothing of the base comes back after the first change: the rest is lexed on its own.
		[
			'the last quarter written in capitals',
			Array.from({ length: 400 }, (_, n) => (n < 300 ? section(n) : section(n).toUpperCase())).join(
				''
			) + 'THE END.\n',
			true
		],
		['everything', base.replace(/part/g, 'piece').replace(/^\* /gm, '+ '), false]
	])('%s', (_what, text, taken) => {
		const along = blocksAlong(text, lexed, instanceBlockTokens);
		expect(along !== null).toBe(taken);
		if (!along) return;
		expect(located(text, along.tokens)).toEqual(located(text, instanceBlockTokens(text)));
		expectPlaced(text, along, lexed);
	});

	test('a window takes the blocks before its change as the base has them', () => {
		const text = base.replace('Some *words* in part 100', 'Some _words_ in part 100');
		const along = blocksAlong(text, lexed, instanceBlockTokens)!;
		const changeAt = text.indexOf('_words_ in part 100');
		const lexedAgain = along.tokens.filter((_token, i) => along.origins[i]! < 0);
		expect(lexedAgain.map((token) => token.type)).toEqual(['paragraph', 'space']);
		expect(along.starts[along.tokens.indexOf(lexedAgain[0]!)]).toBeLessThan(changeAt);
		expectPlaced(text, along, lexed);
	});

	test('a label opened in text the base shares and closed by a change is read as a whole lex reads it', () => {
		// The base's "[" stays a paragraph's; the change makes a definition of all it spans.
		const open = base.replace('Close 100', '[Close 100');
		const openLexed = { text: open, spans: lexStructure(open)!.spans };
		const text = open.replace('Close 102', 'Close 102]: /u');
		const tokens = tokensAlong(text, openLexed, instanceBlockTokens);
		if (tokens) expect(located(text, tokens)).toEqual(located(text, instanceBlockTokens(text)));
		expect(instanceBlockTokens(text).some((token) => token.type === 'def')).toBe(true);
	});

	// Along a base with definitions: [what changes, the text, whether its blocks are taken along]
	const defining = (n: number): string => section(n) + `[d${n % 50}]: /x${n}\n\n`;
	const withDefinitions = Array.from({ length: 400 }, (_, n) => defining(n)).join('') + 'End.\n';
	const definitionsEdited = (edit: (part: string, n: number) => string): string =>
		Array.from({ length: 400 }, (_, n) => (n % 7 === 3 ? edit(defining(n), n) : defining(n))).join(
			''
		) + 'End.\n';
	describe.each([
		['the instance', instanceBlockTokens],
		['the plain lexer', plainBlockTokens]
	])('with %s', (_name, lex) =>
		test.each([
			['blocks next to definitions', definitionsEdited((p) => p.replace(/^\* /gm, '- ')), true],
			// Each label is defined eight times: only the first definition of it is a block.
			[
				'a first definition written another way',
				definitionsEdited((p, n) => (n < 50 ? p.replace(']: /', ']:  /') : p)),
				true
			],
			[
				'a definition met again written another way',
				definitionsEdited((p, n) => (n >= 50 ? p.replace(']: /', ']:  /') : p)),
				false
			],
			[
				'a first definition dropped',
				definitionsEdited((p, n) => (n < 50 ? p.replace(/\[d.*\n\n/, '') : p)),
				false
			],
			['a definition relabelled', definitionsEdited((p) => p.replace('[d', '[e')), false],
			[
				'the last quarter, with definitions met again, written in capitals',
				Array.from({ length: 400 }, (_, n) =>
					n < 300 ? defining(n) : defining(n).toUpperCase()
				).join('') + 'END.\n',
				false
			]
		])('%s', (_what, text, along) => {
			const base = {
				text: withDefinitions,
				spans: locateSpans(withDefinitions, lex(withDefinitions))!
			};
			const blocks = blocksAlong(text, base, lex);
			expect(blocks !== null).toBe(along);
			if (!blocks) return;
			expect(located(text, blocks.tokens)).toEqual(located(text, lex(text)));
			expectPlaced(text, blocks, base);
		})
	);
});
