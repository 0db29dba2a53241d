import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SampleSet } from './samples';

const perf = vi.hoisted(() => ({ enabled: true, rows: [] as Array<Record<string, unknown>> }));
vi.mock('../log', () => ({
	isPerfLogEnabled: () => perf.enabled,
	recordPerfEntry: (row: Record<string, unknown>) => perf.rows.push(row),
	guardPerfCall: <T>(call: () => T) => {
		try {
			return call();
		} catch {
			return undefined;
		}
	},
	takePerfWriteStats: () => ({ writes: 0, bytes: 0, maxMs: 0 })
}));

const monitor = await import('./monitor');
const reasons = () => perf.rows.map((row) => row.reason);
const last = () => perf.rows.at(-1) ?? {};

type Bridge = { invoke: (cmd: string) => Promise<unknown>; pendingCount: () => number };
const setBridge = (bridge: Bridge | undefined) =>
	Object.defineProperty(globalThis, '__TEVRA_IPC__', { value: bridge, configurable: true });

beforeEach(() => {
	vi.useFakeTimers({
		toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance']
	});
	perf.enabled = true;
	perf.rows = [];
	setBridge(undefined);
});

afterEach(() => {
	monitor.stopResponsivenessMonitor();
	setBridge(undefined);
	vi.useRealTimers();
});

describe('sample sets', () => {
	it.each([
		[[], { n: 0 }],
		[[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], { n: 10, p50: 5, p95: 10, max: 10 }],
		[[0.14, 0.26], { n: 2, p50: 0.1, p95: 0.3, max: 0.3 }]
	])('summarise %j by nearest rank', (values, summary) => {
		const set = new SampleSet();
		for (const value of values) set.add(value);
		expect(set.summary()).toEqual(summary);
	});

	it('keep the last 512 samples for the percentiles, and the count and maximum of all', () => {
		const set = new SampleSet();
		for (let i = 1; i <= 1000; i++) set.add(i > 512 ? 1 : 5000);
		expect(set.summary()).toEqual({ n: 1000, p50: 1, p95: 1, max: 5000 });
	});
});

describe('the responsiveness monitor', () => {
	it('with the performance log off answers false and listens to nothing', () => {
		perf.enabled = false;
		const listen = vi.spyOn(window, 'addEventListener');
		expect(monitor.startResponsivenessMonitor()).toBe(false);
		expect(listen).not.toHaveBeenCalled();
		vi.advanceTimersByTime(600_000);
		expect(perf.rows).toEqual([]);
	});

	it('writes a start row, then an interval row every five minutes, with the row members in order', () => {
		expect(monitor.startResponsivenessMonitor()).toBe(true);
		expect(monitor.startResponsivenessMonitor()).toBe(true);
		expect(reasons()).toEqual(['start']);
		vi.advanceTimersByTime(monitor.INTERVAL_ROW_MS);
		expect(reasons()).toEqual(['start', 'interval']);
		const row = last();
		expect(Object.keys(row).slice(0, 19)).toEqual([
			'type',
			'reason',
			'seq',
			'uptimeMs',
			'uptimeWallMs',
			'sinceLastMs',
			'sinceLastWallMs',
			'visible',
			'focused',
			'dpr',
			'clock',
			'gaps',
			'keys',
			'keyOrder',
			'loop',
			'ping',
			'bridge',
			'dump',
			'dom'
		]);
		expect(row.seq).toBe(1);
		expect(row.loop).toMatchObject({ ticks: 300, stalls100: 0 });
		expect(row.bridge).toEqual({ callbacks: -1, callbacksMax: -1 });
	});

	it('writes one gap row at wake-up and an after-gap row a minute later; a second sleep soon after is suppressed', () => {
		monitor.startResponsivenessMonitor();
		vi.advanceTimersByTime(5000);
		vi.setSystemTime(Date.now() + 3_600_000);
		vi.advanceTimersByTime(1000);
		expect(reasons()).toEqual(['start', 'gap']);
		expect(last().gaps).toMatchObject({ count: 1, suppressedRows: 0 });
		vi.advanceTimersByTime(monitor.AFTER_GAP_DELAY_MS);
		expect(reasons()).toEqual(['start', 'gap', 'after-gap']);
		vi.advanceTimersByTime(60_000);
		vi.setSystemTime(Date.now() + 300_000);
		vi.advanceTimersByTime(1000);
		expect(reasons().filter((reason) => reason === 'gap')).toHaveLength(1);
		expect(last().gaps).toMatchObject({ count: 2, suppressedRows: 1 });
	});

	it('counts key delivery, key order and the frame after a key typed into an editable element', () => {
		const frames: FrameRequestCallback[] = [];
		vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
			frames.push(callback);
			return frames.length;
		});
		monitor.startResponsivenessMonitor();
		const field = document.createElement('textarea');
		document.body.append(field);
		for (let i = 0; i < 10; i++) {
			vi.advanceTimersByTime(4);
			field.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
			frames.splice(0).forEach((frame) => frame(performance.now()));
		}
		field.dispatchEvent(new InputEvent('input', { inputType: 'insertText', bubbles: true }));
		vi.advanceTimersByTime(monitor.INTERVAL_ROW_MS);
		const keys = last().keys as Record<string, unknown>;
		expect(keys.count).toBe(10);
		expect((keys.deliveryMs as { n: number }).n + (keys.badStamp as number)).toBe(10);
		expect((keys.keyToRafMs as { n: number }).n).toBe(10);
		const order = last().keyOrder as Array<Record<string, unknown>>;
		expect(order).toHaveLength(11);
		expect(order[0]).toMatchObject({ type: 'keydown', category: 'ins' });
		expect(order[10]).toMatchObject({ type: 'input', category: 'ins', inputType: 'insertText' });
		field.remove();
	});

	it('counts a ping that never answers as a stall after a minute, and sends no other until it settles', async () => {
		let answer: (value: string) => void = () => {};
		const invoke = vi
			.fn<(cmd: string) => Promise<string>>(async () => '0.1.9')
			.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
		setBridge({ invoke, pendingCount: () => 1 });
		monitor.startResponsivenessMonitor();
		vi.advanceTimersByTime(10_000);
		expect(invoke.mock.calls[0]?.[0]).toBe('plugin:app|version');
		vi.advanceTimersByTime(monitor.PING_STALL_MS + 30_000);
		expect(invoke).toHaveBeenCalledTimes(1);
		answer('0.1.9');
		await vi.advanceTimersByTimeAsync(monitor.INTERVAL_ROW_MS);
		const ping = perf.rows.find((row) => row.reason === 'interval')?.ping;
		expect(ping).toMatchObject({ stalls: 1, errors: 0, ms: { n: 19 } });
		expect((ping as { stallMs: number }).stallMs).toBeGreaterThanOrEqual(monitor.PING_STALL_MS);
		expect(invoke.mock.calls.length).toBeGreaterThan(1);
		expect(last().bridge).toEqual({ callbacks: 1, callbacksMax: 1 });
	});

	it('keeps the second probe registered under one name, whatever the first remover does', () => {
		const removeFirst = monitor.registerHealthProbe('menu', () => ({ from: 'first' }));
		const removeSecond = monitor.registerHealthProbe('menu', () => ({ from: 'second' }));
		monitor.registerHealthProbe('broken', () => {
			throw new Error('probe failed');
		});
		removeFirst();
		monitor.startResponsivenessMonitor();
		expect(last().menu).toEqual({ from: 'second' });
		expect('broken' in last()).toBe(false);
		removeSecond();
	});
});
