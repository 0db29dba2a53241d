/**
 * Edits change only what the user changed: seeded single edits over every CommonMark example
 * and every markdown file in node_modules, made through the editor and saved by it. A full run
 * takes many minutes, so it runs when asked: TEVRA_EDIT_FIDELITY=1 npx vitest run tests/meaning.
 * For a quick look, TEVRA_EDIT_FIDELITY_DOCS=from:to takes that slice of each corpus,
 * TEVRA_EDIT_FIDELITY_SEED another seed, and TEVRA_EDIT_FIDELITY_REPORT=file writes each failing
 * edit's note and save there as JSON.
 *
 * A fixed sample (every twelfth example, and notes made of the cases users met) runs with every
 * test run, in seconds, so that a regression shows at once.
 *
 * The README corpus is held to the targets: nothing changes outside the edited block, at most
 * one edit in a hundred changes more than its line, no code changes but by the typed key. The
 * CommonMark examples are the syntax's corner cases one by one and are held to what the save
 * achieves today, so that it can only get better.
 */
import { writeFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles, sample, type Document } from './corpus';
import { editFidelity, fidelitySummary, type FidelityFigures } from './editFidelity';

const asked = !!process.env.TEVRA_EDIT_FIDELITY;
const seed = Number(process.env.TEVRA_EDIT_FIDELITY_SEED ?? 65);

function chosen(documents: Document[]): Document[] {
	const range = process.env.TEVRA_EDIT_FIDELITY_DOCS;
	if (!range) return documents;
	const [from, to] = range.split(':').map((n) => (n === '' ? undefined : Number(n)));
	return documents.slice(from, to);
}

function reported(label: string, figures: FidelityFigures): FidelityFigures {
	console.info(fidelitySummary(label, figures));
	const file = process.env.TEVRA_EDIT_FIDELITY_REPORT;
	if (file) {
		const failing = {
			outsideBlock: figures.outsideBlock,
			beyondLine: figures.beyondLine,
			codeChanged: figures.codeChanged,
			meaningChanged: figures.meaningChanged,
			saves: Object.fromEntries(figures.saves)
		};
		writeFileSync(`${file}.${label.replace(/\W+/g, '-')}.json`, JSON.stringify(failing, null, 1));
	}
	return figures;
}

/** Notes of the kinds where one typed letter once rewrote what the user did not touch. */
const metNotes: Document[] = [
	{
		name: 'code span, marked link and emphasis around a link',
		text:
			"* `s.clean('  =v2.1.5')`: `'2.1.5'`\n\nAvailable also for **[PHP](x)**.\n\n" +
			'_Thanks to [T](u) for this._\n\n\n\nLast paragraph.\n',
		flavour: 'gfm'
	},
	{
		name: 'padded table in a CRLF file',
		text:
			'# Table\r\n\r\n| Name   | Value |\r\n|--------|------:|\r\n| alpha  |     1 |\r\n' +
			'|E&nbsp;F| \\* |\r\n\r\nAfter.\r\n',
		flavour: 'gfm'
	},
	{
		name: 'tasks, fences and badges',
		text:
			'[![npm](https://img.shields.io/npm/v/x.svg)](https://npm.im/x) [![ci](b.svg)](c)\n\n' +
			'* [ ] one\n* [x] two\n\n```js\nlet  a = 1;\n```\n\n    indented code\n\nSetext\n===\n',
		flavour: 'gfm'
	},
	{
		name: 'indented code, tab code and an indented fence',
		text: '    Foo\n    ---\n\n    Foo\n---\n\n\tcode tab\n\tmore\n\n ```\n aaa\naaa\n```\n',
		flavour: 'gfm'
	},
	{
		name: 'a loose nested list',
		text: '1.  foo\n\n    - bar\n\n2.  baz\n',
		flavour: 'gfm'
	},
	{
		name: 'code spans of blanks and lines of references',
		text: '`\u00a0`\n`  `\n\n&frac34; &HilbertSpace;\n&ClockwiseContourIntegral; &ngE;\n',
		flavour: 'gfm'
	}
];

describe('edit fidelity of a fixed sample', () => {
	// One edit stays over the targets: a paragraph the check's lexer takes for a fence
	// (example 145, saved as the user made it).
	test('changes only the edited line, and code only by the typed key', () => {
		const documents = [...sample(commonmarkExamples(), 12), ...metNotes];
		const figures = reported('sample', editFidelity(documents, 65, 3));
		expect(figures.edits).toBeGreaterThan(60);
		expect(figures.outsideBlock.length).toBeLessThanOrEqual(1);
		expect(figures.beyondLine.length).toBeLessThanOrEqual(1);
		expect(figures.codeChanged).toEqual([]);
		expect(figures.meaningChanged).toEqual([]);
	}, 300_000);
});

describe.skipIf(!asked)('edit fidelity', () => {
	test('of the CommonMark examples', () => {
		const figures = reported('commonmark', editFidelity(chosen(commonmarkExamples()), seed));
		expect(figures.outsideBlock.length).toBeLessThanOrEqual(5);
		expect(figures.beyondLine.length).toBeLessThanOrEqual(7);
		expect(figures.codeChanged.length).toBeLessThanOrEqual(4);
		expect(figures.meaningChanged.length).toBeLessThanOrEqual(8);
	}, 3_600_000);

	test('of the markdown files in node_modules', () => {
		const figures = reported('readmes', editFidelity(chosen(nodeModulesFiles()), seed));
		expect(figures.outsideBlock).toEqual([]);
		expect(figures.codeChanged).toEqual([]);
		expect(figures.beyondLine.length / figures.edits).toBeLessThanOrEqual(0.01);
	}, 3_600_000);
});
