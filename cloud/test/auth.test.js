// The sign-in service as the real supabase-js sees it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { caller, signInClient, start, uniqueEmail } from './support.js';

/** Plays the browser on the provider page: answers the redirect after "Continue". */
async function passProviderPage(service, authorizeUrl, email) {
	const page = await fetch(authorizeUrl);
	const html = await page.text();
	assert.match(html, /Local sign-in — no Google account is used/);
	const form = new URLSearchParams(
		[...html.matchAll(/name="([^"]+)" value="([^"]*)"/g)].map((m) => [
			m[1],
			m[2].replaceAll('&amp;', '&')
		])
	);
	form.set('email', email);
	const answer = await fetch(`${service.url}/auth/v1/authorize/local`, {
		method: 'POST',
		body: form,
		redirect: 'manual'
	});
	assert.equal(answer.status, 303);
	return new URL(answer.headers.get('location'));
}

describe('sign-in service', () => {
	let service;
	before(async () => {
		service = await start();
	});
	after(() => service.close());

	test('sign-up without confirmation signs in at once; the refusals carry their texts', async () => {
		const client = signInClient(service);
		const email = uniqueEmail('plain');
		const up = await client.auth.signUp({
			email,
			password: 'secret-1',
			options: { data: { name: 'Ada' } }
		});
		assert.equal(up.error, null);
		assert.ok(up.data.session.access_token);
		assert.equal(up.data.user.user_metadata.name, 'Ada');

		const again = await client.auth.signUp({ email, password: 'secret-1' });
		assert.equal(again.error.message, 'User already registered');

		const wrong = await client.auth.signInWithPassword({ email, password: 'not it' });
		assert.equal(wrong.error.message, 'Invalid login credentials');
		assert.equal(wrong.error.code, 'invalid_credentials');
		const unknown = await client.auth.signInWithPassword({
			email: uniqueEmail('nobody'),
			password: 'secret-1'
		});
		assert.equal(unknown.error.message, 'Invalid login credentials');

		const right = await client.auth.signInWithPassword({
			email: email.toUpperCase(),
			password: 'secret-1'
		});
		assert.equal(right.error, null);
		assert.equal(right.data.user.email, email);
	});

	test('refresh tokens rotate, and a used one ends the session it belonged to', async () => {
		const client = signInClient(service);
		const { data } = await client.auth.signUp({
			email: uniqueEmail('rotate'),
			password: 'secret-1'
		});
		const first = data.session;
		const refreshed = await client.auth.refreshSession();
		assert.equal(refreshed.error, null);
		const second = refreshed.data.session;
		assert.notEqual(second.refresh_token, first.refresh_token);
		assert.equal((await caller(service, second.access_token)('GET', '/api/spaces')).status, 200);

		const replay = signInClient(service);
		const stolen = await replay.auth.refreshSession({ refresh_token: first.refresh_token });
		assert.equal(stolen.error.message, 'Invalid Refresh Token: Already Used');
		// The thief's use ended the session: the rightful holder's newer tokens are dead too.
		assert.equal((await caller(service, second.access_token)('GET', '/api/spaces')).status, 401);
		const after = await signInClient(service).auth.refreshSession({
			refresh_token: second.refresh_token
		});
		assert.equal(after.error.message, 'Invalid Refresh Token: Refresh Token Not Found');
		// Signing out of a session that ended elsewhere still succeeds on this device.
		assert.equal((await client.auth.signOut({ scope: 'local' })).error, null);
	});

	test('setSession adopts tokens from an implicit-flow redirect; signOut ends them', async () => {
		const browser = signInClient(service, { flowType: 'implicit' });
		const { data } = await browser.auth.signInWithOAuth({
			provider: 'google',
			options: { redirectTo: 'http://localhost:5173/auth/callback', skipBrowserRedirect: true }
		});
		const landed = await passProviderPage(service, data.url, uniqueEmail('implicit'));
		assert.equal(landed.origin, 'http://localhost:5173');
		assert.equal(landed.search, '');
		const fragment = new URLSearchParams(landed.hash.slice(1));

		const client = signInClient(service);
		const set = await client.auth.setSession({
			access_token: fragment.get('access_token'),
			refresh_token: fragment.get('refresh_token')
		});
		assert.equal(set.error, null);
		assert.equal(set.data.user.app_metadata.provider, 'google');
		const token = set.data.session.access_token;

		assert.equal((await client.auth.signOut({ scope: 'local' })).error, null);
		assert.equal((await caller(service, token)('GET', '/api/spaces')).status, 401);
		const refresh = await signInClient(service).auth.refreshSession({
			refresh_token: fragment.get('refresh_token')
		});
		assert.ok(refresh.error);
	});

	test('a PKCE code is exchanged once, and only with its own verifier', async () => {
		const email = uniqueEmail('pkce');
		const app = signInClient(service, { flowType: 'pkce' });
		const { data } = await app.auth.signInWithOAuth({
			provider: 'google',
			options: { redirectTo: `${service.url}/auth/desktop`, skipBrowserRedirect: true }
		});
		const landed = await passProviderPage(service, data.url, email);
		const desktop = await fetch(landed, { redirect: 'manual' });
		assert.equal(desktop.status, 302);
		const deepLink = desktop.headers.get('location');
		assert.equal(deepLink, `tevra://auth/callback${landed.search}`);
		const code = new URL(deepLink).searchParams.get('code');

		// Another app with its own verifier (a forged link's victim) cannot use the code.
		const other = signInClient(service, { flowType: 'pkce' });
		await other.auth.signInWithOAuth({
			provider: 'google',
			options: { skipBrowserRedirect: true }
		});
		const forged = await other.auth.exchangeCodeForSession(code);
		assert.equal(
			forged.error.message,
			'code challenge does not match previously saved code verifier'
		);

		const [verifierEntry] = [...app.memory].filter(([key]) => key.includes('code-verifier'));
		const exchanged = await app.auth.exchangeCodeForSession(code);
		assert.equal(exchanged.error, null);
		assert.equal(exchanged.data.session.user.email, email);

		const reused = await fetch(`${service.url}/auth/v1/token?grant_type=pkce`, {
			method: 'POST',
			headers: { apikey: service.key, 'Content-Type': 'application/json' },
			body: JSON.stringify({ auth_code: code, code_verifier: verifierEntry[1].split('/')[0] })
		});
		assert.equal(reused.status, 404);
		assert.equal((await reused.json()).msg, 'invalid flow state, no valid flow state found');
	});

	test('redirect_to is kept only for the site, the app and the web origins', async () => {
		const cases = [
			['http://localhost:5173/auth/callback', 'http://localhost:5173/auth/callback'],
			['app://tevra.localhost/auth/callback', 'app://tevra.localhost/auth/callback'],
			[`${service.url}/auth/desktop`, `${service.url}/auth/desktop`],
			['https://evil.example/steal', service.url],
			[`${service.url}.evil.test/x`, service.url],
			['javascript:alert(1)', service.url]
		];
		for (const [asked, kept] of cases) {
			const page = await fetch(
				`${service.url}/auth/v1/authorize?provider=google&redirect_to=${encodeURIComponent(asked)}`
			);
			const value = /name="redirect_to" value="([^"]*)"/.exec(await page.text())[1];
			assert.equal(value, kept, asked);
		}
	});

	test('repeated wrong passwords for an address are refused for a while', async () => {
		const client = signInClient(service);
		const email = uniqueEmail('limited');
		await client.auth.signUp({ email, password: 'secret-1' });
		for (let i = 0; i < 10; i++)
			await client.auth.signInWithPassword({ email, password: `guess ${i}` });
		const blocked = await client.auth.signInWithPassword({ email, password: 'secret-1' });
		assert.equal(blocked.error.status, 429);
		await fetch(`${service.url}/__control/reset`, { method: 'POST' });
	});
});

describe('sign-in service with --confirm-email', () => {
	let service;
	before(async () => {
		service = await start({ confirmEmail: true });
	});
	after(() => service.close());

	const outboxLink = async (email) => {
		const mails = await (await fetch(`${service.url}/__control/outbox`)).json();
		return mails.filter((mail) => mail.to_email === email).at(-1).link;
	};

	test('sign-up answers a user without a session until the outbox link is followed', async () => {
		const client = signInClient(service);
		const email = uniqueEmail('confirm');
		const up = await client.auth.signUp({
			email,
			password: 'secret-1',
			options: { emailRedirectTo: 'http://localhost:5173/auth/callback' }
		});
		assert.equal(up.error, null);
		assert.equal(up.data.session, null);
		assert.equal(up.data.user.email, email);

		const early = await client.auth.signInWithPassword({ email, password: 'secret-1' });
		assert.equal(early.error.message, 'Email not confirmed');
		// A wrong password does not tell that the address exists but is unconfirmed.
		const wrong = await client.auth.signInWithPassword({ email, password: 'other-1' });
		assert.equal(wrong.error.message, 'Invalid login credentials');

		const link = await outboxLink(email);
		const confirmed = await fetch(link, { redirect: 'manual' });
		const target = new URL(confirmed.headers.get('location'));
		assert.equal(target.origin, 'http://localhost:5173');
		assert.ok(new URLSearchParams(target.hash.slice(1)).get('access_token'));
		const used = new URL((await fetch(link, { redirect: 'manual' })).headers.get('location'));
		assert.equal(new URLSearchParams(used.hash.slice(1)).get('error_code'), 'otp_expired');

		const later = await client.auth.signInWithPassword({ email, password: 'secret-1' });
		assert.equal(later.error, null);
	});

	test('a PKCE sign-up confirms through a code the app exchanges', async () => {
		const app = signInClient(service, { flowType: 'pkce' });
		const email = uniqueEmail('confirm-pkce');
		const up = await app.auth.signUp({
			email,
			password: 'secret-1',
			options: { emailRedirectTo: `${service.url}/auth/desktop` }
		});
		assert.equal(up.data.session, null);
		const landed = new URL(
			(await fetch(await outboxLink(email), { redirect: 'manual' })).headers.get('location')
		);
		const exchanged = await app.auth.exchangeCodeForSession(landed.searchParams.get('code'));
		assert.equal(exchanged.error, null);
		assert.equal(exchanged.data.user.email, email);
	});
});
