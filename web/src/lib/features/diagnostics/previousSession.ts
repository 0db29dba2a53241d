/**
 * The traces the previous page of this origin left: its diagnostics record and its last
 * heartbeat, read once when this module loads, before this page writes its own. The session
 * diagnostics and the crash-loop breaker both judge the previous page from this one snapshot, so
 * neither depends on which of them runs first (the diagnostics delete the keys when they start).
 */
import { readStorage } from '$lib/core/stores/storage';
import {
	DIAGNOSTICS_KEY,
	HEARTBEAT_KEY,
	UNCLEAN_MAX_HEARTBEAT_AGE_MS,
	UNCLEAN_MIN_HEARTBEAT_AGE_MS
} from './keys';

export interface DiagnosticsEvent {
	timestamp: number;
	type: string;
	data?: unknown;
}

/** What a running page keeps under "pwa-diagnostics". */
export interface DiagnosticsRecord {
	events: DiagnosticsEvent[];
	lastHeartbeat: number | null;
	sessionId: string;
	cleanExit: boolean;
}

export interface PreviousSession {
	record: DiagnosticsRecord | null;
	/** Milliseconds since the epoch of the previous page's last heartbeat. */
	heartbeat: number | null;
	/** When this page began loading (ms since the epoch), when known. */
	pageStart?: number | null;
}

function isEvent(value: unknown): value is DiagnosticsEvent {
	if (value === null || typeof value !== 'object') return false;
	const { timestamp, type } = value as Record<string, unknown>;
	return typeof timestamp === 'number' && typeof type === 'string';
}

/** A stored record read tolerantly: what cannot be read becomes an empty value. */
export function parseRecord(text: string | null): DiagnosticsRecord | null {
	if (text === null) return null;
	try {
		const value: unknown = JSON.parse(text);
		if (value === null || typeof value !== 'object') return null;
		const { events, lastHeartbeat, sessionId, cleanExit } = value as Record<string, unknown>;
		return {
			events: Array.isArray(events) ? events.filter(isEvent) : [],
			lastHeartbeat: typeof lastHeartbeat === 'number' ? lastHeartbeat : null,
			sessionId: typeof sessionId === 'string' ? sessionId : '',
			cleanExit: cleanExit === true
		};
	} catch {
		return null;
	}
}

function parseHeartbeat(text: string | null): number | null {
	if (text === null || text.trim() === '') return null;
	const value = Number(text);
	return Number.isFinite(value) ? value : null;
}

export function readPreviousSession(): PreviousSession {
	return {
		record: parseRecord(readStorage(DIAGNOSTICS_KEY)),
		heartbeat: parseHeartbeat(readStorage(HEARTBEAT_KEY))
	};
}

/** The start of this page's navigation; its time origin is null where the page cannot tell. */
function pageStartedAt(): number | null {
	const origin = globalThis.performance?.timeOrigin;
	return typeof origin === 'number' && Number.isFinite(origin) && origin > 0 ? origin : null;
}

const snapshot: PreviousSession = { ...readPreviousSession(), pageStart: pageStartedAt() };

export function previousSession(): PreviousSession {
	return snapshot;
}

/**
 * How long before this page began loading the previous page's heartbeat stopped. The time this
 * page then takes to load its code is no part of that gap: on a busy machine it can take longer
 * than the gap itself, and a crash would be taken for a page closed long ago.
 */
export function heartbeatAge(previous: PreviousSession, now: number): number {
	const start = previous.pageStart ?? null;
	return (start === null ? now : Math.min(now, start)) - (previous.heartbeat ?? now);
}

/**
 * Whether the previous page died in use: it had not exited cleanly and its heartbeat stopped
 * between 2 and 30 seconds before this page started. A younger heartbeat is a quick reload; an
 * older one a page closed long ago.
 */
export function diedInUse(previous: PreviousSession, now: number): boolean {
	const { record, heartbeat } = previous;
	if (!record || heartbeat === null || record.cleanExit) return false;
	const age = heartbeatAge(previous, now);
	return age >= UNCLEAN_MIN_HEARTBEAT_AGE_MS && age < UNCLEAN_MAX_HEARTBEAT_AGE_MS;
}
