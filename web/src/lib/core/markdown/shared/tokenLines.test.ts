import { expect, test } from 'vitest';
import { durableToken } from './placeholders';
import { withEdits } from './replaceMatches';
import { separateTokenLines } from './tokenLines';

const T = durableToken;

test.each([
	['text after a token line', `${T(0)}\nnext`, `${T(0)}\n\nnext`],
	['text before one', `before\n${T(0)}\n`, `before\n\n${T(0)}\n`],
	['text on both sides', `a\n  ${T(0)} ${T(1)}\r\nb`, `a\n\n  ${T(0)} ${T(1)}\r\n\nb`],
	['text between two token lines', `${T(0)}\nmid\n${T(1)}`, `${T(0)}\n\nmid\n\n${T(1)}`],
	['token lines next to each other', `${T(0)}\n${T(1)}\n${T(2)}`, `${T(0)}\n${T(1)}\n${T(2)}`],
	['blank neighbours', `a\n \n${T(0)}\n\t\nb`, `a\n \n${T(0)}\n\t\nb`],
	[
		'neighbours of other white space, which are blank too',
		`a\n\u00a0\r\n${T(0)}\r\n\u3000\nb`,
		`a\n\u00a0\r\n${T(0)}\r\n\u3000\nb`
	],
	['a token line with text after its token', `a\n${T(0)}x\nb`, `a\n${T(0)}x\nb`],
	['a token inside a line of text', `a ${T(0)} b\nc`, `a ${T(0)} b\nc`],
	['the word alone, no token', 'TVDURABLE\nx', 'TVDURABLE\nx'],
	['a token line first and last', `${T(0)}\na\n${T(1)}`, `${T(0)}\n\na\n\n${T(1)}`],
	[
		'a line of text holding a token beside a token line',
		`x ${T(0)}\n${T(1)}`,
		`x ${T(0)}\n\n${T(1)}`
	],
	['an empty first line', `\n${T(0)}\nz\n`, `\n${T(0)}\n\nz\n`]
])('a blank line parts a token line from text next to it: %s', (_name, text, separated) => {
	expect(separateTokenLines(text)).toBe(separated);
});

// Line breaks handed over as edits are read in place: the text they make is not written
// first, and must come out as if it were.
test.each([
	['a blank line before a token line after text', `a\n${T(0)}\nb`, [2]],
	['a blank line after a token line before text', `a\n${T(0)}\nb`, [3 + T(0).length]],
	['breaks on both sides', `a\n${T(0)}\nb`, [2, 3 + T(0).length]],
	['a break at the start', `${T(0)}\nb`, [0]],
	['two breaks at one place', `a\n${T(0)}\n${T(1)}\nb`, [2, 2]],
	['a break between text lines', `a\nb\n${T(0)}\nc`, [2]],
	['a break inside a line', `a\n${T(0)}x\nb`, [2 + T(0).length]],
	['a break inside a line elsewhere', `a\n${T(0)}\nbc\n`, [6 + T(0).length]]
])('breaks handed over come out as written first: %s', (_name, text, at) => {
	const breaks = at.map((start, k) => ({ start, end: start, text: k % 2 ? '\n\n' : '\n' }));
	expect(separateTokenLines(text, breaks)).toBe(separateTokenLines(withEdits(text, breaks)));
});
