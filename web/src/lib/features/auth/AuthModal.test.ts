import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => {
	type User = { id: string; email: string } | null;
	return {
		state: null as unknown as import('svelte/store').Writable<{ user: User }>,
		signIn: vi.fn(),
		signUp: vi.fn(),
		signInWithGoogle: vi.fn()
	};
});
const goto = vi.hoisted(() => vi.fn(async () => {}));

vi.mock('$app/navigation', () => ({ goto }));
vi.mock('$lib/core/cloud/session/auth', () => ({
	auth: {
		subscribe: (run: (value: unknown) => void) => fake.state.subscribe(run),
		current: () => {
			let value: unknown;
			fake.state.subscribe((v) => (value = v))();
			return value;
		},
		signIn: fake.signIn,
		signUp: fake.signUp,
		signInWithGoogle: fake.signInWithGoogle
	}
}));

const { default: AuthModal } = await import('./AuthModal.svelte');

function open(props: Record<string, unknown> = {}) {
	const onClose = vi.fn();
	const onAuthSuccess = vi.fn();
	const view = render(AuthModal, { isOpen: true, onClose, onAuthSuccess, ...props });
	return { ...view, onClose, onAuthSuccess };
}

const heading = () => screen.getByRole('heading').textContent;
const dialog = () => document.querySelector<HTMLElement>('.auth-modal')!;
// A key goes to the focused control, or to the dialog when nothing in it has the focus.
const press = (init: KeyboardEventInit) => {
	const active = document.activeElement as HTMLElement | null;
	return fireEvent.keyDown(active && dialog().contains(active) ? active : dialog(), init);
};
const button = (name: string | RegExp) => screen.getByRole('button', { name });

describe('AuthModal', () => {
	beforeEach(() => {
		localStorage.clear();
		fake.state = writable({ user: null });
		vi.clearAllMocks();
	});
	afterEach(() => vi.useRealTimers());

	it('offers Google first, e-mail second, and switches between logging in and signing up', async () => {
		open();
		expect(heading()).toBe('Welcome Back');
		expect(screen.getByText('Log in to your account')).toBeTruthy();
		await waitFor(() => expect(document.activeElement).toBe(button(/Continue with Google/)));
		await fireEvent.click(button('Sign up'));
		expect(heading()).toBe('Save Your Notes');
		expect(screen.getByText('Create your account')).toBeTruthy();

		await fireEvent.click(button(/Continue with email/));
		const fields = ['Enter your name', 'Enter your email', 'Enter your password'].map((p) =>
			screen.getByPlaceholderText(p)
		);
		await waitFor(() => expect(document.activeElement).toBe(fields[0]));
		expect((fields[2] as HTMLInputElement).minLength).toBe(6);
		expect(button('Create account')).toBeTruthy();
		await fireEvent.click(button('← Back to options'));
		expect(screen.queryByPlaceholderText('Enter your email')).toBeNull();
		await fireEvent.click(button('Log in'));
		await fireEvent.click(button(/Continue with email/));
		expect(screen.queryByPlaceholderText('Enter your name')).toBeNull();
	});

	it.each(['google', 'email'])('marks %s as "Last used"', (method) => {
		localStorage.setItem('last-auth-method', method);
		open();
		const badge = screen.getByText('Last used');
		const beside = badge.parentElement!.querySelector('button')!;
		expect(beside.textContent).toMatch(method === 'google' ? /Google/ : /email/);
	});

	it('closes on Escape and with its close button, but not while busy', async () => {
		let finish: (value: unknown) => void = () => {};
		fake.signIn.mockReturnValue(new Promise((resolve) => (finish = resolve)));
		const { onClose } = open();
		await fireEvent.click(button(/Continue with email/));
		await fireEvent.input(screen.getByPlaceholderText('Enter your email'), {
			target: { value: 'ann@example.com' }
		});
		await fireEvent.input(screen.getByPlaceholderText('Enter your password'), {
			target: { value: 'secret1' }
		});
		await fireEvent.click(button('Sign in'));
		expect(button('Please wait...')).toBeTruthy();
		expect((button('Close') as HTMLButtonElement).disabled).toBe(true);
		await press({ key: 'Escape' });
		expect(onClose).not.toHaveBeenCalled();

		finish({ data: null, error: new Error('Invalid login credentials') });
		await waitFor(() =>
			expect(screen.getByRole('alert').textContent).toBe('Invalid login credentials')
		);
		await press({ key: 'Escape' });
		expect(onClose).toHaveBeenCalledTimes(1);
	});

	it('keeps the focus inside: Tab wraps around', async () => {
		open();
		await waitFor(() => expect(document.activeElement).toBe(button(/Continue with Google/)));
		const controls = [...document.querySelectorAll<HTMLElement>('.auth-modal button')];
		controls.at(-1)!.focus();
		await press({ key: 'Tab' });
		expect(document.activeElement).toBe(controls[0]);
		await press({ key: 'Tab', shiftKey: true });
		expect(document.activeElement).toBe(controls.at(-1));
	});

	it('asks a new account to confirm its address: "Check Your Email"', async () => {
		fake.signUp.mockResolvedValue({ data: { user: { id: 'n' }, session: null }, error: null });
		const { onClose, onAuthSuccess } = open({ mode: 'signup' });
		await fireEvent.click(button(/Continue with email/));
		await fireEvent.input(screen.getByPlaceholderText('Enter your name'), {
			target: { value: 'Ann' }
		});
		await fireEvent.input(screen.getByPlaceholderText('Enter your email'), {
			target: { value: 'ann@example.com' }
		});
		await fireEvent.input(screen.getByPlaceholderText('Enter your password'), {
			target: { value: 'secret1' }
		});
		await fireEvent.click(button('Create account'));
		await waitFor(() => expect(heading()).toBe('Check Your Email'));
		expect(fake.signUp).toHaveBeenCalledWith('ann@example.com', 'secret1', 'Ann');
		expect(screen.getByText('ann@example.com')).toBeTruthy();
		expect(localStorage.getItem('last-auth-method')).toBe('email');
		await fireEvent.click(button('Got it'));
		expect(onClose).toHaveBeenCalled();
		expect(onAuthSuccess).not.toHaveBeenCalled();
	});

	it('tells an unconfirmed address what to do', async () => {
		fake.signIn.mockResolvedValue({ data: null, error: new Error('Email not confirmed') });
		open();
		await fireEvent.click(button(/Continue with email/));
		await fireEvent.input(screen.getByPlaceholderText('Enter your email'), {
			target: { value: 'a@example.com' }
		});
		await fireEvent.input(screen.getByPlaceholderText('Enter your password'), {
			target: { value: 'secret1' }
		});
		await fireEvent.click(button('Sign in'));
		await waitFor(() =>
			expect(screen.getByRole('alert').textContent).toBe(
				'Please check your email and click the confirmation link before logging in.'
			)
		);
	});

	it('stays open after handing Google to the browser, and completes when the user arrives', async () => {
		fake.signInWithGoogle.mockResolvedValue({ data: { url: 'x' }, error: null });
		const { onClose, onAuthSuccess } = open();
		await fireEvent.click(button(/Continue with Google/));
		await waitFor(() =>
			expect((button(/Continue with Google/) as HTMLButtonElement).disabled).toBe(false)
		);
		expect(localStorage.getItem('last-auth-method')).toBe('google');
		expect(onClose).not.toHaveBeenCalled();
		fake.state.set({ user: { id: 'u', email: 'ann@example.com' } });
		await waitFor(() => expect(onAuthSuccess).toHaveBeenCalledTimes(1));
		expect(onClose).toHaveBeenCalledTimes(1);
		expect(goto).not.toHaveBeenCalled();
	});
});
