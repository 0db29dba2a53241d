import { describe, expect, it, vi } from 'vitest';
import { joinWaitlist, type WaitlistRequest } from './waitlist';

const request: WaitlistRequest = {
	email: 'a@b.test',
	source: 'desktop-sync-tab',
	website: 'bot.example',
	form_loaded: 1_700_000_000
};

function deps(answer: () => Promise<Response>, token: string | null = null) {
	const fetch = vi.fn(answer);
	return {
		fetch,
		deps: { apiBaseUrl: async () => 'http://127.0.0.1:9', token: () => token, fetch }
	};
}

describe('joinWaitlist', () => {
	it('posts the whole request, trap field included, with the user token when signed in', async () => {
		const { fetch, deps: d } = deps(async () => new Response('{}', { status: 200 }), 'tok');
		expect(await joinWaitlist(request, d)).toEqual({ ok: true });
		const [url, init] = fetch.mock.calls[0]! as unknown as [string, RequestInit];
		expect(url).toBe('http://127.0.0.1:9/api/waitlist');
		expect(JSON.parse(init.body as string)).toEqual(request);
		expect((init.headers as Record<string, string>).Authorization).toBe('Bearer tok');
	});

	it.each<[string, () => Promise<Response>, string]>([
		[
			"the server's message",
			async () =>
				new Response(JSON.stringify({ message: 'Slow down' }), {
					status: 429,
					headers: { 'Content-Type': 'application/json' }
				}),
			'Slow down'
		],
		[
			'the status without one',
			async () => new Response('oops', { status: 502 }),
			'The server answered 502.'
		],
		[
			'the network error',
			async () => {
				throw new TypeError('Failed to fetch');
			},
			'Failed to fetch'
		]
	])('a failure shows %s', async (_name, answer, message) => {
		expect(await joinWaitlist(request, deps(answer).deps)).toEqual({ ok: false, message });
	});
});
