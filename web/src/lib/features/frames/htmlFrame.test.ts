import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHtmlFrameController, frameDirectory, newFrameToken } from './htmlFrame';

afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('frameDirectory', () => {
	it.each([
		['C:\\notes\\page.html', 'C:\\notes'],
		['C:\\page.html', 'C:\\'],
		['c:/page.html', 'c:/'],
		['\\\\server\\share\\docs\\page.html', '\\\\server\\share\\docs'],
		['/home/me/site/page.html', '/home/me/site'],
		['/page.html', '/'],
		['/home/me/a\\b.html', '/home/me'],
		['page.html', null],
		['', null]
	])('%j lives in %j', (path, directory) => {
		expect(frameDirectory(path)).toBe(directory);
	});
});

it('makes 32 lowercase hexadecimal tokens, a new one each time', () => {
	const [a, b] = [newFrameToken(), newFrameToken()];
	expect(a).toMatch(/^[0-9a-f]{32}$/);
	expect(a).not.toBe(b);
});

function harness() {
	const calls: [string, Record<string, unknown>][] = [];
	const opens: { resolve: (src: string) => void; reject: (e: unknown) => void }[] = [];
	const invoke = vi.fn((command: string, args: Record<string, unknown>) => {
		calls.push([command, args]);
		if (command === 'html_frame_close') return Promise.resolve(null);
		return new Promise((resolve, reject) => opens.push({ resolve, reject }));
	});
	const shown: (string | null)[] = [];
	const onError = vi.fn();
	const frame = {} as Window;
	const win = new EventTarget() as unknown as Window;
	const controller = createHtmlFrameController(
		(src) => shown.push(src),
		onError,
		() => frame,
		win,
		{
			open: (args) => invoke('html_frame_open', args) as Promise<string>,
			close: (args) => invoke('html_frame_close', args)
		}
	);
	const tokenOf = (i: number) => calls.filter(([c]) => c === 'html_frame_open')[i]![1].token;
	const sendSpent = (token: unknown, source: unknown = frame) => {
		const event = new MessageEvent('message', { data: { type: 'tv-frame-spent', token } });
		Object.defineProperty(event, 'source', { value: source });
		win.dispatchEvent(event);
	};
	const settle = () => new Promise((r) => setTimeout(r, 0));
	return { calls, opens, shown, onError, controller, tokenOf, sendSpent, settle };
}

const doc = (identity: string, html = '<p>' + identity) => ({ identity, html, directory: '/n' });

describe('the frame controller', () => {
	it('registers one identity once, and closes the old token before opening the new', async () => {
		const h = harness();
		h.controller.update(doc('a'));
		h.controller.update(doc('a'));
		await h.settle();
		h.opens[0]!.resolve('tvframe://localhost/t1/index.html');
		await h.settle();
		expect(h.shown.at(-1)).toBe('tvframe://localhost/t1/index.html');
		h.controller.update(doc('b'));
		await h.settle();
		expect(h.calls.map(([c]) => c)).toEqual([
			'html_frame_open',
			'html_frame_close',
			'html_frame_open'
		]);
		expect(h.calls[0]![1]).toMatchObject({ html: '<p>a', directory: '/n' });
		expect(h.calls[1]![1]).toEqual({ token: h.tokenOf(0) });
		expect(h.shown.at(-1)).toBeNull();
	});

	it('closes an open that finishes after destroy and never shows it', async () => {
		const h = harness();
		h.controller.update(doc('a'));
		await h.settle();
		h.controller.destroy();
		h.opens[0]!.resolve('tvframe://localhost/late');
		await h.settle();
		expect(h.shown).not.toContain('tvframe://localhost/late');
		expect(h.calls.at(-1)).toEqual(['html_frame_close', { token: h.tokenOf(0) }]);
	});

	it('shows the failure when the open is refused, and may try the same document again', async () => {
		const h = harness();
		vi.spyOn(console, 'error').mockImplementation(() => {});
		h.controller.update(doc('a'));
		await h.settle();
		h.opens[0]!.reject('html frame: child-frame guard unavailable');
		await h.settle();
		expect(h.onError).toHaveBeenCalledTimes(1);
		expect(console.error).toHaveBeenCalledWith(
			'[html-frame] could not open the frame document:',
			'html frame: child-frame guard unavailable'
		);
		h.controller.update(doc('a'));
		await h.settle();
		expect(h.opens).toHaveLength(2);
	});

	it('re-serves a self-reloading document three times in 10 s, then fails; later reloads are served', async () => {
		vi.useFakeTimers({ toFake: ['Date'] });
		vi.setSystemTime(0);
		const h = harness();
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		h.controller.update(doc('a'));
		const serve = async (i: number) => {
			await h.settle();
			h.opens[i]!.resolve(`tvframe://localhost/${i}`);
			await h.settle();
		};
		await serve(0);
		h.sendSpent('someone-else');
		h.sendSpent(h.tokenOf(0), {});
		expect(h.opens).toHaveLength(1);
		for (let i = 0; i < 3; i++) {
			vi.setSystemTime(1000 * (i + 1));
			h.sendSpent(h.tokenOf(i));
			await serve(i + 1);
		}
		expect(h.opens).toHaveLength(4);
		vi.setSystemTime(4000);
		h.sendSpent(h.tokenOf(3));
		await h.settle();
		expect(h.opens).toHaveLength(4);
		expect(h.onError).toHaveBeenCalledTimes(1);
		expect(String(error.mock.calls[0]![1])).toContain(
			'the frame reloaded itself more than 3 times in 10 s'
		);

		const g = harness();
		vi.setSystemTime(0);
		g.controller.update(doc('b'));
		await g.settle();
		g.opens[0]!.resolve('tvframe://localhost/b0');
		await g.settle();
		for (const [i, at] of [0, 1000, 2000, 10_000].entries()) {
			vi.setSystemTime(at);
			g.sendSpent(g.tokenOf(i));
			await g.settle();
			g.opens[i + 1]!.resolve(`tvframe://localhost/b${i + 1}`);
			await g.settle();
		}
		expect(g.onError).not.toHaveBeenCalled();
		expect(g.shown.at(-1)).toBe('tvframe://localhost/b4');
	});
});
