/**
 * Reports of pages that died in use. A report is kept in local storage until one window claims
 * it (takes it out of the stored list), so a crash is reported at most once however many
 * windows start at the same time, and it waits while the crash-loop breaker is active.
 */
import { captureMessage } from '$lib/core/errors/errorReporter';
import { readStorage, writeStorage } from '$lib/core/stores/storage';
import { crashLoopTrippedThisLoad } from './crashLoop';
import { MAX_PREVIOUS_SESSION_AGE_MS, PENDING_REPORTS_KEY } from './keys';
import { isSessionAlive } from './liveness';
import type { DiagnosticsEvent } from './previousSession';

export const MAX_PENDING_REPORTS = 5;
export const REPORT_EVENT_COUNT = 25;

export interface UncleanRestartReport {
	sessionId: string;
	events: DiagnosticsEvent[];
	timeSinceHeartbeatMs: number;
	ts: number;
}

/** Event types whose `name` tells what happened (a mark, a component, a route). */
const NAMED_TYPES = new Set([
	'perf-mark',
	'perf-measure',
	'longtask-detected',
	'instance-created',
	'instance-destroyed',
	'navigation'
]);

function isReport(value: unknown): value is UncleanRestartReport {
	if (value === null || typeof value !== 'object') return false;
	const { sessionId, events, timeSinceHeartbeatMs, ts } = value as Record<string, unknown>;
	return (
		typeof sessionId === 'string' &&
		Array.isArray(events) &&
		typeof timeSinceHeartbeatMs === 'number' &&
		typeof ts === 'number'
	);
}

function readStored(): UncleanRestartReport[] {
	const text = readStorage(PENDING_REPORTS_KEY);
	if (text === null) return [];
	try {
		const value: unknown = JSON.parse(text);
		return Array.isArray(value) ? value.filter(isReport) : [];
	} catch {
		return [];
	}
}

function writeStored(reports: UncleanRestartReport[]): boolean {
	const text = JSON.stringify(reports);
	writeStorage(PENDING_REPORTS_KEY, text);
	return readStorage(PENDING_REPORTS_KEY) === text;
}

/** The stored reports young enough to be worth sending. */
export function readPendingReports(now: number = Date.now()): UncleanRestartReport[] {
	return readStored().filter((r) => now - r.ts >= 0 && now - r.ts < MAX_PREVIOUS_SESSION_AGE_MS);
}

/** Keeps a report for sending, replacing one of the same session; the last five are kept. */
export function storePendingReport(report: UncleanRestartReport): void {
	const reports = readStored().filter((r) => r.sessionId !== report.sessionId);
	reports.push(report);
	writeStored(reports.slice(-MAX_PENDING_REPORTS));
}

/** Takes a report out of the stored list; false when another window took it first. */
function claim(report: UncleanRestartReport): boolean {
	const reports = readStored();
	const index = reports.findIndex((r) => r.sessionId === report.sessionId && r.ts === report.ts);
	if (index === -1) return false;
	reports.splice(index, 1);
	return writeStored(reports);
}

export interface SequenceStep {
	t: number;
	type: string;
	durationMs?: number;
	hasRef?: boolean;
	seq?: number;
	count?: number;
	name?: string;
}

/** The last events as a compact sequence: times from the first of them, and their key facts. */
export function eventSequence(events: readonly DiagnosticsEvent[]): SequenceStep[] {
	const last = events.slice(-REPORT_EVENT_COUNT);
	const start = last[0]?.timestamp ?? 0;
	return last.map((event) => {
		const step: SequenceStep = { t: event.timestamp - start, type: event.type };
		const data = (event.data ?? {}) as Record<string, unknown>;
		if (typeof data.durationMs === 'number') step.durationMs = data.durationMs;
		if (typeof data.hasRef === 'boolean') step.hasRef = data.hasRef;
		if (typeof data.seq === 'number') step.seq = data.seq;
		if (typeof data.count === 'number') step.count = data.count;
		if (NAMED_TYPES.has(event.type) && typeof data.name === 'string') step.name = data.name;
		return step;
	});
}

function isStandalone(): boolean {
	try {
		return window.matchMedia('(display-mode: standalone)').matches;
	} catch {
		return false;
	}
}

export function sendUncleanRestart(report: UncleanRestartReport): void {
	try {
		const lastType = report.events.at(-1)?.type;
		captureMessage('PWA restart without lifecycle event (likely active-use crash)', {
			level: 'warning',
			fingerprint: ['pwa-unclean-restart', lastType ?? 'unknown'],
			tags: {
				pwa_event: 'unclean_restart',
				last_event: lastType ?? 'unknown',
				standalone: String(isStandalone())
			},
			extra: {
				previousSessionId: report.sessionId,
				timeSinceHeartbeatMs: report.timeSinceHeartbeatMs,
				timeSinceHeartbeatSec: Math.round(report.timeSinceHeartbeatMs / 1000),
				eventCount: report.events.length,
				sequence: eventSequence(report.events)
			}
		});
	} catch {
		// a report that cannot be sent is not worth disturbing the page for
	}
}

/**
 * Sends a stored report unless its session still lives in another window, the breaker fired
 * during this load (the report then stays for a later load), or another window claimed it.
 */
export async function settleReport(report: UncleanRestartReport): Promise<void> {
	const alive = await isSessionAlive(report.sessionId);
	if (crashLoopTrippedThisLoad()) return;
	if (!claim(report)) return;
	if (alive) return;
	sendUncleanRestart(report);
}
