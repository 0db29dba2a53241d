import { describe, expect, it } from 'vitest';
import { canonicalForm, canonicalStretch } from './canonical';

// A line's first character after its blanks decides which block patterns read it, and an item's
// marker is read by hand: these lines sit at the edges of that reading.
describe('canonicalForm: lines read by their first character as the block patterns read them', () => {
	it.each([
		['other white space before a marker', '\u00a0- item', '- item\n'],
		[
			'other white space after a marker',
			'0)\u00a0\n-\u00a0a\n1.\u2003b',
			'0)\u00a0\n-\u00a0a\n1.\u2003b\n'
		],
		['other white space before a fence', '\u2003```\ncode\n```', '\u2003```\ncode\n```\n'],
		[
			'nine digits make a marker, ten do not',
			'123456789. nine\n1234567890. ten',
			'123456789. nine\n1234567890. ten\n'
		],
		['thematic breaks, and an item of one dash', '- - -\n* * *\n- -', '- - -\n* * *\n- -\n'],
		[
			'a different bullet after a blank line starts a second list',
			'+ one\n+ two\n\n* second\n\n- third',
			'- one\n- two\n* second\n- third\n'
		],
		['a tab after the marker', '-\ttabbed\n\tcontinued', '- tabbed\n\tcontinued\n'],
		[
			'nested items at their parent content column',
			'-   a\n    -   b\n        1)  c\n\n        2)  d\n\ntext',
			'- a\n  - b\n    1) c\n    2) d\n\ntext\n'
		],
		[
			'blanks inside strong delimiters move out, not in code',
			'**bold** and ** spaced ** and `** code **`',
			'**bold** and  **spaced**  and `** code **`\n'
		],
		[
			'a fence opened on the marker line holds the list marker inside',
			'-   ```js\n    - not an item\n    ```\n-   next',
			'- ```js\n  - not an item\n  ```\n- next\n'
		],
		[
			'a closing fence line indented, a longer one after',
			'   ```\n   code\n    ```\n  ~~~~\nafter',
			'   ```\n   code\n    ```\n  ~~~~\nafter\n'
		],
		['a table separator', '|a|b|\n| :-- | --: |\n|1|2|', '|a|b|\n|:---|---:|\n|1|2|\n'],
		[
			'raw HTML holds what looks like a list',
			'<pre>\n+ not a list\n</pre>\n+ a list',
			'<pre>\n+ not a list\n</pre>\n- a list\n'
		]
	])('%s', (_name, input, expected) => expect(canonicalForm(input)).toBe(expected));

	it('reads a decoded blank reference as the line it makes', () =>
		expect(canonicalForm('&#32;+ x\n+ y', { decodeBlankReferences: true })).toBe('- x\n- y\n'));
});

describe('canonicalStretch: a stretch with nothing to change is itself', () => {
	it.each([['# Title\n\nA plain line\n\n> quoted'], ['- item\n  text'], ['```\n- code\n```']])(
		'%j',
		(input) => expect(canonicalStretch(input, false)).toBe(input)
	);

	it('is null where fenced code runs on past its end', () =>
		expect(canonicalStretch('```\ncode', false)).toBeNull());
});
