import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type WindowModule = typeof import('./zoom');

let fake: FakeBridge;
let refuseZoom: boolean;
let win: WindowModule;
let reported: string[];

async function load(stored?: string, desktop = true) {
	localStorage.clear();
	if (stored !== undefined) localStorage.setItem('interface-zoom', stored);
	if (desktop) vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	// Each page life reads the stored factor once and loads the window interface once.
	vi.resetModules();
	win = await import('./zoom');
	reported = [];
}

const zoomCalls = () =>
	fake.invocations
		.filter((call) => call.cmd === 'plugin:webview|set_webview_zoom')
		.map((call) => (call.args as { value: number }).value);

beforeEach(() => {
	fake = createFakeBridge();
	refuseZoom = false;
	fake.answer = (cmd) => {
		if (cmd === 'plugin:webview|set_webview_zoom' && refuseZoom) throw 'zoom refused';
		return null;
	};
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	// Failures are reported as "[tag] failed:", without a toast.
	vi.spyOn(console, 'error').mockImplementation((first: unknown) => {
		const tag = /^\[(.+)\] failed:$/.exec(String(first))?.[1];
		if (tag) reported.push(tag);
	});
});

afterEach(() => {
	vi.doUnmock('$lib/platform/bridge/window');
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('interface zoom', () => {
	it.each<[string | undefined, number]>([
		[undefined, 1],
		['1.5', 1.5],
		['3', 2],
		['0.1', 0.5],
		['abc', 1],
		['', 1],
		['Infinity', 1]
	])('reads %j as %d', async (stored, expected) => {
		await load(stored);
		expect(get(win.interfaceZoom)).toBe(expected);
	});

	it('steps without rounding, shows whole percentages, and stays within the limits', async () => {
		await load();
		await win.zoomIn();
		await win.zoomIn();
		expect(get(win.interfaceZoom)).toBe(1.2000000000000002);
		expect(win.zoomPercent(get(win.interfaceZoom))).toBe(120);
		expect(localStorage.getItem('interface-zoom')).toBe('1.2000000000000002');
		await win.resetZoom();
		expect(get(win.interfaceZoom)).toBe(1);
		expect(zoomCalls()).toEqual([1.1, 1.2000000000000002, 1]);

		await load('2');
		await win.zoomIn();
		expect(get(win.interfaceZoom)).toBe(2);
		expect(zoomCalls().at(-1)).toBe(2);
		await load('0.5');
		await win.zoomOut();
		expect(get(win.interfaceZoom)).toBe(0.5);
	});

	it('takes a refused factor back, in the store and in storage, and reports it', async () => {
		await load('1.5');
		refuseZoom = true;
		await win.zoomIn();
		expect(get(win.interfaceZoom)).toBe(1.5);
		expect(localStorage.getItem('interface-zoom')).toBe('1.5');
		expect(reported).toEqual(['interface-zoom-update']);
		const { toastStore } = await import('$lib/core/stores/toastStore');
		expect(get(toastStore).toasts).toEqual([]);
		// The chain goes on after a failure.
		refuseZoom = false;
		await win.zoomOut();
		expect(get(win.interfaceZoom)).toBe(1.4);
	});

	it('applies the stored factor at start, reporting a refusal without rejecting', async () => {
		await load('1.5');
		await win.applyStoredZoom();
		expect(zoomCalls()).toEqual([1.5]);
		refuseZoom = true;
		await expect(win.applyStoredZoom()).resolves.toBeUndefined();
		expect(reported).toEqual(['interface-zoom']);
	});

	it('on the web changes the store and applies nothing', async () => {
		await load(undefined, false);
		await win.zoomIn();
		await win.applyStoredZoom();
		expect(get(win.interfaceZoom)).toBe(1.1);
		expect(fake.invocations).toEqual([]);
		expect(reported).toEqual([]);
	});
});
