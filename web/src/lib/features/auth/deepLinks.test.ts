import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createDeepLinkHandler, DEEP_LINK_RETURN_FAILURE, type DeepLinkDeps } from './deepLinks';
import {
	CLOUD_RETURN_KEY,
	EDIT_RETURN_KEY,
	rememberCloudReturn,
	rememberEditReturn,
	SYNC_RETURN_KEY,
	takeEditReturn
} from '$lib/core/cloud/session/returnMarkers';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

function harness(overrides: Partial<DeepLinkDeps> = {}) {
	const log: string[] = [];
	const deps: DeepLinkDeps = {
		exchangeCode: vi.fn(async (code: string) => (log.push(`exchange ${code}`), { error: null })),
		focusWindow: vi.fn(async () => void log.push('focus')),
		openDocument: vi.fn(async (id: string) => void log.push(`open ${id}`)),
		navigate: vi.fn(async (path: string) => void log.push(`go ${path}`)),
		gotoCloudWorkspace: vi.fn(async () => (log.push('cloud'), true)),
		toastError: vi.fn((message: string) => void log.push(`toast ${message}`)),
		report: vi.fn(
			(tag: string, _error: unknown, message: string) => void log.push(`${tag}: ${message}`)
		),
		...overrides
	};
	return { handler: createDeepLinkHandler(deps), deps, log };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('deep links', () => {
	beforeEach(() => {
		localStorage.clear();
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});

	it.each<[string, string, string[]]>([
		['a code', 'tevra://auth/callback?code=c1', ['exchange c1', 'focus', 'go /']],
		[
			'an error with its description',
			'tevra://auth/callback?error=access_denied&error_description=Nope',
			['toast Nope']
		],
		[
			'an error alone',
			'tevra://auth/callback?error=access_denied',
			['toast Sign in failed: access_denied']
		],
		['no code', 'tevra://auth/callback', ['toast Sign in failed: no authorization code received']],
		['another host, ignored with a log line', 'tevra://open/callback?code=c', []],
		['an unparsable link, ignored with a log line', 'not a url', []]
	])('handles %s', async (_, link, expected) => {
		const { handler, log } = harness();
		handler.receive(link);
		await settled();
		expect(log).toEqual(expected);
	});

	it('exchanges a link that arrives twice (start and event) once', async () => {
		const { handler, log } = harness();
		handler.receive('tevra://auth/callback?code=once');
		handler.receive('tevra://auth/callback?code=once');
		await settled();
		expect(log.filter((line) => line.startsWith('exchange'))).toEqual(['exchange once']);
	});

	it('returns to the edit marker first and takes all three markers', async () => {
		rememberEditReturn('notes/a b.md');
		rememberCloudReturn();
		localStorage.setItem(SYNC_RETURN_KEY, JSON.stringify({ ts: Date.now() }));
		const { handler, log } = harness();
		handler.receive('tevra://auth/callback?code=c');
		await settled();
		expect(log).toEqual(['exchange c', 'focus', 'open notes/a b.md']);
		for (const key of [EDIT_RETURN_KEY, SYNC_RETURN_KEY, CLOUD_RETURN_KEY])
			expect(localStorage.getItem(key)).toBeNull();
	});

	it('takes the edit marker before the sign-in dialog, completing on the new session, can consume it', async () => {
		rememberEditReturn('f');
		const { handler, log } = harness({
			exchangeCode: async () => {
				// The dialog left open completes as soon as the session's record arrives.
				setTimeout(() => takeEditReturn(), 0);
				return { error: null };
			},
			focusWindow: () => new Promise((resolve) => setTimeout(resolve, 20))
		});
		handler.receive('tevra://auth/callback?code=c');
		await new Promise((resolve) => setTimeout(resolve, 50));
		expect(log).toEqual(['open f']);
	});

	it('ignores an edit marker written 11 minutes before the link, and goes home', async () => {
		rememberEditReturn('f', Date.now() - 11 * 60_000);
		const { handler, log } = harness();
		handler.receive('tevra://auth/callback?code=c');
		await settled();
		expect(log).toEqual(['exchange c', 'focus', 'go /']);
	});

	it('keeps the markers when the exchange is refused, and reports it', async () => {
		rememberEditReturn('f');
		const { handler, log } = harness({
			exchangeCode: async () => ({ error: { message: 'Code already used' } })
		});
		handler.receive('tevra://auth/callback?code=used');
		await settled();
		expect(log).toEqual(['deep-link-exchange: Sign in failed: Code already used']);
		expect(localStorage.getItem(EDIT_RETURN_KEY)).not.toBeNull();
	});

	it('reports a return that fails, leaving the user signed in', async () => {
		rememberCloudReturn();
		const { handler, log } = harness({ gotoCloudWorkspace: async () => false });
		handler.receive('tevra://auth/callback?code=c');
		await settled();
		expect(log).toEqual(['exchange c', 'focus', `deep-link-return: ${DEEP_LINK_RETURN_FAILURE}`]);
	});
});
