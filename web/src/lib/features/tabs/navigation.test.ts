import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { createTabNavigator, SWITCH_FAILED, type TabRouter } from './navigation';
import type { EditorTabsState } from './tabModel';
import { withSearchQuery } from './routes';

/**
 * A router that behaves like the page: `goto` moves the path and, like the editor route, calls
 * arrival with the file the path names (unless the route would ignore it).
 */
function setup(options: { stored?: string; gotoFails?: boolean } = {}) {
	let path = '/edit';
	const visited: string[] = [];
	const keptFocus: boolean[] = [];
	const toasts: string[] = [];
	let written: string | null = null;
	let arrive: (file: string | null) => void = () => {};
	const router: TabRouter = {
		path: () => path,
		async goto(url, { keepFocus = false }) {
			await Promise.resolve();
			if (options.gotoFails) throw new Error('navigation failed');
			visited.push(url);
			keptFocus.push(keepFocus);
			path = new URL(url, 'app://x').pathname;
			const id = path === '/edit' ? null : decodeURIComponent(path.slice(6));
			arrive(id);
		}
	};
	const nav = createTabNavigator({
		router,
		notify: (m) => toasts.push(m),
		storage: { read: () => options.stored ?? null, write: (v) => (written = v) }
	});
	arrive = (id) => {
		if (!nav.shouldIgnoreArrival(id)) nav.arrival(id);
	};
	return {
		nav,
		visited,
		keptFocus,
		toasts,
		path: () => path,
		written: () => (written === null ? null : (JSON.parse(written) as EditorTabsState)),
		tabs: () =>
			get(nav.editorTabs)
				.tabs.map((t) => `${t.fileId ?? '-'}${t.id === get(nav.editorTabs).activeId ? '*' : ''}`)
				.join(' ')
	};
}

const files = (...ids: string[]) => ({ hasFile: (id: string) => ids.includes(id) });

describe('navigation', () => {
	it('opens files, moves the route and keeps the tabs in step', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b', { tab: 'new' });
		await t.nav.openDocument('c', { searchUrl: 'app://x/edit/b?q=hello%20x&jump=true', hash: 'h' });
		expect(t.tabs()).toBe('a c*');
		expect(t.visited).toEqual(['/edit/a', '/edit/b', '/edit/c?q=hello%20x#h']);
	});

	it('asks the leave check once per switch, and a refusal changes nothing', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		const gate = vi.fn<(request: { action: string }) => boolean>(() => false);
		t.nav.registerLeaveCheck(gate);
		expect(await t.nav.openDocument('b')).toBe(false);
		await t.nav.openDocument(null, { tab: 'new' });
		expect(gate.mock.calls.map(([r]) => r.action)).toEqual(['switch documents', 'open a new tab']);
		expect([t.tabs(), t.path()]).toEqual(['a*', '/edit/a']);
	});

	it('reuses an unanswered leave question, and only the newest navigation lands', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		let answer: (ok: boolean) => void = () => {};
		const requests: { action: string }[] = [];
		t.nav.registerLeaveCheck((request) => {
			requests.push(request);
			return new Promise((resolve) => (answer = resolve));
		});
		const first = t.nav.openDocument('b');
		const second = t.nav.openDocument('c', { leaveAction: 'open the link' });
		await vi.waitFor(() => expect(requests).toHaveLength(1));
		answer(true);
		expect([await first, await second]).toEqual([false, true]);
		expect(requests.map((r) => r.action)).toEqual(['open the link']);
		expect([t.tabs(), t.visited]).toEqual(['c*', ['/edit/a', '/edit/c']]);
	});

	it('corrects an arrival of a file shown in a background tab back to the active tab', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b', { tab: 'new' });
		await t.nav.activateTab(get(t.nav.editorTabs).tabs[0]!.id);
		t.nav.arrival('b');
		await vi.waitFor(() => expect(t.path()).toBe('/edit/a'));
		expect(t.tabs()).toBe('a* b');
	});

	it('a tab activated from the strip keeps the keyboard through the route change; a click leaves it to the page', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b', { tab: 'new' });
		const [first, second] = get(t.nav.editorTabs).tabs;
		await t.nav.activateTab(first!.id, true);
		expect(t.nav.pendingFocusTab()).toBe(first!.id);
		await t.nav.activateTab(second!.id);
		expect(t.keptFocus).toEqual([false, false, true, false]);
	});

	it('an outside arrival opens the file in the active tab in place', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		t.nav.arrival('z');
		expect(t.tabs()).toBe('z*');
	});

	it('closing the active tab asks with "close the tab" and shows its neighbour', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b', { tab: 'new' });
		const gate = vi.fn<(request: { action: string }) => boolean>(() => true);
		t.nav.registerLeaveCheck(gate);
		await t.nav.closeTab(get(t.nav.editorTabs).activeId);
		expect([t.tabs(), t.path(), gate.mock.calls[0]?.[0].action]).toEqual([
			'a*',
			'/edit/a',
			'close the tab'
		]);
		await t.nav.closeTab(get(t.nav.editorTabs).activeId);
		expect([t.tabs(), t.path()]).toEqual(['-*', '/edit']);
	});

	it('restores the tab of a file that is still loaded after a failed open', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b', { tab: 'new' });
		await t.nav.openDocument('c');
		expect(t.tabs()).toBe('a c*');
		await t.nav.restoreTabsBeforeLastNavigation('b');
		expect([t.tabs(), t.path()]).toEqual(['a b*', '/edit/b']);
		expect(t.nav.activeHistory().stack).toEqual(['b']);
	});

	it('a failed route change shows the switch failure and keeps the tabs', async () => {
		const t = setup({ gotoFails: true });
		await t.nav.restoreTabsBeforeLastNavigation('x');
		await t.nav.closeTab(get(t.nav.editorTabs).activeId);
		expect(t.toasts).toContain(SWITCH_FAILED);
	});

	it('back and forward move through documents, skipping files open in other tabs', async () => {
		const t = setup();
		for (const id of ['a', 'b', 'c']) await t.nav.openDocument(id);
		await t.nav.openDocument('b', { tab: 'new' });
		await t.nav.activateTab(get(t.nav.editorTabs).tabs[0]!.id);
		// tab 1 history: a, b, c (current); b is open in tab 2
		expect(get(t.nav.editorHistoryState)).toEqual({ canGoBack: true, canGoForward: false });
		await t.nav.go('back', files('a', 'b', 'c'));
		expect([t.tabs(), get(t.nav.editorHistoryState)]).toEqual([
			'a* b',
			{ canGoBack: false, canGoForward: true }
		]);
		await t.nav.go('forward', files('a', 'b', 'c'));
		expect(t.tabs()).toBe('c* b');
	});

	it('back first returns to where an in-document link was', async () => {
		const t = setup();
		await t.nav.openDocument('a');
		await t.nav.openDocument('b');
		t.nav.anchorJumpRecorded('b', 120, 800);
		const scrolled: number[] = [];
		await t.nav.step('back', files('a', 'b'), (p) => scrolled.push(p));
		expect([scrolled, t.path()]).toEqual([[120], '/edit/b']);
		await t.nav.step('back', files('a', 'b'), (p) => scrolled.push(p));
		expect(t.path()).toBe('/edit/a');
	});

	it('a rename in a background tab to the active identity leaves one tab, the active one', async () => {
		const t = setup();
		await t.nav.openDocument('old');
		await t.nav.openDocument('new', { tab: 'new' });
		t.nav.renameFile('old', 'new');
		expect(t.tabs()).toBe('new*');
	});

	it('persists from the first change, merging the live view state', async () => {
		const t = setup();
		expect(t.written()).toBeNull();
		await t.nav.openDocument('a');
		t.nav.updateViewState('a', { scroll: 300, selection: { from: 3, to: 4 } });
		t.nav.flush();
		expect(t.written()?.tabs[0]).toMatchObject({
			fileId: 'a',
			scroll: 300,
			selection: { from: 3, to: 4 }
		});
	});

	it('restores stored tabs at start', () => {
		const t = setup({
			stored: JSON.stringify({
				tabs: [
					{ id: 'x', fileId: 'a' },
					{ id: 'y', fileId: 'b' }
				],
				activeId: 'y'
			})
		});
		expect(t.tabs()).toBe('a b*');
		expect(t.nav.restoredAtLaunch).toBe(true);
		expect(setup().nav.restoredAtLaunch).toBe(false);
	});

	// The first arrival on the empty route shows the restored active document, unless the page
	// must not open it (after repeated crashes): then an empty tab comes in front, the others stay.
	it.each([
		['shows the restored document', true, [], 'a b*', ['/edit/b']],
		['keeps it closed behind a new empty tab', false, [], 'a b -*', []],
		[
			'keeps it closed behind the restored empty tab',
			false,
			[{ id: 'z', fileId: null }],
			'a b -*',
			[]
		]
	])('first arrival %s', async (_, showRestored, extra, tabs, visited) => {
		const t = setup({
			stored: JSON.stringify({
				tabs: [{ id: 'x', fileId: 'a' }, { id: 'y', fileId: 'b' }, ...extra],
				activeId: 'y'
			})
		});
		t.nav.arrival(null, { showRestored });
		await vi.waitFor(() => expect(t.tabs()).toBe(tabs));
		expect(t.visited).toEqual(visited);
		// The launch opened it, not the user: a row focused meanwhile keeps the focus.
		expect(t.keptFocus).toEqual(visited.map(() => true));
		expect(t.path()).toBe(visited.length ? '/edit/b' : '/edit');
		// Kept for the next launch, which then opens on the empty tab too.
		if (!showRestored) expect(t.written()).toEqual(get(t.nav.editorTabs));
	});

	it('opens through a resolver, dropping a result that a newer open superseded', async () => {
		const t = setup();
		let release: (id: string) => void = () => {};
		const slow = t.nav.openDocument(() => new Promise((resolve) => (release = resolve)));
		expect(t.nav.opensInFlight().running).toBe(true);
		await t.nav.openDocument('b');
		release('a');
		expect(await slow).toBe(false);
		expect(t.tabs()).toBe('b*');
		await t.nav.opensInFlight().settled;
	});

	it('pending heading: taken once by its file, cleared only while pending', () => {
		const { nav } = setup();
		const record = nav.pendingHeading.set('a', 'intro');
		nav.pendingHeading.clear({ fileId: 'a', slug: 'intro' });
		expect([
			nav.pendingHeading.take('b'),
			nav.pendingHeading.take('a'),
			nav.pendingHeading.take('a')
		]).toEqual([null, 'intro', null]);
		nav.pendingHeading.clear(record);
	});
});

describe('search query in the URL', () => {
	it.each([
		['notes', '/edit/a?q=notes&jump=true'],
		['  ', '/edit/a']
	])('%j', (query, expected) => {
		const url = withSearchQuery(new URL('app://x/edit/a?q=old&jump=true'), query);
		expect(`${url.pathname}${url.search}`).toBe(expected);
	});
});
