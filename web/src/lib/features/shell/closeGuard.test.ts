import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';
import type { SettleOutcome } from './settle';
import type { CloseProtectionState, CloseRequestInputs } from './quitPrompts';

type Guard = typeof import('./closeGuard');
type Prompts = typeof import('./quitPrompts');

let fake: FakeBridge;
let guard: Guard;
let prompts: Prompts;
let quitAck: () => unknown;

beforeEach(async () => {
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
	fake = createFakeBridge();
	quitAck = () => false;
	fake.answer = (cmd) => (cmd === 'quit_ack' ? quitAck() : null);
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.resetModules();
	guard = await import('./closeGuard');
	prompts = await import('./quitPrompts');
});

afterEach(() => {
	vi.useRealTimers();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

const commands = () => fake.invocations.map((call) => call.cmd);

interface Note {
	dirty: boolean;
	ready: boolean;
	settle: SettleOutcome | (() => Promise<SettleOutcome>);
	state: CloseProtectionState | null;
}

function note(overrides: Partial<Note> = {}) {
	const n: Note = { dirty: true, ready: true, settle: 'clean', state: null, ...overrides };
	const asked: Array<[string, boolean]> = [];
	const inputs: CloseRequestInputs = {
		window: {
			close: vi.fn(async () => {}),
			unminimize: vi.fn(async () => {}),
			setFocus: vi.fn(async () => {})
		},
		protection: () => n.state,
		prepare: () => n.ready,
		dirty: () => n.dirty,
		fileName: () => 'todo.md',
		settle: vi.fn(async () => {
			const outcome = typeof n.settle === 'function' ? await n.settle() : n.settle;
			if (outcome === 'clean') n.dirty = false;
			return outcome;
		}),
		markClose: vi.fn(),
		confirmQuit: (message, quitting) => void asked.push([message, quitting])
	};
	return { n, inputs, asked, handler: prompts.createCloseRequestHandler(inputs) };
}

function closeEvent() {
	let prevented = false;
	return {
		preventDefault: () => (prevented = true),
		get defaultPrevented() {
			return prevented;
		}
	};
}

describe('the close handler', () => {
	it('lets a clean note close at once, without asking the native side anything', async () => {
		const { inputs, handler } = note({ dirty: false });
		const event = closeEvent();
		await handler(event);
		expect(event.defaultPrevented).toBe(false);
		expect(inputs.markClose).toHaveBeenCalledTimes(1);
		expect(commands()).toEqual([]);
	});

	it('holds the window while a dirty note saves, then closes it', async () => {
		const { inputs, handler, asked } = note();
		const event = closeEvent();
		await handler(event);
		expect(event.defaultPrevented).toBe(true);
		expect(commands()).toEqual(['quit_ack']);
		expect(inputs.window.close).toHaveBeenCalledTimes(1);
		expect(asked).toEqual([]);
	});

	const block = { refused: false, dirtyBlock: true, focusBlock: vi.fn() };
	it.each([
		[
			'busy, closing',
			{ settle: 'busy' },
			false,
			'Still saving changes in "todo.md". Close without saving them?'
		],
		[
			'rejected, quitting, with a block edit',
			{ settle: 'rejected', state: block },
			true,
			'Changes in "todo.md" could not be saved. Your block edit is also unsaved. Quit without saving them?'
		],
		[
			'not convertible before saving',
			{ ready: false },
			false,
			'The live editor text in "todo.md" could not be converted for saving. Close without saving it?'
		],
		[
			'refused, and the text is then unreadable',
			{ settle: 'refused', ready: true },
			false,
			'The live editor text in "todo.md" could not be converted for saving. Close without saving it?'
		],
		[
			'saved, with a block edit left',
			{ state: block },
			true,
			'The note body in "todo.md" has been saved. You have an unsaved block edit. Quit without saving the block edit?'
		]
	] as const)('asks when the note is %s', async (_, setup, quitting, message) => {
		quitAck = () => quitting;
		const { n, inputs, handler, asked } = note(setup as Partial<Note>);
		const settle = inputs.settle as ReturnType<typeof vi.fn>;
		if ('settle' in setup && setup.settle === 'refused') {
			// The refused save leaves the text unreadable from then on.
			settle.mockImplementationOnce(async () => {
				n.ready = false;
				return 'refused';
			});
		}
		await handler(closeEvent());
		expect(asked).toEqual([[message, quitting]]);
		expect(inputs.window.close).not.toHaveBeenCalled();
		if (quitting) expect(inputs.window.unminimize).toHaveBeenCalled();
	});

	it('on a second quit during a save that does not end, asks once after 5000 ms', async () => {
		quitAck = () => true;
		let finish: (outcome: SettleOutcome) => void = () => {};
		const { n, handler, asked } = note({
			settle: () => new Promise((resolve) => (finish = resolve))
		});
		void handler(closeEvent());
		await vi.advanceTimersByTimeAsync(0);
		expect(asked).toEqual([]);
		const second = handler(closeEvent());
		void handler(closeEvent());
		await vi.advanceTimersByTimeAsync(prompts.QUIT_FOLLOW_UP_MS - 1);
		expect(asked).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		await second;
		expect(asked).toEqual([['Still saving changes in "todo.md". Quit without saving them?', true]]);
		n.dirty = false;
		finish('clean');
	});

	it('asks nothing after 5000 ms when the note became clean meanwhile', async () => {
		quitAck = () => true;
		const { n, handler, asked } = note({ settle: () => new Promise(() => {}) });
		void handler(closeEvent());
		await vi.advanceTimersByTimeAsync(0);
		const second = handler(closeEvent());
		n.dirty = false;
		await vi.advanceTimersByTimeAsync(prompts.QUIT_FOLLOW_UP_MS);
		await second;
		expect(asked).toEqual([]);
	});

	it('says so when the window cannot be closed', async () => {
		const toasts = await import('$lib/core/stores/toastStore');
		const error = vi.spyOn(toasts.toastStore, 'error');
		const { inputs, handler } = note();
		vi.mocked(inputs.window.close).mockRejectedValueOnce(new Error('gone'));
		await handler(closeEvent());
		expect(error).toHaveBeenCalledWith('Could not close the window');
	});
});

describe('the close guard', () => {
	it('keeps the native guard on while a handler is in place, whatever order removers run in', async () => {
		const removeFirst = guard.setWindowCloseHandler(() => {});
		const removeSecond = guard.setWindowCloseHandler(() => {});
		await vi.advanceTimersByTimeAsync(0);
		removeFirst();
		await vi.advanceTimersByTimeAsync(0);
		expect(guard.nativeCloseGuard()).toBe(true);
		removeSecond();
		await vi.advanceTimersByTimeAsync(0);
		expect(guard.nativeCloseGuard()).toBe(false);
		expect(fake.invocations.map((call) => call.args)).toEqual([
			{ active: true },
			{ active: false }
		]);
	});

	it('hands close requests to the current handler, and the window is destroyed unless it prevents it', async () => {
		const remove = await guard.ensureWindowCloseListener();
		expect(await guard.ensureWindowCloseListener()).toBe(remove);
		guard.setWindowCloseHandler(() => {});
		fake.emit('tv://close-requested', { label: 'main' });
		await vi.advanceTimersByTimeAsync(0);
		expect(commands()).toContain('plugin:window|destroy');
		fake.invocations.length = 0;
		guard.setWindowCloseHandler((event) => event.preventDefault());
		fake.emit('tv://close-requested', { label: 'main' });
		await vi.advanceTimersByTimeAsync(0);
		expect(commands()).not.toContain('plugin:window|destroy');
		remove?.();
	});

	it('on the web registers nothing and invokes nothing', async () => {
		vi.unstubAllGlobals();
		vi.resetModules();
		const webGuard = await import('./closeGuard');
		webGuard.setWindowCloseHandler(() => {});
		expect(await webGuard.ensureWindowCloseListener()).toBeUndefined();
		await vi.advanceTimersByTimeAsync(0);
		expect(fake.invocations).toEqual([]);
	});
});
