import { describe, expect, it } from 'vitest';
import { extractFieldValues, FrontmatterFieldIndex } from './frontmatterIndex';
import type { FieldFilter } from './query';

const note = (yaml: string) => `---\n${yaml}\n---\nbody\n`;

describe('front-matter fields', () => {
	it.each([
		['status: draft', { status: ['draft'] }],
		['n: 3\nok: true\nx: null\no: {a: 1}', { n: ['3'], ok: ['true'] }],
		['tags: [a, b, a, 2, {c: 1}]\nempty: []', { tags: ['a', 'b', '2'] }],
		['date: 2024-01-05', { date: ['2024-01-05'] }],
		['- a\n- b', {}],
		['just text', {}],
		['a: [unclosed', {}],
		['a: &x [1]\nb: *x', { a: ['1'], b: ['1'] }],
		['a: !!js/function "() => 1"', {}]
	])('%j', (yaml, fields) => {
		expect(Object.fromEntries(extractFieldValues(note(yaml)))).toEqual(fields);
	});

	it('reads nothing without a block or from an alias bomb', () => {
		expect(extractFieldValues('status: draft\n').size).toBe(0);
		const bomb = [
			'a: &a ["x","x"]',
			...Array.from({ length: 9 }, (_, i) => {
				const p = String.fromCharCode(97 + i);
				const n = String.fromCharCode(98 + i);
				return `${n}: &${n} [*${p},*${p},*${p},*${p}]`;
			})
		].join('\n');
		expect(Object.fromEntries(extractFieldValues(note(bomb)))).toEqual({ a: ['x'] });
	});
});

describe('field filters', () => {
	const index = new FrontmatterFieldIndex();
	index.set('a', note('status: draft\ndue: 2024-03-01\ntags: [x, y]'));
	index.set('b', note('status: Draft\ndue: [2024-01-31, nope]'));
	index.set('c', note('due: 2024-02-30'));
	const now = new Date(2024, 1, 15, 12);

	it.each<[string, FieldFilter[], string[]]>([
		['eq is exact', [{ key: 'status', op: 'eq', value: 'draft' }], ['a']],
		['a list item', [{ key: 'tags', op: 'eq', value: 'y' }], ['a']],
		[
			'all must hold',
			[
				{ key: 'status', op: 'eq', value: 'draft' },
				{ key: 'tags', op: 'eq', value: 'z' }
			],
			[]
		],
		['lt a date', [{ key: 'due', op: 'lt', value: '2024-03-02' }], ['a', 'b']],
		['lt is strict', [{ key: 'due', op: 'lt', value: '2024-03-01' }], ['b']],
		['lt today', [{ key: 'due', op: 'lt', value: 'today' }], ['b']],
		['lt an invalid date', [{ key: 'due', op: 'lt', value: '2024-02-30' }], []],
		['lt not a date', [{ key: 'due', op: 'lt', value: 'soon' }], []],
		['a missing key', [{ key: 'owner', op: 'eq', value: '' }], []]
	])('%s', (_, filters, ids) => {
		expect(['a', 'b', 'c', 'none'].filter((id) => index.matchesFilters(id, filters, now))).toEqual(
			ids
		);
	});
});

describe('field statistics', () => {
	const build = (values: string[][]) => {
		const index = new FrontmatterFieldIndex();
		values.forEach((v, i) => index.set(`f${i}`, note(`k: [${v.join(', ')}]`)));
		return index;
	};

	it.each([
		['two values over four files', [['a'], ['a'], ['b'], ['b']], true],
		['only two files', [['a'], ['b', 'a']], false],
		['one distinct value', [['a'], ['a'], ['a']], false],
		['all distinct', [['a'], ['b'], ['c']], false],
		['spread but few per file', [['a'], ['b'], ['c'], ['d'], ['e'], ['a'], ['b'], ['c']], false],
		[
			'ratio over half, within 2 + docs/3',
			[['a'], ['b'], ['c'], ['d'], ['e'], ['a'], ['b'], ['c'], ['d']],
			true
		]
	])('enum-like: %s', (_, values, expected) => {
		expect(build(values).isEnumLikeField('k')).toBe(expected);
	});

	it('counts, ranks and leaves out the edited file', () => {
		const index = build([['b'], ['a'], ['b'], ['c', 'a']]);
		expect(index.getFieldStats('k')).toMatchObject({
			docCount: 4,
			distinctCount: 3,
			occurrences: 5
		});
		expect(index.getRankedValues('k')).toEqual([
			{ value: 'a', count: 2 },
			{ value: 'b', count: 2 },
			{ value: 'c', count: 1 }
		]);
		expect(index.getRankedValues('k', 'f3').map((r) => r.value)).toEqual(['b', 'a']);
		expect(index.hasExactValue('k', 'c', 'f3')).toBe(false);
		expect(index.hasExactValue('k', 'c')).toBe(true);
	});

	it('drops cached statistics and raises the generation on each change', () => {
		const index = build([['a']]);
		expect(index.getFieldStats('k')?.docCount).toBe(1);
		const generation = index.frontmatterValueHarvestGeneration;
		index.set('f1', note('k: b'));
		expect(index.getFieldStats('k')?.docCount).toBe(2);
		expect(index.statsExcluding('f1').get('k')?.docCount).toBe(1);
		index.remove('f0');
		expect(index.statsExcluding('f1').get('k')).toBeUndefined();
		expect(index.frontmatterValueHarvestGeneration).toBe(generation + 2);
		expect(index.trackedFileCount).toBe(1);
		expect(index.estimateBytes()).toBe(4);
	});
});
