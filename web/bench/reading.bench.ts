/**
 * Ticking a box in a 5,000-line note in the reading view (`npm run bench`): the in-place patch
 * (finding that only a checkbox changed, then patching that input and its item) against a full
 * drawing of the same view (the reading HTML rendered and the page's DOM replaced by it) in the
 * same run. The full drawing here leaves out the highlighting, diagrams and images that follow
 * a real one, so the ratio is on the safe side. Target: 0.05 or less.
 */
import { bench, describe } from 'vitest';
import { markdownToEditorHtml } from '../src/lib/core/markdown/roundtrip';
import { renderReadingHtml } from '../src/lib/features/editor/reading/readingRender';
import {
	checkboxOnlyChanges,
	patchCheckboxes
} from '../src/lib/features/editor/reading/checkboxPatch';
import { toggledTaskText } from '../src/lib/features/editor/document/taskToggle';
import { longNote } from './corpus';

const LINES = 5000;

/** The corpus note cut to 5,000 lines, a task list every hundred lines. */
function taskNote(): string {
	const lines = longNote(600_000)
		.split('\n')
		.slice(0, LINES - 60);
	const out: string[] = [];
	lines.forEach((line, i) => {
		out.push(line);
		if (i % 100 === 99 && line.trim() === '') out.push(`- [ ] task ${i}`, '');
	});
	// A fence left open by the cut would swallow the tasks after it.
	if ((out.join('\n').match(/^```/gm)?.length ?? 0) % 2 === 1) out.push('```');
	out.push('', '- [ ] the last task', '');
	return out.join('\n');
}

const before = taskNote();
const parsed = markdownToEditorHtml(before);
const html = renderReadingHtml(parsed.html, parsed.context, before, true);
const body = document.createElement('div');
document.body.appendChild(body);
body.innerHTML = html;
const boxes = body.querySelectorAll<HTMLInputElement>('input[data-task-offset]');
const target = boxes[Math.floor(boxes.length / 2)]!;
const after = toggledTaskText(before, Number(target.dataset.taskOffset), 'task')!;
const afterParsed = markdownToEditorHtml(after);
const texts = [before, after];
let shown = 0;
// A full drawing takes seconds under the test DOM: a few rounds of it are enough.
const patchOptions = { time: 1000, warmupIterations: 2 };
const fullOptions = { time: 0, iterations: 3, warmupIterations: 0 };

describe(`tick a box in a ${before.split('\n').length}-line note (${boxes.length} boxes)`, () => {
	bench(
		'in-place patch',
		() => {
			const next = 1 - shown;
			const changes = checkboxOnlyChanges(body, texts[shown]!, texts[next]!);
			if (!changes || changes.length !== 1) throw new Error('not a checkbox change');
			patchCheckboxes(body, changes, () => null);
			shown = next;
		},
		patchOptions
	);

	bench(
		'baseline: full drawing of the view',
		() => {
			body.innerHTML = renderReadingHtml(afterParsed.html, afterParsed.context, after, true);
			if (!body.querySelector('input[data-task-offset]')) throw new Error('no boxes');
		},
		fullOptions
	);
});
