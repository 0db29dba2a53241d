import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSyncService, type SyncServiceDeps } from './syncService';

class FakeStream {
	readyState = 0;
	onopen: ((event: Event) => void) | null = null;
	onerror: ((event: Event) => void) | null = null;
	listeners = new Map<string, (event: MessageEvent) => void>();
	constructor(public url: string) {}
	addEventListener(type: string, listener: (event: MessageEvent) => void) {
		this.listeners.set(type, listener);
	}
	close() {
		this.readyState = 2;
	}
	open() {
		this.readyState = 1;
		this.onopen?.(new Event('open'));
	}
	fail() {
		this.onerror?.(new Event('error'));
	}
	emit(type: string, data: string) {
		this.listeners.get(type)?.(new MessageEvent(type, { data }));
	}
}

function harness(ticketOk = () => true) {
	const streams: FakeStream[] = [];
	const win = new EventTarget() as EventTarget & { navigator: { onLine: boolean } };
	win.navigator = { onLine: true };
	const doc = new EventTarget() as EventTarget & { visibilityState: DocumentVisibilityState };
	doc.visibilityState = 'visible';
	const toasts: string[] = [];
	const fetch = vi.fn(async (url: string) => {
		expect(url).toBe('https://api.example/api/sync/ticket');
		return ticketOk()
			? new Response(JSON.stringify({ ticket: 't/1' }), { status: 200 })
			: new Response('{}', { status: 500 });
	});
	const service = createSyncService({
		fetch: fetch as unknown as typeof globalThis.fetch,
		token: async () => 'token',
		waitForValidToken: async () => true,
		openStream: (url) => {
			const stream = new FakeStream(url);
			streams.push(stream);
			return stream;
		},
		window: win as unknown as SyncServiceDeps['window'],
		document: doc as unknown as SyncServiceDeps['document'],
		now: () => Date.now(),
		toast: (message) => void toasts.push(message)
	});
	const latest = () => streams.at(-1)!;
	return { service, streams, latest, win, doc, fetch, toasts };
}

describe('SyncService', () => {
	beforeEach(() => {
		vi.useFakeTimers();
		for (const level of ['debug', 'warn', 'error'] as const)
			vi.spyOn(console, level).mockImplementation(() => {});
	});
	afterEach(() => {
		vi.useRealTimers();
		vi.restoreAllMocks();
	});

	it('opens the stream with a ticket, never the token, and dispatches what it carries', async () => {
		const h = harness();
		const seen: unknown[] = [];
		h.service.on('prompt_updated', (event) => seen.push(event));
		h.service.on('prompt_updated', () => {
			throw new Error('a broken handler');
		});
		h.service.on('prompt_updated', (event) => seen.push(event.id));
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		expect(h.latest().url).toBe('https://api.example/api/sync/stream?ticket=t%2F1');
		h.latest().open();
		h.latest().emit('prompt_updated', '{"id":"n1","client_id":"other"}');
		expect(seen).toEqual([{ id: 'n1', client_id: 'other' }, 'n1']);
		expect(console.error).toHaveBeenCalledWith(
			'[SyncService] Handler error for prompt_updated:',
			expect.any(Error)
		);
	});

	it('drops an unparsable event with its log line; tells of a new member by toast', async () => {
		const h = harness();
		const seen: unknown[] = [];
		h.service.on('folder_created', (event) => seen.push(event));
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		h.latest().emit('folder_created', '{"id": ');
		expect(seen).toEqual([]);
		expect(console.error).toHaveBeenCalledWith(
			'[SyncService] Failed to parse folder_created event:',
			expect.any(SyntaxError)
		);
		h.latest().emit('invite_accepted', '{"member_email":"ann@example.com","org_name":"Acme"}');
		expect(h.toasts).toEqual(['ann@example.com joined Acme']);
	});

	it('retries after 1, 2, 4, 8 and 16 s, then gives up until the page is shown again', async () => {
		const h = harness(() => false);
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		const tickets = () => h.fetch.mock.calls.length;
		expect(tickets()).toBe(1);
		for (const delay of [1000, 2000, 4000, 8000, 16000]) {
			await vi.advanceTimersByTimeAsync(delay - 1);
			const before = tickets();
			await vi.advanceTimersByTimeAsync(1);
			expect(tickets()).toBe(before + 1);
		}
		expect(console.warn).toHaveBeenCalledWith(
			'[SyncService] Max reconnect attempts reached. Will retry on tab focus or network change.'
		);
		await vi.advanceTimersByTimeAsync(120_000);
		expect(tickets()).toBe(6);

		// Shown again: the counter starts over, so the first retry comes after 1 s again.
		h.doc.dispatchEvent(new Event('visibilitychange'));
		await vi.advanceTimersByTimeAsync(0);
		expect(tickets()).toBe(7);
		await vi.advanceTimersByTimeAsync(1000);
		expect(tickets()).toBe(8);
		h.service.stop();
	});

	it('goes quiet offline and connects again when the network returns', async () => {
		const h = harness();
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		h.latest().open();
		h.win.dispatchEvent(new Event('offline'));
		expect(h.latest().readyState).toBe(2);
		await vi.advanceTimersByTimeAsync(60_000);
		expect(h.streams.length).toBe(1);
		h.win.dispatchEvent(new Event('online'));
		await vi.advanceTimersByTimeAsync(0);
		expect(h.streams.length).toBe(2);
	});

	it('debounces "reconnected": one at once, one trailing 3 s after it', async () => {
		const h = harness();
		const reconnected: number[] = [];
		h.service.on('reconnected', (event) => {
			expect(event).toMatchObject({ type: 'reconnected', id: '' });
			reconnected.push(Date.now());
		});
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		h.latest().open();
		expect(reconnected).toEqual([]);
		const reopen = async () => {
			h.latest().fail();
			await vi.advanceTimersByTimeAsync(1000);
			h.latest().open();
		};
		const start = Date.now();
		await reopen();
		await reopen();
		await reopen();
		expect(reconnected).toEqual([start + 1000]);
		await vi.advanceTimersByTimeAsync(1000);
		expect(reconnected).toEqual([start + 1000, start + 4000]);
		await vi.advanceTimersByTimeAsync(10_000);
		expect(reconnected.length).toBe(2);
	});

	it('stop closes the stream and forgets the reconnect, but keeps the handlers', async () => {
		const h = harness();
		const seen: unknown[] = [];
		h.service.on('prompt_deleted', (event) => seen.push(event.id));
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		h.latest().fail();
		h.service.stop();
		await vi.advanceTimersByTimeAsync(60_000);
		expect(h.streams.length).toBe(1);
		h.service.start('https://api.example');
		await vi.advanceTimersByTimeAsync(0);
		h.latest().emit('prompt_deleted', '{"id":"gone"}');
		expect(seen).toEqual(['gone']);
	});
});
