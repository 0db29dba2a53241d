/**
 * The rendered diff's costs on a long note, timed in the page that runs them (the benchmark
 * through WebDriver calls this): painting the note for reading without marks (the baseline),
 * the compare viewer's rendered layout (projection, paint and marks), and the reading view's
 * last-changes highlight over an already painted note, with its longest single step.
 */
import { noteHtml } from '$lib/core/render/sanitize';
import { lineDiff } from '$lib/core/diff/lineDiff';
import { addedOnlyProjection, renderedProjection } from '$lib/core/diff/rendered';
import { markingSteps } from '$lib/core/diff/rendered/marking';

function stage(html: string, highlight = false): HTMLElement {
	const element = document.createElement('div');
	element.className = 'note-content prose';
	// As in the reading view, where the highlight's attribute is part of the markup from the start.
	if (highlight) element.setAttribute('data-version-highlight', '');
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
	/** Which step took longest (0 is the anchoring), and how many steps there were. */
	longestStepIndex: number;
	steps: number;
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

	const reading = stage(noteHtml(newer), true);
	start = performance.now();
	const added = addedOnlyProjection(segments);
	let longestStep = performance.now() - start;
	const steps = markingSteps(reading, added);
	let longestStepIndex = -1;
	let count = 0;
	for (;;) {
		const stepStart = performance.now();
		const next = steps.next();
		void reading.offsetHeight;
		const took = performance.now() - stepStart;
		if (took > longestStep) {
			longestStep = took;
			longestStepIndex = count;
		}
		count++;
		if (next.done) break;
	}
	const highlight = performance.now() - start;
	const changes = reading.querySelectorAll('.diff-insert').length;
	reading.remove();
	return {
		plainPaint,
		viewerRender,
		highlight,
		longestStep,
		longestStepIndex,
		steps: count,
		changes
	};
}
