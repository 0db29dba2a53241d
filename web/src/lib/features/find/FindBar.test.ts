import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import FindBar from './FindBar.svelte';

function bar(
	props: Partial<{
		query: string;
		countQuery: string;
		matchCount: number;
		currentMatchIndex: number;
	}>
) {
	const handlers = { onnext: vi.fn(), onprevious: vi.fn(), onclose: vi.fn() };
	const view = render(FindBar, {
		query: 'alpha',
		countQuery: 'alpha',
		matchCount: 3,
		currentMatchIndex: -1,
		...handlers,
		...props
	});
	const input = view.getByRole('textbox', { name: 'Find in note' }) as HTMLInputElement;
	return { view, input, ...handlers };
}

describe('FindBar', () => {
	it.each([
		[{ query: 'a', countQuery: '' }, ''],
		[{ query: 'beta', countQuery: 'alpha' }, ''],
		[{ matchCount: 0 }, 'No results'],
		[{ matchCount: 1 }, '1 match'],
		[{}, '3 matches'],
		[{ currentMatchIndex: 2 }, '3/3']
	])('shows the count for %j as %j', (props, label) => {
		const { view } = bar(props);
		expect(view.container.querySelector('.find-count')!.textContent).toBe(label);
	});

	it('takes focus with its text selected, steps with Enter and Shift+Enter, closes on Escape', async () => {
		const { input, onnext, onprevious, onclose } = bar({});
		expect(document.activeElement).toBe(input);
		expect(input.selectionEnd! - input.selectionStart!).toBe(5);
		await fireEvent.keyDown(input, { key: 'Enter' });
		await fireEvent.keyDown(input, { key: 'Enter', shiftKey: true });
		await fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
		expect(onnext).toHaveBeenCalledTimes(1);
		expect(onprevious).toHaveBeenCalledTimes(1);
		await fireEvent.keyDown(input, { key: 'Escape' });
		expect(onclose).toHaveBeenCalledTimes(1);
	});

	it('ignores Enter with no matches', async () => {
		const { input, onnext, view } = bar({ matchCount: 0 });
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(onnext).not.toHaveBeenCalled();
		expect(view.getByRole('button', { name: 'Next match' }).getAttribute('title')).toBe(
			'Next match (Enter)'
		);
	});
});
