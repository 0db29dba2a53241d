import { describe, expect, it, vi } from 'vitest';
import script from '../bridge-script.js?raw';

type Bridge = {
	invoke: (
		cmd: string,
		args?: unknown,
		options?: { headers?: Record<string, string> }
	) => Promise<unknown>;
	transformCallback: (callback: (data: unknown) => unknown, once?: boolean) => number;
	unregisterCallback: (id: number) => void;
	runCallback: (id: number, data: unknown) => void;
	listen: (event: string, handler: (e: unknown) => void) => number;
	unlisten: (event: string, id: number) => void;
	event: (event: string, payload: unknown) => void;
	convertFileSrc: (path: string, protocol?: string) => string;
	pendingCount: () => number;
};

function reply(status: number, body: string, type = 'application/json'): Response {
	return new Response(body, { status, headers: { 'Content-Type': type } });
}

// Runs the script as the host injects it, against a window and fetch of the test's own.
function install(
	fetch: ReturnType<typeof vi.fn<(url: string, init: RequestInit) => Promise<Response>>> = vi.fn(
		async () => reply(200, 'null')
	)
) {
	const win: Record<string, unknown> = {};
	const errors = vi.fn();
	new Function('window', 'fetch', 'console', script)(win, fetch, { error: errors });
	return { win, fetch, errors, bridge: win.__TEVRA_IPC__ as Bridge };
}

describe('the bridge script', () => {
	it('installs one frozen global that a second run leaves alone', () => {
		const { win, fetch, errors, bridge } = install();
		expect(Object.isFrozen(bridge)).toBe(true);
		expect(Object.getOwnPropertyDescriptor(win, '__TEVRA_IPC__')).toMatchObject({
			writable: false,
			configurable: false,
			enumerable: false
		});
		new Function('window', 'fetch', 'console', script)(win, fetch, { error: errors });
		expect(win.__TEVRA_IPC__).toBe(bridge);
	});

	it('posts JSON arguments and raw bytes, and answers or throws what the host sent', async () => {
		const fetch = vi
			.fn<(url: string, init: RequestInit) => Promise<Response>>()
			.mockResolvedValueOnce(reply(200, '{"mtime_ms":5}'))
			.mockResolvedValueOnce(reply(400, '"path rejected"'))
			.mockResolvedValueOnce(reply(200, 'AB', 'application/octet-stream'));
		const { bridge } = install(fetch);

		await expect(bridge.invoke('fs_write_text_file', { path: '/n/a.md' })).resolves.toEqual({
			mtime_ms: 5
		});
		expect(fetch).toHaveBeenNthCalledWith(1, 'ipc://localhost/fs_write_text_file', {
			method: 'POST',
			body: '{"path":"/n/a.md"}',
			headers: { 'Content-Type': 'application/json' }
		});

		await expect(bridge.invoke('plugin:event|emit')).rejects.toBe('path rejected');
		expect(fetch.mock.calls[1]).toEqual([
			'ipc://localhost/plugin%3Aevent%7Cemit',
			{ method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } }
		]);

		const bytes = new Uint8Array([1, 2]);
		const answer = await bridge.invoke('fs_write_export_file', bytes, {
			headers: { 'Tevra-Path': '%2Fx' }
		});
		expect(new Uint8Array(answer as ArrayBuffer)).toEqual(new Uint8Array([65, 66]));
		expect(fetch.mock.calls[2]?.[1]).toEqual({
			method: 'POST',
			body: bytes,
			headers: { 'Content-Type': 'application/octet-stream', 'Tevra-Path': '%2Fx' }
		});
	});

	// A body as the engine may hand it over: whole, or in chunks that split characters and the
	// boundary between the JSON and the text.
	function streamed(body: Uint8Array, chunk: number): ReadableStream<Uint8Array> {
		return new ReadableStream({
			start(controller) {
				for (let at = 0; at < body.length; at += chunk) {
					controller.enqueue(body.slice(at, at + chunk));
				}
				controller.close();
			}
		});
	}

	it.each([
		['whole', 1 << 20],
		['byte by byte', 1],
		['in chunks of 5 bytes', 5]
	])(
		'reads a text member sent after the JSON as the same value, members in their order (%s)',
		async (_, chunk) => {
			// A byte order mark, accents, CJK, an emoji and characters JSON would escape.
			const content = '\uFEFF# Café 東京 🙂\n"quoted" \\ tab\t\u0000 end';
			const json = '{"content":null,"mtime_ms":12.5,"stable":true,"hash":"h","lossy":false}';
			const jsonBytes = new TextEncoder().encode(json);
			const body = new Uint8Array([...jsonBytes, ...new TextEncoder().encode(content)]);
			const fetch = vi
				.fn<(url: string, init: RequestInit) => Promise<Response>>()
				.mockResolvedValueOnce(
					new Response(streamed(body, chunk), {
						status: 200,
						headers: {
							'Content-Type': `application/x-tevra-json-text; json=${jsonBytes.length}; member=content`
						}
					})
				)
				.mockResolvedValueOnce(
					new Response(streamed(new TextEncoder().encode('{"name":"東京 🙂","n":[1,2]}'), chunk), {
						status: 200,
						headers: { 'Content-Type': 'application/json' }
					})
				);
			const { bridge } = install(fetch);

			const value = await bridge.invoke('fs_read_text_file', { path: '/n/a.md' });
			expect(value).toEqual({ content, mtime_ms: 12.5, stable: true, hash: 'h', lossy: false });
			expect(Object.keys(value as object)).toEqual([
				'content',
				'mtime_ms',
				'stable',
				'hash',
				'lossy'
			]);
			await expect(bridge.invoke('fs_scan_tree')).resolves.toEqual({ name: '東京 🙂', n: [1, 2] });
		}
	);

	it('counts the invocations still waiting for their answer, failed ones included', async () => {
		let answer: (response: Response) => void = () => {};
		const fetch = vi
			.fn<(url: string, init: RequestInit) => Promise<Response>>()
			.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)))
			.mockRejectedValueOnce(new TypeError('Load failed'));
		const { bridge } = install(fetch);
		const slow = bridge.invoke('fs_read_text_file');
		expect(bridge.pendingCount()).toBe(1);
		await expect(bridge.invoke('plugin:app|version')).rejects.toThrow('Load failed');
		expect(bridge.pendingCount()).toBe(1);
		answer(reply(200, 'null'));
		await slow;
		expect(bridge.pendingCount()).toBe(0);
	});

	it('delivers events to their listeners, past one that throws, until they unlisten', () => {
		const { bridge, errors, fetch } = install();
		const first = vi.fn(() => {
			throw new Error('broken');
		});
		const second = vi.fn();
		const firstId = bridge.listen('fs:change', first);
		const secondId = bridge.listen('fs:change', second);
		bridge.event('fs:change', { kind: 'modify' });
		expect(second).toHaveBeenCalledWith({
			event: 'fs:change',
			id: secondId,
			payload: { kind: 'modify' }
		});
		expect(errors).toHaveBeenCalledTimes(1);

		bridge.unlisten('fs:change', firstId);
		bridge.event('fs:change', 1);
		expect(first).toHaveBeenCalledTimes(1);
		expect(second).toHaveBeenCalledTimes(2);
		// Only close requests are tracked by the host.
		expect(fetch).not.toHaveBeenCalled();
	});

	it('tells the host when the page starts and stops listening for close requests', () => {
		const { bridge, fetch } = install();
		const id = bridge.listen('tv://close-requested', () => {});
		bridge.unlisten('tv://close-requested', id);
		bridge.unlisten('tv://close-requested', id);
		expect(fetch.mock.calls.map(([url, init]) => [url, JSON.parse(String(init.body))])).toEqual([
			['ipc://localhost/plugin%3Aevent%7Clisten', { event: 'tv://close-requested', handler: id }],
			['ipc://localhost/plugin%3Aevent%7Cunlisten', { event: 'tv://close-requested', eventId: id }]
		]);
	});

	it('runs channel callbacks, once-only ones a single time', () => {
		const { bridge } = install();
		const kept = vi.fn();
		const once = vi.fn();
		const keptId = bridge.transformCallback(kept);
		const onceId = bridge.transformCallback(once, true);
		for (const index of [0, 1]) {
			bridge.runCallback(keptId, { index });
			bridge.runCallback(onceId, { index });
		}
		expect(kept).toHaveBeenCalledTimes(2);
		expect(once).toHaveBeenCalledTimes(1);
		bridge.unregisterCallback(keptId);
		bridge.runCallback(keptId, { index: 2 });
		expect(kept).toHaveBeenCalledTimes(2);
	});

	it('spells asset URLs with the path as one encoded component', () => {
		const { bridge } = install();
		expect(bridge.convertFileSrc('/notes/a b.png')).toBe('asset://localhost/%2Fnotes%2Fa%20b.png');
		expect(bridge.convertFileSrc('/x', 'tvframe')).toBe('tvframe://localhost/%2Fx');
	});
});
