import {
	requireBridge,
	type DesktopEvent,
	type InvokeArgs,
	type InvokeOptions,
	type NativeBridge
} from './bridge';

/**
 * Calls a native command. Resolves with its JSON answer (an ArrayBuffer for a raw byte answer)
 * and rejects with the rejection value unchanged: a message string, a `CommandError` record, or
 * whatever the transport itself threw. Callers race commands that can hang against their own
 * time-outs; this layer has none.
 */
export function invoke<T = unknown>(
	cmd: string,
	args: InvokeArgs = {},
	options?: InvokeOptions
): Promise<T> {
	let bridge: NativeBridge;
	try {
		bridge = requireBridge(`The command ${cmd}`);
	} catch (error) {
		return Promise.reject(error);
	}
	return bridge.invoke(cmd, args, options) as Promise<T>;
}

/** For commands that answer raw bytes. */
export async function invokeBytes(
	cmd: string,
	args: InvokeArgs = {},
	options?: InvokeOptions
): Promise<Uint8Array> {
	const answer = await invoke<unknown>(cmd, args, options);
	if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
	if (answer instanceof Uint8Array) return answer;
	throw new TypeError(`The command ${cmd} did not answer bytes`);
}

export type UnlistenFn = () => void;

/**
 * Subscribes to a native event. Only events emitted after the returned promise resolved reach
 * the handler, so subscribe before asking the native side for anything that might have queued
 * up events already.
 */
export async function listen<T = unknown>(
	event: string,
	handler: (event: DesktopEvent<T>) => void
): Promise<UnlistenFn> {
	const bridge = requireBridge(`Listening to ${event}`);
	const id = bridge.listen(event, handler as (event: DesktopEvent) => void);
	let active = true;
	return () => {
		if (!active) return;
		active = false;
		bridge.unlisten(event, id);
	};
}

/** The URL under which the `asset` scheme serves a granted local file. */
export function assetUrl(path: string): string {
	return requireBridge('Asset URLs').convertFileSrc(path, 'asset');
}

export const CHANNEL_REFERENCE_PREFIX = '__CHANNEL__:';

type ChannelDelivery = { index: number; message: unknown } | { index: number; end: true };

function asDelivery(data: unknown): ChannelDelivery | null {
	if (data === null || typeof data !== 'object') return null;
	const { index } = data as { index?: unknown };
	if (typeof index !== 'number' || !Number.isInteger(index) || index < 0) return null;
	return data as ChannelDelivery;
}

/**
 * A stream of messages from one native command (the File menu's clicks, for one). Pass the
 * channel itself among the command's arguments: it serialises to the reference text the native
 * side sends to. The native side may deliver out of order; the handler sees every message once,
 * in sending order, and the channel lets go of its callback once the end mark and everything
 * before it have arrived.
 */
export class Channel<T = unknown> {
	readonly id: number;
	onmessage: (message: T) => void;

	#bridge: NativeBridge;
	#nextIndex = 0;
	#held = new Map<number, T>();
	#endIndex: number | null = null;
	#closed = false;

	constructor(onmessage: (message: T) => void = () => {}) {
		this.onmessage = onmessage;
		this.#bridge = requireBridge('Channels');
		this.id = this.#bridge.transformCallback((data) => this.#receive(data));
	}

	get closed(): boolean {
		return this.#closed;
	}

	#receive(data: unknown): void {
		const delivery = asDelivery(data);
		if (this.#closed || !delivery) return;
		if ('end' in delivery && delivery.end === true) {
			this.#endIndex = delivery.index;
		} else if ('message' in delivery && delivery.index >= this.#nextIndex) {
			this.#held.set(delivery.index, delivery.message as T);
			this.#drain();
		}
		if (this.#endIndex !== null && this.#nextIndex >= this.#endIndex) this.#close();
	}

	#drain(): void {
		while (this.#held.has(this.#nextIndex)) {
			const message = this.#held.get(this.#nextIndex) as T;
			this.#held.delete(this.#nextIndex);
			this.#nextIndex += 1;
			try {
				this.onmessage(message);
			} catch (error) {
				// One failing handler call must not stall the messages queued behind it.
				console.error('[desktop] channel message handler failed', error);
			}
		}
	}

	#close(): void {
		this.#closed = true;
		this.#held.clear();
		this.#bridge.unregisterCallback(this.id);
	}

	toJSON(): string {
		return `${CHANNEL_REFERENCE_PREFIX}${this.id}`;
	}
}
