import { writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';

const verdicts: Array<false | Promise<boolean>> = [];
vi.mock('$lib/features/diagnostics', async (original) => ({
	...(await original<typeof import('$lib/features/diagnostics')>()),
	checkCrashLoop: vi.fn(() => verdicts.shift() ?? false)
}));

const { CREATION_STEPS, DESKTOP_MODULES } = await import('./startup');
type StartupContext = import('./startup').StartupContext;

function context(pathname = '/edit/abc') {
	const replace = vi.fn();
	const stops: Array<() => void> = [];
	const ctx: StartupContext = {
		desktop: true,
		window: { location: { pathname, replace } } as unknown as Window,
		shell: { onboardingComponent: null, crashLoopHold: false, hiddenToastTag: null },
		services: { hasSession: () => false },
		isDestroyed: () => false,
		onDestroy: (stop) => stops.push(stop),
		onNavigate: () => {},
		afterNavigate: () => {}
	};
	return { ctx, replace, stops };
}

describe('the crash-loop check at start', () => {
	it.each([
		['a route that cannot be crashing', false, false, false],
		['a route judged crashing', Promise.resolve(true), true, true],
		['a route cleared after asking the other windows', Promise.resolve(false), false, false]
	] as const)('%s', async (_, verdict, held, leftForHome) => {
		verdicts.push(verdict);
		const { ctx, replace } = context();
		CREATION_STEPS['crash-loop-check']?.run(ctx);
		expect(ctx.shell.crashLoopHold).toBe(verdict !== false);
		await Promise.resolve();
		await Promise.resolve();
		expect(ctx.shell.crashLoopHold).toBe(held);
		expect(replace.mock.calls).toEqual(leftForHome ? [['/notes']] : []);
	});
});

describe('the updater at start', () => {
	it('checks once, keeps the periodic checks for the destroy step, and shows the pill when ready', async () => {
		const ready = writable<string | null>(null);
		const stopChecks = vi.fn();
		const updater = {
			checkForDesktopUpdate: vi.fn(async () => 'up-to-date'),
			startDesktopUpdateChecks: vi.fn(() => stopChecks),
			updateReady: ready
		};
		const { ctx, stops } = context();
		DESKTOP_MODULES.updater?.start(updater, ctx);
		expect(updater.checkForDesktopUpdate).toHaveBeenCalledTimes(1);
		expect(ctx.shell.updatePillComponent ?? null).toBeNull();
		ready.set('0.2.0');
		await vi.waitFor(() => expect(ctx.shell.updatePillComponent).toBeTruthy(), {
			timeout: 10_000
		});
		for (const stop of stops) stop();
		expect(stopChecks).toHaveBeenCalledTimes(1);
	});
});
