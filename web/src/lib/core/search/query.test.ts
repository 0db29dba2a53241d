import { describe, expect, it } from 'vitest';
import {
	fieldValueSlotAt,
	fileKindOf,
	parseFieldFilters,
	parseQuery,
	queryHasFilters,
	quoteFieldValue,
	removeFieldFilterToken,
	SEARCH_FILTERS
} from './query';

describe('parsing a query', () => {
	it.each([
		['@html @yaml', ['html', 'yaml'], [], ''],
		['@HTML notes', ['html'], [], 'notes'],
		['@json@yaml x', ['json', 'yaml'], [], 'x'],
		['@htmlx notes', [], [], '@htmlx notes'],
		['notes @html', [], [], 'notes @html'],
		['@', [], [], '@'],
		['status:draft', [], [{ key: 'status', op: 'eq', value: 'draft' }], ''],
		['due:<today', [], [{ key: 'due', op: 'lt', value: 'today' }], ''],
		[
			'meeting   notes  status:draft',
			[],
			[{ key: 'status', op: 'eq', value: 'draft' }],
			'meeting notes'
		],
		['meeting   notes', [], [], 'meeting   notes'],
		['title:"a b"', [], [{ key: 'title', op: 'eq', value: 'a b' }], ''],
		['title:"a \\"b\\" \\\\c" x', [], [{ key: 'title', op: 'eq', value: 'a "b" \\c' }], 'x'],
		['title:"a b"x', [], [], 'title:"a b"x'],
		['title:"a b', [], [], 'title:"a b'],
		['title:""', [], [], 'title:""'],
		['key:', [], [], 'key:'],
		['key: value', [], [], 'key: value'],
		['1st:x', [], [], '1st:x'],
		['a-b_c:x', [], [{ key: 'a-b_c', op: 'eq', value: 'x' }], ''],
		['url:http://x', [], [{ key: 'url', op: 'eq', value: 'http://x' }], ''],
		['xstatus:draft', [], [{ key: 'xstatus', op: 'eq', value: 'draft' }], ''],
		['a.status:draft', [], [], 'a.status:draft'],
		[
			'@yaml tag:a tag:b budget',
			['yaml'],
			[
				{ key: 'tag', op: 'eq', value: 'a' },
				{ key: 'tag', op: 'eq', value: 'b' }
			],
			'budget'
		],
		['.*(?[', [], [], '.*(?['],
		['a\u0000b \ud800', [], [], 'a\u0000b \ud800']
	])('%j', (query, types, fields, free) => {
		expect(parseQuery(query)).toEqual({ typeFilters: types, fieldFilters: fields, freeText: free });
	});

	it('takes a very long query in one pass', () => {
		const long = 'ab '.repeat(3400) + 'k:v';
		const parsed = parseQuery(long);
		expect(parsed.fieldFilters).toEqual([{ key: 'k', op: 'eq', value: 'v' }]);
		expect(parsed.freeText.length).toBe(3 * 3400 - 1);
	});

	it('says whether a query has filters', () => {
		expect(['@json', 'x k:v', 'plain', 'k:'].map(queryHasFilters)).toEqual([
			true,
			true,
			false,
			false
		]);
	});
});

describe('editing filters in a query', () => {
	it.each([
		['status:draft notes', 0, 'notes'],
		['notes  status:draft   more', 0, 'notes more'],
		['a k:1 b k:2 c', 1, 'a k:1 b c'],
		['title:"x y" rest', 0, 'rest'],
		['plain', 0, 'plain']
	])('removes filter %#', (query, n, expected) => {
		expect(removeFieldFilterToken(query, n)).toBe(expected);
	});

	it.each([
		['status:', 7, { key: 'status', value: '', valueStart: 7, valueEnd: 7, quoted: false }],
		[
			'x status:dr y',
			11,
			{ key: 'status', value: 'dr', valueStart: 9, valueEnd: 11, quoted: false }
		],
		[
			'status:draft',
			9,
			{ key: 'status', value: 'draft', valueStart: 7, valueEnd: 12, quoted: false }
		],
		['due:<20', 7, { key: 'due', value: '20', valueStart: 5, valueEnd: 7, quoted: false }],
		['title:"a b', 10, { key: 'title', value: 'a b', valueStart: 7, valueEnd: 10, quoted: true }],
		['title:"a b"', 11, null],
		['status:dr y', 11, null],
		['status:dr y', 3, null],
		['a:x b:', 6, { key: 'b', value: '', valueStart: 6, valueEnd: 6, quoted: false }]
	])('the value slot of %j at %i', (text, caret, slot) => {
		expect(fieldValueSlotAt(text, caret)).toEqual(slot);
	});

	it.each([
		['draft', 'draft'],
		['in review', '"in review"'],
		['say "hi"', '"say \\"hi\\""'],
		['a\\b', '"a\\\\b"'],
		['', '""']
	])('quotes %j', (value, written) => {
		expect(quoteFieldValue(value)).toBe(written);
		if (written.startsWith('"'))
			expect(parseFieldFilters(`k:${written}`).filters[0]?.value ?? '').toBe(value);
	});
});

it('offers the type filters in order, and tells kinds by extension', () => {
	expect(SEARCH_FILTERS.map((f) => f.prefix)).toEqual(['@shared', '@html', '@yaml', '@json']);
	expect(
		['a.HTM', 'b.html', 'c.yml', 'd.yaml', 'e.json', 'f.md', '.json.txt'].map(fileKindOf)
	).toEqual(['html', 'html', 'yaml', 'yaml', 'json', 'md', 'md']);
});
