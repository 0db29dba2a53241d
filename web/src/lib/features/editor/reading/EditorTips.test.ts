import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import EditorTips from './EditorTips.svelte';
import { TIPS_STORAGE_KEY } from './editorTips';

function memory() {
	const data = new Map<string, string>();
	return {
		getItem: (key: string) => data.get(key) ?? null,
		setItem: (key: string, value: string) => void data.set(key, value)
	};
}

const conditions = {
	readingView: true,
	hasHistory: true,
	hasComparableVersion: true,
	railWaiting: false,
	selectionMade: false
};

describe('EditorTips', () => {
	it('steps through the tips, opening the rail for the version tips, and Escape dismisses all', async () => {
		const storage = memory();
		const onrail = vi.fn();
		const pencil = document.createElement('button');
		pencil.setAttribute('data-edit-mode-toggle', '');
		document.body.appendChild(pencil);
		const view = render(EditorTips, { props: { conditions, storage, onrail } });
		const first = await view.findByRole('region', { name: 'Tip 1 of 3' }, { timeout: 3000 });
		expect(first.textContent).toContain('Click this pencil to start editing.');
		expect(pencil.hasAttribute('data-hint-target')).toBe(true);
		expect(storage.getItem(TIPS_STORAGE_KEY)).toBe('[1]');
		await fireEvent.click(view.getByRole('button', { name: 'Next' }));
		await view.findByRole('region', { name: 'Tip 2 of 3' });
		expect(pencil.hasAttribute('data-hint-target')).toBe(false);
		expect(onrail).toHaveBeenLastCalledWith(true);
		await fireEvent.keyDown(window, { key: 'Escape' });
		expect(view.queryByRole('region')).toBeNull();
		expect(onrail).toHaveBeenLastCalledWith(false);
		expect(storage.getItem(TIPS_STORAGE_KEY)).toBe('[1,2,3,4]');
		pencil.remove();
	});

	it('offers the copy tip alone, after a selection, with "Got it"', async () => {
		const storage = memory();
		storage.setItem(TIPS_STORAGE_KEY, '[1,2,3]');
		const view = render(EditorTips, {
			props: { conditions: { ...conditions, selectionMade: true }, storage }
		});
		const tip = await view.findByRole('region', { name: 'Tip' }, { timeout: 3000 });
		expect(tip.textContent).toContain('Selected text is copied automatically in reading mode.');
		expect(tip.textContent).not.toContain('of 3');
		await fireEvent.click(view.getByRole('button', { name: 'Got it' }));
		expect(view.queryByRole('region')).toBeNull();
		expect(storage.getItem(TIPS_STORAGE_KEY)).toBe('[1,2,3,4]');
	});
});
