import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	INSTALL_ACK_KEY,
	INSTALL_ID_KEY,
	INSTALL_SIGNAL_TIMEOUT_MS,
	installPlatformKey,
	sendInstallSignalIfDue,
	type InstallSignalDeps
} from './installSignal';

/** A storage that keeps what it is given, or drops every write. */
function memoryStorage(dropWrites = false) {
	const items = new Map<string, string>();
	return {
		items,
		getItem: (key: string) => items.get(key) ?? null,
		setItem: (key: string, value: string) => {
			if (!dropWrites) items.set(key, value);
		}
	};
}

function deps(overrides: Partial<InstallSignalDeps> = {}) {
	const storage = memoryStorage();
	let ids = 0;
	const fetch = vi.fn(async () => new Response('{}', { status: 201 }));
	const all: InstallSignalDeps = {
		storage,
		fetch: fetch as unknown as typeof globalThis.fetch,
		backendUrl: 'http://127.0.0.1:9',
		platform: 'linux-x86_64',
		version: async () => '0.1.9',
		newId: () => `id-${++ids}`,
		...overrides
	};
	return { all, storage, fetch };
}

afterEach(() => vi.useRealTimers());

describe('the install signal', () => {
	it('posts the id, platform and version once, and nothing after the service accepted it', async () => {
		const { all, storage, fetch } = deps();
		expect(await sendInstallSignalIfDue(all)).toBe('sent');
		expect(fetch).toHaveBeenCalledTimes(1);
		const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
		expect(url).toBe('http://127.0.0.1:9/api/desktop/installs');
		expect(init.method).toBe('POST');
		expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
		expect(JSON.parse(String(init.body))).toEqual({
			install_id: 'id-1',
			platform: 'linux-x86_64',
			version: '0.1.9'
		});
		expect(storage.items.get(INSTALL_ACK_KEY)).toBe('1');
		expect(await sendInstallSignalIfDue(all)).toBe('already-acknowledged');
		expect(fetch).toHaveBeenCalledTimes(1);
	});

	it('keeps the id after a refusal, so the next start sends the same one', async () => {
		const fetch = vi
			.fn()
			.mockResolvedValueOnce(new Response('', { status: 500 }))
			.mockRejectedValueOnce(new TypeError('Load failed'))
			.mockResolvedValueOnce(new Response('', { status: 200 }));
		const { all, storage } = deps({ fetch });
		expect(await sendInstallSignalIfDue(all)).toBe('not-acknowledged');
		expect(storage.items.has(INSTALL_ACK_KEY)).toBe(false);
		expect(await sendInstallSignalIfDue(all)).toBe('not-acknowledged');
		expect(await sendInstallSignalIfDue(all)).toBe('sent');
		const ids = fetch.mock.calls.map(([, init]) => JSON.parse(init.body).install_id);
		expect(ids).toEqual(['id-1', 'id-1', 'id-1']);
		expect(storage.items.get(INSTALL_ID_KEY)).toBe('id-1');
	});

	it.each([
		['drops every write', { storage: memoryStorage(true) }],
		[
			'throws on reading',
			{
				storage: {
					getItem: () => {
						throw new DOMException('denied', 'SecurityError');
					},
					setItem: () => {}
				}
			}
		]
	])('answers "storage-unavailable" and posts nothing when storage %s', async (_, broken) => {
		const { all, fetch } = deps(broken);
		expect(await sendInstallSignalIfDue(all)).toBe('storage-unavailable');
		expect(fetch).not.toHaveBeenCalled();
	});

	it('abandons a request still unanswered after the time-out', async () => {
		vi.useFakeTimers();
		const fetch = vi.fn(
			(_url: string, init: RequestInit) =>
				new Promise<Response>((_, reject) =>
					init.signal?.addEventListener('abort', () => reject(new DOMException('', 'AbortError')))
				)
		);
		const { all, storage } = deps({ fetch: fetch as unknown as typeof globalThis.fetch });
		const outcome = sendInstallSignalIfDue(all);
		await vi.advanceTimersByTimeAsync(INSTALL_SIGNAL_TIMEOUT_MS - 1);
		expect(fetch.mock.calls[0]?.[1].signal?.aborted).toBe(false);
		await vi.advanceTimersByTimeAsync(1);
		expect(await outcome).toBe('not-acknowledged');
		expect(storage.items.has(INSTALL_ACK_KEY)).toBe(false);
	});

	it.each([
		[true, 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows-x86_64'],
		[false, 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux-x86_64'],
		[false, 'Mozilla/5.0 (X11; Linux aarch64) AppleWebKit/605.1.15', 'linux-aarch64']
	])('names the platform (Windows %s, %s) as %s', (windows, agent, key) => {
		expect(installPlatformKey(windows, agent)).toBe(key);
	});
});
