import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import ConfirmModal from './ConfirmModal.svelte';

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

function show(extra: Record<string, unknown> = {}) {
	const onConfirm = vi.fn();
	const onCancel = vi.fn();
	const view = render(ConfirmModal, {
		title: 'Delete folder',
		message: 'Sure?',
		confirmText: 'Delete',
		onConfirm,
		onCancel,
		...extra
	});
	return { onConfirm, onCancel, view };
}

describe('ConfirmModal', () => {
	it('starts on the way back, so Enter on it cancels and never confirms', () => {
		const { onConfirm } = show();
		expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
		fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
		expect(onConfirm).not.toHaveBeenCalled();
	});

	it.each([
		['an ordinary question', false, 1],
		['a dangerous one', true, 0]
	])('Enter outside the controls, %s: confirms %i times', (_case, dangerous, times) => {
		const { onConfirm } = show({ dangerous });
		fireEvent.keyDown(screen.getByText('Sure?'), { key: 'Enter' });
		expect(onConfirm).toHaveBeenCalledTimes(times);
	});

	it('Escape cancels; the alternative shows only with both its text and its action', () => {
		const onAlternative = vi.fn();
		const { onCancel } = show({ alternativeText: 'Keep both' });
		expect(screen.queryByRole('button', { name: 'Keep both' })).toBeNull();
		fireEvent.keyDown(screen.getByText('Sure?'), { key: 'Escape' });
		expect(onCancel).toHaveBeenCalledTimes(1);
		document.body.innerHTML = '';
		show({ alternativeText: 'Keep both', onAlternative });
		fireEvent.click(screen.getByRole('button', { name: 'Keep both' }));
		expect(onAlternative).toHaveBeenCalledTimes(1);
	});

	it('a message taller than its box shows the hint and becomes a focusable region', async () => {
		const heights = vi
			.spyOn(HTMLElement.prototype, 'scrollHeight', 'get')
			.mockImplementation(function (this: HTMLElement) {
				return this.classList.contains('message') ? 900 : 0;
			});
		show({ message: 'A long warning.\n'.repeat(80) });
		const region = await screen.findByRole('region', {
			name: 'Confirmation warning. Use the arrow keys or Page Down to read the full message.'
		});
		expect(region.tabIndex).toBe(0);
		expect(screen.getByText('Scroll to read the rest of this warning.')).toBeTruthy();
		heights.mockRestore();
	});

	it('a short message shows no hint', () => {
		show();
		expect(screen.queryByText('Scroll to read the rest of this warning.')).toBeNull();
		expect(screen.queryByRole('region')).toBeNull();
	});
});
