/**
 * The page's session diagnostics. A page cannot see its own crash, so it leaves traces while it
 * runs (a heartbeat every second and a bounded log of life-cycle, input and performance
 * events) and, at the next load, reads what the previous page left: a page that died in use is
 * reported to the crash reporter unless it still lives in another window. Every storage failure
 * is swallowed; nothing here may stop the page.
 */
import { launchRecord } from '$lib/platform/bridge';
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';
import { checkNetwork, ServiceWorkerMonitor } from './health';
import {
	DELIBERATE_LAUNCH_KEY,
	DIAGNOSTICS_KEY,
	HEARTBEAT_KEY,
	MAX_PREVIOUS_SESSION_AGE_MS
} from './keys';
import { answerPings, randomBase36 } from './liveness';
import {
	diedInUse,
	heartbeatAge,
	previousSession,
	type DiagnosticsEvent,
	type DiagnosticsRecord,
	type PreviousSession
} from './previousSession';
import {
	readPendingReports,
	REPORT_EVENT_COUNT,
	settleReport,
	storePendingReport,
	type UncleanRestartReport
} from './uncleanRestart';

export const MAX_LOG_SIZE = 100;
export const HEARTBEAT_INTERVAL_MS = 1000;
export const SLEEP_THRESHOLD_MS = 5000;
export const DOM_COUNT_SAMPLE_EVERY_TICKS = 10;
export const DOM_COUNT_LOG_DELTA_RATIO = 0.05;
export const LONG_TASK_LOG_LIMIT = 10;
export { MAX_PREVIOUS_SESSION_AGE_MS };

export interface LogOptions {
	skipPersist?: boolean;
}

/** Keys that count as typing for the time since the last key press. */
const TYPING_KEYS = new Set(['Backspace', 'Delete', 'Enter']);

const round2 = (ms: number) => Math.round(ms * 100) / 100;

export class SessionDiagnostics {
	#events: DiagnosticsEvent[] = [];
	#sessionId = '';
	#cleanExit = false;
	#initialized = false;
	#lastHeartbeat: number | null = null;
	#heartbeat: ReturnType<typeof setInterval> | null = null;
	#ticks = 0;
	#lastTick = 0;
	#lastDomCount: number | null = null;
	#hiddenAt: number | null = null;
	#offlineAt: number | null = null;
	#lastKeydown: number | null = null;
	#longTasks = 0;
	#observer: PerformanceObserver | null = null;
	#stopPings: () => void = () => {};
	#listeners: Array<() => void> = [];
	#instances = new Map<string, number>();
	#marks = new Map<string, number>();
	#staleRefs = new Set<string>();
	#workers = new ServiceWorkerMonitor((type, data) => this.log(type, data));
	#previous: PreviousSession;

	constructor(previous: PreviousSession = previousSession()) {
		this.#previous = previous;
	}

	get sessionId(): string {
		return this.#sessionId;
	}

	initialize(): void {
		if (this.#initialized || typeof window === 'undefined') return;
		this.#initialized = true;
		this.#sessionId = `${Date.now()}-${randomBase36(9)}`;
		this.#cleanExit = document.hidden;
		this.#stopPings = answerPings(this.#sessionId);
		const stored = readPendingReports();
		this.#recoverPreviousSession();
		for (const report of stored) void settleReport(report).catch(() => {});
		this.log('init', { userAgent: navigator.userAgent, sessionId: this.#sessionId });
		this.#listen();
	}

	log(type: string, data?: unknown, options: LogOptions = {}): void {
		const event: DiagnosticsEvent = { timestamp: Date.now(), type, data };
		this.#events.push(event);
		if (this.#events.length > MAX_LOG_SIZE)
			this.#events.splice(0, this.#events.length - MAX_LOG_SIZE);
		if (!options.skipPersist) this.#persist();
		console.debug(`[PWA-Diag ${new Date(event.timestamp).toISOString()}] ${type}`, data ?? '');
	}

	#persist(): void {
		if (!this.#initialized) return;
		const record: DiagnosticsRecord = {
			events: this.#events,
			lastHeartbeat: this.#lastHeartbeat,
			sessionId: this.#sessionId,
			cleanExit: this.#cleanExit
		};
		try {
			writeStorage(DIAGNOSTICS_KEY, JSON.stringify(record));
		} catch {
			// an event that cannot be serialised is kept in memory only
		}
	}

	/** Whether this start was asked for (a quit or an applied update before it); once per launch. */
	#deliberateLaunch(): boolean {
		try {
			const launch = launchRecord();
			if (!launch || !launch.id || readStorage(DELIBERATE_LAUNCH_KEY) === launch.id) return false;
			writeStorage(DELIBERATE_LAUNCH_KEY, launch.id);
			return launch.deliberatePreviousExit || launch.afterAppliedUpdate;
		} catch {
			return false;
		}
	}

	#recoverPreviousSession(): void {
		try {
			const deliberate = this.#deliberateLaunch();
			const { record, heartbeat } = this.#previous;
			if (!record || heartbeat === null) return;
			const now = Date.now();
			const age = heartbeatAge(this.#previous, now);
			if (age > MAX_PREVIOUS_SESSION_AGE_MS) {
				this.#clearTraces();
				return;
			}
			if (record.events.length > 0) {
				console.warn('[PWA-Diag] ⚠️ RECOVERED PREVIOUS SESSION DATA - possible crash/freeze');
				console.warn(`[PWA-Diag] Previous session: ${record.sessionId}`);
				console.warn(`[PWA-Diag] Time since last heartbeat: ${Math.round(age / 1000)}s`);
				console.warn('[PWA-Diag] Previous events:', record.events);
				this.log('CRASH-RECOVERY', {
					previousSessionId: record.sessionId,
					previousEventCount: record.events.length,
					timeSinceLastHeartbeatMs: age,
					timeSinceLastHeartbeatSec: Math.round(age / 1000),
					lastEvent: record.events.at(-1) ?? null
				});
				const previous = record.events.map((e) => ({ ...e, type: `[PREV] ${e.type}` }));
				this.#events = [...previous, ...this.#events].slice(-MAX_LOG_SIZE);
			}
			if (diedInUse(this.#previous, now) && !deliberate) {
				const report: UncleanRestartReport = {
					sessionId: record.sessionId,
					events: record.events.slice(-REPORT_EVENT_COUNT),
					timeSinceHeartbeatMs: age,
					ts: now
				};
				storePendingReport(report);
				void settleReport(report).catch(() => {});
			}
			this.#clearTraces();
		} catch (error) {
			console.error('[PWA-Diag] Error recovering previous session:', error);
		}
	}

	#clearTraces(): void {
		removeStorage(DIAGNOSTICS_KEY);
		removeStorage(HEARTBEAT_KEY);
	}

	#on<K extends keyof WindowEventMap>(
		target: Window | Document,
		type: K | string,
		handler: (event: Event) => void,
		options?: AddEventListenerOptions
	): void {
		target.addEventListener(type, handler, options);
		this.#listeners.push(() => target.removeEventListener(type, handler, options));
	}

	#listen(): void {
		this.#on(document, 'visibilitychange', () => this.#visibilityChanged());
		this.#on(window, 'online', () => {
			const offlineDurationMs = this.#offlineAt === null ? null : Date.now() - this.#offlineAt;
			this.#offlineAt = null;
			this.log('online', { offlineDurationMs });
			void this.#workers.check();
		});
		this.#on(window, 'offline', () => {
			this.#offlineAt = Date.now();
			this.log('offline');
		});
		this.#workers.start();
		this.#lastTick = Date.now();
		this.#beat();
		this.#heartbeat = setInterval(() => this.#beat(), HEARTBEAT_INTERVAL_MS);
		this.#on(window, 'focus', () => {
			this.#cleanExit = false;
			this.log('focus');
		});
		this.#on(window, 'blur', () => {
			this.#cleanExit = true;
			this.log('blur');
		});
		for (const name of ['beforeunload', 'pagehide']) {
			this.#on(window, name, () => {
				this.#cleanExit = true;
				this.log(name);
			});
		}
		this.#on(document, 'freeze', () => {
			this.#cleanExit = true;
			this.log('freeze');
		});
		this.#on(document, 'resume', () => {
			this.#cleanExit = false;
			this.log('resume');
		});
		this.#observeLongTasks();
		this.#on(
			window,
			'keydown',
			(event) => {
				const key = (event as KeyboardEvent).key;
				if (typeof key === 'string' && (key.length === 1 || TYPING_KEYS.has(key))) {
					this.#lastKeydown = Date.now();
				}
			},
			{ capture: true, passive: true }
		);
	}

	#visibilityChanged(): void {
		const hidden = document.hidden;
		this.#cleanExit = hidden;
		if (hidden) {
			this.#hiddenAt = Date.now();
			this.log('visibility-change', { visible: false });
			return;
		}
		const hiddenDurationMs = this.#hiddenAt === null ? null : Date.now() - this.#hiddenAt;
		this.#hiddenAt = null;
		this.log('visibility-change', {
			visible: true,
			hiddenDurationMs,
			hiddenDurationSec: hiddenDurationMs === null ? null : Math.round(hiddenDurationMs / 1000)
		});
		if (hiddenDurationMs !== null && hiddenDurationMs > SLEEP_THRESHOLD_MS) {
			this.log('long-hidden-return', { hiddenDurationMs });
			this.#runChecks();
		}
	}

	#runChecks(): void {
		void this.#workers.check();
		void checkNetwork((type, data) => this.log(type, data));
	}

	#beat(): void {
		const now = Date.now();
		this.#lastHeartbeat = now;
		writeStorage(HEARTBEAT_KEY, String(now));
		this.#ticks += 1;
		if (this.#ticks % DOM_COUNT_SAMPLE_EVERY_TICKS === 0) this.#sampleDom();
		const gap = now - this.#lastTick;
		this.#lastTick = now;
		if (gap > SLEEP_THRESHOLD_MS) {
			const sleepDurationMs = gap - HEARTBEAT_INTERVAL_MS;
			this.log('wake-detected', {
				sleepDurationMs,
				sleepDurationSec: Math.round(sleepDurationMs / 1000),
				lastHeartbeat: new Date(now - gap).toISOString()
			});
			this.#runChecks();
		}
	}

	#sampleDom(): void {
		try {
			const count = document.getElementsByTagName('*').length;
			const last = this.#lastDomCount;
			if (last === null || Math.abs(count - last) >= last * DOM_COUNT_LOG_DELTA_RATIO) {
				this.#lastDomCount = count;
				this.log('dom-node-count', { count });
			}
		} catch {
			// counting is best effort
		}
	}

	#observeLongTasks(): void {
		const supported =
			typeof PerformanceObserver !== 'undefined' &&
			(PerformanceObserver.supportedEntryTypes ?? []).includes('longtask');
		if (!supported) {
			this.log('longtask-observer-not-supported');
			return;
		}
		try {
			this.#observer = new PerformanceObserver((list) => {
				for (const entry of list.getEntries()) {
					this.#longTasks += 1;
					if (this.#longTasks > LONG_TASK_LOG_LIMIT) continue;
					const durationMs = Math.round(entry.duration);
					console.warn(
						`[LONG TASK #${this.#longTasks}] ${durationMs}ms at ${Math.round(entry.startTime)}ms`
					);
					this.log(
						'longtask-detected',
						{
							durationMs,
							startTime: Math.round(entry.startTime),
							name: entry.name,
							entryType: entry.entryType,
							taskNumber: this.#longTasks
						},
						{ skipPersist: true }
					);
				}
			});
			this.#observer.observe({ type: 'longtask', buffered: true });
		} catch {
			this.log('longtask-observer-not-supported');
		}
	}

	/** The close flow's mark of a deliberate close: the next start is not a crash. */
	markCloseRequested(): void {
		this.#cleanExit = true;
		this.log('closeRequested');
	}

	logAutosave(kind: string, data?: unknown): void {
		this.log(`autosave-${kind}`, data);
	}

	trackInstanceCreated(name: string): number {
		const seq = (this.#instances.get(name) ?? 0) + 1;
		this.#instances.set(name, seq);
		this.log('instance-created', { name, seq });
		return seq;
	}

	trackInstanceDestroyed(name: string, seq: number): void {
		this.log('instance-destroyed', { name, seq });
	}

	logNavigation(routeId: string | null | undefined): void {
		this.log('navigation', { name: routeId ?? null });
	}

	logEditor(kind: string, data?: unknown, options: LogOptions = {}): void {
		this.log(`editor-${kind}`, data, options);
	}

	markStart(name: string): void {
		this.#marks.set(name, performance.now());
	}

	markEnd(name: string, thresholdMs = 10): void {
		const started = this.#marks.get(name);
		if (started === undefined) return;
		this.#marks.delete(name);
		const durationMs = performance.now() - started;
		if (durationMs >= thresholdMs) {
			this.log('perf-mark', { name, durationMs: round2(durationMs) }, { skipPersist: true });
		}
	}

	measure<T>(name: string, run: () => T, thresholdMs = 10): T {
		const started = performance.now();
		try {
			return run();
		} finally {
			const durationMs = performance.now() - started;
			if (durationMs >= thresholdMs) {
				this.log('perf-measure', { name, durationMs: round2(durationMs) }, { skipPersist: true });
			}
		}
	}

	/** True the first time a component reports a stale reference, until the count is reset. */
	trackStaleRef(component: string): boolean {
		if (this.#staleRefs.has(component)) return false;
		this.#staleRefs.add(component);
		this.log('stale-ref', { name: component, hasRef: false });
		return true;
	}

	resetStaleRefCount(): void {
		this.#staleRefs.clear();
	}

	getRecentEvents(count = 20): DiagnosticsEvent[] {
		return this.#events.slice(-count);
	}

	hasCrashRecovery(): boolean {
		return this.#events.some((e) => e.type === 'CRASH-RECOVERY');
	}

	exportLog(): string {
		return JSON.stringify(
			{
				sessionId: this.#sessionId,
				exportedAt: new Date().toISOString(),
				hasCrashRecovery: this.hasCrashRecovery(),
				eventCount: this.#events.length,
				events: this.#events
			},
			null,
			2
		);
	}

	clearLog(): void {
		this.#events = [];
		this.#clearTraces();
		this.log('log-cleared');
	}

	getTimeSinceLastKeydown(): number {
		return this.#lastKeydown === null ? -1 : Date.now() - this.#lastKeydown;
	}

	destroy(): void {
		if (this.#heartbeat !== null) clearInterval(this.#heartbeat);
		this.#heartbeat = null;
		this.#observer?.disconnect();
		this.#observer = null;
		this.#stopPings();
		this.#stopPings = () => {};
		this.#workers.stop();
		for (const remove of this.#listeners.splice(0)) remove();
	}
}

export const sessionDiagnostics = new SessionDiagnostics();
