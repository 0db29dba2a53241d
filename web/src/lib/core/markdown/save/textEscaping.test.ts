import { expect, test } from 'vitest';
import { newConversionState } from './conversion';
import { BARE_MARKER_CLOSE, BARE_MARKER_OPEN, OPEN_BRACKET } from '../shared/placeholders';
import { escapeMarkdownText } from './textEscaping';

// Characters that matter only where a text opens ("-", "+", "=", "#", ">", digits) leave the
// rest of a text as it is; a placeholder's word in a text holding one is still put back.
test.each([
	['well-known a=b c>d #3 +1', 'well-known a=b c>d #3 +1'],
	['- item', '\\- item'],
	['+ item', '\\+ item'],
	['# title', '\\# title'],
	['> quote', '\\> quote'],
	['=== rule', '\\=== rule'],
	['2) two', '2\\) two'],
	['#', BARE_MARKER_OPEN + '#' + BARE_MARKER_CLOSE],
	['a ' + OPEN_BRACKET + ' b', 'a ' + OPEN_BRACKET + ' b'],
	['a-' + OPEN_BRACKET + ' b', 'a-[ b']
])('%j', (text, escaped) => {
	expect(escapeMarkdownText(text, newConversionState(''))).toBe(escaped);
});
