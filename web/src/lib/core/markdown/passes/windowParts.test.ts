/**
 * A window's rendering joined from its parts' must be the window's own wherever it is given, and
 * refused where the library reads the window another way than its parts one by one.
 */
import { describe, expect, test } from 'vitest';
import { type Rendering, renderingsAlike } from './authoredBlocks';
import {
	InlineRepeats,
	linkDefinitions,
	renderedForComparison,
	renderedWithEnd
} from '../render/renderer';
import { joinedRendering, sameJoinsByMiddles } from './windowParts';

const links = Object.freeze(linkDefinitions('[a]: /1\n[b]: /2 "two"\n'));

function renderer(): (text: string) => Rendering {
	const repeats = new InlineRepeats(links);
	const made = new Map<string, Rendering>();
	return (text) => {
		let rendering = made.get(text);
		if (!rendering) made.set(text, (rendering = renderedWithEnd(text, links, repeats)));
		return rendering;
	};
}

describe('a window rendered from its parts', () => {
	// [what the parts show, the parts, whether they may be joined]
	test.each([
		['a list between paragraphs', ['Intro:\n\n', '* a\n* b\n\n', 'After [a].'], true],
		['a heading and a list under it', ['## Details\n', '- Last *updated*\n\n', 'text'], true],
		['a heading and indented code', ['# H\n', '    code'], true],
		['a setext heading and another', ['Title\n=====\n', '### Next'], true],
		['a rule and a paragraph', ['---\n', 'text'], true],
		['a closed fence and a paragraph', ['```js\nx\n```\n', 'text'], true],
		['lists of other bullets', ['* a\n\n', '- b\n\n', '+ c'], true],
		['lists of other bullets, no blank line', ['- a\n', '* b'], true],
		['lists of other delimiters', ['1. a\n\n', '1) b'], true],
		['a tight list before a loose one', ['- a\n- b\n\n', '* c\n\n  d'], true],
		['a table and a paragraph', ['| a | b |\n| - | - |\n| c | d |\n\n', 'text'], true],
		['a closed comment', ['<!-- x -->\n\n', 'text'], true],
		['a closed link', ['<a href="x">link</a>\n\n', 'see www.example.com'], true],
		['one part', ['* a\n* b'], true],
		['lists of one bullet', ['* a\n\n', '* b'], false],
		['lists of one bullet, no blank line', ['* a\n', '* b'], false],
		['a setext underline', ['para\n', '---'], false],
		['a lazy continuation', ['> quote\n', 'lazy'], false],
		['a table gaining a row', ['| a | b |\n| - | - |\n', '| c | d |'], false],
		['a paragraph and a list', ['para\n', '- item'], false],
		['a fence left open', ['```\ncode\n\n', 'text'], false],
		['raw HTML running on', ['<pre>\nx\n\n', 'text\n</pre>'], false],
		['a comment running on', ['<!-- x\n\n', 'text -->'], false],
		['a link left open', ['<a href="x">link\n\n', 'see www.example.com'], false],
		['a raw element left open', ['a <kbd>b\n\n', 'c & d'], false],
		['a definition', ['[c]: /3\n\n', '[c]'], false],
		['a label over a blank line', ['[c\n\n', ']: /3\n\n[c]'], false],
		['indented continuation', ['- a\n\n', '  b'], false],
		['indented code after a paragraph', ['para\n\n', '    code'], false],
		['a cell word', ['| a |\n| - |\n| TVCELLSOURCE |\n\n', 'text'], false],
		['a character reference', ['&#84;VCELLSOURCE\n\n', 'text'], false],
		['"\\r" line breaks', ['a\r\n\r\n', 'b'], false],
		['a blank line in the next part', ['# H\n', '\ntext'], false]
	] as Array<[string, string[], boolean]>)('%s', (_, parts, joins) => {
		const joined = joinedRendering(parts, { of: renderer() });
		expect(joined !== null).toBe(joins);
		if (joined !== null)
			expect(joined).toBe(renderedForComparison(parts.join(''), links, new InlineRepeats(links)));
	});

	test('the join of parts that render alone differently is refused', () => {
		// Each refused shape above reads otherwise as a whole: the refusals are needed.
		const differs = (parts: string[]): boolean => {
			const rendering = renderer();
			return (
				parts.map((part) => rendering(part).html).join('') !==
				renderedForComparison(parts.join(''), links)
			);
		};
		for (const parts of [
			['* a\n\n', '* b'],
			['para\n', '---'],
			['> quote\n', 'lazy'],
			['| a | b |\n| - | - |\n', '| c | d |'],
			['```\ncode\n\n', 'text'],
			['<pre>\nx\n\n', 'text\n</pre>'],
			['<a href="x">link\n\n', 'see www.example.com'],
			['a <kbd>b\n\n', 'c & d'],
			['[c\n\n', ']: /3\n\n[c]']
		])
			expect(differs(parts), JSON.stringify(parts)).toBe(true);
	});

	test('random windows of awkward blocks join as they render whole', () => {
		const blocks = [
			'para',
			'para\nmore',
			'# H',
			'Title\n===',
			'---',
			'***',
			'* a\n* b',
			'- a',
			'+ a\n\n  b',
			'1. a',
			'2) b',
			'> q',
			'| a |\n| - |\n| c |',
			'```\ncode\n```',
			'```\nopen',
			'~~~ js\nx\n~~~',
			'    code',
			'  lead',
			'<div>\nx',
			'<pre>\nx',
			'<!-- c -->',
			'<!-- open',
			'<a href="x">open',
			'a <kbd>b',
			'a </kbd> b',
			'[a] *b* www.example.com',
			'- [ ] task',
			'$$\nx\n$$',
			'==='
		];
		const separators = ['\n', '\n\n', '\n\n\n', '\n  \n', '\n\t\n'];
		let seed = 7;
		const pick = <T>(list: readonly T[]): T => {
			seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
			return list[(seed >>> 8) % list.length]!;
		};
		const rendering = renderer();
		let joins = 0;
		for (let n = 0; n < 1500; n++) {
			const count = 2 + (n % 2);
			const parts = Array.from({ length: count }, (_, k) =>
				k + 1 < count ? pick(blocks) + pick(separators) : pick(blocks)
			);
			const joined = joinedRendering(parts, { of: rendering });
			if (joined === null) continue;
			joins++;
			expect(joined, JSON.stringify(parts)).toBe(renderedForComparison(parts.join(''), links));
		}
		expect(joins).toBeGreaterThan(300);
	});

	test('a part that cannot be rendered leaves the window to be rendered whole', () => {
		const rendering = renderer();
		const failing = (text: string): Rendering =>
			text.startsWith('b') ? { html: null } : rendering(text);
		expect(joinedRendering(['a\n\n', 'b'], { of: failing })).toBeNull();
		expect(joinedRendering(['b\n\n', 'a'], { of: failing })).toBeNull();
		expect(joinedRendering(['a\n\n', 'c'], { of: failing })).not.toBeNull();
	});

	// [block, replacement] between the same neighbours: the verdict of the joins is the windows'.
	test.each([
		['* a\n* b', '- a\n- b'],
		['*****', '---'],
		['~~~ js\nx\n~~~', '```js\nx\n```'],
		['a  \nb', 'a\\\nb'],
		['AT&amp;T', 'AT&T'],
		['* a\n* b', '1. a\n2. b'],
		['*a*', '**a**'],
		['[a]', '[b]']
	])('%j against %j', (block, replacement) => {
		const rendering = renderer();
		for (const [before, after] of [
			['Intro:\n\n', '\n\nAfter.'],
			['## Head\n', '\n\n> quote'],
			['', '\n\n# next']
		] as const) {
			const window = (text: string): string[] =>
				before === ''
					? [text + after.slice(0, 2), after.slice(2)]
					: [before, text + after.slice(0, 2), after.slice(2)];
			const x = joinedRendering(window(block), { of: rendering });
			const y = joinedRendering(window(replacement), { of: rendering });
			expect(x).not.toBeNull();
			expect(y).not.toBeNull();
			const whole = (text: string): Rendering => ({
				html: renderedForComparison(window(text).join(''), links)
			});
			expect(renderingsAlike({ html: x }, { html: y })).toBe(
				renderingsAlike(whole(block), whole(replacement))
			);
		}
	});
});

describe('windows judged by their middle parts', () => {
	const longDestination = '/' + 'x&"'.repeat(300);
	const withLong = Object.freeze(
		linkDefinitions(`[a]: /1\n[b]: /2 "two"\n[long]: ${longDestination} "${'t'.repeat(200)}"\n`)
	);
	const longest = 1 + 3 * 300 + 200;

	function renderer(): (text: string) => Rendering {
		const repeats = new InlineRepeats(withLong);
		const made = new Map<string, Rendering>();
		return (text) => {
			let rendering = made.get(text);
			if (!rendering) made.set(text, (rendering = renderedWithEnd(text, withLong, repeats)));
			return rendering;
		};
	}

	/** The windows `parts` make around each middle part, rendered whole. */
	function wholes(before: string | null, middles: string[], after: string | null): string[] {
		return middles.map((middle) =>
			renderedForComparison((before ?? '') + middle + (after ?? ''), withLong)!
		);
	}

	// [what would change the window, before, middle, other, after]: the middle parts render
	// alike alone, and the windows do not: the neighbours must be rendered to tell.
	test.each([
		['a list continuing before', '- a\n\n', '- b', '* b', null],
		['a list continuing after', null, '- a\n\n', '* a\n\n', '- b'],
		['a tight list continuing after', null, '- a\n', '* a\n', '- b'],
		['a loose list made tight', '1. a\n\n', '2. b', '2) b', null],
		['a setext underline', 'para\n', '---', '***', null],
		['a lazy line in a quote', '> a\n', '# b', 'b\n=', null],
		['a lazy line in a list', '- a\n', '# b', 'b\n=', null],
		['a definition', '[c]: /3\n\n', '[c]', '\\[c]', null],
		['a fence left open', '```\ncode\n\n', '*text*', '_text_', null],
		['a comment left open', '<!-- c\n\n', '*text*', '_text_', null],
		['a raw block left open', '<pre>\nx\n\n', '*a*', '_a_', null],
		['a raw element left open', 'a <kbd>b\n\n', 'c & d', 'c &amp; d', null]
	])('%s', (_, before, middle, other, after) => {
		const [x, y] = wholes(before, [middle, other], after);
		expect(x).not.toBe(y);
		const rendering = renderer();
		expect(rendering(middle).html).toBe(rendering(other).html);
		expect(sameJoinsByMiddles(before, middle, other, after, { of: rendering }, longest)).toBeNull();
	});

	// Neighbours whose renderings could fail or could not be joined, and middle parts a join
	// refuses: the windows are rendered as before.
	test.each([
		['a neighbour too long to be sure of', 'a '.repeat(600) + '\n\n', '*b*', '_b_', null],
		['a neighbour nested deep', '>'.repeat(40) + ' a\n\n', '*b*', '_b_', null],
		['a next neighbour nested deep', null, '*b*\n\n', '_b_\n\n', '- '.repeat(20) + 'a'],
		['a next neighbour with a definition', null, '*b*\n\n', '_b_\n\n', '[c]: /3'],
		['a middle part with a character reference', 'a\n\n', '&#98;', 'b', null],
		['a middle part in the second column', 'a\n\n', ' ```\nx\n```', '```\nx\n```', null],
		['a replacement in the second column', 'a\n\n', '```\nx\n```', ' ```\nx\n```', null],
		['middle parts left inside a raw element', null, 'a <kbd>*b*\n\n', 'a <kbd>_b_\n\n', 'c'],
		['middle parts that render otherwise', 'a\n\n', '*b*', '**b**', null]
	])('%s', (_, before, middle, other, after) => {
		const rendering = renderer();
		expect(sameJoinsByMiddles(before, middle, other, after, { of: rendering }, longest)).toBeNull();
	});

	test('random windows judged by their middles render alike whole, within the bound', () => {
		const neighbours = [
			'para',
			'para\nmore',
			'# H',
			'Title\n===',
			'---',
			'* a\n* b',
			'1. a',
			'> q',
			'> q\nlazy',
			'| a | b | c |\n| - | - | - |\nx\ny\nz',
			'```\ncode\n```',
			'```\nopen',
			'    code',
			'<div>\nx',
			'<!-- open',
			'a <kbd>b',
			'[a] [long] [long][] *b* www.example.com',
			'- [ ] task',
			'$$\nx\n$$',
			'[[wiki]] "quoted" & <x>'
		];
		const middles: Array<[string, string]> = [
			['* a\n* b', '- a\n- b'],
			['*****', '---'],
			['*a*', '_a_'],
			['# H', 'H\n='],
			['**b**', '__b__'],
			['[c]', '\\[c]'],
			['```\nx\n```', '~~~\nx\n~~~'],
			['    code', '\tcode'],
			['[long]', '[long][]'],
			['| a |\n| - |\n| b |', '| a |\n|---|\n| b |']
		];
		const separators = ['\n', '\n\n', '\n\n\n', '\n  \n', '\n\t\n'];
		let seed = 11;
		const pick = <T>(list: readonly T[]): T => {
			seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
			return list[(seed >>> 8) % list.length]!;
		};
		const rendering = renderer();
		let judged = 0;
		for (let n = 0; n < 1200; n++) {
			const before = n % 3 === 0 ? null : pick(neighbours) + pick(separators);
			const after = n % 3 === 1 ? null : pick(neighbours);
			const tail = after === null ? '' : pick(separators);
			const [middle, other] = pick(middles).map((text) => text + tail);
			const bound = sameJoinsByMiddles(before, middle!, other!, after, { of: rendering }, longest);
			if (bound === null) continue;
			judged++;
			const [x, y] = wholes(before, [middle!, other!], after);
			const window = JSON.stringify([before, middle, other, after]);
			expect(y, window).toBe(x);
			expect(x!.length, window).toBeLessThanOrEqual(bound);
		}
		expect(judged).toBeGreaterThan(300);
	});

	test('the bound holds for neighbours that render much longer than they are written', () => {
		const rendering = renderer();
		for (const neighbour of [
			'|a'.repeat(30) + '|\n' + '|:-:'.repeat(30) + '|\n' + 'x\n'.repeat(200) + 'x',
			'[long] [long] [long][] ![long]',
			'"&"'.repeat(100),
			'>>>>> > > > a'
		]) {
			const bound = sameJoinsByMiddles(
				null,
				'*b*\n\n',
				'_b_\n\n',
				neighbour,
				{ of: rendering },
				longest
			);
			expect(bound).not.toBeNull();
			const whole = renderedForComparison('*b*\n\n' + neighbour, withLong)!;
			expect(whole.length).toBeLessThanOrEqual(bound!);
		}
	});
});
