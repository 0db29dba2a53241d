import { get } from 'svelte/store';
import { beforeEach, describe, expect, it } from 'vitest';
import { createUiStore } from './uiStore';

beforeEach(() => localStorage.clear());

describe('uiStore', () => {
	it.each<[Record<string, string>, Partial<ReturnType<typeof readState>>]>([
		[{}, { sidebarOpen: false, sidebarWidth: 288, navbarHidden: false, wideLayout: false }],
		[
			{ 'sidebar-width': 'abc', 'sidebar-open': 'yes' },
			{ sidebarOpen: false, sidebarWidth: 288 }
		],
		[{ 'sidebar-width': '-5' }, { sidebarWidth: 288 }],
		[
			{
				'sidebar-width': '350',
				'sidebar-open': 'true',
				'navbar-hidden': 'true',
				'wide-layout': 'true'
			},
			{ sidebarOpen: true, sidebarWidth: 350, navbarHidden: true, wideLayout: true }
		]
	])('starts from storage %j', (stored, expected) => {
		for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
		expect(readState()).toMatchObject(expected);
	});

	it('opens an unset sidebar once and writes the choice; a stored choice wins', () => {
		const store = createUiStore();
		store.openSidebarIfUnset();
		expect([get(store).sidebarOpen, localStorage.getItem('sidebar-open')]).toEqual([true, 'true']);
		store.closeSidebar();
		store.openSidebarIfUnset();
		expect([get(store).sidebarOpen, localStorage.getItem('sidebar-open')]).toEqual([
			false,
			'false'
		]);
	});

	it('overlays in a narrow window without touching the stored choice, which comes back when wide', () => {
		localStorage.setItem('sidebar-open', 'true');
		const store = createUiStore();
		store.setNarrowLayout(true, true);
		expect(get(store)).toMatchObject({ narrowLayout: true, sidebarOpen: false });
		store.toggleSidebar();
		store.openSidebarIfUnset();
		expect([get(store).sidebarOpen, localStorage.getItem('sidebar-open')]).toEqual([true, 'true']);
		store.closeSidebar();
		store.setNarrowLayout(true, false);
		expect([get(store).sidebarOpen, localStorage.getItem('sidebar-open')]).toEqual([false, 'true']);
		store.setNarrowLayout(false, true);
		expect(get(store)).toMatchObject({ narrowLayout: false, sidebarOpen: true });
		store.closeSidebar();
		store.setNarrowLayout(true, false);
		expect(get(store).sidebarOpen).toBe(true);
		store.setNarrowLayout(false, false);
		expect([get(store).sidebarOpen, localStorage.getItem('sidebar-open')]).toEqual([
			false,
			'false'
		]);
	});

	it('stores the width only when a drag ends, and resets to the values read at creation', () => {
		localStorage.setItem('sidebar-width', '300');
		const store = createUiStore();
		store.setSidebarWidthLive(420);
		expect([get(store).sidebarWidth, localStorage.getItem('sidebar-width')]).toEqual([420, '300']);
		store.setSidebarWidth(440);
		expect(localStorage.getItem('sidebar-width')).toBe('440');
		store.requestSidebarViewMode('folders');
		expect(localStorage.getItem('sidebar-view-mode')).toBe('folders');
		store.openCreateNoteModal({ folderId: 'f' });
		store.reset();
		expect(get(store)).toMatchObject({
			sidebarWidth: 300,
			sidebarOpen: false,
			requestedSidebarViewMode: null,
			createNoteModalOpen: false
		});
	});
});

function readState() {
	return get(createUiStore());
}
