import { describe, expect, it } from 'vitest';
import {
	type BlockGap,
	BlockSeparation,
	fenceMask,
	lineShape,
	looseShape,
	recordBlockSeparation,
	restoreBlockSeparation,
	unescapeForPair
} from './blockSeparation';
import { sameStructureWithGaps, withGaps, type GapChange } from './sameStructure';
import { keepListsLoose } from './looseLists';
import { EditedLineGaps } from './editedLineGaps';

// A note with gaps the serializer does not write: none under the title and the first part's
// heading, none before the second part's heading or its list.
const source = [
	'# Title',
	'Alpha paragraph.',
	'',
	'## Part one',
	'Beta paragraph.',
	'',
	'Gamma paragraph.',
	'## Part two',
	'- item one',
	'- item two'
].join('\n');

// The same blocks as the serializer writes them: one blank line between any two.
const written = [
	'# Title',
	'',
	'Alpha paragraph.',
	'',
	'## Part one',
	'',
	'Beta paragraph.',
	'',
	'Gamma paragraph.',
	'',
	'## Part two',
	'',
	'- item one',
	'- item two'
].join('\n');

describe('block separation around edited blocks', () => {
	// A save of the note after one edit: the pairs of lines the edit made or changed take the
	// serializer's gap, but before a list item a changed line keeps the gap of the line it
	// replaced; every other pair takes its recorded gap.
	it.each([
		['nothing edited', (t: string) => t, source],
		[
			'a paragraph changed',
			(t: string) => t.replace('Beta paragraph.', 'Beta edited.'),
			source.replace('## Part one\nBeta paragraph.', '## Part one\n\nBeta edited.')
		],
		[
			'a paragraph put in between kept gaps',
			(t: string) => t.replace('Alpha paragraph.\n\n', 'Alpha paragraph.\n\nNew paragraph.\n\n'),
			source.replace('Alpha paragraph.\n\n', 'Alpha paragraph.\n\nNew paragraph.\n\n')
		],
		[
			'a paragraph taken out between kept gaps',
			(t: string) => t.replace('Gamma paragraph.\n\n', ''),
			source.replace('\nGamma paragraph.\n', '\n')
		],
		[
			'a heading changed',
			(t: string) => t.replace('## Part two', '## Part 2'),
			source.replace('Gamma paragraph.\n## Part two', 'Gamma paragraph.\n\n## Part 2')
		],
		[
			'the first line changed',
			(t: string) => t.replace('# Title', '# Retitled'),
			source.replace('# Title\nAlpha', '# Retitled\n\nAlpha')
		],
		[
			'an item changed',
			(t: string) => t.replace('- item one', '- item 1'),
			source.replace('- item one', '- item 1')
		],
		[
			// Each copy of a line stands beside the edit: which one the edit changed cannot
			// be told, so the changed line takes the serializer's gaps.
			'a line changed that the note holds twice',
			(t: string) => t.replace('- item one', '- item 1') + '\n\n## Part two\n- item two',
			source.replace('## Part two\n- item one', '## Part two\n\n- item 1') +
				'\n\n## Part two\n- item two'
		],
		[
			// One copy more than the note held: which is new cannot be told, so neither takes
			// the recorded gap.
			'a recorded pair copied',
			(t: string) => t + '\n\n## Part one\n\nBeta paragraph.',
			source.replace('## Part one\nBeta', '## Part one\n\nBeta') +
				'\n\n## Part one\n\nBeta paragraph.'
		]
	])('%s', (_name, edit, restored) => {
		const separation = recordBlockSeparation(source);
		const saved = edit(written);
		// A second save of the same text answers alike.
		expect(restoreBlockSeparation(saved, separation)).toBe(restored);
		expect(restoreBlockSeparation(saved, separation)).toBe(restored);
		// A record the load did not make (a copy, as a paste makes) reads its pairs from its keys.
		expect(restoreBlockSeparation(saved, BlockSeparation.of(separation))).toBe(restored);
	});
});

describe('the recorded separation as the editor keeps it', () => {
	it("adds a paste's pairs after its own, keeping its own gap for a key both hold", () => {
		const loaded = recordBlockSeparation('# One\nTwo');
		const pasted = recordBlockSeparation('# One\n\nTwo\n\nThree');
		const merged = loaded.with(pasted);
		expect([...merged]).toEqual([
			['# One\nTwo', { gap: 0, occurrences: 1 }],
			['Two\nThree', { gap: 1, occurrences: 1 }]
		]);
		expect([...loaded]).toEqual([['# One\nTwo', { gap: 0, occurrences: 1 }]]);
		// The merged record restores the gaps of both.
		expect(restoreBlockSeparation('# One\n\nTwo\n\nThree', merged)).toBe('# One\nTwo\n\nThree');
	});

	it('restores alike after the shapes it was numbered by started again', () => {
		// A record of escapes and of a key read back from a copy, saved after enough other lines
		// were met to start the shapes' numbers again: it restores as one made anew does.
		const text = '# Title\nsnake\\_case\n\n- item\n- item two';
		const saved = '# Title\n\nsnake_case\n\n- item\n- item two\n\nTail';
		const copiedEntries = (separation: BlockSeparation): Array<[string, BlockGap]> => [
			...separation,
			['# Title\nsnake\\_case\nmore', { gap: 0, occurrences: 1 }]
		];
		const loaded = recordBlockSeparation(text);
		const copied = BlockSeparation.of(copiedEntries(loaded));
		recordBlockSeparation(Array.from({ length: 210_000 }, (_, i) => `line ${i}`).join('\n'));
		// Other lines take the first numbers of the new start.
		recordBlockSeparation('Other\nlines');
		const anew = recordBlockSeparation(text);
		expect(restoreBlockSeparation(saved, loaded)).toBe(restoreBlockSeparation(saved, anew));
		expect(restoreBlockSeparation(saved, copied)).toBe(
			restoreBlockSeparation(saved, BlockSeparation.of(copiedEntries(anew)))
		);
		expect(restoreBlockSeparation(saved, loaded)).toBe(
			'# Title\nsnake_case\n\n- item\n- item two\n\nTail'
		);
		expect([...copied].map(([key]) => key)).toContain('# Title\nsnake\\_case\nmore');
	});

	it('is written as JSON as its entries, so that contexts with other gaps differ', () => {
		const separation = recordBlockSeparation('# One\nTwo');
		expect(JSON.parse(JSON.stringify({ separation }))).toEqual({
			separation: [['# One\nTwo', { gap: 0, occurrences: 1 }]]
		});
	});
});

describe('block separation of pairs the serializer writes alike', () => {
	// Pairs whose emphasis is written anew are found by their loose shape: where the note's pairs
	// of that shape had one gap, it comes back; where they had two, none does.
	it.each([
		[
			'one gap',
			'# Lead *a*\nText\n\n# Lead **a**\nText',
			'# Lead a\n\nText\n\n# Lead a\n\nText',
			'# Lead a\nText\n\n# Lead a\nText'
		],
		[
			'two gaps',
			'# Lead *a*\nText\n\n# Lead _a_\n\nText',
			'# Lead a\nText\n\n# Lead a\n\nText',
			'# Lead a\nText\n\n# Lead a\n\nText'
		]
	])('%s', (_name, text, saved, restored) => {
		expect(restoreBlockSeparation(saved, recordBlockSeparation(text))).toBe(restored);
	});
});

/**
 * The gaps a save puts back, found by the texts of lines and shapes: a pair is its two lines
 * joined, its groups its lines' shapes joined.
 */
function restoreByText(markdown: string, separation: BlockSeparation): string {
	interface Side {
		key: string;
		first: string;
		second: string;
		findable: boolean;
	}
	const sideOf = (first: string, second: string, key = first + '\n' + second): Side => ({
		key,
		first,
		second,
		findable: key === first + '\n' + second
	});
	const pairs = [...separation].map(([key, gap]) => {
		const [first = '', second = ''] = key.split('\n');
		const side = sideOf(first, second, key);
		const ua = unescapeForPair(first);
		const ub = unescapeForPair(second);
		const same = side.findable && ua === first && ub === second;
		return { side, gap, unescaped: same ? null : sideOf(ua, ub) };
	});
	const lines = markdown.split('\n');
	const inside = fenceMask(markdown, lines);
	// The output's pairs, as the index of each pair's second line and the pair's two lines.
	const outputPairs: Array<[number, string, string]> = [];
	let previous: string | null = null;
	lines.forEach((line, i) => {
		if (inside[i]) previous = null;
		else if (line.trim() !== '') {
			if (previous !== null) outputPairs.push([i, previous, line]);
			previous = line;
		}
	});
	const outputKeys = new Set(outputPairs.map(([, a, b]) => a + '\n' + b));
	const uses = pairs.map((pair) =>
		!pair.unescaped || (pair.side.findable && outputKeys.has(pair.side.key))
			? pair.side
			: pair.unescaped
	);
	const unescapedKeys = new Set(uses.filter((use, i) => use !== pairs[i]!.side).map((u) => u.key));
	const sides: Array<{ side: Side; gap: BlockGap }> = [];
	const meeting = new Map<string, { side: Side; gap: BlockGap }>();
	uses.forEach((side, i) => {
		const gap = pairs[i]!.gap;
		if (side.findable && unescapedKeys.has(side.key)) meeting.set(side.key, { side, gap });
		else sides.push({ side, gap });
	});
	sides.push(...meeting.values());
	interface Group {
		gap: number;
		mixed: boolean;
		occurrences: number;
		count: number;
	}
	const exactGroups = new Map<string, Group>();
	const looseGroups = new Map<string, Group>();
	const byLines = new Map<string, { exact: Group; loose: Group }>();
	const exactKey = (a: string, b: string): string => lineShape(a) + '\n' + lineShape(b);
	const looseKey = (a: string, b: string): string =>
		looseShape(a, lineShape(a)) + '\n' + looseShape(b, lineShape(b));
	const join = (groups: Map<string, Group>, key: string, gap: BlockGap): Group => {
		const group = groups.get(key) ?? { gap: gap.gap, mixed: false, occurrences: 0, count: 0 };
		if (group.gap !== gap.gap) group.mixed = true;
		group.occurrences += gap.occurrences;
		groups.set(key, group);
		return group;
	};
	for (const { side, gap } of sides) {
		const exact = join(exactGroups, exactKey(side.first, side.second), gap);
		const loose = join(looseGroups, looseKey(side.first, side.second), gap);
		if (side.findable) byLines.set(side.key, { exact, loose });
	}
	const askedOf = new Map<number, Group | undefined>();
	for (const [i, a, b] of outputPairs) {
		const recorded = byLines.get(a + '\n' + b);
		if (recorded) {
			recorded.exact.count++;
			recorded.loose.count++;
			askedOf.set(i, recorded.exact);
		} else {
			const exact = exactGroups.get(exactKey(a, b));
			if (exact) exact.count++;
			const loose = looseGroups.get(looseKey(a, b));
			if (loose) loose.count++;
			askedOf.set(i, loose);
		}
	}
	// A pair beside an edited line before an item takes the gap of the one pair before an item
	// its other line stood in.
	const loose = (line: string): string => looseShape(line, lineShape(line));
	const isItem = (line: string): boolean => /^[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]/.test(line);
	const edited = new EditedLineGaps(
		pairs
			.filter((pair) => pair.side.findable && isItem(pair.side.second))
			.map(
				({ side, gap }) =>
					[loose(side.first), loose(side.second), gap.gap, gap.occurrences] as const
			)
	);
	const outputCounts = new Map<string, number>();
	lines.forEach((line, i) => {
		if (inside[i] || line.trim() === '') return;
		outputCounts.set(loose(line), (outputCounts.get(loose(line)) ?? 0) + 1);
	});
	const firstOf = new Map(outputPairs.map(([i, a]) => [i, a]));
	const changes: GapChange[] = [];
	const unknownItems: number[] = [];
	let blanksFrom = 0;
	let blanksAt = 0;
	for (let i = 0, at = 0; i < lines.length; i++) {
		const lineAt = at;
		at += lines[i]!.length + 1;
		if (inside[i]) {
			blanksFrom = i + 1;
			blanksAt = at;
			continue;
		}
		if (lines[i]!.trim() === '') continue;
		const group = askedOf.get(i);
		const first = firstOf.get(i);
		let gap = group && !group.mixed && group.count <= group.occurrences ? group.gap : null;
		if (!group && first !== undefined && isItem(lines[i]!)) {
			gap = edited.gapBetween(loose(first), loose(lines[i]!), (l) => outputCounts.get(l) ?? 0);
			if (gap === null) unknownItems.push(i);
		}
		if (gap !== null) {
			const blanks = lines.slice(blanksFrom, i);
			if (blanks.length !== gap || blanks.some((blank) => blank !== ''))
				changes.push({ at: blanksAt, to: lineAt, gap });
		}
		blanksFrom = i + 1;
		blanksAt = at;
	}
	const kept = keepListsLoose(markdown, lines, changes, unknownItems);
	if (kept.length === 0) return markdown;
	return sameStructureWithGaps(markdown, kept) ? withGaps(markdown, kept) : markdown;
}

describe('block separation of random notes', () => {
	// Lines that group by shape, lose escapes or bullets in the serializer's hands, open fences
	// and repeat, so that pairs meet in every way the save tells apart.
	const vocabulary = [
		'Alpha words.',
		'Beta *words*.',
		'Beta \\*words\\*.',
		'Beta _words_.',
		'- item',
		'* item',
		'+ item',
		'  - nested',
		'1. first',
		'2) second',
		'# Heading',
		'## Heading',
		'---',
		'***',
		'| a | b |',
		'|---|---|',
		'> quoted',
		'```',
		'~~~',
		'code line',
		'    indented',
		'a&nbsp;b',
		'trailing  ',
		'snake\\_case',
		'snake_case',
		'\\Escaped start'
	];
	// The serializer's hands: a bullet made a dash, escapes or emphasis dropped, indentation
	// moved.
	const rewrites: Array<(line: string) => string> = [
		(line) => line.replace(/^([*+]) /, '- '),
		(line) => line.replace(/\\([*_])/g, '$1'),
		(line) => line.replace(/[*_]/g, ''),
		(line) => line.replace(/^ +/, ''),
		(line) => '  ' + line
	];
	const separators = ['\n', '\n\n', '\n\n\n', '\n \n'];

	it('puts back the gaps the texts of lines and shapes put back', () => {
		let seed = 11;
		const random = (n: number): number => (seed = (seed * 48271) % 2147483647) % n;
		const pick = <T>(items: readonly T[]): T => items[random(items.length)]!;
		const join = (lines: readonly string[], weights: readonly string[]): string =>
			lines.map((line, i) => (i === 0 ? line : pick(weights) + line)).join('');
		// The note before, saved again after this one was loaded: lines of both stand elsewhere.
		let before: { written: string; separation: BlockSeparation } | null = null;
		for (let note = 0; note < 400; note++) {
			const lines = Array.from({ length: 4 + random(24) }, () => pick(vocabulary));
			const text = join(lines, separators);
			const separation = recordBlockSeparation(text);
			// The save's lines: most as they were, some rewritten, taken out, put in.
			const saved: string[] = [];
			for (const line of lines) {
				const roll = random(10);
				if (roll === 0) continue;
				if (roll === 1) saved.push(pick(vocabulary));
				saved.push(roll === 2 ? pick(rewrites)(line) : line);
			}
			const written = join(saved, ['\n', '\n\n', '\n\n', '\n\n', '\n\n\n']);
			const context = JSON.stringify({ text, written });
			const restored = restoreByText(written, separation);
			expect(restoreBlockSeparation(written, separation), context).toBe(restored);
			expect(restoreBlockSeparation(written, BlockSeparation.of(separation)), context).toBe(
				restored
			);
			// The note as it was loaded, saved after another text.
			expect(restoreBlockSeparation(text, separation), context).toBe(
				restoreByText(text, separation)
			);
			if (before)
				expect(restoreBlockSeparation(before.written, before.separation), context).toBe(
					restoreByText(before.written, before.separation)
				);
			before = { written: text + '\n\n' + written, separation };
		}
	});
});
