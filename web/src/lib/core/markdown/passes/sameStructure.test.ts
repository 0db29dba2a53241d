/** The pieces' proof that blank lines put back kept the block structure, against whole lexes. */
import { describe, expect, test } from 'vitest';
import { blockStructure } from '../save/canonical';
import {
	labelMaySpanLinesAround,
	piecesDecide,
	piecesDecideWithGaps,
	prefixRefuses,
	sameBlockStructure,
	sameStructureWithGaps,
	withGaps,
	type GapChange
} from './sameStructure';

// Pairs of texts that differ only in blank lines, which the pieces prove alike. A block left
// open (a fence, a comment, a script) runs on into the pieces after it.
const proved: Array<[string, string, string]> = [
	['gaps between blocks', '# A\n\ntext\n\n- a\n- b\n\nend', '# A\ntext\n\n- a\n- b\n\n\nend'],
	['a heading run into its text', '## Title\n\nbody\n\nnext', '## Title\nbody\n\nnext'],
	['a closed fence', '```\ncode\n```\n\ntext\n\nmore', '```\ncode\n```\ntext\n\nmore'],
	['a blank line in a fence', 'a\n\n~~~\n\nx\n~~~\n\n# b\n\nc', 'a\n\n~~~\n\nx\n~~~\n\n# b\nc'],
	['a closed comment', '<!-- note -->\n\n# text\n\nend', '<!-- note -->\n\n# text\nend'],
	[
		'a div, which ends at a blank line',
		'<div>\nx\n</div>\n\n# t\n\nend',
		'<div>\nx\n</div>\n\n# t\nend'
	],
	['a script', '<script>\nx\n</script>\n\n# b\n\nc', '<script>\nx\n</script>\n\n# b\nc'],
	['an unclosed fence at the end', '# a\n\nb\n\n```\nx\n\ny', '# a\nb\n\n```\nx\n\ny'],
	['an unclosed fence that swallows a change', '```\nx\n\ny\n\nz', '```\nx\ny\n\nz'],
	['an unclosed comment', '<!-- a\n\nb\n\nc', '<!-- a\nb\n\nc'],
	['a fence run up to a paragraph', '# a\n\nb\n\n```\nx\n```\n\nc', '# a\n\nb\n```\nx\n```\n\nc'],
	['definitions, one repeated', '[a]: /u\n\n# h\n\n[a]: /v\n\nb', '[a]: /u\n\n# h\n[a]: /v\n\nb'],
	['a list made loose', '- a\n- b\n\ntext', '- a\n\n- b\n\ntext'],
	[
		'a definition before a fence left open',
		'[a]: /u\n```\ncode\n\n# h\n\nz\n\n[b]: /v',
		'[a]: /u\n```\ncode\n\n# h\nz\n\n[b]: /v'
	],
	[
		'a fence whose code has blank lines and lines in the first column',
		'```\na\n\nb\n\nc\n```\n\n# h\n\nend',
		'```\na\n\nb\n\nc\n```\n\n# h\nend'
	],
	['a change inside such a fence', '```\na\n\nb\n\nc\n```\n\nend', '```\na\nb\n\nc\n```\n\nend'],
	[
		'a fence closed by a longer one, holding one of the other kind',
		'~~~\na\n\n```\n\nb\n~~~~\n\n# h\n\nend',
		'~~~\na\n\n```\n\nb\n~~~~\n\n# h\nend'
	],
	['a blank line of a tab', '# a\n\t\nb\n\nc', '# a\nb\n\nc'],
	['a blank line of a no-break space', '# a\n\u00a0\n# b\n\nc', '# a\n\u00a0\n# b\nc'],
	['raw HTML after a line separator', 'x\u2028<!-- y\n\n# h\n\nz', 'x\u2028<!-- y\n\n# h\nz']
];

// Pairs whose differing pieces' signatures add up to different lengths.
const provedDifferent: Array<[string, string, string]> = [
	['paragraphs run together', 'a\n\nb\n\nc', 'a\nb\n\nc'],
	['indented code run into a paragraph', 'a\n\n    b\n\nc', 'a\n    b\n\nc'],
	['a line of "=" run into its text', 'Title\n\n===\n\nz', 'Title\n===\n\nz'],
	// Read in step, the texts' blocks differ at their second: code against a paragraph.
	['changes of one length', 'a\n\n    x\n\nb\n    y', 'a\n    x\n\nb\n\n    y'],
	// The texts' definitions of one label stand before and after a heading.
	[
		'a definition run into a paragraph, defined again after a heading',
		'x\n\n[a]: /u\n\n# h\n\n[a]: /v\n\n[a]: /w',
		'x\n[a]: /u\n\n# h\n\n[a]: /v\n\n[a]: /w'
	]
];

// Pairs the pieces cannot decide: the whole texts are lexed.
const undecided: Array<[string, string, string]> = [
	['a label over a blank line', '# x\n\n[a\n\nb]: /u\n\nc', '# x\n[a\n\nb]: /u\n\nc'],
	// Read in step, one text falls behind by a block and catches up: the wholes agree.
	['a block lost and one gained', 'a\n\nb\n\nx\n\nc\nd', 'a\nb\n\nx\n\nc\n\nd'],
	['a carriage return', 'a\r\n\r\nb', 'a\r\nb'],
	['a line more', 'a\n\nb', 'a\n\nb\n\nc'],
	// The first text defines the label at once, the second only at its second definition.
	[
		'a definition run into a paragraph, and defined again',
		'x\n\n[a]: /u\n\n[a]: /v',
		'x\n[a]: /u\n\n[a]: /v'
	]
];

describe('the pieces decide as whole lexes do', () => {
	test.each(proved)('alike: %s', (_name, before, after) => {
		expect(piecesDecide(before, after)).toBe(true);
		expect(blockStructure(after)).toBe(blockStructure(before));
	});
	test.each(provedDifferent)('different: %s', (_name, before, after) => {
		expect(piecesDecide(before, after)).toBe(false);
		expect(blockStructure(after)).not.toBe(blockStructure(before));
	});
});

// A definition's forms, each followed by a piece of its own: a heading and a list whose last
// line is, in one text, the same label's second definition, which defines nothing, and in the
// other a lazy line of the item.
const definitions = [
	'[a]: /u',
	"[a]: /u 'title'",
	'[a]: /u "title"',
	'[a]: /u (title)',
	'[a]: <u v>',
	'[a]:\n/u',
	'[a]:  /u  \n  "title"'
];

test.each(definitions)('the pieces after %j know its label', (definition) => {
	const before = `${definition}\n\n# h\n\n- x\n\n[a]: /v`;
	const after = `${definition}\n\n# h\n\n- x\n[a]: /v`;
	expect(piecesDecide(before, after)).toBe(true);
	expect(blockStructure(after)).toBe(blockStructure(before));
});

test.each(undecided)('the pieces leave to whole lexes %s', (_name, before, after) => {
	expect(piecesDecide(before, after)).toBeNull();
});

test('a long note is decided as whole lexes decide it, again when it is saved again', () => {
	const note = (n: number, tail = ''): string =>
		Array.from(
			{ length: n },
			(_, i) => `## Part ${i}\n\nText ${i}.\n\nMore ${i}.\n\n\`\`\`\nx\n\ny\n\`\`\`\n\n- a\n- b`
		).join('\n\n') + tail;
	const before = note(300);
	const open = note(300, '\n\n```\nopen\n\nto the end');
	const cases: Array<[string, string, boolean]> = [
		[before, before.replace(/## Part (\d+)\n\n/g, '## Part $1\n'), true],
		[before, before.replace('Text 7.\n\nMore', 'Text 7.\nMore'), false],
		[before, before.replace(/- a\n- b/g, '- a\n\n- b'), true],
		[open, open.replace('## Part 9\n\n', '## Part 9\n'), true]
	];
	// The second round meets the pieces of the first again, and an edit far from the gaps.
	for (const edit of ['', 'Part 150.']) {
		for (const [from, to, alike] of cases) {
			const a = from.replace('Part 150.', edit || 'Part 150.');
			const b = to.replace('Part 150.', edit || 'Part 150.');
			expect(blockStructure(a) === blockStructure(b)).toBe(alike);
			expect(sameBlockStructure(a, b)).toBe(alike);
			expect(sameBlockStructure(a, b)).toBe(alike);
		}
		expect(piecesDecide(before, cases[0]![1])).toBe(true);
		expect(piecesDecide(before, cases[1]![1])).toBe(false);
		expect(piecesDecide(open, cases[3]![1])).toBe(true);
	}
});

// Lines the block lexer treats in many ways: each may start, continue, interrupt or close a
// block, or run on across blank lines.
const fragments = [
	'# Heading',
	'Setext',
	'===',
	'---',
	'text',
	'more text',
	'- item',
	'  - nested',
	'* star',
	'1. one',
	'2) two',
	'> quote',
	'> - quoted item',
	'    indented code',
	'\tcode after a tab',
	'```',
	'```js',
	'~~~',
	'<div>',
	'</div>',
	'<script>',
	'</script>',
	'<!-- comment',
	'-->',
	'<!-- closed -->',
	'<?php',
	'?>',
	'| a | b |',
	'| --- | --- |',
	'[label]: /url',
	'[label]: /other',
	'[label]: <a b> "title"',
	'[label]:',
	'[^label]: words that define nothing',
	'[open',
	'label]: /spanned',
	'***',
	'   lazy',
	' \t',
	'\u00a0',
	'- [ ] task',
	'$$'
];

/** A generator of numbers from a seed, so that a failing case can be made again. */
function numbers(seed: number): () => number {
	let state = seed >>> 0 || 1;
	return () => {
		state ^= state << 13;
		state ^= state >>> 17;
		state ^= state << 5;
		return (state >>> 0) / 0x100000000;
	};
}

/**
 * A text of 4 to 43 lines picked from `lineChoices`, parted by gaps picked from `gaps`, and the
 * gaps a restore makes of them: about a third are picked anew from `restored`.
 */
function randomGaps(
	seed: number,
	lineChoices: readonly string[],
	gaps: readonly string[],
	restored: readonly string[]
): { lines: string[]; between: string[]; changed: string[]; join: (seps: string[]) => string } {
	const random = numbers(seed);
	const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
	const lines = Array.from({ length: 4 + Math.floor(random() * 40) }, () => pick(lineChoices));
	const between = lines.map(() => pick(gaps));
	const changed = between.map((gap) => (random() < 0.3 ? pick(restored) : gap));
	const join = (seps: string[]): string =>
		lines.map((line, i) => (i === 0 ? '' : seps[i]!) + line).join('');
	return { lines, between, changed, join };
}

test('the pieces never decide otherwise than whole lexes', () => {
	const gaps = ['\n', '\n\n', '\n\n\n', '\n  \n', '\n\t\n'];
	let decided = 0;
	for (let seed = 1; seed <= 3000; seed++) {
		// The restore changes some of the blank lines between lines, and nothing else.
		const { between, changed, join } = randomGaps(seed, fragments, gaps, gaps);
		const before = join(between);
		const after = join(changed);
		const verdict = piecesDecide(before, after);
		if (verdict === null) continue;
		decided++;
		expect([seed, verdict]).toEqual([seed, blockStructure(before) === blockStructure(after)]);
	}
	// Most cases are decided by the pieces, or the test proves little.
	expect(decided).toBeGreaterThan(1500);
});

/** The changes that make `after` of `before`, texts of `lines` parted by `between` and `changed`. */
function gapChanges(lines: readonly string[], between: string[], changed: string[]): GapChange[] {
	const changes: GapChange[] = [];
	let at = 0;
	lines.forEach((line, i) => {
		if (i > 0) {
			// The blank lines after the line break that ends the line before.
			if (between[i] !== changed[i])
				changes.push({ at: at + 1, to: at + between[i]!.length, gap: changed[i]!.length - 1 });
			at += between[i]!.length;
		}
		at += line.length;
	});
	return changes;
}

test('the pieces read the changes as they read the text the changes make', () => {
	// A restore changes the blank lines between two lines that are not blank, all of them.
	const gaps = ['\n', '\n\n', '\n\n\n', '\n  \n', '\n\t\n', '\n\n \t\n', '\n\u00a0\n'];
	const restored = ['\n', '\n\n', '\n\n\n'];
	const lineFragments = fragments.filter((line) => line.trim() !== '');
	let decided = 0;
	for (let seed = 1; seed <= 3000; seed++) {
		// The restore puts back empty lines only.
		const { lines, between, changed, join } = randomGaps(seed, lineFragments, gaps, restored);
		const before = join(between);
		const changes = gapChanges(lines, between, changed);
		expect(withGaps(before, changes)).toBe(join(changed));
		const verdict = piecesDecideWithGaps(before, changes);
		expect([seed, verdict]).toEqual([seed, piecesDecide(before, join(changed))]);
		if (verdict === null) continue;
		decided++;
		expect([seed, verdict]).toEqual([
			seed,
			blockStructure(before) === blockStructure(join(changed))
		]);
	}
	expect(decided).toBeGreaterThan(1500);
});

describe('a long text with gaps put back is decided as whole lexes decide it', () => {
	// Long enough for the pieces to decide: the blank lines between the two lines of each case
	// give way to a gap, as the restore of a long note puts back one.
	const filler = Array.from({ length: 400 }, (_, i) => `## Part ${i}\n\nText ${i}.`).join('\n\n');
	const cases: Array<[string, string, string, string, number, boolean]> = [
		['a formula run into its text', '$$\nE = mc^2\n$$', '\n', 'Text after.', 0, false],
		['a heading run into its text', '# Head', '\n', 'Text after.', 0, true],
		['paragraphs run together', 'One.', '\n', 'Two.', 0, false],
		['paragraphs parted', 'One.', '', 'Two.', 1, false],
		['a closed fence run into its text', '```\ncode\n```', '\n', 'Text after.', 0, true],
		['a fence left open', '```\ncode', '\n', 'Text after.', 0, true],
		['a definition run into its paragraph', 'Text.', '\n', '[a]: /u', 0, false],
		['a definition after a line of spaces', 'Text.', '   \n\n', '[b]: /u', 0, false],
		['a line of spaces given a gap', '# Head', '   \n', 'Text after.', 2, true],
		['a line of a tab given a gap', 'Text.', '\t\n', '# Head', 1, true],
		['a list made loose', '- a', '', '- b', 1, true],
		['a comment left open', '<!-- open', '\n', 'Text after.', 0, true]
	];
	test.each(cases)('%s', (_name, first, blanks, second, gap, alike) => {
		const head = `${filler}\n\n${first}\n`;
		const before = `${head}${blanks}${second}\n\n${filler}`;
		const changes = [{ at: head.length, to: head.length + blanks.length, gap }];
		const after = withGaps(before, changes);
		expect(after).toBe(`${head}${'\n'.repeat(gap)}${second}\n\n${filler}`);
		expect(blockStructure(before) === blockStructure(after)).toBe(alike);
		expect(sameStructureWithGaps(before, changes)).toBe(alike);
		expect(sameBlockStructure(before, after)).toBe(alike);
		// Asked again, as an unchanged note's next save asks.
		expect(sameStructureWithGaps(before, changes)).toBe(alike);
	});
});

describe("a long text's start refuses only where the whole text is refused", () => {
	// Random texts of the lines the block lexer treats in many ways, cut at the start of the
	// blank lines of a change: where the start's pieces before its last refuse, whole lexes
	// of the whole texts differ. The caller asks only where no label may span lines and no
	// carriage return stands.
	test('random texts', () => {
		const gaps = ['\n', '\n\n', '\n\n\n', '\n  \n', '\n\t\n'];
		const restored = ['\n', '\n\n', '\n\n\n'];
		const lineFragments = fragments.filter((line) => line.trim() !== '');
		let refused = 0;
		for (let seed = 1; seed <= 3000; seed++) {
			const { lines, between, changed, join } = randomGaps(seed, lineFragments, gaps, restored);
			const before = join(between);
			if (labelMaySpanLinesAround(before, '\n')) continue;
			const changes = gapChanges(lines, between, changed);
			const alike = blockStructure(before) === blockStructure(join(changed));
			for (let end = 1; end < changes.length; end++) {
				const prefix = before.slice(0, changes[end]!.at);
				if (!prefixRefuses(prefix, changes.slice(0, end))) continue;
				refused++;
				expect([seed, end, alike]).toEqual([seed, end, false]);
			}
		}
		expect(refused).toBeGreaterThan(50);
	});

	const filler = Array.from({ length: 400 }, (_, i) => `## Part ${i}\n\nText ${i}.`).join('\n\n');
	// The first `gap` is put back where the blank lines after `first` stood; the start is cut
	// at the blank lines after `rest` (the second change gives way to them).
	const cases: Array<[string, string, string, string, string, number, boolean]> = [
		[
			'a formula run into its text',
			'$$\nE = mc^2\n$$',
			'\n',
			'Text after.',
			'\n# More\n\nMore text.\n',
			0,
			true
		],
		['paragraphs run together', 'One.', '\n', 'Two.', '\n# More\n\nMore text.\n', 0, true],
		[
			'a heading run into its text',
			'# Head',
			'\n',
			'Text after.',
			'\n# More\n\nMore text.\n',
			0,
			false
		],
		// Alone, the start's last piece reads a tight list; the item after it makes the list
		// loose again.
		['a list made tight, loose again after the start', '- a', '\n', '- b', '', 0, false],
		// The pieces that differ are the start's last.
		['paragraphs run together at the end of the start', 'One.', '\n', 'Two.', '', 0, false],
		['a fence left open at the start', '```\ncode', '\n', 'Text after.', '', 0, false]
	];
	test.each(cases)('%s', (_name, first, blanks, second, rest, gap, refused) => {
		const head = `${filler}\n\n${first}\n`;
		const middle = `${head}${blanks}${second}\n${rest}`;
		const before = `${middle}\n- c\n\n${filler}`;
		const changes = [
			{ at: head.length, to: head.length + blanks.length, gap },
			{ at: middle.length, to: middle.length + 1, gap: 0 }
		];
		expect(prefixRefuses(before.slice(0, middle.length), changes.slice(0, 1))).toBe(refused);
		if (refused) expect(sameStructureWithGaps(before, changes)).toBe(false);
	});
});

describe('labels that may span lines, a word standing for a text of several lines', () => {
	test.each([
		['no definition', 'a [b] c\n\nWORD\n', false],
		['a label on its line', 'a\n[b]: /u\nWORD\n', false],
		['a word before the label', 'WORD\n[b]: /u\n', false],
		['a label over lines', '[b\nc]: /u\n', true],
		['no bracket before', 'b]: /u\n', true],
		['a word inside the label', '[b WORD c]: /u\n', true]
	])('%s', (_name, text, spans) => {
		expect(labelMaySpanLinesAround(text, 'WORD')).toBe(spans);
		// The word put back as a text of lines with a bracket: no label may span lines where
		// the text with its words said none.
		if (!spans)
			expect(labelMaySpanLinesAround(text.replaceAll('WORD', 'x [y\nz'), '\n')).toBe(false);
	});
});
