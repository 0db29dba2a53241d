import { describe, expect, it, vi } from 'vitest';
import {
	currentTheme,
	frameBackground,
	frameDocument,
	frameHeightState,
	frameSandbox,
	pinFrameBase
} from './frameDocument';

const BASE = '<base href="about:srcdoc">';

describe('pinFrameBase', () => {
	it.each([
		['<p>hi</p>', `${BASE}<p>hi</p>`],
		['\uFEFF<p>hi</p>', `\uFEFF${BASE}<p>hi</p>`],
		['<!DOCTYPE html><html></html>', `<!DOCTYPE html>${BASE}<html></html>`],
		[
			'\uFEFF <!-- a --> <!--b-->\n<!doctype html><p>x',
			`\uFEFF <!-- a --> <!--b-->\n<!doctype html>${BASE}<p>x`
		],
		['<!-- only a comment --><p>x', `${BASE}<!-- only a comment --><p>x`],
		['<head><base href="https://x.org/"></head>', '<head><base href="https://x.org/"></head>'],
		['<BASE target="_blank" HREF = "a/">', '<BASE target="_blank" HREF = "a/">'],
		['<base target="_blank"><p>x', `${BASE}<base target="_blank"><p>x`]
	])('%j', (text, expected) => {
		expect(pinFrameBase(text)).toBe(expected);
	});
});

describe('frameDocument', () => {
	/** Whether every part occurs, each after the one before it. */
	const inOrder = (doc: string, ...parts: string[]) =>
		parts
			.map((part) => doc.indexOf(part))
			.every((at, i, all) => at >= 0 && (i === 0 || (all[i - 1] ?? -1) < at));
	const STYLE = '<style>html,body{overflow:hidden}';
	const THEME = "setAttribute('data-theme'";

	it('puts theme and scripts in front of a document without head tags', () => {
		const doc = frameDocument('<p>body</p>', 'dark', null, 3);
		expect(
			inOrder(
				doc,
				THEME,
				STYLE,
				"addEventListener('dragover'",
				'tv-scroll-to',
				'var G=3,',
				BASE,
				'<p>body</p>'
			)
		).toBe(true);
		expect(doc.startsWith(`<script>document.documentElement.${THEME}`)).toBe(true);
		expect(doc).toContain(':root{background-color:var(--tv-bg,#000)}');
	});

	it.each([
		['<html><head><title>t</title></head><body>b</body></html>', '<title>t</title>', 'body>b'],
		['<HEAD lang="x"><title>t</title></HEAD >b', '<title>t</title>', '</HEAD >']
	])('places the theme after <head> and the scripts before </head> in %j', (text, inner, after) => {
		const doc = frameDocument(text, 'light');
		const lower = doc.toLowerCase();
		expect(inOrder(lower, '<head', THEME.toLowerCase(), inner, STYLE, after.toLowerCase())).toBe(
			true
		);
		expect(doc).toContain('#faf9f5');
	});

	it('puts the scripts first when only the opening head tag exists', () => {
		const doc = frameDocument('<head><title>t</title><p>x', 'light', null, 0, false);
		expect(doc.startsWith(STYLE)).toBe(true);
		expect(doc.indexOf(THEME)).toBeGreaterThan(doc.indexOf('<head>'));
		expect(doc).not.toContain(BASE);
	});

	it('adds no theme for another theme name', () => {
		expect(frameDocument('<p>x', 'system')).not.toContain(THEME);
	});

	it.each([
		['<p>x', null],
		['<script>on("tv-fontsize")</script>', 16],
		["<script>on('tv-fontsize')</script>", 16],
		['<p>tv-fontsize</p>', null]
	])('uses the font size only for a document asking for it: %j', (text, size) => {
		expect(frameDocument(text, 'light', 16)).toContain(`S=${JSON.stringify(size)}`);
	});

	it('sandboxes frames to scripts alone', () => {
		expect(frameSandbox).toBe('allow-scripts');
	});
});

describe('the boot script', () => {
	function boot(gen: number) {
		const doc = frameDocument('<p>x', 'light', null, gen);
		const scripts = [...doc.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]!);
		const source = scripts.find((s) => s.includes('var G='))!;
		const posted: unknown[] = [];
		const parent = { postMessage: (message: unknown) => posted.push(message) };
		const listeners: Record<string, ((event: unknown) => void)[]> = {};
		const win = {
			innerHeight: 600,
			addEventListener: (type: string, fn: (event: unknown) => void) =>
				(listeners[type] ??= []).push(fn),
			parent
		};
		const frames: (() => void)[] = [];
		const root = { scrollHeight: 100 };
		const body = { style: {} as Record<string, string> };
		const fakeDocument = {
			documentElement: root,
			body,
			head: { appendChild: vi.fn() },
			createElement: () => ({}),
			addEventListener: vi.fn()
		};
		class Observer {
			observe() {}
			disconnect() {}
		}
		new Function(
			'parent',
			'window',
			'document',
			'requestAnimationFrame',
			'ResizeObserver',
			'MutationObserver',
			source
		)(parent, win, fakeDocument, (fn: () => void) => frames.push(fn), Observer, Observer);
		const flush = () => frames.splice(0).forEach((fn) => fn());
		const send = (data: unknown, source: unknown = parent) =>
			listeners.message!.forEach((fn) => fn({ source, data }));
		return { posted, root, flush, send };
	}

	it('boots, reports changes above 4 pixels, and obeys only its parent and generation', () => {
		const frame = boot(7);
		frame.flush();
		expect(frame.posted).toEqual([
			{ type: 'tv-boot', gen: 7 },
			{ type: 'tv-dash-resize', height: 100, viewportDelta: null, gen: 7 }
		]);
		frame.posted.length = 0;
		frame.root.scrollHeight = 104;
		frame.send({ type: 'tv-request-measure', gen: 7 });
		frame.flush();
		expect(frame.posted).toHaveLength(1);
		frame.root.scrollHeight = 109;
		frame.send({ type: 'tv-viewport-mode', gen: 6 });
		frame.send({ type: 'tv-viewport-mode', gen: 7 }, { postMessage() {} });
		frame.send({ type: 'tv-request-measure', gen: 7 });
		frame.flush();
		expect(frame.posted).toHaveLength(2);
		frame.posted.length = 0;
		frame.root.scrollHeight = 200;
		frame.send({ type: 'tv-viewport-mode', gen: 7 });
		frame.send({ type: 'tv-request-measure', gen: 7 });
		frame.flush();
		expect(frame.posted).toEqual([]);
	});
});

describe('frameHeightState', () => {
	it.each([
		[
			'two viewport-driven changes in a row switch to viewport mode',
			[
				[500, null],
				[520, 20],
				[540, 20],
				[900, null]
			],
			[500, 520, null, null]
		],
		[
			'a change with a small delta clears the pending flag',
			[
				[500, null],
				[520, 20],
				[521, 1],
				[540, 20]
			],
			[500, 520, 521, 540]
		],
		['the first report is taken as it is', [[300, 50]], [300]]
	] as const)('%s', (_case, reports, heights) => {
		const state = frameHeightState();
		const answers = reports.map(([height, viewportDelta]) => state.next({ height, viewportDelta }));
		expect(answers.map((a) => a.height)).toEqual(heights);
		expect(answers.map((a) => a.viewportMode)).toEqual(heights.map((h) => h === null));
	});

	it('starts over after reset', () => {
		const state = frameHeightState();
		for (const delta of [null, 20, 20]) state.next({ height: 1, viewportDelta: delta });
		state.reset();
		expect(state.next({ height: 400, viewportDelta: 30 })).toEqual({
			height: 400,
			viewportMode: false
		});
	});
});

describe('theme', () => {
	it.each([
		[['dark'], null, 'dark'],
		[[], 'dark', 'dark'],
		[[], 'light', 'light'],
		[['other'], null, 'light']
	])('classes %j and data-theme %j read as %s', (classes, dataTheme, theme) => {
		const root = document.createElement('html');
		root.classList.add(...classes);
		if (dataTheme) root.setAttribute('data-theme', dataTheme);
		expect(currentTheme(root)).toBe(theme);
	});

	it('paints dark frames black and light ones paper white', () => {
		expect([frameBackground('dark'), frameBackground('light')]).toEqual(['#000', '#faf9f5']);
	});
});
