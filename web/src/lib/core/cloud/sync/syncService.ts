/**
 * The live update stream that keeps the cloud stores current while a user is signed in. The
 * stream is opened with a single-use ticket bought with the bearer token, so the token never
 * appears in a URL. A broken stream is retried after 1, 2, 4, 8 and 16 seconds and then left
 * alone until the network comes back or the page is shown again.
 */
import { toastStore } from '$lib/core/stores/toastStore';
import { clientAccessToken } from '../session/client';
import { waitForValidToken } from '../session/token';

export const LIVE_EVENTS = [
	'prompt_created',
	'prompt_updated',
	'prompt_deleted',
	'version_created',
	'deployment',
	'folder_created',
	'folder_updated',
	'folder_deleted',
	'permission_updated',
	'presence_update'
] as const;

export type LiveEventName = (typeof LIVE_EVENTS)[number] | 'reconnected';

export interface LiveEvent {
	type?: string;
	id?: string;
	folder_id?: string;
	client_id?: string | null;
	timestamp?: string;
	member_email?: string;
	org_name?: string;
	[key: string]: unknown;
}

export type LiveEventHandler = (event: LiveEvent) => void;

export const MAX_RECONNECT_ATTEMPTS = 5;
export const RECONNECTED_DEBOUNCE_MS = 3000;

interface StreamLike {
	readonly readyState: number;
	onopen: ((event: Event) => void) | null;
	onerror: ((event: Event) => void) | null;
	addEventListener(type: string, listener: (event: MessageEvent) => void): void;
	close(): void;
}

const CLOSED = 2;

export interface SyncServiceDeps {
	fetch: typeof fetch;
	/** The sign-in client's current access token. */
	token(): Promise<string | null>;
	waitForValidToken(limitMs: number): Promise<boolean>;
	openStream(url: string): StreamLike;
	window: Pick<Window, 'addEventListener' | 'removeEventListener'> & {
		navigator: { onLine: boolean };
	};
	document: Pick<Document, 'addEventListener' | 'removeEventListener' | 'visibilityState'>;
	now(): number;
	toast(message: string): void;
}

export function createSyncService(deps: SyncServiceDeps) {
	const handlers = new Map<LiveEventName, Set<LiveEventHandler>>();
	let apiUrl = '';
	let stream: StreamLike | null = null;
	let connecting = false;
	let offline = false;
	let epoch = 0;
	let attempts = 0;
	let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
	let trailingTimer: ReturnType<typeof setTimeout> | null = null;
	let everOpened = false;
	let lastReconnected: number | null = null;
	let listening = false;

	function dispatch(name: LiveEventName, event: LiveEvent): void {
		for (const handler of [...(handlers.get(name) ?? [])]) {
			try {
				handler(event);
			} catch (error) {
				console.error(`[SyncService] Handler error for ${name}:`, error);
			}
		}
	}

	function dispatchReconnected(): void {
		lastReconnected = deps.now();
		dispatch('reconnected', {
			type: 'reconnected',
			id: '',
			timestamp: new Date(lastReconnected).toISOString()
		});
	}

	/** At once, unless one went out less than 3 s ago: then one more, 3 s after that one. */
	function announceReconnected(): void {
		if (trailingTimer !== null) clearTimeout(trailingTimer);
		trailingTimer = null;
		const since = lastReconnected === null ? Infinity : deps.now() - lastReconnected;
		if (since > RECONNECTED_DEBOUNCE_MS) {
			dispatchReconnected();
			return;
		}
		trailingTimer = setTimeout(() => {
			trailingTimer = null;
			dispatchReconnected();
		}, RECONNECTED_DEBOUNCE_MS - since);
	}

	function closeStream(): void {
		stream?.close();
		stream = null;
	}

	function cancelReconnect(): void {
		if (reconnectTimer !== null) clearTimeout(reconnectTimer);
		reconnectTimer = null;
	}

	function dropClosedStream(): void {
		if (stream && stream.readyState === CLOSED) stream = null;
	}

	function reconnect(): void {
		if (offline) return;
		closeStream();
		cancelReconnect();
		if (attempts >= MAX_RECONNECT_ATTEMPTS) {
			console.warn(
				'[SyncService] Max reconnect attempts reached. Will retry on tab focus or network change.'
			);
			return;
		}
		attempts += 1;
		const mine = epoch;
		reconnectTimer = setTimeout(
			async () => {
				reconnectTimer = null;
				await deps.waitForValidToken(2000);
				if (mine === epoch) void connect();
			},
			1000 * 2 ** (attempts - 1)
		);
	}

	function wire(source: StreamLike): void {
		source.onopen = () => {
			if (source !== stream) return;
			attempts = 0;
			if (everOpened) announceReconnected();
			everOpened = true;
		};
		source.onerror = () => {
			if (source !== stream) return;
			if (!offline && deps.document.visibilityState === 'visible') reconnect();
			else closeStream();
		};
		source.addEventListener('connected', () => console.debug('[SyncService] Connected'));
		for (const name of [...LIVE_EVENTS, 'invite_accepted']) {
			source.addEventListener(name, (message) => {
				if (source !== stream) return;
				let event: LiveEvent;
				try {
					event = JSON.parse(String(message.data)) as LiveEvent;
					if (event === null || typeof event !== 'object') throw new Error('not an object');
				} catch (error) {
					console.error(`[SyncService] Failed to parse ${name} event:`, error);
					return;
				}
				if (name !== 'invite_accepted') {
					dispatch(name as LiveEventName, event);
				} else if (event.member_email && event.org_name) {
					deps.toast(`${event.member_email} joined ${event.org_name}`);
				}
			});
		}
	}

	async function connect(): Promise<void> {
		if (stream || connecting) return;
		connecting = true;
		const mine = epoch;
		const token = await deps.token().catch(() => null);
		if (mine !== epoch) return;
		if (!token) {
			connecting = false;
			return;
		}
		let ticket: string | null = null;
		try {
			const response = await deps.fetch(`${apiUrl}/api/sync/ticket`, {
				method: 'POST',
				headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' }
			});
			if (response.ok) {
				const body = (await response.json()) as { ticket?: unknown };
				if (typeof body?.ticket === 'string' && body.ticket) ticket = body.ticket;
			}
		} catch (error) {
			console.debug('[SyncService] Could not get a stream ticket:', error);
		}
		if (mine !== epoch) return;
		connecting = false;
		if (!ticket) {
			reconnect();
			return;
		}
		stream = deps.openStream(`${apiUrl}/api/sync/stream?ticket=${encodeURIComponent(ticket)}`);
		wire(stream);
	}

	async function onOnline(): Promise<void> {
		offline = false;
		attempts = 0;
		cancelReconnect();
		await deps.waitForValidToken(3000);
		dropClosedStream();
		if (!stream && !connecting && !offline) void connect();
	}

	function onOffline(): void {
		offline = true;
		epoch += 1;
		connecting = false;
		cancelReconnect();
		closeStream();
	}

	async function onVisibility(): Promise<void> {
		if (deps.document.visibilityState !== 'visible') return;
		dropClosedStream();
		if (stream || offline || connecting) return;
		attempts = 0;
		await deps.waitForValidToken(2000);
		if (!stream && !connecting) void connect();
	}

	const online = () => void onOnline();
	const visibility = () => void onVisibility();

	function start(url: string): void {
		if (stream || connecting) return;
		apiUrl = url;
		offline = deps.window.navigator.onLine === false;
		if (!listening) {
			listening = true;
			deps.window.addEventListener('online', online);
			deps.window.addEventListener('offline', onOffline);
			deps.document.addEventListener('visibilitychange', visibility);
		}
		if (!offline) void connect();
	}

	function stop(): void {
		epoch += 1;
		connecting = false;
		if (listening) {
			listening = false;
			deps.window.removeEventListener('online', online);
			deps.window.removeEventListener('offline', onOffline);
			deps.document.removeEventListener('visibilitychange', visibility);
		}
		cancelReconnect();
		if (trailingTimer !== null) clearTimeout(trailingTimer);
		trailingTimer = null;
		everOpened = false;
		lastReconnected = null;
		closeStream();
	}

	return {
		start,
		stop,
		on(name: LiveEventName, handler: LiveEventHandler): void {
			if (!handlers.has(name)) handlers.set(name, new Set());
			handlers.get(name)!.add(handler);
		},
		off(name: LiveEventName, handler: LiveEventHandler): void {
			handlers.get(name)?.delete(handler);
		},
		/** Whether a stream is open or being opened (automation and tests). */
		connected: () => stream !== null && stream.readyState !== CLOSED
	};
}

export type SyncService = ReturnType<typeof createSyncService>;

export const syncService: SyncService = createSyncService({
	fetch: (input, init) => fetch(input, init),
	token: clientAccessToken,
	waitForValidToken: (limitMs) => waitForValidToken(limitMs, { readToken: clientAccessToken }),
	openStream: (url) => new EventSource(url),
	window: typeof window === 'undefined' ? (undefined as never) : window,
	document: typeof document === 'undefined' ? (undefined as never) : document,
	now: () => Date.now(),
	toast: (message) => void toastStore.success(message)
});
