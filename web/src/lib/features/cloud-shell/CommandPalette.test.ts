import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { uiStore } from '$lib/core/stores/uiStore';

const goto = vi.hoisted(() => vi.fn(async () => {}));
vi.mock('$app/navigation', () => ({ goto }));

const { default: CommandPalette } = await import('./CommandPalette.svelte');

const input = () => screen.getByRole('combobox');
const options = () => screen.queryAllByRole('option');

beforeEach(() => {
	vi.clearAllMocks();
	// jsdom lays nothing out.
	Element.prototype.scrollIntoView = vi.fn();
	uiStore.closeCommandPalette();
});
afterEach(() => uiStore.closeCommandPalette());

describe('CommandPalette', () => {
	it('lists the six actions with ids over the list, moves with the keys, and Escape gives the focus back', async () => {
		const outside = document.createElement('button');
		document.body.append(outside);
		outside.focus();
		render(CommandPalette);
		uiStore.toggleCommandPalette();
		await waitFor(() => expect(document.activeElement).toBe(input()));
		expect(options().map((o) => o.id)).toEqual([0, 1, 2, 3, 4, 5].map((i) => `cmdk-item-${i}`));
		expect(options()[0]!.textContent).toContain('New note');
		expect(input().getAttribute('aria-activedescendant')).toBe('cmdk-item-0');

		const keys: Array<[string, string]> = [
			['ArrowUp', 'cmdk-item-0'],
			['End', 'cmdk-item-5'],
			['ArrowDown', 'cmdk-item-5'],
			['Home', 'cmdk-item-0'],
			['ArrowDown', 'cmdk-item-1']
		];
		for (const [key, active] of keys) {
			await fireEvent.keyDown(input(), { key });
			expect(input().getAttribute('aria-activedescendant'), key).toBe(active);
		}
		await fireEvent.keyDown(input(), { key: 'Escape' });
		await tick();
		expect(screen.queryByRole('dialog')).toBeNull();
		expect(document.activeElement).toBe(outside);
		outside.remove();
	});

	it('typing "org" finds "Organizations", which Enter opens', async () => {
		render(CommandPalette);
		uiStore.toggleCommandPalette();
		await screen.findByRole('combobox');
		await fireEvent.input(input(), { target: { value: 'org' } });
		await waitFor(() =>
			expect(options().map((o) => o.textContent?.trim())).toEqual(['Organizations'])
		);
		await fireEvent.keyDown(input(), { key: 'Enter' });
		expect(goto).toHaveBeenCalledWith('/orgs', {});
		await tick();
		expect(screen.queryByRole('dialog')).toBeNull();
	});

	it('a failed note search shows its message instead of "No results"', async () => {
		render(CommandPalette, {
			searchNotes: async () => ({ kind: 'error' as const, message: 'Search is unavailable' })
		});
		uiStore.toggleCommandPalette();
		await screen.findByRole('combobox');
		await fireEvent.input(input(), { target: { value: 'zzzz' } });
		await screen.findByText('Search is unavailable', {}, { timeout: 2000 });
		expect(screen.queryByText('No results')).toBeNull();
	});

	it('finds a note and opens it', async () => {
		render(CommandPalette, {
			searchNotes: async () => ({
				kind: 'results' as const,
				offline: false,
				results: [{ prompt_id: 'n1', title: 'Plans', folder_name: 'Inbox', org_name: 'Acme' }]
			})
		});
		uiStore.toggleCommandPalette();
		await screen.findByRole('combobox');
		await fireEvent.input(input(), { target: { value: 'plan' } });
		const found = await screen.findByRole('option', { name: /Plans/ }, { timeout: 2000 });
		expect(found.textContent).toContain('Acme › Inbox');
		await fireEvent.click(found);
		expect(goto).toHaveBeenCalledWith('/notes/n1', {});
	});

	it('lists every reachable folder once per opening, finds one by name and stops the listing on close', async () => {
		const signals: AbortSignal[] = [];
		const prepareSearch = vi.fn(async () => {});
		render(CommandPalette, {
			searchNotes: async () => ({ kind: 'results' as const, offline: false, results: [] }),
			prepareSearch,
			listFolders: (signal: AbortSignal) => {
				signals.push(signal);
				return new Promise(() => {});
			}
		});
		uiStore.toggleCommandPalette();
		await screen.findByRole('combobox');
		expect(prepareSearch).toHaveBeenCalledTimes(1);
		uiStore.closeCommandPalette();
		await tick();
		expect(signals.map((s) => s.aborted)).toEqual([true]);
		cleanup();

		render(CommandPalette, {
			searchNotes: async () => ({ kind: 'results' as const, offline: false, results: [] }),
			prepareSearch,
			listFolders: async () => [
				{ id: 'f1', name: 'Field trips', space_id: 's', parent_id: null },
				{ id: 'f2', name: 'Budget', space_id: 's', parent_id: null }
			]
		});
		uiStore.toggleCommandPalette();
		await screen.findByRole('combobox');
		await fireEvent.input(input(), { target: { value: 'trip' } });
		const found = await screen.findByRole('option', { name: /Field trips/ }, { timeout: 2000 });
		expect(screen.queryByRole('option', { name: /Budget/ })).toBeNull();
		await fireEvent.click(found);
		expect(goto).toHaveBeenCalledWith('/folders/f1', {});
	});
});
