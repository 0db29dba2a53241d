/**
 * Stand-ins for the native bridge, for tests. `createFakeBridge` answers invocations in memory;
 * `createPageSide` is the half every stand-in shares with the real bridge script: callbacks
 * and event listeners kept in the page, delivered synchronously as the native side does.
 */
import type { DesktopEvent, InvokeArgs, InvokeOptions, NativeBridge } from './bridge';

export interface Invocation {
	cmd: string;
	args: InvokeArgs | undefined;
	options: InvokeOptions | undefined;
}

/** The page-side half of a bridge: everything but `invoke`. */
export interface PageSide extends Omit<NativeBridge, 'invoke'> {
	emit(event: string, payload: unknown): void;
	runCallback(id: number, data: unknown): void;
	hasCallback(id: number): boolean;
}

export function createPageSide(): PageSide {
	const callbacks = new Map<number, (data: unknown) => void>();
	const listeners = new Map<string, Map<number, (event: DesktopEvent) => void>>();
	let nextId = 1;
	return {
		transformCallback(callback: (data: unknown) => void, once = false) {
			const id = nextId++;
			callbacks.set(id, (data) => {
				if (once) callbacks.delete(id);
				callback(data);
			});
			return id;
		},
		unregisterCallback(id: number) {
			callbacks.delete(id);
		},
		listen(event: string, handler: (event: DesktopEvent) => void) {
			const id = nextId++;
			if (!listeners.has(event)) listeners.set(event, new Map());
			listeners.get(event)?.set(id, handler);
			return id;
		},
		unlisten(event: string, id: number) {
			listeners.get(event)?.delete(id);
		},
		convertFileSrc(path: string, protocol = 'asset') {
			return `${protocol}://localhost/${encodeURIComponent(path)}`;
		},
		emit(event, payload) {
			for (const [id, handler] of [...(listeners.get(event) ?? [])]) {
				handler({ event, id, payload });
			}
		},
		runCallback(id, data) {
			callbacks.get(id)?.(data);
		},
		hasCallback(id) {
			return callbacks.has(id);
		}
	};
}

export interface FakeBridge {
	bridge: NativeBridge;
	invocations: Invocation[];
	/** Answers (or, by throwing, rejections) for invoked commands. */
	answer: (cmd: string, args: InvokeArgs | undefined) => unknown;
	emit(event: string, payload: unknown): void;
	runCallback(id: number, data: unknown): void;
	hasCallback(id: number): boolean;
}

export function createFakeBridge(): FakeBridge {
	const page = createPageSide();
	const fake: FakeBridge = {
		invocations: [],
		answer: () => null,
		bridge: Object.freeze({
			invoke(cmd: string, args?: InvokeArgs, options?: InvokeOptions) {
				fake.invocations.push({ cmd, args, options });
				try {
					return Promise.resolve(fake.answer(cmd, args));
				} catch (rejection) {
					return Promise.reject(rejection);
				}
			},
			transformCallback: page.transformCallback,
			unregisterCallback: page.unregisterCallback,
			listen: page.listen,
			unlisten: page.unlisten,
			convertFileSrc: page.convertFileSrc
		}),
		emit: page.emit,
		runCallback: page.runCallback,
		hasCallback: page.hasCallback
	};
	return fake;
}
