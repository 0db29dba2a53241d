import { afterEach, describe, expect, it, vi } from 'vitest';
import {
	createDashboardHost,
	dashboardFontKey,
	dashboardRebuildKey,
	observeDashboardTheme,
	readDashboardFontSize,
	readHeightReport,
	stepDashboardFontSize,
	type DashboardFrameSurface
} from './dashboardHost';

/** A host over a fake frame: what it posted, the heights it set, whether it fills the pane. */
function hostOverFakeFrame() {
	const frame = {} as Window;
	const posted: Record<string, unknown>[] = [];
	const heights: (number | null)[] = [];
	const viewport = { started: 0, stopped: 0 };
	const scrolls: [number, number, string][] = [];
	const surface: DashboardFrameSurface = {
		frameWindow: () => frame,
		post: (message) => posted.push(message),
		setHeight: (height) => heights.push(height),
		fillViewport: () => {
			viewport.started++;
			return () => viewport.stopped++;
		},
		scrollTo: (top, bottom, block) => scrolls.push([top, bottom, block])
	};
	const host = createDashboardHost(surface);
	const send = (data: unknown, source: unknown = frame) =>
		host.handleMessage({ source: source as Window, data });
	const setHeights = () => heights.filter((h) => h !== null);
	return { host, send, posted, heights, setHeights, viewport, scrolls };
}

afterEach(() => {
	vi.useRealTimers();
});

describe('dashboard frame messages', () => {
	it('parks height reports until the document announces its own sizing, then applies the latest', () => {
		const { host, send, posted, setHeights } = hostOverFakeFrame();
		const gen = host.rebuild();
		send({ type: 'tv-boot', gen });
		send({ type: 'tv-dash-resize', gen, height: 300, viewportDelta: null });
		send({ type: 'tv-dash-resize', gen, height: 420, viewportDelta: null });
		expect(setHeights()).toEqual([]);
		send({ type: 'tv-resize', gen });
		expect(setHeights()).toEqual([420]);
		expect(posted).toContainEqual({ type: 'tv-request-measure', gen });
		send({ type: 'tv-dash-resize', gen, height: 500, viewportDelta: null });
		expect(setHeights()).toEqual([420, 500]);
	});

	it.each([
		['a zero height', { height: 0 }],
		['a negative height', { height: -5 }],
		['a height that is no number', { height: 'tall' }],
		['a delta that is no number', { height: 300, viewportDelta: 'abc' }],
		['an endless height', { height: Infinity }]
	])('drops %s', (_, fields) => {
		expect(readHeightReport({ viewportDelta: null, ...fields })).toBeNull();
		const { host, send, setHeights } = hostOverFakeFrame();
		const gen = host.rebuild();
		send({ type: 'tv-boot', gen });
		send({ type: 'tv-resize', gen });
		send({ type: 'tv-dash-resize', gen, viewportDelta: null, ...fields });
		expect(setHeights()).toEqual([]);
	});

	it('takes numbers written as text', () => {
		expect(readHeightReport({ height: '250', viewportDelta: '12' })).toEqual({
			height: 250,
			viewportDelta: 12
		});
	});

	it('gives a document sized by its frame a fixed height after two viewport-driven reports', () => {
		const { host, send, posted, viewport, setHeights } = hostOverFakeFrame();
		const gen = host.rebuild();
		send({ type: 'tv-boot', gen });
		send({ type: 'tv-resize', gen });
		send({ type: 'tv-dash-resize', gen, height: 400, viewportDelta: null });
		send({ type: 'tv-dash-resize', gen, height: 600, viewportDelta: 200 });
		expect(host.viewportMode).toBe(false);
		send({ type: 'tv-dash-resize', gen, height: 800, viewportDelta: 200 });
		expect(host.viewportMode).toBe(true);
		expect(viewport.started).toBe(1);
		expect(posted).toContainEqual({ type: 'tv-viewport-mode', gen });
		expect(setHeights()).toEqual([400, 600]);
		// A rebuild leaves viewport mode and clears the explicit heights.
		host.rebuild();
		expect(viewport.stopped).toBe(1);
		expect(host.viewportMode).toBe(false);
	});

	it('ignores the reports of an older document and messages from any other window', () => {
		const { host, send, setHeights, scrolls } = hostOverFakeFrame();
		const old = host.rebuild();
		send({ type: 'tv-boot', gen: old });
		send({ type: 'tv-resize', gen: old });
		const gen = host.rebuild();
		expect(gen).toBe(old + 1);
		send({ type: 'tv-boot', gen: old });
		send({ type: 'tv-resize', gen: old });
		send({ type: 'tv-dash-resize', gen: old, height: 300, viewportDelta: null });
		expect(setHeights()).toEqual([]);
		const stranger = {};
		send({ type: 'tv-boot', gen }, stranger);
		send({ type: 'tv-resize', gen }, stranger);
		send({ type: 'tv-scroll-to', top: 1, bottom: 2, block: 'start' }, stranger);
		send({ type: 'tv-dash-resize', gen, height: 300, viewportDelta: null }, stranger);
		send('tv-boot');
		send(null);
		expect(setHeights()).toEqual([]);
		expect(scrolls).toEqual([]);
		send({ type: 'tv-scroll-to', top: 10, bottom: 30, block: 'center' });
		expect(scrolls).toEqual([[10, 30, 'center']]);
	});

	it('posts the theme and font size 50 ms after the frame loaded, and on later changes without a rebuild', () => {
		vi.useFakeTimers();
		const { host, posted } = hostOverFakeFrame();
		const gen = host.rebuild();
		host.postLook('dark', 20);
		expect(posted).toEqual([]);
		vi.advanceTimersByTime(50);
		expect(posted).toEqual([
			{ type: 'tv-theme', theme: 'dark' },
			{ type: 'tv-fontsize', size: 20, gen }
		]);
		const root = document.createElement('div');
		const stop = observeDashboardTheme(root, host.postTheme);
		root.classList.add('dark');
		return Promise.resolve().then(() => {
			expect(posted.at(-1)).toEqual({ type: 'tv-theme', theme: 'dark' });
			root.classList.remove('dark');
			return Promise.resolve().then(() => {
				expect(posted.at(-1)).toEqual({ type: 'tv-theme', theme: 'light' });
				expect(host.generation).toBe(gen);
				stop();
			});
		});
	});
});

describe('dashboard font size', () => {
	it.each([
		[12, -1, 12],
		[13, -1, 12],
		[18, 1, 19],
		[24, 1, 24]
	] as const)('from %i a step of %i gives %i', (size, step, expected) => {
		expect(stepDashboardFontSize(size, step)).toBe(expected);
	});

	it.each([
		[null, 18],
		['20', 20],
		['12', 12],
		['24', 24],
		['11', 18],
		['25', 18],
		['19.5', 18],
		['big', 18]
	])('reads the stored %s as %i', (stored, expected) => {
		const storage = new Map<string, string>();
		if (stored !== null) storage.set('tv-dash-font-note-7', stored);
		const read = { getItem: (key: string) => storage.get(key) ?? null };
		expect(readDashboardFontSize(read, 'note-7')).toBe(expected);
	});

	it('keeps each note under its own key, and rebuilds when the note, its text or the view changes', () => {
		expect(dashboardFontKey('abc')).toBe('tv-dash-font-abc');
		expect(dashboardFontKey(null)).toBe('tv-dash-font-');
		const keys = new Set([
			dashboardRebuildKey('a', '<p>x</p>', true),
			dashboardRebuildKey('b', '<p>x</p>', true),
			dashboardRebuildKey('a', '<p>y</p>', true),
			dashboardRebuildKey('a', '<p>x</p>', false)
		]);
		expect(keys.size).toBe(4);
	});
});
