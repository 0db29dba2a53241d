/**
 * Edits change only what the user changed: seeded single edits over every CommonMark example
 * and every markdown file in node_modules, made through the editor and saved by it. A run takes
 * many minutes, so it runs when asked: TEVRA_EDIT_FIDELITY=1 npx vitest run tests/meaning.
 *
 * The README corpus is held to the targets: nothing changes outside the edited block, at most
 * one edit in a hundred changes more than its line, no code changes but by the typed key. The
 * CommonMark examples are the syntax's corner cases one by one (setext underlines a deletion
 * turns into text, entities beside the typed letter, indented code), and are held to what the
 * save achieves today, so that it can only get better.
 */
import { describe, expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles } from './corpus';
import { editFidelity, fidelitySummary } from './editFidelity';

const asked = !!process.env.TEVRA_EDIT_FIDELITY;

describe.skipIf(!asked)('edit fidelity', () => {
	test('of the CommonMark examples', () => {
		const figures = editFidelity(commonmarkExamples(), 65);
		console.info(fidelitySummary('CommonMark examples', figures));
		expect(figures.outsideBlock.length).toBeLessThanOrEqual(14);
		expect(figures.beyondLine.length).toBeLessThanOrEqual(32);
		expect(figures.codeChanged.length).toBeLessThanOrEqual(15);
		expect(figures.meaningChanged.length).toBeLessThanOrEqual(14);
	}, 3_600_000);

	test('of the markdown files in node_modules', () => {
		const figures = editFidelity(nodeModulesFiles(), 65);
		console.info(fidelitySummary('node_modules markdown files', figures));
		expect(figures.outsideBlock).toEqual([]);
		expect(figures.codeChanged).toEqual([]);
		expect(figures.beyondLine.length / figures.edits).toBeLessThanOrEqual(0.01);
	}, 3_600_000);
});
