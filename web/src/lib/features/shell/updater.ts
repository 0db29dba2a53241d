/**
 * The page's side of desktop updates: checks at start, then on a slow timer and on window focus
 * when the last check is stale; downloads an offered release in the background (the native
 * updater verifies its signature), tells the release log, and offers the user a restart through
 * `updateReady` and `UpdatePill`. Checks and applies are single-flight: concurrent callers share
 * one promise. Once a download finished nothing is checked again until the program restarts.
 */
import { writable, type Readable } from 'svelte/store';
import { reportInitFailure } from '$lib/core/errors/reportInitFailure';
import type { Update } from '$lib/platform/bridge/updater';

export const UPDATE_CHECK_DEADLINE_MS = 60_000;
export const UPDATE_DOWNLOAD_DEADLINE_MS = 900_000;
export const UPDATE_CHECK_TICK_MS = 900_000;
export const UPDATE_CHECK_INTERVAL_MS = 14_400_000;
export const UPDATE_CHECK_FOCUS_MIN_AGE_MS = 3_600_000;
export const UPDATE_FAILURE_REPORT_INTERVAL_MS = 86_400_000;
export const UPDATE_LOG_DEADLINE_MS = 5000;

export const NOTHING_DOWNLOADED =
	'applyDesktopUpdate called with nothing downloaded — checkForDesktopUpdate must resolve an update first';

export type CheckOutcome = 'update-ready' | 'up-to-date' | 'failed';
export type UpdateEvent = 'downloaded' | 'applying';

let downloaded: Update | null = null;
let installed = false;
let applying: Promise<void> | null = null;
let lastCheckStartedAt: number | null = null;
let checking: Promise<CheckOutcome> | null = null;
let lastFailureReportAt: number | null = null;
let stopChecks: (() => void) | null = null;

const ready = writable<string | null>(null);

/** The version of the downloaded update, or null while there is none. */
export const updateReady: Readable<string | null> = { subscribe: ready.subscribe };

/** Races a call against a timer; the timer is cleared however the race ends. */
function withDeadline<T>(call: Promise<T>, label: string, ms: number): Promise<T> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const deadline = new Promise<never>((_, reject) => {
		timer = setTimeout(
			() => reject(new Error(`updater: ${label} did not settle within ${ms}ms`)),
			ms
		);
	});
	return Promise.race([call, deadline]).finally(() => clearTimeout(timer));
}

/** Tells the native release log; never rejects and never holds the update up for long. */
export async function logUpdateEvent(event: UpdateEvent, version: string): Promise<void> {
	let timer: ReturnType<typeof setTimeout> | undefined;
	try {
		const native = await import('$lib/platform/bridge/commands.generated');
		const deadline = new Promise<never>((_, reject) => {
			timer = setTimeout(
				() =>
					reject(
						new Error(`logUpdateEvent: IPC did not settle within ${UPDATE_LOG_DEADLINE_MS}ms`)
					),
				UPDATE_LOG_DEADLINE_MS
			);
		});
		await Promise.race([native.logUpdateEvent({ event, version }), deadline]);
	} catch (error) {
		reportInitFailure('updater-log', error);
	} finally {
		clearTimeout(timer);
	}
}

function reportCheckFailure(error: unknown): void {
	const now = Date.now();
	if (
		lastFailureReportAt !== null &&
		now - lastFailureReportAt < UPDATE_FAILURE_REPORT_INTERVAL_MS
	) {
		console.debug('[updater] check failed (reported earlier today):', error);
		return;
	}
	lastFailureReportAt = now;
	reportInitFailure('updater', error);
}

async function runCheck(): Promise<CheckOutcome> {
	let held: Update | null = null;
	try {
		const { check } = await import('$lib/platform/bridge/updater');
		const offered = await withDeadline(
			check({ timeout: UPDATE_CHECK_DEADLINE_MS }),
			'check',
			UPDATE_CHECK_DEADLINE_MS
		);
		if (!offered) {
			console.debug('[updater] Up to date');
			return 'up-to-date';
		}
		held = offered;
		await withDeadline(
			offered.download({ timeout: UPDATE_DOWNLOAD_DEADLINE_MS }),
			'download',
			UPDATE_DOWNLOAD_DEADLINE_MS
		);
		await logUpdateEvent('downloaded', offered.version);
		downloaded = offered;
		held = null;
		ready.set(offered.version);
		return 'update-ready';
	} catch (error) {
		if (held) {
			try {
				await held.close();
			} catch {
				// releasing a failed update is best effort
			}
		}
		reportCheckFailure(error);
		return 'failed';
	}
}

/** Checks now (or answers the running check); never rejects. */
export function checkForDesktopUpdate(): Promise<CheckOutcome> {
	if (downloaded) return Promise.resolve('update-ready');
	if (checking) return checking;
	lastCheckStartedAt = Date.now();
	const running = runCheck().finally(() => {
		if (checking === running) checking = null;
	});
	checking = running;
	return running;
}

function staleFor(minAgeMs: number): boolean {
	return lastCheckStartedAt === null || Date.now() - lastCheckStartedAt >= minAgeMs;
}

/** Starts the periodic checks; answers their stopper (the same one while they run). */
export function startDesktopUpdateChecks(): () => void {
	if (stopChecks) return stopChecks;
	const tick = setInterval(() => {
		if (staleFor(UPDATE_CHECK_INTERVAL_MS)) void checkForDesktopUpdate().catch(() => {});
	}, UPDATE_CHECK_TICK_MS);
	const onFocus = () => {
		if (staleFor(UPDATE_CHECK_FOCUS_MIN_AGE_MS)) void checkForDesktopUpdate().catch(() => {});
	};
	window.addEventListener('focus', onFocus);
	const stop = () => {
		clearInterval(tick);
		window.removeEventListener('focus', onFocus);
		if (stopChecks === stop) stopChecks = null;
	};
	stopChecks = stop;
	return stop;
}

async function runApply(update: Update): Promise<void> {
	if (!installed) {
		await logUpdateEvent('applying', update.version);
		await update.install();
		installed = true;
	}
	const native = await import('$lib/platform/bridge/commands.generated');
	await native.restartForUpdate();
}

/** Installs the downloaded update (once) and restarts; a failed step can be tried again. */
export function applyDesktopUpdate(): Promise<void> {
	const update = downloaded;
	if (!update) return Promise.reject(new Error(NOTHING_DOWNLOADED));
	if (applying) return applying;
	const running = runApply(update).finally(() => {
		if (applying === running) applying = null;
	});
	applying = running;
	return running;
}
