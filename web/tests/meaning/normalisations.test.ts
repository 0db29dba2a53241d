/** The comparator allows exactly the documented normalisations, and no other difference. */
import { describe, expect, test } from 'vitest';
import { identicalAfterNormalisations } from './normalisations';

describe('identical after the documented normalisations', () => {
	test.each([
		['line endings', 'a\r\nb\r\n', 'a\nb\n'],
		['trailing line breaks', 'a\n\n\n', 'a\n'],
		['leading blank lines', '\n\n# a\n', '# a\n'],
		['one blank line after front matter', '---\nx: 1\n---\n# a\n', '---\nx: 1\n---\n\n# a\n'],
		['ATX headings', 'Title\n=====\n\nSub\n---\n', '# Title\n\n## Sub\n'],
		['"-" bullets', '* a\n+ b\n', '- a\n- b\n'],
		['"*" emphasis', '_a_ and __b__\n', '*a* and **b**\n'],
		['"```" fences', '~~~js\nx\n~~~\n', '```js\nx\n```\n'],
		['"---" breaks', '***\n', '---\n'],
		['compact separator rows', '| a | b |\n| :-- | --: |\n', '| a | b |\n|:---|---:|\n'],
		['collapsed runs of blank lines', 'a\n\n\n\nb\n', 'a\n\nb\n']
	])('%s', (_name, original, saved) => {
		expect(identicalAfterNormalisations(original, saved, 'gfm')).toBe(true);
	});

	test.each([
		['a lost soft wrap', 'a\nb\n', 'a b\n'],
		['a lost trailing blank', 'a  \nb\n', 'a\nb\n'],
		['marker spacing', '-   a\n', '- a\n'],
		['list indentation', '- a\n    - b\n', '- a\n  - b\n'],
		['an entity written as its character', 'AT&amp;T\n', 'AT&T\n'],
		['a missing final line break', 'a\n', 'a'],
		['changed text', 'a\n', 'b\n']
	])('%s is a difference', (_name, original, saved) => {
		expect(identicalAfterNormalisations(original, saved, 'gfm')).toBe(false);
	});
});
