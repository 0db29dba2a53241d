import { fireEvent, render } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import FrontmatterPanel from './FrontmatterPanel.svelte';
import { EXPANDED_KEY, FENCE_LINE_MESSAGE } from './panelState';

const BLOCK = '---\nstatus: draft\ntags:\n  - ideas\n---\n';

const values = {
	isEnumLikeField: (key: string) => key === 'status' || key === 'tags',
	getRankedValues: (key: string) =>
		key === 'status'
			? [
					{ value: 'draft', count: 5 },
					{ value: 'yes', count: 3 },
					{ value: 'done', count: 2 }
				]
			: [
					{ value: 'ideas', count: 4 },
					{ value: 'work', count: 2 }
				],
	hasExactValue: (key: string, value: string) =>
		(key === 'status' ? ['draft', 'yes', 'done'] : ['ideas', 'work']).includes(value)
};

function panel(props: Partial<{ frontmatter: string; readOnly: boolean }> = {}) {
	const onsave = vi.fn();
	const view = render(FrontmatterPanel, {
		frontmatter: BLOCK,
		documentKey: 'a',
		fileId: 'a',
		values,
		onsave,
		...props
	});
	const textarea = () => view.getByRole('textbox', { name: 'Frontmatter' }) as HTMLTextAreaElement;
	return { view, onsave, textarea };
}

async function type(area: HTMLTextAreaElement, text: string, caret = text.length) {
	area.value = text;
	area.setSelectionRange(caret, caret);
	await fireEvent.input(area);
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('FrontmatterPanel', () => {
	it('offers the known values of an enum-like field and writes a chosen "yes" quoted', async () => {
		const { view, onsave, textarea } = panel();
		await type(textarea(), 'status: y\ntags:\n  - ideas', 'status: y'.length);
		const options = view.getAllByRole('option').map((o) => o.textContent);
		expect(options).toEqual(['yes3']);
		await fireEvent.mouseDown(view.getByRole('option'));
		expect(textarea().value).toBe('status: "yes"\ntags:\n  - ideas');
		expect(onsave).toHaveBeenLastCalledWith('---\nstatus: "yes"\ntags:\n  - ideas\n---\n');
		expect(textarea().selectionStart).toBe('status: "yes"'.length);
	});

	it('offers the values of tags on a list item, hints at a new value, and Escape closes the list', async () => {
		const { view, textarea } = panel();
		const text = 'status: draft\ntags:\n  - w';
		await type(textarea(), text);
		expect(view.getAllByRole('option').map((o) => o.textContent)).toEqual(['work2']);
		await fireEvent.keyDown(textarea(), { key: 'Escape' });
		expect(view.queryByRole('listbox')).toBeNull();
		await type(textarea(), text + 'x');
		expect(view.getByText('New value for "tags"')).toBeTruthy();
	});

	it('refuses a "---" line: says why, keeps the text, saves nothing until it is gone', async () => {
		const { view, onsave, textarea } = panel();
		await type(textarea(), 'status: draft\n---\nmore: 1');
		expect(view.getByRole('alert').textContent).toBe(FENCE_LINE_MESSAGE);
		expect(onsave).not.toHaveBeenCalled();
		expect(textarea().value).toBe('status: draft\n---\nmore: 1');
		await type(textarea(), 'status: draft\nmore: 1');
		expect(view.queryByRole('alert')).toBeNull();
		expect(onsave).toHaveBeenCalledWith('---\nstatus: draft\nmore: 1\n---\n');
	});

	it('keeps the byte-order mark of the note', async () => {
		const { onsave, textarea } = panel({ frontmatter: '\uFEFF' + BLOCK });
		await type(textarea(), 'status: done');
		expect(onsave).toHaveBeenCalledWith('\uFEFF---\nstatus: done\n---\n');
	});

	it('collapses in every open editor and stores the choice', async () => {
		const first = panel();
		const second = panel();
		const area = (view: typeof first.view) => view.container.querySelector('textarea');
		expect(area(second.view)).not.toBeNull();
		await fireEvent.click(first.view.container.querySelector('.panel-header')!);
		await tick();
		expect(localStorage.getItem(EXPANDED_KEY)).toBe('false');
		expect(area(first.view)).toBeNull();
		expect(area(second.view)).toBeNull();
		// Another window's change arrives through the storage event.
		window.dispatchEvent(new StorageEvent('storage', { key: EXPANDED_KEY, newValue: 'true' }));
		await tick();
		expect(area(second.view)).not.toBeNull();
	});

	it('opens a note without front matter only for now, and stays open when it gains some', async () => {
		localStorage.setItem(EXPANDED_KEY, 'false');
		const { view, onsave } = panel({ frontmatter: '' });
		expect(view.getByRole('button', { name: /No Frontmatter/ })).toBeTruthy();
		await fireEvent.click(view.getByRole('button', { name: /No Frontmatter/ }));
		expect(localStorage.getItem(EXPANDED_KEY)).toBe('false');
		const area = view.getByRole('textbox') as HTMLTextAreaElement;
		await type(area, 'status: draft');
		const block = onsave.mock.calls.at(-1)![0] as string;
		await view.rerender({ frontmatter: block });
		await tick();
		expect(localStorage.getItem(EXPANDED_KEY)).toBe('true');
		expect(view.getByRole('textbox')).toBeTruthy();
	});

	it('follows the note unless the user is editing, and focuses an offset on request', async () => {
		const { view, textarea } = panel();
		await view.rerender({ frontmatter: '---\nstatus: done\n---\n' });
		expect(textarea().value).toBe('status: done');
		await type(textarea(), 'status: mine');
		await view.rerender({ frontmatter: '---\nstatus: theirs\n---\n' });
		expect(textarea().value).toBe('status: mine');
		await view.rerender({ documentKey: 'b', frontmatter: '---\nother: 1\n---\n' });
		expect(textarea().value).toBe('other: 1');
		await (view.component as unknown as { focusAt(o: number): Promise<void> }).focusAt(99);
		expect(document.activeElement).toBe(textarea());
		expect(textarea().selectionStart).toBe('other: 1'.length);
	});

	it('writes nothing while the note is read-only', async () => {
		const { onsave, textarea } = panel({ readOnly: true });
		expect(textarea().readOnly).toBe(true);
		await type(textarea(), 'status: x');
		expect(onsave).not.toHaveBeenCalled();
	});
});
