/**
 * A `NativeBridge` backed by the real native commands: it spawns the command host (the
 * program's commands without a window) and speaks its line protocol, so that page stores are
 * tested against the real disk behaviour instead of fakes.
 *
 * The host is found at `TEVRA_COMMAND_HOST`, else at build/tevra_command_host in the
 * repository; a missing host fails the test that asks for it. Each bridge runs its own host
 * with its own temporary HOME and XDG_* folders, removed by `close()`.
 *
 * Line protocol (one JSON value per line; see tests/helpers/command_host.cpp):
 *   to the host:   {id, cmd, args} or {id, cmd, bytes: base64, headers}
 *   from the host: {id, ok: true, value} (raw bytes: value in base64, encoding "base64"),
 *                  {id, ok: false, status, body} (body: the rejection, a message string or a
 *                  CommandError record), {event, payload}, {callback, data} (channels).
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type {
	DesktopEvent,
	InvokeArgs,
	InvokeOptions,
	NativeBridge
} from '../../src/lib/platform/bridge/bridge';
import { createPageSide } from '../../src/lib/platform/bridge/fake-bridge';

const repoRoot = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');

export function commandHostPath(): string {
	return process.env.TEVRA_COMMAND_HOST ?? join(repoRoot, 'build', 'tevra_command_host');
}

export interface CommandHostOptions {
	/** Answers of the native dialogs: {open, save, message}. */
	dialogPreset?: { open?: unknown; save?: unknown; message?: boolean };
}

export interface CommandHostBridge extends NativeBridge {
	/** The temporary home of this host; its per-user folders live below it. */
	readonly home: string;
	/** Every event the host has emitted so far, in order. */
	readonly events: DesktopEvent[];
	/** Sends a raw line, as it stands (for protocol tests). */
	sendLine(line: string): void;
	/** Resolves with the next line the host writes that passes the filter. */
	nextLine(filter: (line: Record<string, unknown>) => boolean): Promise<Record<string, unknown>>;
	/** Sets the bridge as the page's native bridge global; undone by `close()`. */
	install(): void;
	/** Ends the host (end of stdin, then a kill if it lingers) and removes its folders. */
	close(): Promise<void>;
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void };

function toBase64(args: ArrayBuffer | Uint8Array): string {
	const bytes = args instanceof Uint8Array ? args : new Uint8Array(args);
	return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');
}

function toArrayBuffer(base64: string): ArrayBuffer {
	const bytes = Buffer.from(base64, 'base64');
	return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

export function startCommandHost(options: CommandHostOptions = {}): CommandHostBridge {
	const binary = commandHostPath();
	if (!existsSync(binary)) {
		throw new Error(
			`the command host is missing at ${binary}: build it (cmake --build build --target tevra_command_host) or set TEVRA_COMMAND_HOST`
		);
	}
	const home = mkdtempSync(join(tmpdir(), 'tevra-host-'));
	const folder = (name: string) => {
		const path = join(home, name);
		mkdirSync(path, { recursive: true, mode: 0o700 });
		return path;
	};
	const env: NodeJS.ProcessEnv = {
		...process.env,
		HOME: folder('home'),
		XDG_CONFIG_HOME: folder('config'),
		XDG_DATA_HOME: folder('data'),
		XDG_CACHE_HOME: folder('cache'),
		XDG_STATE_HOME: folder('state'),
		XDG_RUNTIME_DIR: folder('run')
	};
	if (options.dialogPreset) env.TEVRA_DIALOG_PRESET = JSON.stringify(options.dialogPreset);
	else delete env.TEVRA_DIALOG_PRESET;

	const child: ChildProcessWithoutNullStreams = spawn(binary, [], { env, stdio: 'pipe' });
	let stderr = '';
	child.stderr.on('data', (chunk) => (stderr += chunk));
	const exited = new Promise<void>((done) => child.once('exit', () => done()));

	const pending = new Map<number, Pending>();
	const page = createPageSide();
	const watchers = new Set<{
		filter: (line: Record<string, unknown>) => boolean;
		done: (line: Record<string, unknown>) => void;
	}>();
	const events: DesktopEvent[] = [];
	let nextCall = 1;
	let gone: Error | null = null;
	let previousBridge: PropertyDescriptor | undefined;
	let installed = false;

	child.once('exit', (code, signal) => {
		gone = new Error(`the command host ended (${signal ?? code})${stderr ? `: ${stderr}` : ''}`);
		for (const call of pending.values()) call.reject(gone);
		pending.clear();
	});

	const lines = createInterface({ input: child.stdout });
	lines.on('line', (text) => {
		let line: Record<string, unknown>;
		try {
			line = JSON.parse(text) as Record<string, unknown>;
		} catch {
			return;
		}
		for (const watcher of [...watchers]) {
			if (!watcher.filter(line)) continue;
			watchers.delete(watcher);
			watcher.done(line);
		}
		if (typeof line.event === 'string') {
			page.emit(line.event, line.payload);
			events.push({ event: line.event, id: 0, payload: line.payload });
			return;
		}
		if (typeof line.callback === 'number') {
			page.runCallback(line.callback, line.data);
			return;
		}
		const call = typeof line.id === 'number' ? pending.get(line.id) : undefined;
		if (!call) return;
		pending.delete(line.id as number);
		if (line.ok === true) {
			call.resolve(line.encoding === 'base64' ? toArrayBuffer(String(line.value)) : line.value);
		} else {
			call.reject(line.body);
		}
	});

	const write = (line: string) => {
		if (gone) throw gone;
		child.stdin.write(`${line}\n`);
	};

	const bridge: CommandHostBridge = {
		home,
		events,
		invoke(cmd: string, args: InvokeArgs = {}, options?: InvokeOptions) {
			const id = nextCall++;
			const call: Record<string, unknown> = { id, cmd };
			if (args instanceof ArrayBuffer || args instanceof Uint8Array) {
				call.bytes = toBase64(args);
				call.headers = options?.headers ?? {};
			} else {
				// Channels among the arguments serialise to their reference text, as in the page.
				call.args = JSON.parse(JSON.stringify(args ?? {}));
			}
			return new Promise((resolvePromise, rejectPromise) => {
				if (gone) return rejectPromise(gone);
				pending.set(id, { resolve: resolvePromise, reject: rejectPromise });
				write(JSON.stringify(call));
			});
		},
		transformCallback: page.transformCallback,
		unregisterCallback: page.unregisterCallback,
		listen: page.listen,
		unlisten: page.unlisten,
		convertFileSrc: page.convertFileSrc,
		sendLine: write,
		nextLine(filter) {
			return new Promise((done) => watchers.add({ filter, done }));
		},
		install() {
			if (installed) return;
			installed = true;
			previousBridge = Object.getOwnPropertyDescriptor(globalThis, '__TEVRA_IPC__');
			Object.defineProperty(globalThis, '__TEVRA_IPC__', {
				value: bridge,
				configurable: true,
				writable: false
			});
		},
		async close() {
			if (installed) {
				installed = false;
				if (previousBridge) Object.defineProperty(globalThis, '__TEVRA_IPC__', previousBridge);
				else delete (globalThis as Record<string, unknown>).__TEVRA_IPC__;
			}
			if (!gone) child.stdin.end();
			const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
			await exited;
			clearTimeout(timer);
			lines.close();
			rmSync(home, { recursive: true, force: true });
		}
	};
	return bridge;
}
