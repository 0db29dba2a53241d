import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const session = vi.hoisted(() => ({
	state: null as unknown as import('svelte/store').Writable<{
		user: { id: string; email: string } | null;
	}>
}));

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/core/files/db', () => ({ localFilesDb: { hasAnyRecords: async () => true } }));
vi.mock('$lib/core/workspace/store', () => ({ localFilesStore: { openFolder: vi.fn() } }));
vi.mock('$lib/features/tabs/editorTabs', () => ({ editorTabs: { openDocument: vi.fn() } }));
vi.mock('$lib/core/cloud/session/auth', () => ({
	auth: {
		subscribe: (run: (value: unknown) => void) => session.state.subscribe(run),
		current: () => {
			let value: unknown;
			session.state.subscribe((v) => (value = v))();
			return value;
		},
		signIn: vi.fn(),
		signUp: vi.fn(),
		signInWithGoogle: vi.fn()
	}
}));

const { default: OnboardingDialog } = await import('./OnboardingDialog.svelte');
const { desktopOnboardingOpen } = await import('./onboarding');
const { EDIT_RETURN_KEY } = await import('$lib/core/cloud/session/returnMarkers');

async function atCloudStep() {
	render(OnboardingDialog);
	desktopOnboardingOpen.set(true);
	for (let i = 0; i < 2; i++)
		await fireEvent.click(await screen.findByRole('button', { name: 'Continue' }));
	expect(screen.getByText('Step 3 of 3')).toBeTruthy();
}

// The welcome panel steps aside while the sign-in dialog is up: it leaves the page entirely.
const panelShown = () => document.querySelector('.onboarding') !== null;

describe("the welcome dialog's cloud step", () => {
	beforeEach(() => {
		localStorage.clear();
		session.state = writable({ user: null });
		desktopOnboardingOpen.set(false);
		history.replaceState(null, '', '/edit/notes%2Fplan.md');
	});

	it('offers "Sign in", which opens the sign-in dialog on top and remembers the open note', async () => {
		await atCloudStep();
		await fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
		expect(await screen.findByRole('heading', { name: 'Welcome Back' })).toBeTruthy();
		expect(panelShown()).toBe(false);
		expect(JSON.parse(localStorage.getItem(EDIT_RETURN_KEY)!)).toMatchObject({
			fileId: 'notes/plan.md'
		});

		// Escape belongs to the sign-in dialog now: it closes, the welcome dialog comes back.
		await waitFor(() =>
			expect(document.activeElement?.textContent).toMatch(/Continue with Google/)
		);
		await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
		await waitFor(() => expect(screen.queryByRole('heading', { name: 'Welcome Back' })).toBeNull());
		expect(panelShown()).toBe(true);
		expect(screen.getByText('Step 3 of 3')).toBeTruthy();
	});

	it('a sign-in that succeeds takes the return record and shows whose account it is', async () => {
		await atCloudStep();
		await fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
		await screen.findByRole('heading', { name: 'Welcome Back' });
		session.state.set({ user: { id: 'u', email: 'ann@example.com' } });
		await waitFor(() => expect(screen.getByText('ann@example.com')).toBeTruthy());
		expect(screen.getByText(/Signed in as/).textContent).toBe('Signed in as ann@example.com');
		expect(screen.queryByRole('button', { name: 'Sign in' })).toBeNull();
		expect(localStorage.getItem(EDIT_RETURN_KEY)).toBeNull();
		expect(panelShown()).toBe(true);
	});
});
