import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';
import { createThemeStore, parseThemeMode } from './themeStore';

/** A system colour scheme the test switches, counting its listeners. */
function fakeSystem(dark: boolean) {
	const listeners: Array<() => void> = [];
	const query = {
		get matches() {
			return dark;
		},
		addEventListener: (_type: string, listener: () => void) => listeners.push(listener)
	};
	window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
	return {
		listeners,
		set(next: boolean) {
			dark = next;
			listeners.forEach((listener) => listener());
		}
	};
}

const pageIsDark = () => document.documentElement.classList.contains('dark');
const themeColor = () =>
	document.querySelector('meta[name="theme-color"]')?.getAttribute('content');

beforeEach(() => {
	localStorage.clear();
	document.documentElement.className = '';
	document.head.innerHTML = '<meta name="theme-color" content="#faf9f5">';
});

afterEach(() => {
	vi.unstubAllGlobals();
	delete (globalThis as Record<string, unknown>).__TEVRA_IPC__;
});

describe('the stored mode', () => {
	it.each<[string | null, string]>([
		['light', 'light'],
		['dark', 'dark'],
		['system', 'system'],
		['SYSTEM', 'system'],
		['Dark', 'system'],
		['', 'system'],
		[null, 'system']
	])('%s reads as %s', (stored, mode) => {
		expect(parseThemeMode(stored)).toBe(mode);
		if (stored !== null) localStorage.setItem('theme', stored);
		expect(get(createThemeStore())).toBe(mode);
	});
});

describe('themeStore', () => {
	it('cycles from dark to system, which follows a light system and is stored', () => {
		fakeSystem(false);
		const store = createThemeStore();
		store.set('dark');
		expect([pageIsDark(), themeColor()]).toEqual([true, '#000000']);
		store.cycle();
		expect(get(store)).toBe('system');
		expect(localStorage.getItem('theme')).toBe('system');
		expect([pageIsDark(), themeColor()]).toEqual([false, '#faf9f5']);
		store.cycle();
		expect(get(store)).toBe('light');
	});

	it('toggles to an explicit mode, the opposite of what the system shows', () => {
		fakeSystem(true);
		const store = createThemeStore();
		store.init();
		expect(pageIsDark()).toBe(true);
		store.toggle();
		expect(get(store)).toBe('light');
		expect(pageIsDark()).toBe(false);
	});

	it('registers one system listener however often it starts, and follows it only in system mode', () => {
		const system = fakeSystem(false);
		const store = createThemeStore();
		store.init();
		store.init();
		expect(system.listeners).toHaveLength(1);
		system.set(true);
		expect(pageIsDark()).toBe(true);
		store.set('light');
		system.set(true);
		expect(pageIsDark()).toBe(false);
	});

	it('asks the native frame to follow the system in system mode, and for the theme otherwise', async () => {
		fakeSystem(true);
		const fake: FakeBridge = createFakeBridge();
		Object.defineProperty(globalThis, '__TEVRA_IPC__', { value: fake.bridge, configurable: true });
		const store = createThemeStore();
		store.set('system');
		store.set('light');
		await vi.waitFor(() => expect(fake.invocations).not.toHaveLength(0));
		// The latest request wins; the earlier one gave up while the window interface loaded.
		expect(fake.invocations.map((call) => [call.cmd, call.args])).toEqual([
			['plugin:window|set_theme', { value: 'light' }]
		]);
		store.set('system');
		await vi.waitFor(() => expect(fake.invocations).toHaveLength(2));
		expect(fake.invocations[1]?.args).toEqual({ value: null });
	});
});
