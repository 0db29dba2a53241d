import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LaunchRecord } from '$lib/platform/bridge';

const reporter = vi.hoisted(() => ({
	captureMessage: vi.fn(),
	captureException: vi.fn(),
	addBreadcrumb: vi.fn(),
	initErrorReporter: vi.fn(),
	flush: vi.fn(async () => false)
}));
vi.mock('$lib/core/errors/errorReporter', () => reporter);

type Diagnostics = typeof import('./index');

const START = Date.UTC(2025, 0, 1, 12);
const EDIT = '/edit/abc';

/** One page life: its modules, loaded fresh so that they read what the last page left. */
interface Page {
	mod: Diagnostics;
	/** Stops the page without any of the events of a normal exit. */
	crash(): void;
}

const pages: Page[] = [];

function setLaunch(launch: Partial<LaunchRecord> | null): void {
	if (launch === null) vi.stubGlobal('__TEVRA_LAUNCH__', undefined);
	else
		vi.stubGlobal('__TEVRA_LAUNCH__', {
			id: 'launch-1',
			deliberatePreviousExit: false,
			afterAppliedUpdate: false,
			...launch
		});
}

async function loadPage(): Promise<Page> {
	vi.resetModules();
	const mod = await import('./index');
	const page = { mod, crash: () => mod.sessionDiagnostics.destroy() };
	pages.push(page);
	return page;
}

/** A page that ran on a route, then hung and died; the next load comes `heartbeatAgeMs` later. */
async function runAndDie(route: string, heartbeatAgeMs: number): Promise<Page> {
	const page = await loadPage();
	await startPage(page, route);
	await vi.advanceTimersByTimeAsync(3000);
	page.crash();
	await vi.advanceTimersByTimeAsync(heartbeatAgeMs);
	return page;
}

/** What the root layout does at every load: the breaker's check, then the diagnostics. */
async function startPage(
	page: Page,
	route: string,
	order: 'check-first' | 'init-first' = 'check-first'
) {
	let verdict: false | Promise<boolean> = false;
	if (order === 'check-first') verdict = page.mod.checkCrashLoop(route, Date.now());
	page.mod.sessionDiagnostics.initialize();
	if (order === 'init-first') verdict = page.mod.checkCrashLoop(route, Date.now());
	await vi.advanceTimersByTimeAsync(600);
	return verdict === false ? false : await verdict;
}

const restarts = () => JSON.parse(localStorage.getItem('pwa-crash-loop-breaker') ?? '{}').restarts;
const uncleanReports = () =>
	reporter.captureMessage.mock.calls.filter(([message]) =>
		String(message).startsWith('PWA restart')
	);

beforeEach(() => {
	vi.useFakeTimers({
		toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date']
	});
	vi.setSystemTime(START);
	localStorage.clear();
	setLaunch({});
	reporter.captureMessage.mockClear();
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
	for (const page of pages.splice(0)) page.crash();
	vi.useRealTimers();
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('an unclean restart', () => {
	it.each([
		['a heartbeat 1 s old (a quick reload)', 1000, {}, false],
		['a heartbeat 10 s old', 10_000, {}, true],
		['a heartbeat 40 s old (closed long ago)', 40_000, {}, false],
		['a start after a normal quit', 10_000, { deliberatePreviousExit: true }, false],
		['a start after an applied update', 10_000, { afterAppliedUpdate: true }, false]
	])('after %s (%i ms): counted and reported = %s', async (_, hungMs, launch, counted) => {
		await runAndDie(EDIT, hungMs);
		setLaunch({ id: 'launch-2', ...launch });
		await startPage(await loadPage(), EDIT);
		expect(restarts()).toHaveLength(counted ? 1 : 0);
		expect(uncleanReports()).toHaveLength(counted ? 1 : 0);
	});

	// On a busy machine the new page may take longer to load its code than the dead page's
	// heartbeat was old when it started: the gap is judged at the page's start.
	it.each([
		['10 s before the page started, 25 s to load', 10_000, 25_000, true],
		['40 s before the page started, 1 s to load', 40_000, 1000, false]
	])(
		'a heartbeat %s (%i ms, %i ms): counted and reported = %s',
		async (_, hungMs, loadMs, counted) => {
			await runAndDie(EDIT, hungMs);
			vi.spyOn(performance, 'timeOrigin', 'get').mockReturnValue(Date.now());
			await vi.advanceTimersByTimeAsync(loadMs);
			setLaunch({ id: 'launch-2' });
			await startPage(await loadPage(), EDIT);
			expect(restarts()).toHaveLength(counted ? 1 : 0);
			expect(uncleanReports()).toHaveLength(counted ? 1 : 0);
		}
	);

	it('is not counted after the page exited cleanly', async () => {
		const page = await loadPage();
		await startPage(page, EDIT);
		page.mod.sessionDiagnostics.markCloseRequested();
		page.crash();
		await vi.advanceTimersByTimeAsync(10_000);
		await startPage(await loadPage(), EDIT);
		expect(restarts()).toEqual([]);
		expect(uncleanReports()).toEqual([]);
	});

	it('reports the last events, their sequence, and the time since the heartbeat', async () => {
		const page = await loadPage();
		await startPage(page, EDIT);
		page.mod.sessionDiagnostics.logNavigation('/edit/[fileId]');
		page.mod.sessionDiagnostics.trackInstanceCreated('PromptEditor');
		page.crash();
		await vi.advanceTimersByTimeAsync(9000);
		setLaunch({ id: 'launch-2' });
		await startPage(await loadPage(), EDIT);
		expect(uncleanReports()).toHaveLength(1);
		const [message, context] = uncleanReports()[0] ?? [];
		expect(message).toBe('PWA restart without lifecycle event (likely active-use crash)');
		expect(context.level).toBe('warning');
		expect(context.fingerprint).toEqual(['pwa-unclean-restart', 'instance-created']);
		expect(context.tags).toEqual({
			pwa_event: 'unclean_restart',
			last_event: 'instance-created',
			standalone: 'false'
		});
		// The last heartbeat came as the page started, 600 ms before it hung.
		expect(context.extra.timeSinceHeartbeatMs).toBe(9600);
		expect(context.extra.timeSinceHeartbeatSec).toBe(10);
		expect(context.extra.sequence.slice(-2)).toEqual([
			{ t: expect.any(Number), type: 'navigation', name: '/edit/[fileId]' },
			{ t: expect.any(Number), type: 'instance-created', seq: 1, name: 'PromptEditor' }
		]);
		// The report was claimed: a further load sends nothing more.
		expect(localStorage.getItem('pwa-diagnostics-pending-reports')).toBe('[]');
	});

	it('is neither counted nor reported while the session still lives in another window', async () => {
		const other = await loadPage();
		await startPage(other, EDIT);
		// Storage events reach the other window: deliver each write as one.
		const setItem = Storage.prototype.setItem;
		vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key, value) {
			setItem.call(this, key, value);
			if (key.endsWith('-ping') || key.endsWith('-pong'))
				queueMicrotask(() =>
					window.dispatchEvent(new StorageEvent('storage', { key, newValue: value }))
				);
		});
		// This window's copy of the shared record shows the other session as hung.
		const record = localStorage.getItem('pwa-diagnostics');
		await vi.advanceTimersByTimeAsync(0);
		localStorage.setItem('pwa-diagnostics', record ?? '');
		localStorage.setItem('pwa-diagnostics-heartbeat', String(Date.now() - 10_000));
		const first = await loadPage();
		expect(await startPage(first, EDIT)).toBe(false);
		first.crash();
		expect(uncleanReports()).toEqual([]);
		// Twice over, and still no trip: both recorded restarts belong to a live session.
		localStorage.setItem('pwa-diagnostics', record ?? '');
		localStorage.setItem('pwa-diagnostics-heartbeat', String(Date.now() - 10_000));
		const second = await loadPage();
		expect(await startPage(second, EDIT)).toBe(false);
		expect(uncleanReports()).toEqual([]);
	});
});

describe('the crash-loop breaker', () => {
	it('trips on the second unclean restart of a route within 90 s, and shows its notice once, on the next load', async () => {
		await runAndDie(EDIT, 9000);
		setLaunch({ id: 'launch-2' });
		const second = await loadPage();
		expect(await startPage(second, EDIT)).toBe(false);
		second.crash();
		await vi.advanceTimersByTimeAsync(9000);

		const third = await loadPage();
		expect(await startPage(third, EDIT)).toBe(true);
		expect(third.mod.takeCrashLoopNotice()).toBeNull();
		expect(third.mod.isCrashLoopActive()).toBe(true);
		expect(restarts()).toEqual([]);
		third.crash();

		// The tripping load goes home by a full load; that page shows the notice.
		const home = await loadPage();
		expect(home.mod.isCrashLoopActive()).toBe(true);
		expect(await startPage(home, '/notes')).toBe(false);
		expect(home.mod.takeCrashLoopNotice()).toEqual({
			routePattern: '/[id]/[id]',
			count: 2,
			windowMs: 90_000,
			ts: expect.any(Number)
		});
		expect(home.mod.takeCrashLoopNotice()).toBeNull();
		expect(home.mod.isCrashLoopActive()).toBe(true);
		expect(reporter.captureMessage).toHaveBeenCalledWith(
			'PWA crash-loop breaker fired — auto-open of crashing route suppressed',
			{
				level: 'warning',
				fingerprint: ['pwa-crash-loop-breaker', '/[id]/[id]'],
				tags: { pwa_event: 'crash_loop_breaker', route_pattern: '/[id]/[id]' },
				extra: { count: 2, windowMs: 90_000 }
			}
		);
		home.crash();
		const next = await loadPage();
		expect(next.mod.takeCrashLoopNotice()).toBeNull();
		expect(next.mod.isCrashLoopActive()).toBe(false);
	});

	it.each(['check-first', 'init-first'] as const)(
		'counts the same whichever of the check and the diagnostics start first (%s)',
		async (order) => {
			await runAndDie(EDIT, 9000);
			setLaunch({ id: 'launch-2' });
			const second = await loadPage();
			await startPage(second, EDIT, order);
			second.crash();
			await vi.advanceTimersByTimeAsync(9000);
			expect(await startPage(await loadPage(), EDIT, order)).toBe(true);
		}
	);

	it('never trips on "/notes", and forgets restarts older than 90 s', async () => {
		for (let i = 0; i < 3; i++) {
			await runAndDie('/notes', 9000);
			setLaunch({ id: `launch-${i + 2}` });
		}
		expect(await startPage(await loadPage(), '/notes')).toBe(false);
		expect(restarts()).toHaveLength(3);

		localStorage.clear();
		await runAndDie(EDIT, 9000);
		const second = await loadPage();
		await startPage(second, EDIT);
		second.crash();
		await vi.advanceTimersByTimeAsync(95_000 - 9000);
		// The first restart is 95 s old by now; a restart that happened before 90 s is no loop.
		localStorage.setItem('pwa-diagnostics-heartbeat', String(Date.now() - 9000));
		expect(await startPage(await loadPage(), EDIT)).toBe(false);
		expect(restarts()).toHaveLength(1);
	});

	it.each([
		['/edit/abc', '/[id]/[id]'],
		['/notes', '/notes'],
		['/org/acme/notes/42', '/org/[id]/notes/[id]'],
		['/', '/'],
		['/s/tok3n', '/s/[id]']
	])('names %s as %s', async (route, pattern) => {
		const { mod } = await loadPage();
		expect(mod.routePattern(route)).toBe(pattern);
	});

	it('reads a damaged record as empty and leaves the page running', async () => {
		localStorage.setItem('pwa-crash-loop-breaker', '{"restarts": 5, "deliberateLaunch": 7');
		const { mod } = await loadPage();
		expect(mod.checkCrashLoop(EDIT, Date.now())).toBe(false);
		expect(mod.takeCrashLoopNotice()).toBeNull();
	});
});

describe('the event log', () => {
	it('keeps the latest 100 events, in memory and in storage', async () => {
		const page = await loadPage();
		await startPage(page, EDIT);
		const diagnostics = page.mod.sessionDiagnostics;
		for (let i = 0; i < 101; i++) diagnostics.log('tick', { i });
		const events = diagnostics.getRecentEvents(200);
		expect(events).toHaveLength(100);
		expect(events.at(-1)?.data).toEqual({ i: 100 });
		expect(events[0]?.data).toEqual({ i: 1 });
		expect(JSON.parse(localStorage.getItem('pwa-diagnostics') ?? '{}').events).toHaveLength(100);
		const exported = JSON.parse(diagnostics.exportLog());
		expect(exported.eventCount).toBe(100);
		diagnostics.clearLog();
		expect(diagnostics.getRecentEvents().map((e) => e.type)).toEqual(['log-cleared']);
	});

	it('carries the previous page events into the new log after a crash', async () => {
		await runAndDie(EDIT, 9000);
		setLaunch({ id: 'launch-2' });
		const page = await loadPage();
		await startPage(page, EDIT);
		const diagnostics = page.mod.sessionDiagnostics;
		expect(diagnostics.hasCrashRecovery()).toBe(true);
		expect(diagnostics.getRecentEvents(200)[0]?.type).toBe('[PREV] init');
	});
});
