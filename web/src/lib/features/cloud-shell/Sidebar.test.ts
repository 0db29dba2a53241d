import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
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

// The real store over a scripted search: each call waits for the test to answer it.
const searches = vi.hoisted(
	() =>
		[] as Array<{
			text: string;
			teamOnly: boolean;
			resolve: (outcome: import('$lib/core/cloud/search/searchNotes').SearchOutcome) => void;
		}>
);
vi.mock('$lib/core/cloud/search/cloudSearch', async () => {
	const { createSearchStore } = await import('$lib/core/cloud/search/searchStore');
	return {
		searchStore: createSearchStore({
			searchNotes: (text, _space, _versions, options) =>
				new Promise((resolve) =>
					searches.push({ text, teamOnly: options.teamOnly === true, resolve })
				),
			fetchNote: async () => ({ data: null, error: null, headers: new Headers(), status: 404 }),
			foldersInSelectedSpace: () => [],
			userId: () => 'u1'
		})
	};
});

const { default: Sidebar } = await import('./Sidebar.svelte');
const { searchStore } = await import('$lib/core/cloud/search/cloudSearch');

const note = (id: string) => ({
	id,
	title: `Note ${id}`,
	folder_id: 'f',
	folder_name: 'Inbox',
	space_id: 's',
	updated_at: new Date().toISOString()
});

beforeEach(() => {
	searches.length = 0;
	searchStore.clear();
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

describe('the sidebar search', () => {
	const result = (id: string, extra: Record<string, unknown> = {}) => ({
		id,
		prompt_id: id,
		folder_id: 'f',
		space_id: 's',
		title: `Found ${id}`,
		description: '',
		snippet: 'the plan for spring',
		rank: 1,
		match_type: 'content',
		is_approximate: false,
		folder_name: 'Inbox',
		space_name: '',
		updated_at: new Date().toISOString(),
		is_version: false,
		version_date: '',
		is_shared: false,
		...extra
	});
	const input = () => screen.getByLabelText('Search cloud notes');

	it('searches 350 ms after the last key, shows the results and opens the chosen one', async () => {
		vi.useFakeTimers();
		try {
			render(Sidebar, { holdAutomaticOpening: true });
			await fireEvent.input(input(), { target: { value: 'pla' } });
			await vi.advanceTimersByTimeAsync(200);
			await fireEvent.input(input(), { target: { value: 'plan' } });
			await vi.advanceTimersByTimeAsync(349);
			expect(searches).toEqual([]);
			await vi.advanceTimersByTimeAsync(1);
			expect(searches.map((s) => [s.text, s.teamOnly])).toEqual([['plan', false]]);
			expect(screen.getByText('Searching...')).toBeTruthy();
			searches[0]!.resolve({
				kind: 'success',
				source: 'server',
				results: [result('a'), result('b', { match_type: 'title', is_approximate: true })]
			});
			await vi.advanceTimersByTimeAsync(0);
			expect(screen.getByText('2 results')).toBeTruthy();
			const rows = [...document.querySelectorAll('[data-result-id]')];
			// Title matches first.
			expect(rows.map((r) => r.getAttribute('data-result-id'))).toEqual(['b', 'a']);
			expect(rows[0]!.querySelector('.badge')?.textContent).toBe('approx');
			expect(rows[1]!.querySelector('strong')?.textContent).toBe('plan');
			await fireEvent.click(rows[1]!);
			expect(fake.goto).toHaveBeenCalledWith('/notes/a?q=plan', {});
		} finally {
			vi.useRealTimers();
		}
	});

	it('searches at once on Enter, shows the offline line, and Escape clears', async () => {
		render(Sidebar, { holdAutomaticOpening: true });
		await fireEvent.input(input(), { target: { value: 'spring' } });
		await fireEvent.submit(input().closest('form')!);
		expect(searches.map((s) => s.text)).toEqual(['spring']);
		searches[0]!.resolve({ kind: 'success', source: 'offline', results: [] });
		expect(await screen.findByText('Offline search: titles and descriptions only')).toBeTruthy();
		expect(screen.getByText('No results for "spring"')).toBeTruthy();
		expect(screen.getByLabelText('Include version history')).toBeTruthy();
		await fireEvent.keyDown(input(), { key: 'Escape' });
		expect((input() as HTMLInputElement).value).toBe('');
		expect(document.querySelector('[data-search-results]')).toBeNull();
	});

	it('shows the failure message, and in the Folders view runs no sidebar search', async () => {
		render(Sidebar, { holdAutomaticOpening: true });
		await fireEvent.input(input(), { target: { value: 'x' } });
		await fireEvent.submit(input().closest('form')!);
		searches[0]!.resolve({ kind: 'error', message: 'Use at most 16 distinct search terms.' });
		expect(await screen.findByText('Use at most 16 distinct search terms.')).toBeTruthy();
		await fireEvent.click(screen.getByRole('tab', { name: 'Folders' }));
		expect(input().getAttribute('placeholder')).toBe('Search folders & notes...');
		await fireEvent.submit(input().closest('form')!);
		expect(searches).toHaveLength(1);
		expect(screen.queryByLabelText('Include version history')).toBeNull();
	});

	it('hands the Folders text to the tree and keeps it for the next start', async () => {
		localStorage.setItem('sidebar-view-mode', 'folders');
		localStorage.setItem('folder-search-query', 'garden');
		const handed: string[] = [];
		const folderTree = createRawSnippet((text: () => string) => ({
			render: () => `<p>tree</p>`,
			setup: () => {
				handed.push(text());
			}
		}));
		const first = render(Sidebar, { holdAutomaticOpening: true, folderTree });
		await waitFor(() => expect((input() as HTMLInputElement).value).toBe('garden'));
		expect(handed.at(-1)).toBe('garden');

		await fireEvent.input(input(), { target: { value: 'seeds' } });
		expect(localStorage.getItem('folder-search-query')).toBe('seeds');
		await fireEvent.input(input(), { target: { value: '' } });
		expect(localStorage.getItem('folder-search-query')).toBeNull();
		first.unmount();

		// Another view's text is not the tree's.
		localStorage.setItem('sidebar-view-mode', 'recent');
		render(Sidebar, { holdAutomaticOpening: true });
		await fireEvent.input(input(), { target: { value: 'pears' } });
		expect(localStorage.getItem('folder-search-query')).toBeNull();
	});

	it("takes the search from an open note's address, and keeps the address in step while typing", async () => {
		fake.path = '/notes/n9?q=harbour&jump=true';
		fake.params = { promptId: 'n9' };
		render(Sidebar, { holdAutomaticOpening: true });
		await waitFor(() => expect(searches.map((s) => s.text)).toEqual(['harbour']));
		expect((input() as HTMLInputElement).value).toBe('harbour');

		await fireEvent.input(input(), { target: { value: 'tides' } });
		await fireEvent.submit(input().closest('form')!);
		expect(fake.goto).toHaveBeenLastCalledWith('/notes/n9?q=tides&jump=true', {
			replaceState: true,
			keepFocus: true,
			noScroll: true
		});
		await fireEvent.keyDown(input(), { key: 'Escape' });
		expect(fake.goto).toHaveBeenLastCalledWith('/notes/n9', {
			replaceState: true,
			keepFocus: true,
			noScroll: true
		});
	});
});
