import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';

type WindowModule = typeof import('./index');

let fake: FakeBridge;
let win: WindowModule;

async function load() {
	vi.stubGlobal('__TEVRA_IPC__', fake.bridge);
	// Each page life loads the window interface once.
	vi.resetModules();
	win = await import('./index');
}

beforeEach(() => {
	fake = createFakeBridge();
	fake.answer = () => null;
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	vi.doUnmock('$lib/platform/bridge/window');
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('window access', () => {
	it('sets only the latest of two quick theme changes', async () => {
		await load();
		await Promise.all([win.setWindowTheme('dark'), win.setWindowTheme('light')]);
		const themes = fake.invocations.filter((call) => call.cmd === 'plugin:window|set_theme');
		expect(themes.map((call) => call.args)).toEqual([{ value: 'light' }]);
	});

	it('never rejects a focus or a theme, and warns instead', async () => {
		await load();
		fake.answer = () => {
			throw 'window gone';
		};
		await expect(win.focusWindow()).resolves.toBeUndefined();
		await expect(win.setWindowTheme(null)).resolves.toBeUndefined();
		expect(console.warn).toHaveBeenCalledWith(
			'[native-window] Could not focus the window:',
			'window gone'
		);
		expect(console.warn).toHaveBeenCalledWith(
			'[native-window] Could not apply the theme to the native window:',
			'window gone'
		);
	});

	it('loads the window interface again after a failed load', async () => {
		vi.doMock('$lib/platform/bridge/window', () => {
			throw new Error('chunk missing');
		});
		await load();
		await expect(win.loadWindowApi()).rejects.toThrow();
		await win.preloadWindowApi();
		expect(console.warn).toHaveBeenCalledWith(
			'[native-window] Could not preload the window API:',
			expect.anything()
		);
		vi.doUnmock('$lib/platform/bridge/window');
		const api = await win.loadWindowApi();
		expect(typeof api.focusWindow).toBe('function');
		expect(await win.loadWindowApi()).toBe(api);
	});
});
