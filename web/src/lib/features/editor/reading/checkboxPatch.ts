/**
 * Ticking a box in the reading view changes one character of the note. Rebuilding the whole
 * rendered page for that (and redrawing its diagrams and highlighted code) would be slow on a
 * long note and would lose the reader's place, so when the only changed characters are the
 * state characters of checkboxes on the page, the page's inputs are patched instead.
 */
import { normalizedSourceFor } from '$lib/core/markdown/load/checkboxes';
import { stateIndex } from '$lib/core/markdown/render/cellMarkers';
import type { TaskKind } from '../document/taskToggle';

export interface CheckboxChange {
	input: HTMLInputElement;
	kind: TaskKind;
	/** The new state character. */
	state: string;
}

const CHECKED = new Set(['x', 'X', '☑', '☒']);

/** Whether a state character reads as ticked. */
export function isTickedState(state: string | undefined): boolean {
	return state !== undefined && CHECKED.has(state);
}

/** The state character of the checkbox of `kind` at a view offset of the text. */
export function stateAt(text: string, offset: number, kind: TaskKind): string | undefined {
	const view = normalizedSourceFor(text, kind);
	return view.source[offset];
}

/** Indices at which two texts of one length differ, or null when the lengths differ. */
function differingIndices(before: string, after: string): number[] | null {
	if (before.length !== after.length) return null;
	const out: number[] = [];
	for (let i = 0; i < before.length; i++)
		if (before.charCodeAt(i) !== after.charCodeAt(i)) out.push(i);
	return out;
}

/**
 * The checkbox inputs under `root` that account for every difference between the two texts, or
 * null when something else changed (or nothing did): then the page must be rendered anew.
 */
export function checkboxOnlyChanges(
	root: ParentNode,
	before: string,
	after: string
): CheckboxChange[] | null {
	const indices = differingIndices(before, after);
	if (!indices || indices.length === 0) return null;
	const inputs = new Map<string, HTMLInputElement>();
	for (const input of Array.from(
		root.querySelectorAll<HTMLInputElement>('input[data-task-offset][data-task-kind]')
	))
		inputs.set(`${input.dataset.taskKind}:${input.dataset.taskOffset}`, input);
	if (inputs.size === 0) return null;
	const views = {
		task: normalizedSourceFor(after, 'task'),
		cell: normalizedSourceFor(after, 'cell')
	};
	const changes: CheckboxChange[] = [];
	for (const index of indices) {
		let change: CheckboxChange | null = null;
		for (const kind of ['task', 'cell'] as const) {
			const offset = views[kind].offsetAt(index);
			const input = inputs.get(`${kind}:${offset}`);
			if (!input) continue;
			change = { input, kind, state: views[kind].source[offset] ?? '' };
			break;
		}
		if (!change) return null;
		changes.push(change);
	}
	return changes;
}

/**
 * Applies the changes to the page: each input's checked state, its task item's `data-checked`
 * or its cell's `data-marker`; `tableSource` answers the new rendering's checkbox source of a
 * table (by its index among the page's tables), asked only when a cell changed.
 */
export function patchCheckboxes(
	root: ParentNode,
	changes: readonly CheckboxChange[],
	tableSource: (tableIndex: number) => string | null
): void {
	const tables = Array.from(root.querySelectorAll('table'));
	const touched = new Set<HTMLTableElement>();
	for (const { input, kind, state } of changes) {
		const ticked = isTickedState(state);
		input.checked = ticked;
		input.toggleAttribute('checked', ticked);
		if (kind === 'task') {
			input.closest('li[data-type="taskItem"]')?.setAttribute('data-checked', String(ticked));
			continue;
		}
		const cell = input.closest('[data-type="cellCheckbox"]');
		const marker = cell?.getAttribute('data-marker');
		if (cell && marker) {
			const at = stateIndex(marker);
			cell.setAttribute('data-marker', marker.slice(0, at) + state + marker.slice(at + 1));
		}
		const table = input.closest('table');
		if (table) touched.add(table);
	}
	for (const table of touched) {
		const source = tableSource(tables.indexOf(table));
		if (source) table.setAttribute('data-tv-checkbox-source', source);
		else table.removeAttribute('data-tv-checkbox-source');
	}
}

/** The checkbox source of the `index`-th table of rendered HTML. */
export function tableSourceIn(html: string, index: number): string | null {
	const template = document.createElement('template');
	template.innerHTML = html;
	return (
		template.content.querySelectorAll('table')[index]?.getAttribute('data-tv-checkbox-source') ??
		null
	);
}
