/**
 * Load and save of a 1 MB note next to marked's own lexing and parsing of the same text, in one
 * run. Target: load + save at most 4 times marked. Run with `npm run bench`; the summary prints
 * each ratio ("x faster than"), and the judged line, timed in turns with marked, prints its own.
 */
import { Marked } from 'marked';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';
import { bench, describe } from 'vitest';
import { editorHtmlToMarkdown, markdownToEditorHtml } from '../src/lib/core/markdown/roundtrip';
import { longNote, nodeModulesNote, variedLongNote } from './corpus';

const plain = new Marked({ gfm: true });

// A few iterations suffice for the lines that meet the same note again: one call takes seconds.
const options = { time: 0, iterations: 3, warmupTime: 0, warmupIterations: 1 };
// The first-time line and marked's, which it is judged against, vary more from run to run: three
// iterations cannot tell a change of ten per cent.
const judged = { ...options, iterations: 9 };

// Third letters for "the" that no copy shares with the note or with another copy.
const copyLetters = 'abcdfghijklmnopqrsuvwxyz';

/**
 * Copies of a note that differ from it and from each other in nearly every paragraph, so that no
 * memo kept from an earlier round trip serves them: each is a note opened for the first time. A
 * copy keeps the note's length (its "the" becomes another three-letter word), so that every copy
 * weighs what the note weighs next to marked's run on the note.
 */
function unseenCopies(note: string, count: number): string[] {
	if (count > copyLetters.length) throw new Error(`at most ${copyLetters.length} unseen copies`);
	return Array.from({ length: count }, (_, k) => note.replace(/\bthe\b/g, `th${copyLetters[k]}`));
}

// A full collection before each timed call, so that neither side pays for the other's garbage.
setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc') as () => void;

function timed(run: () => void): number {
	collectGarbage();
	const started = performance.now();
	run();
	return performance.now() - started;
}

const median = (values: number[]): number => {
	const sorted = [...values].sort((a, b) => a - b);
	const middle = sorted.length >> 1;
	return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

/**
 * marked and a first-time load + save timed in turns, `pairs` times after one warm-up pair, the
 * order swapped every pair: a slow spell of a shared machine falls on both sides of a pair
 * alike, where the separate lines above meet it on one side only. Prints each pair's ratio and
 * their median, the judged figure.
 */
function timedInTurns(name: string, note: string, pairs: number): void {
	const copies = unseenCopies(note, pairs + 1);
	const roundTrip = (copy: string) => () => {
		const { html, context } = markdownToEditorHtml(copy);
		editorHtmlToMarkdown(html, context);
	};
	// marked reads the very copy its pair's round trip reads.
	const markedRun = (copy: string) => () => void plain.parser(plain.lexer(copy));
	const ratios: number[] = [];
	const markedTimes: number[] = [];
	const roundTripTimes: number[] = [];
	collectGarbage();
	const heapBefore = process.memoryUsage().heapUsed;
	for (let pair = 0; pair <= pairs; pair++) {
		let markedMs: number;
		let roundTripMs: number;
		if (pair % 2 === 0) {
			markedMs = timed(markedRun(copies[pair]!));
			roundTripMs = timed(roundTrip(copies[pair]!));
		} else {
			roundTripMs = timed(roundTrip(copies[pair]!));
			markedMs = timed(markedRun(copies[pair]!));
		}
		if (pair === 0) continue;
		markedTimes.push(markedMs);
		roundTripTimes.push(roundTripMs);
		ratios.push(roundTripMs / markedMs);
	}
	const ratio = median(ratios);
	collectGarbage();
	// What the memos kept of the notes: bounded, however many notes were opened.
	const keptMiB = (process.memoryUsage().heapUsed - heapBefore) / 1048576;
	process.stdout.write(
		`${name}: load + save, first time, in turns with marked: median ratio ${ratio.toFixed(2)}x ` +
			`(pairs ${ratios.map((r) => r.toFixed(2)).join(' ')}; medians ` +
			`${median(roundTripTimes).toFixed(0)} / ${median(markedTimes).toFixed(0)} ms): ` +
			`${ratio <= 4 ? 'within' : 'OVER'} the target of 4x; ` +
			`memory kept after ${pairs + 1} notes: ${keptMiB.toFixed(0)} MiB\n`
	);
}

// The notes corpus repeats a dozen notes some seventy times: memos keyed by a block's text serve
// nearly every block of it. The varied notes are the same kinds of blocks, hardly one repeated.
const notes: Array<[string, string]> = [
	['real notes', longNote()],
	['real notes, varied', variedLongNote()],
	['READMEs and changelogs', nodeModulesNote()]
];

for (const [name, note] of notes) {
	describe(`${name}, ${(note.length / 1048576).toFixed(2)} MiB`, () => {
		const loaded = markdownToEditorHtml(note);
		bench('marked lex + parse', () => void plain.parser(plain.lexer(note)), judged);
		bench('load', () => void markdownToEditorHtml(note), options);
		bench('save', () => void editorHtmlToMarkdown(loaded.html, loaded.context), options);
		bench(
			'load + save',
			() => {
				const { html, context } = markdownToEditorHtml(note);
				editorHtmlToMarkdown(html, context);
			},
			options
		);
		// The fair figure: the runs above meet the same note again and again, and the memos that
		// serve an edited note's later saves serve them too.
		const unseen = unseenCopies(note, judged.iterations + judged.warmupIterations + 2);
		bench(
			'load + save, first time',
			() => {
				const copy = unseen.pop() ?? note;
				const { html, context } = markdownToEditorHtml(copy);
				editorHtmlToMarkdown(html, context);
			},
			judged
		);
	});
	// A group of its own: the runner's summary compares each line of a group with its fastest,
	// and this line's own timing means nothing (it prints its figure). The runner calls a line
	// more than once, however few iterations it is given: the series is timed on the first call.
	describe(`${name}, judged`, () => {
		let judgedInTurns = false;
		bench(
			'load + save, first time, in turns with marked',
			() => {
				if (!judgedInTurns) timedInTurns(name, note, 15);
				judgedInTurns = true;
			},
			{ time: 0, iterations: 1, warmupTime: 0, warmupIterations: 0 }
		);
	});
}
