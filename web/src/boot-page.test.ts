// @vitest-environment node
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { JSDOM, VirtualConsole } from 'jsdom';
import { describe, expect, it, vi } from 'vitest';
import { launchScreenLinks, launchScreenPng } from '../scripts/launch-screens.mjs';

// The framework fills both placeholders at build time; the boot page's own scripts must work
// without anything it adds.
const template = readFileSync(new URL('./app.html', import.meta.url), 'utf8')
	.replace('%sveltekit.head%', '')
	.replace('%sveltekit.body%', '');

interface BootOptions {
	url?: string;
	theme?: string;
	systemDark?: boolean;
	desktop?: boolean;
	storage?: Record<string, string>;
	caches?: { keys(): Promise<string[]>; delete(name: string): Promise<boolean> };
}

function boot(options: BootOptions = {}) {
	const timers: Array<{ run: () => void; ms: number; cleared: boolean }> = [];
	const navigations: string[] = [];
	const scheme = { matches: options.systemDark ?? false, onChange: () => {} };
	const virtualConsole = new VirtualConsole();
	virtualConsole.on('jsdomError', (error) => {
		if (/navigation/i.test(error.message)) navigations.push(error.message);
		else throw error;
	});
	const dom = new JSDOM(template, {
		url: options.url ?? 'http://tevra.localhost/',
		runScripts: 'dangerously',
		virtualConsole,
		beforeParse(window) {
			for (const [key, value] of Object.entries(options.storage ?? {})) {
				window.localStorage.setItem(key, value);
			}
			if (options.theme !== undefined) window.localStorage.setItem('theme', options.theme);
			window.matchMedia = (() => ({
				get matches() {
					return scheme.matches;
				},
				addEventListener: (_type: string, listener: () => void) => (scheme.onChange = listener)
			})) as unknown as typeof window.matchMedia;
			window.setTimeout = ((run: () => void, ms: number) =>
				timers.push({ run, ms, cleared: false })) as unknown as typeof window.setTimeout;
			window.clearTimeout = ((id: number) => {
				const timer = timers[id - 1];
				if (timer) timer.cleared = true;
			}) as typeof window.clearTimeout;
			if (options.desktop) Object.defineProperty(window, '__TEVRA_IPC__', { value: {} });
			if (options.caches) Object.defineProperty(window, 'caches', { value: options.caches });
		}
	});
	const { window } = dom;
	const fire = (ms: number) => {
		for (const timer of timers) if (timer.ms === ms && !timer.cleared) timer.run();
	};
	const setSystemDark = (dark: boolean) => {
		scheme.matches = dark;
		scheme.onChange();
	};
	return { window, document: window.document, timers, fire, navigations, setSystemDark };
}

const themeColor = (document: Document) =>
	document.querySelector('meta[name="theme-color"]')?.getAttribute('content');
const favicon = (document: Document) => document.getElementById('favicon')?.getAttribute('href');
const overlay = (document: Document) =>
	document.getElementById('pwa-loading-timeout') as HTMLElement;

describe('theme before first paint', () => {
	it.each<[string, string | undefined, boolean, boolean, string]>([
		['system on a dark system', 'system', true, true, '/tevra-white.svg'],
		['nothing stored on a dark system', undefined, true, true, '/tevra-white.svg'],
		['an unknown value counts as system', 'SYSTEM', true, true, '/tevra-white.svg'],
		['light on a dark system keeps the system favicon', 'light', true, false, '/tevra-white.svg'],
		['dark on a light system', 'dark', false, true, '/tevra-black.svg'],
		['system on a light system', 'system', false, false, '/tevra-black.svg']
	])('%s', (_name, theme, systemDark, dark, icon) => {
		const { document } = boot({ theme, systemDark });
		expect(document.documentElement.classList.contains('dark')).toBe(dark);
		expect(themeColor(document)).toBe(dark ? '#000000' : '#faf9f5');
		expect(favicon(document)).toBe(icon);
	});

	it('swaps the favicon when the system scheme changes', () => {
		const { document, setSystemDark } = boot({ theme: 'light' });
		setSystemDark(true);
		expect(favicon(document)).toBe('/tevra-white.svg');
		expect(document.documentElement.classList.contains('dark')).toBe(false);
	});
});

describe('landing decision', () => {
	it.each<[string, BootOptions, string | null]>([
		['web home without a session', {}, 'tv-signed-out-landing'],
		[
			'web home with a stored session',
			{ storage: { 'sb-abc-auth-token': '{}' } },
			'tv-stored-session-landing'
		],
		['desktop app', { desktop: true }, null],
		['another path', { url: 'http://tevra.localhost/settings' }, null]
	])('%s', (_name, options, expected) => {
		const { document } = boot(options);
		const classes = [...document.documentElement.classList].filter((c) => c.startsWith('tv-'));
		expect(classes).toEqual(expected ? [expected] : []);
	});
});

describe('splash and failsafe', () => {
	it('hides the splash, then removes it, and tolerates a second call', () => {
		const { window, document, fire } = boot({ desktop: true });
		window.__tvHideSplash?.();
		expect(document.getElementById('app-splash')?.classList.contains('app-splash-hidden')).toBe(
			true
		);
		fire(300);
		expect(document.getElementById('app-splash')).toBeNull();
		expect(() => window.__tvHideSplash?.()).not.toThrow();
	});

	it('shows the recovery overlay after 15 s, and the ready signal hides it again', () => {
		const { window, document, fire } = boot({ desktop: true });
		fire(15000);
		expect(document.getElementById('app-splash')?.classList.contains('app-splash-hidden')).toBe(
			true
		);
		expect(overlay(document).style.display).toBe('flex');
		window.__pwaSignalReady?.();
		expect(overlay(document).style.display).toBe('none');
	});

	it('never fires once the ready signal came in time', () => {
		const { window, document, fire } = boot({ desktop: true });
		window.__pwaSignalReady?.();
		fire(15000);
		expect(overlay(document).style.display).toBe('none');
		expect(document.getElementById('app-splash')?.classList.contains('app-splash-hidden')).toBe(
			false
		);
	});

	it.each(['http://localhost:5173/', 'http://127.0.0.1:4173/'])('is not armed on %s', (url) => {
		const { window, timers } = boot({ url });
		expect(window.__pwaSignalReady).toBeUndefined();
		expect(window.__pwaClearCacheAndReload).toBeUndefined();
		expect(timers.filter((t) => t.ms === 15000)).toEqual([]);
	});
});

describe('clearing the cache', () => {
	const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

	it('clears every cache once and reloads, even when a deletion fails', async () => {
		const deleted = vi.fn(async (name: string) => {
			if (name === 'b') throw new Error('busy');
			return true;
		});
		const { document, navigations } = boot({
			desktop: true,
			caches: { keys: async () => ['a', 'b'], delete: deleted }
		});
		const button = document.querySelector('#pwa-loading-timeout button') as HTMLButtonElement;
		button.click();
		expect(button.textContent).toBe('Clearing...');
		expect(button.disabled).toBe(true);
		// The second press finds the button disabled.
		button.dispatchEvent(new document.defaultView!.MouseEvent('click', { bubbles: true }));
		await settle();
		await settle();
		expect(deleted.mock.calls.map(([name]) => name)).toEqual(['a', 'b']);
		expect(navigations).toHaveLength(1);
	});
});

describe('launch screens', () => {
	const links = (html: string) =>
		[
			...new JSDOM(html).window.document.querySelectorAll('link[rel="apple-touch-startup-image"]')
		].map((link) => [link.getAttribute('media'), link.getAttribute('href')]);

	it('links a light and a dark image for each phone screen, the ones the build writes', () => {
		expect(links(template)).toHaveLength(26);
		expect(links(template)).toEqual(links(launchScreenLinks().join('')));
	});

	it('draws the mark on the theme background', () => {
		const image = decodeRgbPng(launchScreenPng([320, 568, 2], 'dark'));
		expect([image.width, image.height]).toEqual([640, 1136]);
		expect(image.pixel(0, 0)).toEqual([0, 0, 0]);
		expect(image.pixel(320, 540)).toEqual([0x4c, 0xba, 0xba]);
	});
});

/** Just enough of PNG for the launch screens: 8-bit RGB, filter 0 rows. */
function decodeRgbPng(png: Buffer) {
	const width = png.readUInt32BE(16);
	const height = png.readUInt32BE(20);
	const chunks: Buffer[] = [];
	for (let at = 8; at < png.length;) {
		const length = png.readUInt32BE(at);
		if (png.toString('latin1', at + 4, at + 8) === 'IDAT')
			chunks.push(png.subarray(at + 8, at + 8 + length));
		at += 12 + length;
	}
	const rows = inflateSync(Buffer.concat(chunks));
	return {
		width,
		height,
		pixel: (x: number, y: number) => {
			const at = y * (width * 3 + 1) + 1 + x * 3;
			return [rows[at], rows[at + 1], rows[at + 2]];
		}
	};
}
