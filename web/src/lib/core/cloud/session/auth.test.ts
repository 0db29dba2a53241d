import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAuthStore, type AuthDeps, type AuthSession, type SignInAuth } from './auth';
import { currentAccessToken } from './current';

const session = (id: string, token = `token-${id}`): AuthSession => ({
	access_token: token,
	user: { id, email: `${id}@example.com`, user_metadata: {} }
});

function fakeClient(stored: AuthSession | null = null) {
	let emit: (event: string, session: AuthSession | null) => void = () => {};
	const client = {
		getSession: vi.fn(async () => ({ data: { session: stored }, error: null })),
		onAuthStateChange: vi.fn((callback) => void (emit = callback)),
		signUp: vi.fn(),
		signInWithPassword: vi.fn(),
		signInWithOAuth: vi.fn(async () => ({
			data: { url: 'https://auth.example/authorize?x=1' },
			error: null
		})),
		signOut: vi.fn(async () => ({ error: null })),
		setSession: vi.fn(),
		exchangeCodeForSession: vi.fn()
	};
	return {
		client: client as unknown as SignInAuth & typeof client,
		emit: (e: string, s: AuthSession | null) => emit(e, s)
	};
}

function harness(client: SignInAuth | null, overrides: Partial<AuthDeps> = {}) {
	let now = 1_000_000;
	const calls: string[] = [];
	const fetch = vi.fn(async (_url: string, init?: RequestInit) => {
		const body = JSON.parse(String(init?.body));
		return new Response(JSON.stringify({ id: 'backend', ...body }), { status: 200 });
	});
	const deps: AuthDeps = {
		client: async () => client,
		apiBaseUrl: async () => 'https://api.example',
		siteUrl: async () => 'https://site.example',
		fetch: fetch as unknown as typeof globalThis.fetch,
		desktop: () => true,
		origin: () => 'https://web.example',
		openInSystemBrowser: vi.fn(async () => {}),
		signedIn: (userId) => void calls.push(`signed in ${userId}`),
		signedOut: () => void calls.push('stream stopped'),
		resetUserScopedStores: vi.fn(async () => void calls.push('stores reset')),
		clearApiCacheStorage: vi.fn(async () => {}),
		hasStoredSession: () => true,
		pagePainted: async () => {},
		environment: () => ({ online: true, visibility: 'visible', persistedSession: true }),
		now: () => now,
		...overrides
	};
	const store = createAuthStore(deps);
	return { store, deps, calls, fetch, advance: (ms: number) => (now += ms) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('auth', () => {
	beforeEach(() => {
		for (const level of ['warn', 'error', 'debug'] as const)
			vi.spyOn(console, level).mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it('starts from the stored session, then follows the client: the signed-in rows run once the record is in', async () => {
		const { client, emit } = fakeClient(session('ann'));
		const h = harness(client);
		await h.store.initialize();
		expect(get(h.store)).toMatchObject({ user: { id: 'ann' }, loading: false });
		expect(currentAccessToken()).toBe('token-ann');
		emit('INITIAL_SESSION', session('ann'));
		await settle();
		expect(get(h.store).backendUser).toMatchObject({ email: 'ann@example.com', name: 'ann' });
		expect(h.calls).toEqual(['signed in ann']);
		// Both asked for the record within 30 s: one request.
		expect(h.fetch).toHaveBeenCalledTimes(1);
		const [url, init] = h.fetch.mock.calls[0]!;
		expect(url).toBe('https://api.example/api/auth/sync');
		expect(new Headers(init!.headers).get('Authorization')).toBe('Bearer token-ann');
	});

	it('posts "/api/auth/sync" once for two events of one user within 30 s, and again after', async () => {
		const { client, emit } = fakeClient();
		const h = harness(client);
		await h.store.initialize();
		emit('SIGNED_IN', session('ann'));
		emit('TOKEN_REFRESHED', session('ann', 'token-2'));
		await settle();
		expect(h.fetch).toHaveBeenCalledTimes(1);
		expect(get(h.store).session?.access_token).toBe('token-2');
		h.advance(30_001);
		emit('TOKEN_REFRESHED', session('ann', 'token-3'));
		await settle();
		expect(h.fetch).toHaveBeenCalledTimes(2);
	});

	it('resets like a sign-out when a token refresh yields no session', async () => {
		const { client, emit } = fakeClient();
		const h = harness(client);
		await h.store.initialize();
		emit('SIGNED_IN', session('ann'));
		await settle();
		emit('TOKEN_REFRESHED', null);
		await settle();
		expect(get(h.store)).toMatchObject({
			user: null,
			session: null,
			backendUser: null,
			loading: false
		});
		expect(h.calls).toEqual(['signed in ann', 'stream stopped', 'stores reset']);
		expect(currentAccessToken()).toBeNull();
		expect(console.warn).toHaveBeenCalledWith('Token refresh failed, clearing session');
	});

	it('drops the late record of a user who has gone; the newer user wins', async () => {
		const { client, emit } = fakeClient();
		let release: (r: Response) => void = () => {};
		const slow = vi.fn(
			(url: string, init?: RequestInit) =>
				new Promise<Response>((resolve) => {
					const body = JSON.parse(String(init?.body));
					if (body.email.startsWith('ann')) release = resolve;
					else resolve(new Response(JSON.stringify({ id: 'b', ...body })));
				})
		);
		const h = harness(client, { fetch: slow as unknown as typeof fetch });
		await h.store.initialize();
		emit('SIGNED_IN', session('ann'));
		emit('SIGNED_IN', session('bob'));
		await settle();
		release(new Response(JSON.stringify({ id: 'a', email: 'ann@example.com', name: 'ann' })));
		await settle();
		expect(get(h.store)).toMatchObject({
			user: { id: 'bob' },
			backendUser: { email: 'bob@example.com' }
		});
		expect(h.calls).toEqual(['signed in bob']);
	});

	it('ends a sign-up that awaits its confirmation with no session and no wait', async () => {
		const { client } = fakeClient();
		client.signUp.mockResolvedValue({ data: { user: { id: 'new' }, session: null }, error: null });
		const h = harness(client);
		const answer = await h.store.signUp('new@example.com', 'secret1', 'New');
		expect(client.signUp).toHaveBeenCalledWith({
			email: 'new@example.com',
			password: 'secret1',
			options: { data: { name: 'New' } }
		});
		expect(answer.error).toBeNull();
		expect(get(h.store)).toMatchObject({ loading: false, session: null, user: null });
	});

	it("keeps a refused sign-in's text as its error", async () => {
		const { client } = fakeClient();
		client.signInWithPassword.mockResolvedValue({
			data: null,
			error: { message: 'Invalid login credentials' }
		});
		const h = harness(client);
		const answer = await h.store.signIn('a@example.com', 'wrong');
		expect(answer.error?.message).toBe('Invalid login credentials');
		expect(get(h.store)).toMatchObject({ loading: false, error: 'Invalid login credentials' });
	});

	it('hands the desktop Google sign-in to the system browser, returning through the site', async () => {
		const { client } = fakeClient();
		const h = harness(client);
		await h.store.signInWithGoogle();
		expect(client.signInWithOAuth).toHaveBeenCalledWith({
			provider: 'google',
			options: { skipBrowserRedirect: true, redirectTo: 'https://site.example/auth/desktop' }
		});
		expect(h.deps.openInSystemBrowser).toHaveBeenCalledWith('https://auth.example/authorize?x=1');
		expect(get(h.store).loading).toBe(false);
	});

	it('signs out on this device only and resets, even when the client fails', async () => {
		const { client, emit } = fakeClient();
		client.signOut.mockRejectedValue(new Error('offline'));
		const h = harness(client);
		await h.store.initialize();
		emit('SIGNED_IN', session('ann'));
		await settle();
		await h.store.signOut();
		expect(client.signOut).toHaveBeenCalledWith({ scope: 'local' });
		expect(get(h.store)).toMatchObject({ user: null, session: null, loading: false, error: null });
		expect(h.calls).toContain('stores reset');
	});

	it('without a stored session makes no client at start and is settled at once', async () => {
		const client = vi.fn(async () => null);
		const h = harness(null, { client, hasStoredSession: () => false });
		await h.store.initialize();
		expect(client).not.toHaveBeenCalled();
		expect(get(h.store).loading).toBe(false);
		expect(h.deps.clearApiCacheStorage).toHaveBeenCalled();
	});

	it('reports a session check that never ends and leaves the value to the first event', async () => {
		vi.useFakeTimers();
		const { client, emit } = fakeClient();
		client.getSession.mockReturnValue(new Promise(() => {}));
		const h = harness(client);
		const started = h.store.initialize();
		await vi.advanceTimersByTimeAsync(10_000);
		await started;
		vi.useRealTimers();
		expect(console.error).toHaveBeenCalledWith(
			'Auth initialization error:',
			new Error('Session fetch timed out')
		);
		expect(get(h.store).loading).toBe(true);
		emit('INITIAL_SESSION', null);
		expect(get(h.store).loading).toBe(false);
	});
});
