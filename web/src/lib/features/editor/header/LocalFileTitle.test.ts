import { fireEvent, render } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import LocalFileTitle from './LocalFileTitle.svelte';

async function editing(onrename = vi.fn(async () => true)) {
	const view = render(LocalFileTitle, { name: 'report.md', meta: ['12 B', 'Saved'], onrename });
	await fireEvent.click(view.getByRole('button', { name: 'Rename file' }));
	const input = view.getByRole('textbox', { name: 'File name' }) as HTMLInputElement;
	return { view, input, onrename };
}

describe('LocalFileTitle', () => {
	it('shows the name without ".md" and the meta line', () => {
		const view = render(LocalFileTitle, { name: 'report.md', meta: ['12 B', 'Saved 9:05 AM'] });
		expect(view.getByRole('heading').textContent).toBe('report');
		expect(view.container.querySelector('.meta-line')!.textContent).toBe('12 B · Saved 9:05 AM');
		// No rename offered: no pencil.
		expect(view.queryByRole('button', { name: 'Rename file' })).toBeNull();
	});

	it('keeps the input open with the message while the name is invalid, re-checking each key', async () => {
		const { view, input, onrename } = await editing();
		expect(input.value).toBe('report');
		expect(document.activeElement).toBe(input);
		await fireEvent.input(input, { target: { value: 'a/b' } });
		// Nothing is said before the first commit.
		expect(view.queryByRole('alert')).toBeNull();
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(view.getByRole('alert').textContent).toBe('File name cannot contain a path');
		expect(input.getAttribute('aria-invalid')).toBe('true');
		await fireEvent.input(input, { target: { value: 'a?' } });
		expect(view.getByRole('alert').textContent).toBe('Invalid characters in "a?"');
		await fireEvent.input(input, { target: { value: 'ab' } });
		expect(view.queryByRole('alert')).toBeNull();
		expect(onrename).not.toHaveBeenCalled();
	});

	it('renames with the extension on Enter, cancels on Escape and for an unchanged name', async () => {
		let { view, input, onrename } = await editing();
		await fireEvent.input(input, { target: { value: 'summary' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(onrename).toHaveBeenCalledWith('summary.md');
		expect(view.queryByRole('textbox')).toBeNull();
		view.unmount();

		({ view, input, onrename } = await editing());
		await fireEvent.input(input, { target: { value: 'other' } });
		await fireEvent.keyDown(input, { key: 'Escape' });
		expect(view.queryByRole('textbox')).toBeNull();
		view.unmount();

		({ view, input, onrename } = await editing());
		await fireEvent.keyDown(input, { key: 'Enter' });
		expect(view.queryByRole('textbox')).toBeNull();
		expect(onrename).not.toHaveBeenCalled();
	});

	it('logs a failed rename and nothing else', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { input } = await editing(vi.fn(async () => false));
		await fireEvent.input(input, { target: { value: 'summary' } });
		await fireEvent.keyDown(input, { key: 'Enter' });
		await Promise.resolve();
		expect(error).toHaveBeenCalledWith('[LocalFileTitle] rename failed:', 'summary.md');
		error.mockRestore();
	});

	it('ends editing when the name changes from outside', async () => {
		const { view } = await editing();
		await view.rerender({ name: 'moved.md' });
		expect(view.queryByRole('textbox')).toBeNull();
		expect(view.getByRole('heading').textContent).toBe('moved');
	});
});
