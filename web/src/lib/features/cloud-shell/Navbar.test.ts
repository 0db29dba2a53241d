import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
	path: '/edit',
	arrived: false,
	activeFileId: null as string | null,
	files: [] as Array<{ id: string; lastOpenedAt?: number }>,
	auth: null as unknown as import('svelte/store').Writable<Record<string, unknown>>,
	goto: vi.fn(async () => {}),
	openDocument: vi.fn(async () => true),
	signOut: vi.fn(async () => {})
}));

vi.mock('$app/navigation', () => ({ goto: fake.goto }));
vi.mock('$app/state', () => ({
	page: {
		get url() {
			return new URL(fake.path, 'app://tevra.localhost');
		},
		route: { id: null },
		params: {}
	}
}));
vi.mock('$lib/platform/bridge', () => ({ isDesktopApp: () => true }));
vi.mock('$lib/core/cloud/session/auth', () => ({
	auth: {
		subscribe: (run: (value: unknown) => void) => fake.auth.subscribe(run),
		signOut: fake.signOut,
		signInWithGoogle: vi.fn(async () => ({ error: null }))
	}
}));
vi.mock('$lib/features/tabs/editorTabs', () => ({
	editorTabs: {
		editorTabs: {
			subscribe: (run: (value: unknown) => void) => {
				run({ tabs: [{ id: 't1', fileId: fake.activeFileId }], activeId: 't1' });
				return () => {};
			}
		},
		hasArrived: () => fake.arrived,
		openDocument: fake.openDocument
	}
}));
vi.mock('$lib/core/workspace/store', () => ({
	localFilesList: {
		subscribe: (run: (value: unknown) => void) => {
			run(fake.files);
			return () => {};
		}
	}
}));

const { default: Navbar } = await import('./Navbar.svelte');

const signedIn = { id: 'u1', email: 'ann@tevra.test' };
const view = (name: string) => screen.getByRole('button', { name });

beforeEach(() => {
	localStorage.clear();
	vi.clearAllMocks();
	fake.path = '/edit';
	fake.arrived = false;
	fake.activeFileId = null;
	fake.files = [];
	fake.auth = writable({ user: null, session: null, backendUser: null, loading: false });
});

describe('Navbar view switcher', () => {
	it.each([
		['/edit/abc', 'local'],
		['/sync', 'sync'],
		['/cloud', 'cloud'],
		['/notes/n1', 'cloud']
	])('marks the current view on %s', (path, current) => {
		fake.path = path;
		render(Navbar, { standalone: true, onSignIn: () => {} });
		const marked = [...document.querySelectorAll('[data-desktop-view]')]
			.filter((b) => b.getAttribute('aria-current') === 'page')
			.map((b) => b.getAttribute('data-desktop-view'));
		expect(marked).toEqual([current]);
	});

	it('Cloud leads a signed-out user to "/cloud" and a signed-in one back to the remembered place', async () => {
		render(Navbar, { standalone: true, onSignIn: () => {} });
		await fireEvent.click(view('Cloud workspace view'));
		expect(fake.goto).toHaveBeenLastCalledWith('/cloud', {});

		fake.auth.set({
			user: signedIn,
			session: { user: signedIn },
			backendUser: null,
			loading: false
		});
		localStorage.setItem('desktop-cloud-return', '/notes/n7?q=x');
		await fireEvent.click(view('Cloud workspace view'));
		await waitFor(() => expect(fake.goto).toHaveBeenLastCalledWith('/notes/n7?q=x', {}));
	});

	it('clicking the current view does nothing', async () => {
		render(Navbar, { standalone: true, onSignIn: () => {} });
		await fireEvent.click(view('Local files view'));
		expect(fake.openDocument).not.toHaveBeenCalled();
	});

	it.each<[string, boolean, string | null, string | null]>([
		['a fresh start opens the most recent local file', false, 'a', 'b'],
		['after the editor showed its tabs, the active tab', true, 'a', 'a'],
		['the empty tab stays empty', true, null, null]
	])('Local: %s', async (_name, arrived, active, target) => {
		fake.path = '/notes/n1';
		fake.arrived = arrived;
		fake.activeFileId = active;
		fake.files = [{ id: 'a', lastOpenedAt: 1 }, { id: 'b', lastOpenedAt: 5 }, { id: 'c' }];
		render(Navbar, { onSignIn: () => {} });
		await fireEvent.click(view('Local files view'));
		expect(fake.openDocument).toHaveBeenCalledWith(target);
	});
});

describe('Navbar account', () => {
	it('signed out: "Sign in" calls the screen\'s sign-in', async () => {
		const onSignIn = vi.fn();
		render(Navbar, { standalone: true, onSignIn });
		await fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
		expect(onSignIn).toHaveBeenCalledOnce();
	});

	it.each([
		[
			false,
			['Account Settings', 'MCP Server', 'Organizations', 'Send Feedback…', 'Sign Out'],
			'/cloud'
		],
		[true, ['Send Feedback…', 'Sign Out'], null]
	])('the user menu (standalone %s) and where Sign Out leads', async (standalone, items, after) => {
		fake.auth.set({
			user: signedIn,
			session: { user: signedIn },
			backendUser: null,
			loading: false
		});
		render(Navbar, { standalone, onSignIn: () => {} });
		const menuButton = screen.getByRole('button', { name: 'User menu' });
		expect(menuButton.textContent).toBe('A');
		await fireEvent.click(menuButton);
		expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(items);
		await fireEvent.click(screen.getByRole('menuitem', { name: 'Sign Out' }));
		await waitFor(() => expect(fake.signOut).toHaveBeenCalled());
		if (after) await waitFor(() => expect(fake.goto).toHaveBeenCalledWith(after, {}));
		else expect(fake.goto).not.toHaveBeenCalled();
	});
});
