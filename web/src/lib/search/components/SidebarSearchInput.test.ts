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
