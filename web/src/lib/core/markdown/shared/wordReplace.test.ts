import { describe, expect, test } from 'vitest';
import { authoredEscapePattern, durableTokenPattern } from './placeholders';
import { replaceWords } from './wordReplace';

describe('replaceWords gives what the global pattern gives', () => {
	const word = '\u2063TVAUTHOREDESCAPE';
	const escape = (n: number | string): string => word + n + '\u2063';
	test.each([
		['no word at all', 'plain text'],
		['a word at each end', escape(1) + ' middle ' + escape(22)],
		['words side by side', escape(3) + escape(4) + escape(5)],
		// Shapes the pattern refuses stay as they are, and the search goes on after them.
		['a word without digits', word + 'x\u2063 then ' + escape(6)],
		['a word cut short', 'end ' + word + '7'],
		['a word inside a word', word + escape(8)]
	])('%s', (_name, text) => {
		const expected = text.replace(authoredEscapePattern, (_m, d: string) => `<${d}>`);
		expect(replaceWords(text, authoredEscapePattern, word, (m) => `<${m[1]}>`)).toBe(expected);
	});

	test('a replacement is put in as it is, with its offset', () => {
		const text = 'a TVDURABLE\u20632\u2063 b TVDURABLE\u20639\u2063';
		const seen: number[] = [];
		const out = replaceWords(text, durableTokenPattern, 'TVDURABLE', (m, at) => {
			seen.push(at);
			return "$&$'";
		});
		expect(out).toBe("a $&$' b $&$'");
		expect(seen).toEqual([2, 17]);
	});
});
