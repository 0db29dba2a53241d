import { describe, expect, it } from 'vitest';
import type { DiffSegment } from '../textDiff';
import { codeMap } from './blocks';
import { previousTexts, projectChanges, renderedProjection } from './projection';
import { inlineCodeSpans, renderedText } from './renderedText';
import { renderedCells } from './tables';

const seg = (type: -1 | 0 | 1, text: string): DiffSegment => ({ type, text });

describe('rendered text of a line', () => {
	const longTail = ' word'.repeat(130);
	it.each([
		['emphasis delimiters go', 'Hello and a **bold** there', 'Hello and a bold there'],
		['heading marker', '## Title', 'Title'],
		['task item', '- [x] done', 'done'],
		['ordered item', '12) twelve', 'twelve'],
		['image renders to nothing', '![alt](pic.png)', ''],
		['link shows its text', '[the text](http://a.b)', 'the text'],
		[
			'link with parentheses in its destination',
			'see [wiki](https://x.org/A_(b)) now',
			'see wiki now'
		],
		['unclosed parenthesis is no link', 'x [a](b(c) y', 'x [a](b(c) y'],
		['pipe in a code span stays', '`a|b` and c|d', 'a|b and c d'],
		['unequal backtick runs are plain text', '``code` here', '``code` here'],
		['escape keeps its character', '\\*not emphasis\\*', '*not emphasis*'],
		['footnote reference shows its label', 'text[^note]', 'textnote'],
		['character references decode', 'a &amp; b &#65; &#x42;', 'a & b A B'],
		['unknown tags stay, known tags go', 'a <T> b <em>c</em>', 'a <T> b c'],
		['safe autolink shows its address', '<https://a.b/c>', 'https://a.b/c'],
		[
			'a line over 600 characters uses the simple rule',
			`[x](https://a.b/(c))${longTail}`,
			`x)${longTail}`.trim()
		]
	])('%s', (_name, line, expected) => {
		expect(renderedText(line)).toBe(expected);
	});

	it('unequal backtick runs open no code span', () => {
		expect(inlineCodeSpans('``a` b')).toEqual([]);
		expect(inlineCodeSpans('`` a ``')[0]!.text).toBe('a');
	});

	it('cells of a table row, checkbox markers removed', () => {
		expect(renderedCells('| [x] done | `a\\|b` | **c** |')).toEqual(['done', 'a|b', 'c']);
		expect(renderedCells('|---|:-:|')).toBeNull();
		expect(renderedCells('no pipes')).toBeNull();
	});
});

describe('projection', () => {
	it('pairs a replaced line by position and keeps the old line', () => {
		const { changes } = projectChanges([
			seg(0, 'Intro\n'),
			seg(-1, 'Hello and a **bold** world\n'),
			seg(1, 'Hello and a **bold** there\n')
		]);
		const [removed, added] = changes;
		expect(added).toMatchObject({
			type: 1,
			newLine: 1,
			paired: true,
			renderedText: 'Hello and a bold there'
		});
		expect(added!.previousText).toBe('Hello and a **bold** world\n');
		expect(removed).toMatchObject({ type: -1, newLine: 1, paired: true });
	});

	it('pairs by rendered text before position', () => {
		const { changes } = projectChanges([seg(-1, 'first\nsecond\n'), seg(1, 'other\n**first**\n')]);
		const byText = (text: string) => changes.find((c) => c.text === text)!;
		expect(byText('**first**\n').previousText).toBe('first\n');
		expect(byText('other\n').previousText).toBe('second\n');
		expect(byText('first\n').newLine).toBe(1);
	});

	it('front-matter rows show old values beside new ones', () => {
		const projection = renderedProjection([
			seg(0, '---\ntitle: T\n'),
			seg(-1, 'tags: a\n'),
			seg(1, 'tags: b\n'),
			seg(-1, 'gone: x\n'),
			seg(0, '---\nBody\n')
		]);
		expect(projection.frontmatter).toEqual([
			{ key: 'title', prefix: 'title: ', value: 'T', inserted: false, deletedValue: null },
			{ key: 'tags', prefix: 'tags: ', value: 'b', inserted: true, deletedValue: 'a' },
			{ key: 'gone', prefix: 'gone: ', value: '', inserted: false, deletedValue: 'x' }
		]);
		expect(projection.bodyStartLine).toBe(4);
		expect(projection.bodyMarkdown).toBe('Body\n');
		expect(projection.bodyChanges).toEqual([]);
	});

	it('a changed table row knows the older row', () => {
		const map = previousTexts([
			seg(0, '| a | b |\n|---|---|\n'),
			seg(-1, '| 1 | 2 |\n'),
			seg(1, '| 1 | 3 |\n')
		]);
		expect(map.get(2)).toEqual({ previousText: '| 1 | 2 |\n', previousTableRow: '| 1 | 2 |' });
	});

	it('a fence inside a quote makes code lines without one marker', () => {
		const lines = ['> ```\n', '> code here\n', '> ```\n', 'after\n'];
		expect([...codeMap(lines).entries()]).toEqual([
			[0, { kind: 'fence' }],
			[1, { kind: 'code', text: 'code here' }],
			[2, { kind: 'fence' }]
		]);
		const { changes } = projectChanges([
			seg(0, '> ```\n'),
			seg(1, '> code here\n'),
			seg(0, '> ```\n')
		]);
		expect(changes[0]).toMatchObject({ literalCode: true, renderedText: 'code here' });
	});

	it('display math renders empty, images are hidden authored text', () => {
		const { changes } = projectChanges([
			seg(0, '$$\n'),
			seg(1, 'x^2\n'),
			seg(0, '$$\n'),
			seg(1, '![pic](a.png)\n')
		]);
		expect(changes[0]).toMatchObject({ displayMath: true, renderedText: '' });
		expect(changes[1]).toMatchObject({ hiddenAuthoredText: true, renderedText: '' });
	});
});
