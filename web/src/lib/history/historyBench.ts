/**
 * The rendered diff's costs on a long note, timed in the page that runs them (the benchmark
 * through WebDriver calls this): painting the note for reading without marks (the baseline),
 * the compare viewer's rendered layout (projection, paint and marks), and the reading view's
 * last-changes highlight over an already painted note, with its longest single step.
 */
import { noteHtml } from '$lib/render/sanitize';
import { lineDiff } from './lineDiff';
import { addedOnlyProjection, renderedProjection } from './rendered';
import { markingSteps } from './rendered/marking';

function stage(html: string): HTMLElement {
	const element = document.createElement('div');
	element.className = 'note-content prose';
	element.style.cssText = 'position:absolute;left:-10000px;top:0;width:48rem';
	element.innerHTML = html;
	document.body.appendChild(element);
	void element.offsetHeight;
	return element;
}

export interface HighlightTimes {
	plainPaint: number;
	viewerRender: number;
	highlight: number;
	longestStep: number;
	changes: number;
}

export function measureRenderedDiff(older: string, newer: string): HighlightTimes {
	const segments = lineDiff(older, newer).segments;
	let start = performance.now();
	const plain = stage(noteHtml(newer));
	const plainPaint = performance.now() - start;
	plain.remove();

	start = performance.now();
	const projection = renderedProjection(segments);
	const viewer = stage(noteHtml(projection.bodyMarkdown));
	const viewerSteps = markingSteps(viewer, projection);
	while (!viewerSteps.next().done);
	void viewer.offsetHeight;
	const viewerRender = performance.now() - start;
	viewer.remove();

	const reading = stage(noteHtml(newer));
	reading.setAttribute('data-version-highlight', '');
	start = performance.now();
	const added = addedOnlyProjection(segments);
	let longestStep = performance.now() - start;
	const steps = markingSteps(reading, added);
	for (;;) {
		const stepStart = performance.now();
		const next = steps.next();
		void reading.offsetHeight;
		longestStep = Math.max(longestStep, performance.now() - stepStart);
		if (next.done) break;
	}
	const highlight = performance.now() - start;
	const changes = reading.querySelectorAll('.diff-insert').length;
	reading.remove();
	return { plainPaint, viewerRender, highlight, longestStep, changes };
}
