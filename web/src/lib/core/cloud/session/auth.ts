/**
 * `auth`, the sign-in session of the page's cloud side. The sign-in client keeps the session
 * and refreshes it; this store follows its events, keeps the notes API's own record of the user
 * (`backendUser`), starts the signed-in state (the live stream, the stores' subscriptions) and
 * resets every user-scoped store when the user goes away.
 *
 * Late results are guarded, not locked: a generation counter moves whenever the signed-in user
 * changes, and a result that arrives for an older generation is dropped.
 */
import { get, writable, type Readable } from 'svelte/store';
import { captureException, captureMessage } from '$lib/core/errors/errorReporter';
import { openInSystemBrowser } from '$lib/core/stores/links';
import { pagePainted } from '$lib/core/stores/pageReady';
import { isDesktopApp } from '$lib/platform/bridge/platform';
import { loadCloudConfig } from '../config';
import { hasStoredSession } from '../publicPages';
import { signInClient } from './client';
import { setCurrentAccessToken } from './current';
import { resetUserScopedStores, runSignInSequence } from './signInSequence';
import { clearApiCacheStorage } from '../sync/apiCache';
import { syncService } from '../sync/syncService';

export interface AuthUser {
	id: string;
	email?: string;
	user_metadata?: { name?: string; [key: string]: unknown };
	[key: string]: unknown;
}

export interface AuthSession {
	access_token: string;
	refresh_token?: string;
	user: AuthUser;
	[key: string]: unknown;
}

export interface BackendUser {
	id: string;
	email: string;
	name: string;
	[key: string]: unknown;
}

export interface AuthState {
	user: AuthUser | null;
	session: AuthSession | null;
	backendUser: BackendUser | null;
	loading: boolean;
	error: string | null;
}

export interface AuthAnswer<T = unknown> {
	data: T | null;
	error: Error | null;
}

type ClientAnswer = { data: unknown; error: { message?: string } | null };

/** The calls of the sign-in library this store makes. */
export interface SignInAuth {
	getSession(): Promise<{
		data: { session: AuthSession | null };
		error: { message?: string } | null;
	}>;
	onAuthStateChange(callback: (event: string, session: AuthSession | null) => void): unknown;
	signUp(credentials: {
		email: string;
		password: string;
		options: { data: { name: string } };
	}): Promise<{
		data: { user: AuthUser | null; session: AuthSession | null };
		error: { message?: string } | null;
	}>;
	signInWithPassword(credentials: { email: string; password: string }): Promise<ClientAnswer>;
	signInWithOAuth(credentials: {
		provider: 'google';
		options: { redirectTo: string; skipBrowserRedirect?: boolean };
	}): Promise<{ data: { url?: string | null } | null; error: { message?: string } | null }>;
	signOut(options: { scope: 'local' }): Promise<{ error: { message?: string } | null }>;
	setSession(tokens: { access_token: string; refresh_token: string }): Promise<ClientAnswer>;
	exchangeCodeForSession(code: string): Promise<ClientAnswer>;
}

export interface AuthDeps {
	client(): Promise<SignInAuth | null>;
	apiBaseUrl(): Promise<string | null>;
	siteUrl(): Promise<string | null>;
	fetch: typeof fetch;
	desktop(): boolean;
	origin(): string;
	openInSystemBrowser(url: string): Promise<void>;
	signedIn(userId: string): void;
	signedOut(): void;
	resetUserScopedStores(): Promise<void>;
	clearApiCacheStorage(): Promise<void>;
	/** Whether the sign-in library left a session in local storage. */
	hasStoredSession(): boolean;
	/** Resolves once the page has drawn its first frame: the session check waits for it. */
	pagePainted(): Promise<void>;
	/** For the reports of a failed session check. */
	environment(): { online: boolean; visibility: string; persistedSession: boolean };
	now(): number;
}

export const SESSION_TIMEOUT_MS = 10_000;
export const BACKEND_TIMEOUT_MS = 10_000;
export const BACKEND_REUSE_MS = 30_000;

function timeLimit<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const limit = new Promise<never>((_, reject) => {
		timer = setTimeout(() => reject(new Error(message)), ms);
	});
	return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

function asError(error: unknown, fallback: string): Error {
	if (error instanceof Error) return error.message ? error : new Error(fallback);
	const message = (error as { message?: unknown } | null)?.message;
	return new Error(typeof message === 'string' && message ? message : fallback);
}

/** The name the notes API keeps for a user: the given name, else the address's local part. */
export function backendName(user: AuthUser): string {
	const given = user.user_metadata?.name;
	if (typeof given === 'string' && given.trim()) return given;
	const local = user.email?.split('@')[0];
	return local || 'User';
}

const initialState: AuthState = {
	user: null,
	session: null,
	backendUser: null,
	loading: true,
	error: null
};

export function createAuthStore(deps: AuthDeps) {
	const store = writable<AuthState>(initialState);
	let state = initialState;
	let generation = 0;
	let latestSession: AuthSession | null = null;
	let initialized = false;
	let subscribed = false;
	let backend: { userId: string; record: BackendUser; at: number } | null = null;
	const backendInFlight = new Map<string, Promise<BackendUser | null>>();

	function set(patch: Partial<AuthState>): void {
		const before = state.user?.id ?? null;
		state = { ...state, ...patch };
		if ((state.user?.id ?? null) !== before) generation += 1;
		setCurrentAccessToken(state.session?.access_token ?? null);
		store.set(state);
	}

	/** POST /api/auth/sync: reused for 30 s, shared while in flight; null on any failure. */
	function fetchBackendUser(session: AuthSession): Promise<BackendUser | null> {
		const userId = session.user.id;
		if (backend && backend.userId === userId && deps.now() - backend.at < BACKEND_REUSE_MS) {
			return Promise.resolve(backend.record);
		}
		const running = backendInFlight.get(userId);
		if (running) return running;
		const attempt = (async () => {
			try {
				const api = await deps.apiBaseUrl();
				if (!api) throw new Error('Failed to sync user with backend');
				const response = await deps.fetch(`${api}/api/auth/sync`, {
					method: 'POST',
					headers: {
						Authorization: `Bearer ${session.access_token}`,
						'Content-Type': 'application/json'
					},
					body: JSON.stringify({ email: session.user.email, name: backendName(session.user) })
				});
				if (!response.ok) throw new Error('Failed to sync user with backend');
				const record = (await response.json()) as BackendUser;
				backend = { userId, record, at: deps.now() };
				return record;
			} catch (error) {
				console.error('Backend sync error:', error);
				return null;
			} finally {
				backendInFlight.delete(userId);
			}
		})();
		backendInFlight.set(userId, attempt);
		return attempt;
	}

	async function reset(reason: 'SIGNED_OUT' | 'TOKEN_REFRESHED'): Promise<void> {
		try {
			await deps.resetUserScopedStores();
		} catch (error) {
			console.error(`resetUserScopedStores failed (${reason}):`, error);
			captureException(error, { tags: { auth_event: 'reset_failed', reason } });
		}
	}

	async function onSession(session: AuthSession): Promise<void> {
		latestSession = session;
		if (state.user && state.user.id !== session.user.id) {
			set({ user: session.user, session, backendUser: null });
		}
		const mine = generation;
		let record: BackendUser | null = null;
		try {
			record = await timeLimit(
				fetchBackendUser(session),
				BACKEND_TIMEOUT_MS,
				'Backend sync timed out'
			);
		} catch (error) {
			console.error('Backend sync failed in onAuthStateChange:', error);
		}
		// Another session or user arrived while the record was on its way: that one decides.
		if (latestSession !== session || mine !== generation) return;
		set({ user: session.user, session, backendUser: record, loading: false, error: null });
		deps.signedIn(session.user.id);
	}

	function onAuthEvent(event: string, session: AuthSession | null): void {
		if (session) {
			void onSession(session);
			return;
		}
		latestSession = null;
		if (event === 'TOKEN_REFRESHED') {
			console.warn('Token refresh failed, clearing session');
			captureMessage('auth token refresh produced no session', {
				level: 'warning',
				tags: { auth_event: 'token_refresh_null' }
			});
			set({ user: null, session: null, backendUser: null, loading: false });
			deps.signedOut();
			void reset('TOKEN_REFRESHED');
			return;
		}
		set({ user: null, session: null, backendUser: null, loading: false });
		deps.signedOut();
		if (event === 'SIGNED_OUT') void reset('SIGNED_OUT');
	}

	function reportSessionCheck(message: string, tag: string, error: unknown): void {
		captureMessage(message, {
			level: 'warning',
			tags: { auth_event: tag },
			extra: { ...deps.environment(), error: asError(error, String(error)).message }
		});
	}

	function follow(client: SignInAuth): void {
		if (subscribed) return;
		subscribed = true;
		client.onAuthStateChange((event, session) => onAuthEvent(event, session));
	}

	/** The sign-in client, following its events from the first use on. */
	async function ensureClient(): Promise<SignInAuth | null> {
		const client = await deps.client();
		if (client) follow(client);
		return client;
	}

	/**
	 * Without a stored session there is nothing to read: the client (and the library, and the
	 * service's address) waits for the first sign-in, so a signed-out start costs nothing.
	 */
	async function initialize(): Promise<void> {
		if (initialized) return;
		initialized = true;
		if (!deps.hasStoredSession()) {
			set({ loading: false });
			void deps.clearApiCacheStorage();
			return;
		}
		// The library, the service's address and the session's check come after the editor.
		await deps.pagePainted();
		const client = await deps.client();
		if (!client) {
			// No cloud service for this page: signed out, and nothing to follow.
			set({ loading: false });
			return;
		}
		try {
			const { data, error } = await timeLimit(
				client.getSession(),
				SESSION_TIMEOUT_MS,
				'Session fetch timed out'
			);
			if (error) {
				console.warn('auth getSession returned error:', error);
				reportSessionCheck('auth getSession returned error', 'getsession_error', error);
			} else if (data.session) {
				const session = data.session;
				latestSession ??= session;
				set({ user: session.user, session, backendUser: null, loading: false, error: null });
				const mine = generation;
				void timeLimit(
					fetchBackendUser(session),
					BACKEND_TIMEOUT_MS,
					'Backend sync timed out'
				).then(
					(record) => {
						if (mine === generation && state.user?.id === session.user.id && record) {
							set({ session: state.session, backendUser: record });
						}
					},
					(failure) => console.error('Backend sync failed:', failure)
				);
			} else {
				set({ loading: false });
				void deps.clearApiCacheStorage();
			}
		} catch (error) {
			console.error('Auth initialization error:', error);
			reportSessionCheck('auth getSession timed out or threw', 'getsession_timeout', error);
		}
		follow(client);
	}

	async function withClient<T>(
		fallback: string,
		work: (client: SignInAuth) => Promise<AuthAnswer<T>>
	): Promise<AuthAnswer<T>> {
		set({ loading: true, error: null });
		try {
			const client = await ensureClient();
			if (!client) throw new Error('Cloud sign-in is not available right now. Try again later.');
			return await work(client);
		} catch (thrown) {
			const error = asError(thrown, fallback);
			set({ error: error.message, loading: false });
			return { data: null, error };
		}
	}

	return {
		subscribe: store.subscribe as Readable<AuthState>['subscribe'],
		initialize,
		/** The sign-in client for the pages that finish a sign-in (callback, deep link, consent). */
		client: ensureClient,

		signUp: (email: string, password: string, name: string) =>
			withClient('Sign up failed', async (client) => {
				const { data, error } = await client.signUp({
					email,
					password,
					options: { data: { name } }
				});
				if (error) throw asError(error, 'Sign up failed');
				// The address must be confirmed first: no session comes, so nothing else ends the wait.
				if (data.user && !data.session) set({ loading: false });
				return { data, error: null };
			}),

		signIn: (email: string, password: string) =>
			withClient('Sign in failed', async (client) => {
				const { data, error } = await client.signInWithPassword({ email, password });
				if (error) throw asError(error, 'Sign in failed');
				return { data, error: null };
			}),

		signInWithGoogle: () =>
			withClient('Google sign in failed', async (client) => {
				if (deps.desktop()) {
					const site = await deps.siteUrl();
					if (!site) throw new Error('Google sign in failed');
					const { data, error } = await client.signInWithOAuth({
						provider: 'google',
						options: { skipBrowserRedirect: true, redirectTo: `${site}/auth/desktop` }
					});
					if (error) throw asError(error, 'Google sign in failed');
					if (!data?.url) throw new Error('Google sign in failed');
					await deps.openInSystemBrowser(data.url);
					set({ loading: false });
					return { data, error: null };
				}
				const { data, error } = await client.signInWithOAuth({
					provider: 'google',
					options: { redirectTo: `${deps.origin()}/auth/callback` }
				});
				if (error) throw asError(error, 'Google sign in failed');
				return { data, error: null };
			}),

		async signOut(): Promise<void> {
			generation += 1;
			latestSession = null;
			set({ loading: true });
			try {
				const client = await ensureClient();
				const answer = await client?.signOut({ scope: 'local' });
				if (answer?.error)
					console.error('Sign out error (clearing local session anyway):', answer.error);
			} catch (error) {
				console.error('Sign out failed:', error);
			}
			set({ user: null, session: null, backendUser: null, loading: false, error: null });
			await reset('SIGNED_OUT');
		},

		updateBackendUser(patch: Partial<BackendUser>): void {
			if (!state.backendUser) return;
			const record = { ...state.backendUser, ...patch };
			if (backend && backend.userId === state.user?.id) backend = { ...backend, record };
			set({ backendUser: record });
		},

		/** The value now, for code outside components. */
		current: (): AuthState => state,
		/** The first settled value: resolves once the session check is over. */
		settled(): Promise<AuthState> {
			return new Promise((resolve) => {
				let stop: (() => void) | null = null;
				let done = false;
				stop = store.subscribe((value) => {
					if (value.loading || done) return;
					done = true;
					resolve(value);
					queueMicrotask(() => stop?.());
				});
			});
		}
	};
}

export type AuthStore = ReturnType<typeof createAuthStore>;

export const auth: AuthStore = createAuthStore({
	client: async () => (await signInClient())?.auth as unknown as SignInAuth | null,
	apiBaseUrl: async () => (await loadCloudConfig())?.apiBaseUrl ?? null,
	siteUrl: async () => (await loadCloudConfig())?.siteUrl ?? null,
	fetch: (input, init) => fetch(input, init),
	desktop: isDesktopApp,
	origin: () => globalThis.location?.origin ?? '',
	openInSystemBrowser,
	signedIn: (userId) => runSignInSequence(userId),
	signedOut: () => syncService.stop(),
	resetUserScopedStores: () => resetUserScopedStores(),
	clearApiCacheStorage,
	hasStoredSession,
	pagePainted: () => pagePainted(),
	environment: () => ({
		online: typeof navigator === 'undefined' || navigator.onLine !== false,
		visibility: typeof document === 'undefined' ? 'unknown' : document.visibilityState,
		persistedSession: hasStoredSession()
	}),
	now: () => Date.now()
});

/** Whether someone is signed in right now. */
export function hasSession(): boolean {
	return get(auth).session !== null;
}
