/**
 * The crash-loop breaker: counts the unclean restarts of each route and, when one route died
 * twice within 90 seconds, sends the user home instead of opening it a third time. The notice
 * of a trip is shown once, by the next page load; the load that tripped answers no notice.
 */
import { captureMessage } from '$lib/core/errors/errorReporter';
import { isDesktopApp, launchRecord } from '$lib/platform/bridge';
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';
import { CLOUD_RETURN_KEY, CRASH_LOOP_KEY } from './keys';
import { isSessionAlive, LIVENESS_TIMEOUT_MS } from './liveness';
import { diedInUse, previousSession, type PreviousSession } from './previousSession';

export const CRASH_LOOP_WINDOW_MS = 90_000;
export const CRASH_LOOP_THRESHOLD = 2;
export const CRASH_LOOP_HOME = '/notes';
export const CRASH_LOOP_NOTICE_TEXT =
	'The app crashed repeatedly opening this page — opened home instead';

export interface CrashRestart {
	route: string;
	ts: number;
	sid: string;
}

export interface CrashLoopNotice {
	routePattern: string;
	count: number;
	windowMs: number;
	ts: number;
}

export interface CrashLoopRecord {
	restarts: CrashRestart[];
	notice?: CrashLoopNotice;
	deliberateLaunch?: string;
}

/** Route segments that name a place rather than a record; every other segment is an id. */
const NAMED_SEGMENTS = new Set([
	'notes',
	'local',
	'folder',
	'folders',
	'org',
	'orgs',
	'personal',
	'settings',
	's',
	'auth',
	'login',
	'callback',
	'invite',
	'contact',
	'mcp',
	'oauth',
	'privacy',
	'terms',
	'tunnel'
]);

let trippedThisLoad = false;
let noticeTakenThisLoad = false;

/** Notes that the breaker fired during this page load (pending crash reports then wait). */
export function markCrashLoopTripped(): void {
	trippedThisLoad = true;
}

export function crashLoopTrippedThisLoad(): boolean {
	return trippedThisLoad;
}

/** The route with every segment that may name a record replaced by "[id]". */
export function routePattern(route: string): string {
	return route
		.split('/')
		.map((segment) => (segment === '' || NAMED_SEGMENTS.has(segment) ? segment : '[id]'))
		.join('/');
}

function isRestart(value: unknown): value is CrashRestart {
	if (value === null || typeof value !== 'object') return false;
	const { route, ts, sid } = value as Record<string, unknown>;
	return typeof route === 'string' && typeof ts === 'number' && typeof sid === 'string';
}

function isNotice(value: unknown): value is CrashLoopNotice {
	if (value === null || typeof value !== 'object') return false;
	const { routePattern: pattern, count, windowMs, ts } = value as Record<string, unknown>;
	return (
		typeof pattern === 'string' &&
		typeof count === 'number' &&
		typeof windowMs === 'number' &&
		typeof ts === 'number'
	);
}

export function readCrashLoopRecord(): CrashLoopRecord {
	const text = readStorage(CRASH_LOOP_KEY);
	if (text === null) return { restarts: [] };
	try {
		const value: unknown = JSON.parse(text);
		if (value === null || typeof value !== 'object') return { restarts: [] };
		const { restarts, notice, deliberateLaunch } = value as Record<string, unknown>;
		const record: CrashLoopRecord = {
			restarts: Array.isArray(restarts) ? restarts.filter(isRestart) : []
		};
		if (isNotice(notice)) record.notice = notice;
		if (typeof deliberateLaunch === 'string') record.deliberateLaunch = deliberateLaunch;
		return record;
	} catch {
		return { restarts: [] };
	}
}

/** Saves the record; answers whether the write held. */
function saveRecord(record: CrashLoopRecord): boolean {
	const text = JSON.stringify(record);
	writeStorage(CRASH_LOOP_KEY, text);
	return readStorage(CRASH_LOOP_KEY) === text;
}

const insideWindow = (restart: CrashRestart, now: number) =>
	now - restart.ts >= 0 && now - restart.ts < CRASH_LOOP_WINDOW_MS;

/**
 * Whether this start is one the user asked for (after a quit or an applied update): judged once
 * per launch id, so a reload later in the same run is not taken for one.
 */
function deliberateLaunch(record: CrashLoopRecord): boolean {
	const launch = launchRecord();
	if (!launch || !launch.id || record.deliberateLaunch === launch.id) return false;
	record.deliberateLaunch = launch.id;
	return launch.deliberatePreviousExit || launch.afterAppliedUpdate;
}

async function verify(
	route: string,
	now: number,
	record: CrashLoopRecord,
	saved: boolean,
	timeoutMs: number
): Promise<boolean> {
	const sessions = [...new Set(record.restarts.filter((r) => r.route === route).map((r) => r.sid))];
	const alive = await Promise.all(sessions.map((sid) => isSessionAlive(sid, timeoutMs)));
	const live = new Set(sessions.filter((_, i) => alive[i]));
	const current = saved ? readCrashLoopRecord() : record;
	current.restarts = current.restarts.filter((r) => insideWindow(r, now) && !live.has(r.sid));
	const count = current.restarts.filter((r) => r.route === route).length;
	if (count < CRASH_LOOP_THRESHOLD) {
		saveRecord(current);
		return false;
	}
	markCrashLoopTripped();
	current.restarts = current.restarts.filter((r) => r.route !== route);
	if (isDesktopApp()) removeStorage(CLOUD_RETURN_KEY);
	current.notice = {
		routePattern: routePattern(route),
		count,
		windowMs: CRASH_LOOP_WINDOW_MS,
		ts: now
	};
	saveRecord(current);
	return true;
}

/**
 * Records an unclean restart of the previous page on this route and answers whether the route
 * keeps crashing: false at once when it cannot be, else a promise (the sessions involved are
 * asked first whether they still live in another window). Never throws.
 */
export function checkCrashLoop(
	route: string,
	now: number = Date.now(),
	timeoutMs: number = LIVENESS_TIMEOUT_MS,
	previous: PreviousSession = previousSession()
): false | Promise<boolean> {
	try {
		const record = readCrashLoopRecord();
		record.restarts = record.restarts.filter((r) => insideWindow(r, now));
		const deliberate = deliberateLaunch(record);
		const sid = previous.record?.sessionId ?? '';
		if (
			!deliberate &&
			diedInUse(previous, now) &&
			sid !== '' &&
			!record.restarts.some((r) => r.sid === sid)
		) {
			record.restarts.push({ route, ts: now, sid });
		}
		const saved = saveRecord(record);
		const onRoute = record.restarts.filter((r) => r.route === route).length;
		if (route === CRASH_LOOP_HOME || onRoute < CRASH_LOOP_THRESHOLD) return false;
		return verify(route, now, record, saved, timeoutMs).catch(() => false);
	} catch {
		return false;
	}
}

/** The notice of an earlier trip, taken once; null during the load that tripped. */
export function takeCrashLoopNotice(): CrashLoopNotice | null {
	if (trippedThisLoad) return null;
	try {
		const record = readCrashLoopRecord();
		const notice = record.notice;
		if (!notice) return null;
		delete record.notice;
		saveRecord(record);
		noticeTakenThisLoad = true;
		captureMessage('PWA crash-loop breaker fired — auto-open of crashing route suppressed', {
			level: 'warning',
			fingerprint: ['pwa-crash-loop-breaker', notice.routePattern],
			tags: { pwa_event: 'crash_loop_breaker', route_pattern: notice.routePattern },
			extra: { count: notice.count, windowMs: notice.windowMs }
		});
		return notice;
	} catch {
		return null;
	}
}

/** While true, nothing opens the latest note by itself. */
export function isCrashLoopActive(): boolean {
	return trippedThisLoad || noticeTakenThisLoad || readCrashLoopRecord().notice !== undefined;
}
