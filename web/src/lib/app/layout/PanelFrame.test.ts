import { fireEvent, render, screen } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { uiStore } from '$lib/core/stores/uiStore';
import PanelFrame from './PanelFrame.svelte';
import WorkspaceFrame from './WorkspaceFrame.svelte';

const handle = () =>
	screen.getByRole('separator', { name: 'Resize sidebar (use left/right arrow keys)' });

beforeEach(() => {
	localStorage.clear();
	uiStore.setNarrowLayout(false, false);
	uiStore.openSidebar();
	uiStore.setSidebarWidth(288);
	Object.defineProperty(window, 'innerWidth', { value: 1280, configurable: true });
});

describe('PanelFrame', () => {
	it('is a labelled panel whose handle reports its width and bounds', () => {
		render(PanelFrame, { label: 'Recent files' });
		expect(screen.getByRole('complementary', { name: 'Recent files' }).style.width).toBe('288px');
		expect(
			['aria-valuenow', 'aria-valuemin', 'aria-valuemax'].map((name) => handle().getAttribute(name))
		).toEqual(['288', '200', '600']);
	});

	it('steps the stored width by 20 px with the arrow keys, within 200..600', async () => {
		uiStore.setSidebarWidth(590);
		render(PanelFrame, { label: 'Recent files' });
		await fireEvent.keyDown(handle(), { key: 'ArrowRight' });
		expect(localStorage.getItem('sidebar-width')).toBe('600');
		await fireEvent.keyDown(handle(), { key: 'ArrowRight' });
		expect(get(uiStore).sidebarWidth).toBe(600);
		await fireEvent.keyDown(handle(), { key: 'ArrowLeft' });
		expect(localStorage.getItem('sidebar-width')).toBe('580');
	});

	it('stops a drag far to the left at 200 px and stores the width on release', async () => {
		render(PanelFrame, { label: 'Recent files' });
		await fireEvent.mouseDown(handle(), { button: 0, clientX: 300 });
		expect(document.documentElement.classList.contains('tv-panel-resizing')).toBe(true);
		await fireEvent.mouseMove(window, { clientX: -500 });
		await fireEvent.mouseUp(window, { clientX: -500 });
		expect(localStorage.getItem('sidebar-width')).toBe('200');
		expect(document.documentElement.classList.contains('tv-panel-resizing')).toBe(false);
	});

	it('offers no drag in a narrow window, and hides while closed', async () => {
		Object.defineProperty(window, 'innerWidth', { value: 700, configurable: true });
		render(PanelFrame, { label: 'Recent files' });
		await fireEvent.mouseDown(handle(), { button: 0, clientX: 300 });
		await fireEvent.mouseMove(window, { clientX: 600 });
		await fireEvent.mouseUp(window);
		expect(get(uiStore).sidebarWidth).toBe(288);
		uiStore.closeSidebar();
		await Promise.resolve();
		expect(screen.queryByRole('complementary')).toBeNull();
	});

	it('lies over the page in a narrow window: the page is inert, the shade and Escape put it away', async () => {
		const { container } = render(WorkspaceFrame);
		const main = container.querySelector('main')!;
		expect(screen.queryByRole('button', { name: 'Close sidebar' })).toBeNull();

		uiStore.setNarrowLayout(true, false);
		await Promise.resolve();
		expect(screen.getByRole('complementary').classList.contains('overlay')).toBe(true);
		expect(main.inert).toBe(true);
		await fireEvent.click(screen.getByRole('button', { name: 'Close sidebar' }));
		expect(screen.queryByRole('complementary')).toBeNull();
		expect(main.inert).toBe(false);

		uiStore.openSidebar();
		await Promise.resolve();
		await fireEvent.keyDown(handle(), { key: 'Escape' });
		expect(screen.queryByRole('complementary')).toBeNull();
		expect(localStorage.getItem('sidebar-open')).toBe('true');
	});
});
