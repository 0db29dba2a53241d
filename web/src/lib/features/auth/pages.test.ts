import { render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { checkReturnUrl, stepAfterCallback, stepAfterSignIn, validReturnUrl } from './returnUrls';
import {
	consentRequest,
	hasRequiredParameters,
	isRedirectToClient,
	scopeLines,
	sendDecision
} from './consent';
import DesktopHandoffPage from './DesktopHandoffPage.svelte';

const PAGE = 'https://tevra.app';
const API = 'https://api.tevra.app';

describe('"/auth/login" return URLs', () => {
	it.each<[string, string | null, object]>([
		['a page of this site', `${PAGE}/notes?x=1`, { kind: 'load', url: `${PAGE}/notes?x=1` }],
		[
			"the notes API's authorisation",
			`${API}/oauth/authorize?client_id=c`,
			{
				kind: 'check',
				path: `/oauth/check?return=${encodeURIComponent(`${API}/oauth/authorize?client_id=c`)}`
			}
		],
		['a relative URL', '/notes', { kind: 'home' }],
		['a javascript: URL', 'javascript:alert(1)', { kind: 'home' }],
		['a third origin', 'https://evil.example/steal', { kind: 'home' }],
		['an origin that merely starts like ours', 'https://tevra.app.evil.test/x', { kind: 'home' }],
		['nothing', null, { kind: 'home' }]
	])('after a sign-in, %s', (_, raw, step) => {
		expect(stepAfterSignIn(validReturnUrl(raw, PAGE, API), PAGE)).toEqual(step);
	});

	it('the callback checks the stored return URL again, logging what it ignores', () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		expect(stepAfterCallback(`${API}/oauth/authorize`, PAGE, API)).toMatchObject({ kind: 'check' });
		expect(stepAfterCallback('https://evil.example/', PAGE, API)).toEqual({ kind: 'home' });
		expect(stepAfterCallback('::', PAGE, API)).toEqual({ kind: 'home' });
		expect(warn.mock.calls.map((call) => call[0])).toEqual([
			'Ignoring untrusted return URL:',
			'Invalid return URL format:'
		]);
		warn.mockRestore();
	});

	it('"/oauth/check" accepts exactly the API\'s origin', () => {
		expect(checkReturnUrl(null, API)).toEqual({ error: 'Missing return URL' });
		expect(checkReturnUrl(`${PAGE}/x`, API)).toEqual({ error: 'Invalid return URL' });
		expect(checkReturnUrl(`${API}/oauth/authorize?a=1`, API)).toEqual({
			url: `${API}/oauth/authorize?a=1`
		});
	});
});

describe('the connector consent', () => {
	const request = consentRequest(
		new URLSearchParams({
			client_id: 'claude',
			redirect_uri: 'https://a.example/cb',
			scope: 'prompts:read  custom:scope',
			state: 's'
		})
	);

	it('reads the request and names its scopes, unknown ones as they are', () => {
		expect(hasRequiredParameters(request)).toBe(true);
		expect(
			hasRequiredParameters(consentRequest(new URLSearchParams({ client_id: 'c', scope: 's' })))
		).toBe(false);
		expect(scopeLines(request.scope)).toEqual(['Read your notes', 'custom:scope']);
	});

	it.each<[string, boolean]>([
		['https://a.example/cb?code=1&state=s', true],
		['https://a.example.evil.test/cb?code=1', false],
		['https://a.example/cb-other?code=1', false],
		['https://user:pw@a.example/cb?code=1', false],
		['not a url', false]
	])('follows %s: %s', (url, follows) => {
		expect(isRedirectToClient(url, request.redirect_uri)).toBe(follows);
	});

	it('sends the decision with the token, and refuses a redirect elsewhere', async () => {
		const answers = [
			{ status: 200, body: { redirect_url: 'https://a.example/cb?code=x&state=s' } },
			{ status: 200, body: { redirect_url: 'https://a.example.evil.test/cb' } },
			{ status: 400, body: { error_description: 'scope is required' } },
			{ status: 500, body: {} }
		];
		const fetch = vi.fn(async () => {
			const next = answers.shift()!;
			return new Response(JSON.stringify(next.body), { status: next.status });
		});
		const deps = {
			fetch: fetch as unknown as typeof globalThis.fetch,
			apiBaseUrl: API,
			accessToken: 'tok'
		};
		expect(await sendDecision(request, true, deps)).toBe('https://a.example/cb?code=x&state=s');
		const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
		expect(url).toBe(`${API}/oauth/authorize/consent`);
		expect(new Headers(init.headers).get('Authorization')).toBe('Bearer tok');
		expect(JSON.parse(String(init.body))).toEqual({
			client_id: 'claude',
			redirect_uri: 'https://a.example/cb',
			scope: 'prompts:read  custom:scope',
			state: 's',
			approved: true
		});
		await expect(sendDecision(request, true, deps)).rejects.toThrow(
			'Redirect URL does not match the expected destination'
		);
		await expect(sendDecision(request, true, deps)).rejects.toThrow('scope is required');
		await expect(sendDecision(request, false, deps)).rejects.toThrow('Failed to deny consent');
	});
});

describe('"/auth/desktop"', () => {
	it.each<[string, string, string]>([
		[
			'?code=abc&state=1',
			'tevra://auth/callback?code=abc&state=1',
			'One more step: open Tevra to finish signing in.'
		],
		[
			'?error=access_denied',
			'tevra://auth/callback?error=access_denied',
			"Sign-in didn't complete. Open Tevra and try again there."
		],
		['', 'tevra://auth/callback', "Sign-in didn't complete. Open Tevra and try again there."]
	])('hands %s on to the app unchanged', (search, link, message) => {
		const go = vi.fn();
		render(DesktopHandoffPage, { search, go });
		expect(go).toHaveBeenCalledWith(link);
		expect(screen.getByText(message)).toBeTruthy();
		expect(screen.getByRole('link', { name: 'Open Tevra' }).getAttribute('href')).toBe(link);
		expect(screen.getByText(/If your browser asks, allow it to open Tevra/)).toBeTruthy();
	});
});
