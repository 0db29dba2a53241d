/**
 * The meaning check: every CommonMark example and every markdown file shipped in the page's
 * node_modules is loaded and saved without an edit; the saved text must render (by a reference
 * renderer) as the original does, keep its definitions and comments, and come back unchanged
 * from a second round trip, unless the save refused.
 */
import { expect, test } from 'vitest';
import { commonmarkExamples, nodeModulesFiles } from './corpus';
import { figuresOf, summary } from './figures';

test('every CommonMark example keeps its meaning', () => {
	const figures = figuresOf(commonmarkExamples());
	console.info(summary('CommonMark examples', figures));
	expect(figures.failures).toEqual([]);
}, 600_000);

test('every markdown file in node_modules keeps its meaning', () => {
	const files = nodeModulesFiles();
	expect(files.length).toBeGreaterThan(100);
	const figures = figuresOf(files);
	console.info(summary('node_modules markdown files', figures));
	expect(figures.failures).toEqual([]);
	// Saved without an edit, nearly every file comes back as it was, up to the documented
	// normalisations.
	expect(figures.identical / figures.documents).toBeGreaterThanOrEqual(0.99);
}, 600_000);
