import { createEvent, fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import RecencyList from './RecencyList.svelte';

const file = (id: string): LocalFile =>
	({
		id,
		folderId: 'F',
		name: `${id}.md`,
		relativePath: `${id}.md`,
		absolutePath: `/n/${id}.md`,
		status: 'synced',
		lastModified: 1
	}) as LocalFile;

function list(onreorder?: (id: string, before: string | null, ids: string[]) => void) {
	const view = render(RecencyList, {
		files: ['a', 'b', 'c'].map(file),
		currentFileId: null,
		label: 'Favorites',
		emptyText: '',
		location: () => '',
		time: () => 1,
		hasMenu: () => false,
		onselect: () => {},
		onmenu: () => {},
		onreorder
	});
	const item = (id: string) =>
		view.container.querySelector(`[data-file-id="${id}"]`)?.closest('li') as HTMLElement;
	// Rows have no height here: a pointer above the row's top is its upper half.
	const drag = async (from: string, to: string, upper: boolean) => {
		const dataTransfer = { setData: vi.fn(), effectAllowed: '', dropEffect: '' };
		await fireEvent.dragStart(item(from).querySelector('button') as HTMLElement, { dataTransfer });
		const over = createEvent.dragOver(item(to), { dataTransfer });
		Object.defineProperty(over, 'clientY', { value: upper ? -1 : 1 });
		await fireEvent(item(to), over);
		return dataTransfer;
	};
	return { view, item, drag };
}

describe('reordering a list by dragging', () => {
	it('marks and drops before the row in its upper half, before the next in its lower half', async () => {
		const onreorder = vi.fn();
		const { item, drag } = list(onreorder);
		const transfer = await drag('c', 'a', true);
		expect(transfer.setData).toHaveBeenCalledWith('application/x-tevra-reorder', 'c');
		expect(transfer.dropEffect).toBe('move');
		expect(item('a').classList.contains('insert-before')).toBe(true);
		await fireEvent.drop(item('a'));
		expect(onreorder).toHaveBeenLastCalledWith('c', 'a', ['a', 'b', 'c']);
		expect(item('a').classList.contains('insert-before')).toBe(false);

		await drag('a', 'c', false);
		expect(item('c').classList.contains('insert-after')).toBe(true);
		await fireEvent.drop(item('c'));
		expect(onreorder).toHaveBeenLastCalledWith('a', null, ['a', 'b', 'c']);
	});

	it('leaves a list without a reorder handler undraggable', async () => {
		const { item, drag } = list();
		expect(item('a').querySelector('button')?.getAttribute('draggable')).toBe('false');
		const transfer = await drag('a', 'b', true);
		expect(transfer.setData).not.toHaveBeenCalled();
		expect(item('b').classList.contains('insert-before')).toBe(false);
	});
});
