import { describe, expect, it } from 'vitest';
import { hasEscapedBytes, readableName, suggestedValidName } from './nameBytes';

describe('names that are not UTF-8', () => {
	it.each([
		// name as the native side answers it, shown as, offered as a rename
		['caf\u{10FFE9}.md', 'caf\\xE9.md', 'café.md'],
		['\u{10FF80}\u{10FFFF}', '\\x80\\xFF', '€ÿ'],
		['a\u{10FFC3}\u{10FFA9}', 'a\\xC3\\xA9', 'aÃ©']
	])('%j is shown as %j and offered as %j', (name, shown, offered) => {
		expect(hasEscapedBytes(name)).toBe(true);
		expect(readableName(name)).toBe(shown);
		expect(suggestedValidName(name)).toBe(offered);
	});

	it.each([
		'caf\u{FFFD}.md',
		'café.md',
		'emoji 😀.md',
		// the code points just below the range are ordinary private-use characters
		'\u{10FF7F}.md'
	])('%j is an ordinary name, left as it is', (name) => {
		expect(hasEscapedBytes(name)).toBe(false);
		expect(readableName(name)).toBe(name);
		expect(suggestedValidName(name)).toBe(name);
	});
});
