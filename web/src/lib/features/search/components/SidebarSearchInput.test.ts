import { fireEvent, render, screen } from '@testing-library/svelte';
import { expect, it, vi } from 'vitest';
import SidebarSearchInput from './SidebarSearchInput.svelte';

const field = () => screen.getByRole('searchbox') as HTMLInputElement;

it('puts a type filter before the query once, and only closes the menu when it is active', async () => {
	const oninput = vi.fn();
	render(SidebarSearchInput, {
		value: ' budget ',
		showFilters: true,
		oninput,
		placeholder: 'Search files...'
	});
	await fireEvent.click(screen.getByRole('button', { name: 'Search filters' }));
	expect(
		screen.getAllByRole('menuitemcheckbox').map((b) => b.textContent?.replace(/\s+/g, ' ').trim())
	).toEqual(['@shared Shared', '@html HTML', '@yaml YAML', '@json JSON']);
	await fireEvent.click(screen.getByRole('menuitemcheckbox', { name: /@yaml/ }));
	expect(field().value).toBe('@yaml budget');
	expect(screen.queryByRole('menu')).toBeNull();
	await fireEvent.click(screen.getByRole('button', { name: 'Search filters' }));
	const yaml = screen.getByRole('menuitemcheckbox', { name: /@yaml/ });
	expect(yaml.getAttribute('aria-checked')).toBe('true');
	await fireEvent.click(yaml);
	expect(field().value).toBe('@yaml budget');
	expect(oninput).toHaveBeenCalledTimes(1);
});

it('clears with the button and with Escape, telling its listeners', async () => {
	const onclear = vi.fn();
	const onescape = vi.fn();
	render(SidebarSearchInput, { value: 'notes', onclear, onescape });
	await fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
	expect(field().value).toBe('');
	expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
	await fireEvent.input(field(), { target: { value: 'again' } });
	await fireEvent.keyDown(field(), { key: 'Escape' });
	expect(field().value).toBe('');
	expect([onclear.mock.calls.length, onescape.mock.calls.length]).toEqual([2, 1]);
});

it('offers the values of the field at the caret and inserts the chosen one, quoted when needed', async () => {
	const onsearch = vi.fn();
	const values = [
		{ value: 'in review', count: 3 },
		{ value: 'draft', count: 2 },
		{ value: 'done', count: 1 }
	];
	render(SidebarSearchInput, { value: '', suggestValues: () => values, onsearch });
	const input = field();
	await fireEvent.focus(input);
	await fireEvent.input(input, { target: { value: 'notes status:' } });
	const options = () => screen.queryAllByRole('option').map((o) => o.textContent?.trim());
	expect(options()).toEqual(['in review 3 notes', 'draft 2 notes', 'done 1 note']);
	// Typed text narrows, case-insensitively; the arrows move round.
	await fireEvent.input(input, { target: { value: 'notes status:D' } });
	expect(options()).toEqual(['draft 2 notes', 'done 1 note']);
	await fireEvent.keyDown(input, { key: 'ArrowUp' });
	await fireEvent.keyDown(input, { key: 'Enter' });
	expect(input.value).toBe('notes status:done');
	expect(onsearch).toHaveBeenLastCalledWith('notes status:done');
	expect(options()).toEqual([]);

	// A value with a space is quoted; Escape closes without clearing until the caret moves.
	await fireEvent.input(input, { target: { value: 'status:in' } });
	await fireEvent.keyDown(input, { key: 'Escape' });
	expect([input.value, options()]).toEqual(['status:in', []]);
	await fireEvent.input(input, { target: { value: 'status:i' } });
	await fireEvent.keyDown(input, { key: 'Tab' });
	expect(input.value).toBe('status:"in review"');
	await fireEvent.input(input, { target: { value: 'status:"dr' } });
	await fireEvent.mouseDown(screen.getByRole('option', { name: /draft/ }));
	expect(input.value).toBe('status:"draft"');
});
