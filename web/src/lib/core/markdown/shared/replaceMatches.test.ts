import { expect, test } from 'vitest';
import { replaceMatches } from './replaceMatches';

// The same answers as String.prototype.replace with a function, whatever the replacer does.
test.each([
	['nothing matches', 'abc', /x/g, (m: RegExpExecArray) => m[0] + '!'],
	['every match changes', 'a1b22c', /\d+/g, (m: RegExpExecArray) => `<${m[0].length}>`],
	[
		'some matches stay',
		'a1b22c333',
		/\d+/g,
		(m: RegExpExecArray) => (m[0].length === 2 ? m[0] : '#')
	],
	['a match at each end', '1a1', /1/g, () => ''],
	[
		'groups',
		'<code>  </code><code x> </code>',
		/(<code\b[^>]*)>( +)<\/code>/g,
		(m: RegExpExecArray) => m[1]! + m[2]!.length
	],
	['empty matches', 'ab', /x*/g, () => '-'],
	['empty matches in two-unit characters', 'a🔒b', /x*/gu, () => '-']
])('%s', (_name, text, pattern, replacer) => {
	const expected = text.replace(pattern, (...args: unknown[]) => {
		const groups = args.slice(0, -2) as string[];
		const m = Object.assign([...groups], { index: args.at(-2) as number, input: text });
		return replacer(m as unknown as RegExpExecArray);
	});
	expect(replaceMatches(text, pattern, replacer)).toBe(expected);
});
