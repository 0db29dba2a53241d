import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { tick } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import EditorTabBar from './EditorTabBar.svelte';
import { createTabNavigator, type TabRouter } from './navigation';

function setup(stored?: object) {
	let path = '/edit';
	const router: TabRouter = {
		path: () => path,
		async goto(url) {
			path = new URL(url, 'app://x').pathname;
		}
	};
	const navigator = createTabNavigator({
		router,
		notify: () => {},
		storage: { read: () => (stored ? JSON.stringify(stored) : null), write: () => {} }
	});
	const files = new Map([
		['a', { name: 'alpha.md', absolutePath: '/n/alpha.md' }],
		['b', { name: 'beta.md', absolutePath: '/n/beta.md' }],
		['c', { name: 'gamma.md', absolutePath: '/n/gamma.md' }]
	]);
	render(EditorTabBar, { navigator, files, recordsLoaded: true });
	const names = () => screen.getAllByRole('tab').map((t) => t.textContent?.replace('×', '').trim());
	const active = () =>
		screen.getAllByRole('tab').find((t) => t.getAttribute('aria-selected') === 'true');
	return { navigator, names, active, path: () => path };
}

const three = {
	tabs: [
		{ id: 'x', fileId: 'a' },
		{ id: 'y', fileId: 'b' },
		{ id: 'z', fileId: 'c' }
	],
	activeId: 'x'
};

describe('EditorTabBar', () => {
	it('names entries by file, with tooltips and close labels, and one tab stop', () => {
		const t = setup({
			tabs: [...three.tabs, { id: 'w', fileId: 'gone' }, { id: 'v', fileId: null }],
			activeId: 'x'
		});
		expect(t.names()).toEqual(['alpha.md', 'beta.md', 'gamma.md', 'Unavailable file', 'New tab']);
		expect(screen.getAllByRole('tab')[0]?.title).toBe('/n/alpha.md');
		expect(screen.getByRole('button', { name: 'Close beta.md tab' })).toBeTruthy();
		expect(screen.getAllByRole('tab').map((e) => e.tabIndex)).toEqual([0, -1, -1, -1, -1]);
	});

	it('walks the entries with the arrows (wrapping), Home and End, and activates with Enter', async () => {
		const t = setup(three);
		const [first] = screen.getAllByRole('tab');
		await fireEvent.keyDown(first!, { key: 'ArrowLeft' });
		await tick();
		expect(document.activeElement?.textContent).toContain('gamma.md');
		await fireEvent.keyDown(document.activeElement!, { key: 'Home' });
		await tick();
		await fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
		await tick();
		await fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
		await vi.waitFor(() => expect(t.active()?.textContent).toContain('beta.md'));
		expect(t.path()).toBe('/edit/b');
	});

	it('moves a tab with Ctrl+Shift+Arrow without wrapping, keeping its focus', async () => {
		const t = setup(three);
		const [first] = screen.getAllByRole('tab');
		first!.focus();
		await fireEvent.keyDown(first!, { key: 'ArrowLeft', ctrlKey: true, shiftKey: true });
		expect(t.names()).toEqual(['alpha.md', 'beta.md', 'gamma.md']);
		await fireEvent.keyDown(first!, { key: 'ArrowRight', ctrlKey: true, shiftKey: true });
		await tick();
		expect(t.names()).toEqual(['beta.md', 'alpha.md', 'gamma.md']);
		expect(document.activeElement?.textContent).toContain('alpha.md');
	});

	it('Delete closes the focused tab and focuses the one that followed it; the last leaves a New tab', async () => {
		const t = setup(three);
		const tabs = screen.getAllByRole('tab');
		tabs[1]!.focus();
		await fireEvent.keyDown(tabs[1]!, { key: 'Delete' });
		await vi.waitFor(() => expect(t.names()).toEqual(['alpha.md', 'gamma.md']));
		expect(document.activeElement?.textContent).toContain('gamma.md');
		for (const id of ['z', 'x']) await t.navigator.closeTab(id);
		await tick();
		expect(t.names()).toEqual(['New tab']);
		await fireEvent.keyDown(screen.getByRole('tab'), { key: 'ArrowRight' });
		expect(screen.getAllByRole('tab')).toHaveLength(1);
	});

	it('a middle click closes, the close button closes, and New tab opens an empty tab', async () => {
		const t = setup(three);
		await fireEvent(
			screen.getAllByRole('tab')[2]!,
			new MouseEvent('auxclick', { button: 1, bubbles: true })
		);
		await fireEvent.click(screen.getByRole('button', { name: 'Close beta.md tab' }));
		await vi.waitFor(() => expect(t.names()).toEqual(['alpha.md']));
		await fireEvent.click(screen.getByRole('button', { name: 'New tab' }));
		await vi.waitFor(() => expect(t.names()).toEqual(['alpha.md', 'New tab']));
		expect(get(t.navigator.editorTabs).activeId).not.toBe('x');
	});
});
