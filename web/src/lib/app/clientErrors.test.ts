import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isDynamicImportError, isNetworkFetchError } from './chunkError';
import { resetRecoveryForTests } from './chunkRecovery';
import {
	handleClientError,
	installPreloadErrorListener,
	LOADING_NEW_VERSION
} from './clientErrors';
import * as reporter from '$lib/core/errors/errorReporter';

describe('recognising failures', () => {
	it.each<[string, unknown, boolean]>([
		['a missing module', new TypeError('Failed to fetch dynamically imported module: /a.js'), true],
		['Safari', new TypeError('Importing a module script failed.'), true],
		['a chunk', new Error('Loading chunk 42 failed.'), true],
		['a css chunk', new Error('Loading CSS chunk 7 failed'), true],
		['a chunk that loaded', new Error('Loading chunk 42'), false],
		['a text, not an error', 'error loading dynamically imported module', false]
	])('dynamic import: %s', (_name, error, expected) => {
		expect(isDynamicImportError(error)).toBe(expected);
	});

	it.each<[string, unknown, boolean]>([
		['Failed to fetch', new TypeError('Failed to fetch'), true],
		['with one parenthesised word', new TypeError('Failed to fetch (api.example.com)'), true],
		['with two words', new TypeError('Failed to fetch (api example)'), false],
		['followed by anything else', new TypeError('Failed to fetch: 500'), false],
		['Load failed', new TypeError('Load failed'), true],
		['Firefox', new TypeError('NetworkError when attempting to fetch resource.'), true],
		['not a TypeError', new Error('Failed to fetch'), false]
	])('network fetch: %s', (_name, error, expected) => {
		expect(isNetworkFetchError(error)).toBe(expected);
	});
});

describe('handleClientError', () => {
	let captured: ReturnType<typeof vi.spyOn>;
	beforeEach(() => {
		resetRecoveryForTests();
		captured = vi.spyOn(reporter, 'captureException');
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it('starts the recovery for a stale module and shows the loading message', () => {
		const recover = vi.fn(() => Promise.resolve());
		const error = new TypeError('error loading dynamically imported module: /x.js');
		expect(handleClientError({ error, status: 500 }, recover)).toEqual({
			message: LOADING_NEW_VERSION
		});
		expect(recover).toHaveBeenCalledWith({ source: 'handleError', asset: error.message });
		expect(captured).not.toHaveBeenCalled();
	});

	it.each<[string, unknown, number | undefined, boolean, string]>([
		['a network failure is not reported', new TypeError('Load failed'), 500, false, 'Boom'],
		['a missing page is not reported', new Error('Not found'), 404, false, 'Boom'],
		['a server-side kind is reported', new Error('x'), 500, true, 'Boom'],
		['an error without status is reported', new Error('x'), undefined, true, 'Boom']
	])('%s', (_name, error, status, reported, message) => {
		expect(
			handleClientError({ error, status, message, routeId: '/edit', pathname: '/edit' })
		).toEqual({
			message
		});
		expect(captured).toHaveBeenCalledTimes(reported ? 1 : 0);
		if (reported) {
			expect(captured.mock.calls[0]?.[1]).toMatchObject({
				tags: { route: '/edit', status: status === undefined ? 'unknown' : String(status) },
				extra: { url: '/edit', message }
			});
		}
	});

	it('falls back to the generic message', () => {
		expect(handleClientError({ error: new Error('x'), status: 404 })).toEqual({
			message: 'An unexpected error occurred'
		});
	});

	it('cancels a preload failure and starts the recovery with its message', () => {
		const recover = vi.fn(() => Promise.resolve());
		const remove = installPreloadErrorListener(window, recover);
		const event = Object.assign(new Event('vite:preloadError', { cancelable: true }), {
			payload: new Error('Unable to preload CSS for /_app/x.css')
		});
		window.dispatchEvent(event);
		remove();
		expect(event.defaultPrevented).toBe(true);
		expect(recover).toHaveBeenCalledWith({
			source: 'preloadError',
			asset: 'Unable to preload CSS for /_app/x.css'
		});
	});
});
