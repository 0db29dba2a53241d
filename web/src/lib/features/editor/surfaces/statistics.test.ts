import { describe, expect, it } from 'vitest';
import { documentStatistics } from './statistics';

describe('the statistics under a note', () => {
	it.each([
		['', '0 lines · 0 chars · ~0 tokens'],
		['one', '1 line · 3 chars · ~1 tokens'],
		['a\nb\n', '3 lines · 4 chars · ~1 tokens'],
		['x'.repeat(4000), '1 line · 4k chars · ~1k tokens'],
		['x'.repeat(1234), '1 line · 1.2k chars · ~309 tokens']
	])('statistics of %j', (content, line) => {
		expect(documentStatistics(content)).toBe(line);
	});
});
