import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DesktopUnavailableError } from './bridge';
import { createFakeBridge, type FakeBridge } from './fake-bridge';
import { assetUrl, Channel, invoke, invokeBytes, listen } from './ipc';

let fake: FakeBridge;

beforeEach(() => {
	fake = createFakeBridge();
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
});

afterEach(() => {
	vi.unstubAllGlobals();
});

describe('outside the desktop host', () => {
	beforeEach(() => {
		vi.unstubAllGlobals();
	});

	it('rejects instead of calling', async () => {
		await expect(invoke('fs_read_text_file', { path: '/a.md' })).rejects.toBeInstanceOf(
			DesktopUnavailableError
		);
		await expect(listen('file:open', () => {})).rejects.toBeInstanceOf(DesktopUnavailableError);
		expect(() => new Channel()).toThrow(DesktopUnavailableError);
		expect(fake.invocations).toEqual([]);
	});
});

describe('invoke', () => {
	it('passes the name, an empty argument object by default, and the options', async () => {
		fake.answer = () => ({ mtime_ms: 5 });
		await expect(invoke('take_pending_open_files')).resolves.toEqual({ mtime_ms: 5 });
		await invoke('fs_write_text_file', { path: '/n.md', content: 'x' }, { headers: { a: 'b' } });
		expect(fake.invocations).toEqual([
			{ cmd: 'take_pending_open_files', args: {}, options: undefined },
			{
				cmd: 'fs_write_text_file',
				args: { path: '/n.md', content: 'x' },
				options: { headers: { a: 'b' } }
			}
		]);
	});

	it.each<[string, unknown]>([
		['a plain message', 'path escapes the tracked folder'],
		['a command error record', { error_type: 'git_timeout', message: 'timed out' }]
	])('rejects with %s unchanged', async (_name, rejection) => {
		fake.answer = () => {
			throw rejection;
		};
		await expect(invoke('git_pull', { repoRoot: '/r' })).rejects.toBe(rejection);
	});

	it('wraps raw byte answers for callers that ask for bytes', async () => {
		fake.answer = () => new Uint8Array([1, 2, 3]).buffer;
		const bytes = await invokeBytes('fs_read_file', { path: '/i.png' });
		expect(bytes).toBeInstanceOf(Uint8Array);
		expect([...bytes]).toEqual([1, 2, 3]);
		fake.answer = () => 'text';
		await expect(invokeBytes('fs_read_file', { path: '/i.png' })).rejects.toBeInstanceOf(TypeError);
	});
});

describe('listen', () => {
	it('hands the handler the whole event and stops after unlisten', async () => {
		const seen: unknown[] = [];
		fake.emit('file:open', ['/early.md']);
		const unlisten = await listen<string[]>('file:open', (event) => seen.push(event));
		fake.emit('file:open', ['/a.md']);
		fake.emit('fs:change', { folderId: 'f' });
		unlisten();
		unlisten();
		fake.emit('file:open', ['/late.md']);
		expect(seen).toEqual([{ event: 'file:open', id: expect.any(Number), payload: ['/a.md'] }]);
	});

	it('keeps other subscriptions of the same event', async () => {
		const first = vi.fn();
		const second = vi.fn();
		const stopFirst = await listen('fs:change', first);
		await listen('fs:change', second);
		stopFirst();
		fake.emit('fs:change', { kind: 'modify' });
		expect(first).not.toHaveBeenCalled();
		expect(second).toHaveBeenCalledOnce();
	});
});

describe('Channel', () => {
	function open() {
		const messages: unknown[] = [];
		const channel = new Channel<string>((message) => messages.push(message));
		const send = (index: number, message: string) =>
			fake.runCallback(channel.id, { index, message });
		const end = (index: number) => fake.runCallback(channel.id, { index, end: true });
		return { channel, messages, send, end };
	}

	it('serialises to its reference text inside command arguments', async () => {
		const { channel } = open();
		await invoke('file_menu_bind', { channel });
		expect(JSON.parse(JSON.stringify(fake.invocations[0]?.args))).toEqual({
			channel: `__CHANNEL__:${channel.id}`
		});
	});

	it('delivers out-of-order messages in sending order', () => {
		const { messages, send } = open();
		send(0, 'zero');
		send(2, 'two');
		expect(messages).toEqual(['zero']);
		send(1, 'one');
		expect(messages).toEqual(['zero', 'one', 'two']);
	});

	it('closes on an early end mark only once every message before it arrived', () => {
		const { channel, messages, send, end } = open();
		send(0, 'zero');
		send(1, 'one');
		end(3);
		expect(channel.closed).toBe(false);
		expect(fake.hasCallback(channel.id)).toBe(true);
		send(2, 'two');
		expect(messages).toEqual(['zero', 'one', 'two']);
		expect(channel.closed).toBe(true);
		expect(fake.hasCallback(channel.id)).toBe(false);
	});

	it('closes at once on an end mark of an empty stream', () => {
		const { channel, end } = open();
		end(0);
		expect(channel.closed).toBe(true);
		expect(fake.hasCallback(channel.id)).toBe(false);
	});

	it('delivers each message once and ignores malformed deliveries', () => {
		const { channel, messages, send } = open();
		send(0, 'zero');
		send(0, 'zero again');
		fake.runCallback(channel.id, 'not a delivery');
		fake.runCallback(channel.id, { index: -1, message: 'negative' });
		send(1, 'one');
		expect(messages).toEqual(['zero', 'one']);
	});

	it('keeps delivering after a handler throws', () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const seen: string[] = [];
		const channel = new Channel<string>((message) => {
			seen.push(message);
			if (message === 'bad') throw new Error('handler failed');
		});
		fake.runCallback(channel.id, { index: 1, message: 'after' });
		fake.runCallback(channel.id, { index: 0, message: 'bad' });
		expect(seen).toEqual(['bad', 'after']);
		expect(error).toHaveBeenCalledOnce();
	});
});

describe('assetUrl', () => {
	it('is the bridge form of the asset scheme URL', () => {
		expect(assetUrl('/home/me/notes/a b.png')).toBe(
			'asset://localhost/%2Fhome%2Fme%2Fnotes%2Fa%20b.png'
		);
	});
});
