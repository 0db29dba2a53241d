import { fireEvent, render } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import EditorHeader from './EditorHeader.svelte';
import { promptHeaderHeight } from './headerState';

const crumbs = [
	{ label: 'notes', treePath: '' },
	{ label: '…', treePath: null },
	{ label: 'c', treePath: 'a/b/c' }
];

describe('EditorHeader', () => {
	it('shows the crumbs and the saved state, raises its events and mutes what cannot be done', async () => {
		const events = {
			onbreadcrumb: vi.fn(),
			onnavigateback: vi.fn(),
			onnavigateforward: vi.fn(),
			onopenfindbar: vi.fn(),
			ontrash: vi.fn()
		};
		const view = render(EditorHeader, {
			fullPath: '/home/ann/notes/a/b/c/plan.md',
			breadcrumbs: crumbs,
			syncStatus: 'syncing',
			canGoForward: true,
			favorite: false,
			...events
		});
		expect(view.container.querySelector('header')!.getAttribute('title')).toBe(
			'/home/ann/notes/a/b/c/plan.md'
		);
		expect(view.getByText('Saving...')).toBeTruthy();
		// The cut is no button; the others open the tree.
		expect(
			view.getAllByRole('button', { name: /^(notes|c|…)$/ }).map((b) => b.textContent)
		).toEqual(['notes', 'c']);
		await fireEvent.click(view.getByRole('button', { name: 'c' }));
		expect(events.onbreadcrumb).toHaveBeenCalledWith(crumbs[2]);
		await fireEvent.click(view.getByRole('button', { name: 'Back' }));
		expect(events.onnavigateback).not.toHaveBeenCalled();
		expect(view.getByRole('button', { name: 'Back' }).title).toBe('Nothing to go back to');
		await fireEvent.click(view.getByRole('button', { name: 'Forward' }));
		expect(events.onnavigateforward).toHaveBeenCalled();
		await fireEvent.click(view.getByRole('button', { name: 'Search in document' }));
		expect(events.onopenfindbar).toHaveBeenCalled();
		await fireEvent.click(view.getByRole('button', { name: 'Move to Trash' }));
		expect(events.ontrash).toHaveBeenCalled();
		expect(view.getByRole('button', { name: 'Add to Favorites' })).toBeTruthy();
		expect(typeof get(promptHeaderHeight)).toBe('number');
	});

	it('shows "File Missing" with its recovery actions and no move to the bin', async () => {
		const onrecovery = vi.fn();
		const view = render(EditorHeader, {
			fullPath: '/tmp/gone.md',
			breadcrumbs: [],
			syncStatus: 'missing',
			missingFacts: {
				contentKnown: true,
				recovered: true,
				empty: false,
				gitTracked: false,
				fromSnapshot: false
			},
			onrecovery
		});
		expect(view.getByText('File Missing')).toBeTruthy();
		expect(
			view.getByText('Recovered copy, not saved. Use Restore file or Save As to save it.')
		).toBeTruthy();
		const restore = view.getByRole('button', { name: 'Restore file' });
		expect(restore.title).toBe('Re-create this file on disk with the text you have open');
		await fireEvent.click(restore);
		expect(onrecovery).toHaveBeenCalledWith('restore');
		expect(view.queryByRole('button', { name: 'Move to Trash' })).toBeNull();
	});
});
