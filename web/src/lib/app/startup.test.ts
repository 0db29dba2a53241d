import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import * as memory from '$lib/core/perf/memory';
import { toastStore } from '$lib/core/stores/toastStore';
import {
	DESKTOP_MODULE_ORDER,
	FILE_OPEN_FAILURE_MESSAGE,
	MOUNT_ORDER,
	MOUNT_STEPS,
	runCreationSteps,
	runDesktopModules,
	runMountSequence,
	type NavigationEnds,
	type DesktopModule,
	type StartupContext,
	type StepTable,
	type MountStepName
} from './startup';

function context(desktop: boolean, destroyed = () => false): StartupContext {
	return {
		desktop,
		window,
		shell: { onboardingComponent: null, crashLoopHold: false, hiddenToastTag: null },
		services: { hasSession: () => false },
		isDestroyed: destroyed,
		onDestroy: () => {},
		onNavigate: () => {},
		afterNavigate: () => {}
	};
}

/** A table with every mount step, recording the order in which they ran. */
function recordingTable(
	ran: string[],
	when: (name: MountStepName) => 'always' | 'desktop' | 'web'
) {
	const table: StepTable<MountStepName> = {};
	for (const name of MOUNT_ORDER)
		table[name] = { when: when(name), run: () => void ran.push(name) };
	return table;
}

describe('the mount sequence', () => {
	it('runs the steps in their fixed order, each only where it applies', async () => {
		const web = new Set<MountStepName>(['app-updated-toast', 'version-check', 'deployment-events']);
		const when = (name: MountStepName) =>
			web.has(name) ? 'web' : MOUNT_STEPS[name]?.when === 'desktop' ? 'desktop' : 'always';
		const onDesktop: string[] = [];
		await runMountSequence(context(true), recordingTable(onDesktop, when));
		expect(onDesktop).toEqual(MOUNT_ORDER.filter((name) => !web.has(name)));
		const onWeb: string[] = [];
		await runMountSequence(context(false), recordingTable(onWeb, when));
		expect(onWeb).toEqual(MOUNT_ORDER.filter((name) => when(name) !== 'desktop'));
		expect(onWeb).not.toContain('desktop-modules');
	});

	it('puts the services in the order the page starts them', () => {
		const position = (name: MountStepName) => MOUNT_ORDER.indexOf(name);
		expect(position('hide-splash')).toBe(0);
		expect(position('theme')).toBeLessThan(position('file-drag-guard'));
		expect(position('desktop-modules')).toBeLessThan(position('signal-ready'));
		expect(position('signal-ready')).toBeLessThan(position('clean-url'));
		expect(position('connectivity')).toBeLessThan(position('ready-marker'));
		expect(DESKTOP_MODULE_ORDER).toEqual([
			'onboarding',
			'deep-links',
			'file-open',
			'file-menu',
			'updater',
			'install-signal'
		]);
	});

	it('ends the sequence at a step that stops it', async () => {
		const ran: string[] = [];
		const table = recordingTable(ran, () => 'always');
		table['desktop-modules'] = { when: 'always', run: async () => 'stop' as const };
		await runMountSequence(context(true), table);
		expect(ran).toEqual(MOUNT_ORDER.slice(0, MOUNT_ORDER.indexOf('desktop-modules')));
	});
});

describe('after a navigation', () => {
	it('records a memory snapshot when crossing between the local editor and the cloud pages', () => {
		const snapshot = vi.spyOn(memory, 'recordMemorySnapshot').mockImplementation(() => {});
		let hook: ((navigation: NavigationEnds) => void) | undefined;
		const desktop = { ...context(true), afterNavigate: (h: typeof hook) => (hook = h) };
		runCreationSteps(desktop);
		const go = (fromRouteId: string | null, toRouteId: string | null) =>
			hook?.({ from: null, to: null, fromRouteId, toRouteId });
		go('/edit/[fileId]', '/(app)/notes/[promptId]');
		go('/(app)/notes', '/edit');
		go('/(app)/notes', '/settings');
		go(null, '/edit');
		expect(snapshot.mock.calls).toEqual([['to-cloud'], ['to-local']]);
		vi.restoreAllMocks();
	});
});

describe('the desktop modules', () => {
	const module = (
		log: string[],
		name: string,
		extra: Partial<DesktopModule> = {}
	): DesktopModule => ({
		tag: name,
		load: async () => (log.push(`load ${name}`), name),
		start: () => void log.push(`start ${name}`),
		...extra
	});

	it('loads each module before the next, and a missing module stops the rest', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const log: string[] = [];
		const recover = vi.fn(() => Promise.resolve());
		const outcome = await runDesktopModules(
			{
				onboarding: module(log, 'onboarding'),
				'deep-links': module(log, 'deep-links', {
					load: () =>
						Promise.reject(new TypeError('Failed to fetch dynamically imported module: /x.js'))
				}),
				'file-open': module(log, 'file-open')
			},
			context(true),
			recover
		);
		expect(outcome).toBe('stop');
		expect(log).toEqual(['load onboarding', 'start onboarding']);
		expect(recover).toHaveBeenCalledWith(expect.objectContaining({ source: 'preloadError' }));
		vi.restoreAllMocks();
	});

	it('reports a module that fails to start, with its toast, and goes on', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const log: string[] = [];
		await runDesktopModules(
			{
				'file-open': module(log, 'file-open', {
					message: FILE_OPEN_FAILURE_MESSAGE,
					start: () => Promise.reject(new Error('no'))
				}),
				'file-menu': module(log, 'file-menu')
			},
			context(true)
		);
		expect(log).toEqual(['load file-open', 'load file-menu', 'start file-menu']);
		await vi.waitFor(() =>
			expect(get(toastStore).toasts.map((t) => t.message)).toEqual([FILE_OPEN_FAILURE_MESSAGE])
		);
		toastStore.dismissAll();
		vi.restoreAllMocks();
	});

	it('stops when the layout went away while a module loaded', async () => {
		let destroyed = false;
		const log: string[] = [];
		const outcome = await runDesktopModules(
			{
				onboarding: module(log, 'onboarding', {
					load: async () => {
						destroyed = true;
						return null;
					}
				}),
				'deep-links': module(log, 'deep-links')
			},
			context(true, () => destroyed)
		);
		expect(outcome).toBe('stop');
		expect(log).toEqual([]);
	});
});
