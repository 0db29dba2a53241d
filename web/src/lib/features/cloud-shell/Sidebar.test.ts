import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
	path: '/',
	params: {} as Record<string, string>,
	goto: vi.fn(async () => {}),
	returnFlag: false,
	recent: null as unknown as import('svelte/store').Writable<Record<string, unknown>>,
	team: null as unknown as import('svelte/store').Writable<Record<string, unknown>>,
	spaces: null as unknown as import('svelte/store').Writable<Record<string, unknown>>,
	recentLoad: vi.fn(async () => {}),
	teamLoad: vi.fn(async () => {})
}));

vi.mock('$app/navigation', () => ({ goto: fake.goto }));
vi.mock('$app/state', () => ({
	page: {
		get url() {
			return new URL(fake.path, 'app://tevra.localhost');
		},
		get params() {
			return fake.params;
		}
	}
}));
vi.mock('./cloudLocation', () => ({ takeReturnNavigationFlag: () => fake.returnFlag }));
vi.mock('$lib/core/cloud/stores', async () => {
	const { writable, readable } = await import('svelte/store');
	const sub = <T>(get: () => import('svelte/store').Writable<T>) => ({
		subscribe: (run: (value: T) => void) => get().subscribe(run)
	});
	return {
		recentNotesStore: {
			...sub(() => fake.recent),
			load: fake.recentLoad,
			setViewMode: vi.fn(),
			isInitialized: () => true,
			removeNote: vi.fn(),
			getNoteById: () => undefined
		},
		recentTeamNotesStore: {
			...sub(() => fake.team),
			load: fake.teamLoad,
			isInitialized: () => false,
			removeNote: vi.fn()
		},
		spacesStore: { ...sub(() => fake.spaces), load: vi.fn(async () => {}) },
		selectedSpace: readable(null),
		foldersStore: {
			...writable({ foldersBySpace: {} }),
			loadForSpace: vi.fn(async () => {}),
			getSpaceIdForFolder: () => null
		},
		foldersInSelectedSpace: readable([]),
		expandedFoldersStore: { resetTo: vi.fn() }
	};
});

const { default: Sidebar } = await import('./Sidebar.svelte');

const note = (id: string) => ({
	id,
	title: `Note ${id}`,
	folder_id: 'f',
	folder_name: 'Inbox',
	space_id: 's',
	updated_at: new Date().toISOString()
});

beforeEach(() => {
	localStorage.clear();
	vi.clearAllMocks();
	fake.path = '/';
	fake.params = {};
	fake.returnFlag = false;
	fake.recent = writable({
		notes: [note('n1'), note('n2')],
		loading: false,
		hasMore: false,
		initialized: true
	});
	fake.team = writable({ notes: [], loading: false, hasMore: false, initialized: false });
	fake.spaces = writable({ spaces: [{ id: 's', type: 'personal' }], loading: false });
	Object.defineProperty(window, 'innerWidth', { value: 1200, configurable: true });
});

describe('Sidebar views', () => {
	it.each([
		['shared', 'folders', 'folders'],
		['local', 'recent', 'recent'],
		[null, 'recent', null]
	])('a stored view of %s opens %s', async (stored, shown, rewritten) => {
		if (stored) localStorage.setItem('sidebar-view-mode', stored);
		render(Sidebar, { holdAutomaticOpening: true });
		await waitFor(() =>
			expect(document.querySelector('[data-sidebar-view]')?.getAttribute('data-sidebar-view')).toBe(
				shown
			)
		);
		expect(localStorage.getItem('sidebar-view-mode')).toBe(rewritten);
	});

	it('offers Team notes only with a shared space, and loads that list on the switch', async () => {
		render(Sidebar, { holdAutomaticOpening: true });
		expect(screen.queryByRole('tab', { name: 'Team notes' })).toBeNull();
		fake.spaces.set({ spaces: [{ id: 's' }, { id: 't', type: 'shared' }], loading: false });
		await fireEvent.click(await screen.findByRole('tab', { name: 'Team notes' }));
		expect(fake.teamLoad).toHaveBeenCalled();
		expect(localStorage.getItem('sidebar-view-mode')).toBe('team');
	});
});

describe('the automatic first note', () => {
	it('opens the first recent note at "/" on a wide window', async () => {
		render(Sidebar);
		await waitFor(() =>
			expect(fake.goto).toHaveBeenCalledWith('/notes/n1', { replaceState: true })
		);
	});

	it.each<[string, () => void]>([
		['after a return to a remembered place', () => (fake.returnFlag = true)],
		['on a narrow window', () => Object.defineProperty(window, 'innerWidth', { value: 600 })],
		[
			'with a note already open',
			() => ((fake.path = '/notes/n9'), (fake.params = { promptId: 'n9' }))
		],
		['away from home', () => (fake.path = '/personal')]
	])('stays put %s', async (_name, arrange) => {
		arrange();
		render(Sidebar);
		await new Promise((resolve) => setTimeout(resolve, 20));
		expect(fake.goto).not.toHaveBeenCalled();
	});

	it('stays put while the crash-loop notice shows', async () => {
		render(Sidebar, { holdAutomaticOpening: true });
		await new Promise((resolve) => setTimeout(resolve, 20));
		expect(fake.goto).not.toHaveBeenCalled();
	});
});
