/**
 * The version views' two diff paths, each next to its baseline in the same run (`npm run bench`;
 * the summary prints the ratios):
 * - parsing a 5 MB whole-file diff, against splitting the same text into lines; the same parse
 *   of a 20 MB diff shows that the time grows linearly;
 * - `lineDiff` of two 10,000-line notes with 1 % of the lines changed, against jsdiff's
 *   `diffLines` alone.
 */
import { diffLines } from 'diff';
import { bench, describe } from 'vitest';
import { lineDiff } from '../src/lib/core/diff/lineDiff';
import { parseUnifiedDiff } from '../src/lib/core/diff/unifiedDiff';

/** A whole-file diff of about `megabytes` MB where every 50th line changed. */
function wholeFileDiff(megabytes: number): string {
	const lines: string[] = [];
	let size = 0;
	for (let i = 0; size < megabytes * 1_000_000; i += 1) {
		const text = `Line ${i}: the quick brown fox jumps over the lazy dog, ${'word '.repeat(i % 12)}`;
		const line = i % 50 === 0 ? `-${text}old\n+${text}new` : ` ${text}`;
		lines.push(line);
		size += line.length + 1;
	}
	const count = lines.length;
	return `diff --git a/n.md b/n.md\nindex 1111111..2222222 100644\n--- a/n.md\n+++ b/n.md\n@@ -1,${count} +1,${count} @@\n${lines.join('\n')}\n`;
}

function note(lines: number, changedEvery: number, seed: string): string {
	const out: string[] = [];
	for (let i = 0; i < lines; i += 1) {
		out.push(
			i % changedEvery === 0
				? `${seed} line ${i} changed`
				: `Paragraph ${i} of a long note, kept as it was.`
		);
	}
	return `${out.join('\n')}\n`;
}

const diff5 = wholeFileDiff(5);
const diff20 = wholeFileDiff(20);
const older = note(10_000, 100, 'older');
const newer = note(10_000, 100, 'newer');

const options = { time: 2000, warmupIterations: 2 };

describe(`parse a ${(diff5.length / 1e6).toFixed(1)} MB whole-file diff`, () => {
	bench(
		'baseline: split into lines',
		() => {
			diff5.split('\n');
		},
		options
	);
	bench(
		'parseUnifiedDiff',
		() => {
			parseUnifiedDiff(diff5);
		},
		options
	);
});

describe(`parse a ${(diff20.length / 1e6).toFixed(1)} MB whole-file diff (linear growth)`, () => {
	bench(
		'baseline: split into lines',
		() => {
			diff20.split('\n');
		},
		options
	);
	bench(
		'parseUnifiedDiff',
		() => {
			parseUnifiedDiff(diff20);
		},
		options
	);
});

describe('line diff of two 10,000-line notes, 1 % changed', () => {
	bench(
		'baseline: jsdiff diffLines',
		() => {
			diffLines(older, newer);
		},
		options
	);
	bench(
		'lineDiff',
		() => {
			lineDiff(older, newer);
		},
		options
	);
});
