import { expect, test } from 'vitest';
import { codeDelimited } from './turndownRules';

// A code span's delimiters: a run no run of its text has, the author's where it still fits,
// and a blank inside them where the text would touch them or lose its framing blanks.
test.each([
	['plain text', 'a b', null, '`a b`'],
	['a run of one backtick', 'a ` b', null, '``a ` b``'],
	['runs of one and two', 'a ` b `` c', null, '```a ` b `` c```'],
	['a backtick opening it', '`a', null, '`` `a ``'],
	['a backtick ending it', 'a`', null, '`` a` ``'],
	['blanks framing text', ' a ', null, '`  a  `'],
	['blanks only', '   ', null, '`   `'],
	['a blank at one end', ' a', null, '` a`'],
	['line breaks of each kind', 'a\r\nb\nc\rd', null, '`a b c d`'],
	['a line break framing text', '\na\n', null, '`  a  `'],
	['blanks framing a line separator', ' a\u2028b ', null, '`  a\u2028b  `'],
	['the author longer run', 'a', '3', '```a```'],
	['the author run that the text holds', 'a `` b', '2', '`a `` b`'],
	['an author run out of bounds', 'a', '33', '`a`'],
	['no text', '', '2', '']
])('%s', (_name, content, ticks, written) => {
	expect(codeDelimited(content, ticks)).toBe(written);
});
