/**
 * While the performance log is on, the page measures its own responsiveness and writes a
 * "health" row at start, every five minutes, after the machine slept, and on focus after a long
 * pause: timer lateness, key delivery and key-to-frame times, key order, the native bridge's
 * round trip and pending calls, element count and heap. The input listeners only store numbers
 * into preallocated rings; rows are built a few times an hour.
 */
import { pageGlobal } from '$lib/platform/bridge/bridge';
import { appVersion } from '$lib/platform/bridge/commands.generated';
import { guardPerfCall, isPerfLogEnabled, recordPerfEntry, takePerfWriteStats } from '../log';
import { KeyOrderRing, SampleSet, type KeyEventType } from './samples';

export const TICK_MS = 1000;
export const INTERVAL_ROW_MS = 300_000;
export const GAP_WALL_MS = 10_000;
export const GAP_ROW_MIN_SPACING_MS = 600_000;
export const AFTER_GAP_DELAY_MS = 60_000;
export const FOCUS_ROW_MIN_AGE_MS = 600_000;
export const PING_EVERY_TICKS = 10;
export const PING_STALL_MS = 60_000;
export const FRAME_GIVE_UP_MS = 2000;
const MAX_DELIVERY_MS = 3_600_000;

export type HealthReason = 'start' | 'interval' | 'gap' | 'after-gap' | 'focus';
type Probe = () => Record<string, unknown> | null | undefined;

const probes = new Map<string, Probe>();

/** Adds a named probe to every row; the remover removes only this function. */
export function registerHealthProbe(name: string, probe: Probe): () => void {
	probes.set(name, probe);
	return () => {
		if (probes.get(name) === probe) probes.delete(name);
	};
}

const EDITABLE_INPUT_TYPES = new Set([
	'text',
	'search',
	'email',
	'url',
	'tel',
	'password',
	'number',
	''
]);

function isEditable(target: EventTarget | null): boolean {
	if (!target || typeof (target as Element).tagName !== 'string') return false;
	const element = target as HTMLElement;
	if (element.isContentEditable) return true;
	if (element.tagName === 'TEXTAREA') return true;
	if (element.tagName !== 'INPUT') return false;
	return EDITABLE_INPUT_TYPES.has((element.getAttribute('type') ?? '').toLowerCase());
}

function pendingCallbacks(): number {
	try {
		const count = pageGlobal()?.__TEVRA_IPC__?.pendingCount?.();
		return typeof count === 'number' ? count : -1;
	} catch {
		return -1;
	}
}

const round1 = (value: number) => Math.round(value * 10) / 10;

class Monitor {
	readonly delivery = new SampleSet();
	readonly keyToFrame = new SampleSet();
	readonly loopLag = new SampleSet();
	readonly pingTime = new SampleSet();
	readonly keyOrder = new KeyOrderRing();

	timer: ReturnType<typeof setInterval> | null = null;
	frameRequest: number | null = null;
	keyWaitingSince: number | null = null;
	startedPerf = 0;
	startedWall = 0;
	lastTickPerf = 0;
	lastTickWall = 0;
	tickCount = 0;

	// Per row.
	keys = 0;
	unstamped = 0;
	badStamp = 0;
	outOfOrder = 0;
	maxBackMs = 0;
	lastTrustedStamp = 0;
	framesLost = 0;
	ticks = 0;
	stalls100 = 0;
	stalls500 = 0;
	hiddenTicks = 0;
	tickErrors = 0;
	pingErrors = 0;
	pingStalls = 0;
	pingStallMs = 0;

	// Across rows.
	gapCount = 0;
	gapWallMs = 0;
	suppressedRows = 0;
	lastGap: { atWall: number; wallMs: number; perfMs: number } | null = null;
	lastGapRowWall: number | null = null;
	afterGapDue: number | null = null;
	seq = 0;
	lastRowPerf = 0;
	lastRowWall = 0;
	callbacksMax = 0;
	pingSentAt: number | null = null;
	pingStalled = false;

	readonly onKeyDown = (event: Event) => this.keyDown(event as KeyboardEvent);
	readonly onInput = (event: Event) => {
		const inputType = (event as InputEvent).inputType ?? '';
		this.keyOrder.add(event.type as KeyEventType, '', inputType, event, performance.now());
	};
	readonly onFocus = () => {
		if (Date.now() - this.lastRowWall >= FOCUS_ROW_MIN_AGE_MS) this.writeRow('focus');
	};

	start(): void {
		this.startedPerf = this.lastTickPerf = performance.now();
		this.startedWall = this.lastTickWall = Date.now();
		const options = { capture: true, passive: true };
		window.addEventListener('keydown', this.onKeyDown, options);
		window.addEventListener('beforeinput', this.onInput, options);
		window.addEventListener('input', this.onInput, options);
		window.addEventListener('focus', this.onFocus);
		this.timer = setInterval(() => this.tick(), TICK_MS);
		this.callbacksMax = pendingCallbacks();
		this.writeRow('start');
	}

	stop(): void {
		const options = { capture: true };
		window.removeEventListener('keydown', this.onKeyDown, options);
		window.removeEventListener('beforeinput', this.onInput, options);
		window.removeEventListener('input', this.onInput, options);
		window.removeEventListener('focus', this.onFocus);
		if (this.timer !== null) clearInterval(this.timer);
		if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
	}

	keyDown(event: KeyboardEvent): void {
		const now = performance.now();
		this.keyOrder.add('keydown', event.key ?? '', '', event, now);
		this.keys += 1;
		const stamp = event.timeStamp;
		if (stamp > 1) {
			if (event.isTrusted && stamp < this.lastTrustedStamp) {
				this.outOfOrder += 1;
				this.maxBackMs = Math.max(this.maxBackMs, this.lastTrustedStamp - stamp);
			} else if (event.isTrusted) {
				this.lastTrustedStamp = stamp;
			}
			const delivery = now - stamp;
			if (delivery >= 0 && delivery <= MAX_DELIVERY_MS) this.delivery.add(delivery);
			else this.badStamp += 1;
		} else {
			this.unstamped += 1;
		}
		const key = event.key ?? '';
		const typing = key.length === 1 || key === 'Backspace' || key === 'Delete' || key === 'Enter';
		if (event.metaKey || event.ctrlKey || event.altKey || !typing) return;
		if (!isEditable(event.target) || this.keyWaitingSince !== null) return;
		this.keyWaitingSince = now;
		this.frameRequest = requestAnimationFrame(() => {
			this.frameRequest = null;
			const since = this.keyWaitingSince;
			this.keyWaitingSince = null;
			if (since !== null && document.visibilityState === 'visible') {
				this.keyToFrame.add(performance.now() - since);
			}
		});
	}

	tick(): void {
		if (typeof document === 'undefined') {
			stopResponsivenessMonitor();
			return;
		}
		try {
			const perfNow = performance.now();
			const wallNow = Date.now();
			const perfDelta = perfNow - this.lastTickPerf;
			const wallDelta = wallNow - this.lastTickWall;
			this.lastTickPerf = perfNow;
			this.lastTickWall = wallNow;
			this.ticks += 1;
			this.tickCount += 1;
			this.callbacksMax = Math.max(this.callbacksMax, pendingCallbacks());
			const visible = document.visibilityState === 'visible';
			if (wallDelta > GAP_WALL_MS) {
				this.gapCount += 1;
				this.gapWallMs += wallDelta;
				this.lastGap = { atWall: wallNow, wallMs: wallDelta, perfMs: perfDelta };
				if (
					this.lastGapRowWall === null ||
					wallNow - this.lastGapRowWall >= GAP_ROW_MIN_SPACING_MS
				) {
					this.lastGapRowWall = wallNow;
					this.afterGapDue = wallNow + AFTER_GAP_DELAY_MS;
					this.writeRow('gap');
				} else {
					this.suppressedRows += 1;
				}
			} else if (visible) {
				const lag = Math.max(0, perfDelta - TICK_MS);
				this.loopLag.add(lag);
				if (lag > 100) this.stalls100 += 1;
				if (lag > 500) this.stalls500 += 1;
			} else {
				this.hiddenTicks += 1;
			}
			if (this.keyWaitingSince !== null && perfNow - this.keyWaitingSince > FRAME_GIVE_UP_MS) {
				if (this.frameRequest !== null) cancelAnimationFrame(this.frameRequest);
				this.frameRequest = null;
				this.keyWaitingSince = null;
				if (visible) this.framesLost += 1;
			}
			if (this.tickCount % PING_EVERY_TICKS === 0 || this.pingSentAt !== null) this.ping(visible);
			if (this.afterGapDue !== null && wallNow >= this.afterGapDue) {
				this.afterGapDue = null;
				this.writeRow('after-gap');
			} else if (wallNow - this.lastRowWall >= INTERVAL_ROW_MS) {
				this.writeRow('interval');
			}
		} catch {
			this.tickErrors += 1;
		}
	}

	ping(visible: boolean): void {
		const bridge = pageGlobal()?.__TEVRA_IPC__;
		if (!bridge) return;
		const now = performance.now();
		if (this.pingSentAt !== null) {
			if (!this.pingStalled && now - this.pingSentAt >= PING_STALL_MS) {
				this.pingStalled = true;
				this.pingStalls += 1;
			}
			return;
		}
		if (!visible) return;
		const sentAt = now;
		let answer: Promise<unknown>;
		try {
			answer = appVersion();
		} catch {
			this.pingErrors += 1;
			return;
		}
		this.pingSentAt = sentAt;
		const settle = (ok: boolean) => {
			const took = performance.now() - sentAt;
			if (this.pingSentAt !== sentAt) return;
			if (this.pingStalled) this.pingStallMs = Math.max(this.pingStallMs, took);
			else if (ok) this.pingTime.add(took);
			else this.pingErrors += 1;
			this.pingSentAt = null;
			this.pingStalled = false;
		};
		answer.then(
			() => settle(true),
			() => settle(false)
		);
	}

	buildRow(reason: HealthReason): Record<string, unknown> {
		const begun = performance.now();
		const perfNow = begun;
		const wallNow = Date.now();
		const first = this.seq === 0;
		const row: Record<string, unknown> = {
			type: 'health',
			reason,
			seq: this.seq,
			uptimeMs: round1(perfNow - this.startedPerf),
			uptimeWallMs: wallNow - this.startedWall,
			sinceLastMs: first ? 0 : round1(perfNow - this.lastRowPerf),
			sinceLastWallMs: first ? 0 : wallNow - this.lastRowWall,
			visible: document.visibilityState === 'visible',
			focused: document.hasFocus(),
			dpr: window.devicePixelRatio,
			clock: { wallDriftMs: round1(performance.timeOrigin + perfNow - wallNow) },
			gaps: {
				count: this.gapCount,
				totalWallMs: this.gapWallMs,
				suppressedRows: this.suppressedRows,
				last: this.lastGap
					? {
							agoMs: wallNow - this.lastGap.atWall,
							wallMs: this.lastGap.wallMs,
							perfMs: round1(this.lastGap.perfMs)
						}
					: null
			},
			keys: {
				count: this.keys,
				unstamped: this.unstamped,
				badStamp: this.badStamp,
				deliveryMs: this.delivery.summary(),
				outOfOrder: { n: this.outOfOrder, maxBackMs: round1(this.maxBackMs) },
				keyToRafMs: this.keyToFrame.summary(),
				framesLost: this.framesLost
			},
			keyOrder: this.keyOrder.entries(),
			loop: {
				ticks: this.ticks,
				lagMs: this.loopLag.summary(),
				stalls100: this.stalls100,
				stalls500: this.stalls500,
				hiddenTicks: this.hiddenTicks,
				tickErrors: this.tickErrors
			},
			ping: {
				ms: this.pingTime.summary(),
				errors: this.pingErrors,
				stalls: this.pingStalls,
				stallMs: round1(this.pingStallMs),
				pendingAgeMs: this.pingSentAt === null ? null : round1(perfNow - this.pingSentAt)
			},
			bridge: { callbacks: pendingCallbacks(), callbacksMax: this.callbacksMax },
			dump: takePerfWriteStats()
		};
		for (const [name, probe] of probes) {
			const value = guardPerfCall(probe);
			if (value !== undefined && value !== null) row[name] = value;
		}
		const countBegun = performance.now();
		let nodes = -1;
		try {
			nodes = document.getElementsByTagName('*').length;
		} catch {
			// counted as unknown
		}
		row.dom = { nodes, countMs: round1(performance.now() - countBegun) };
		const memory = (performance as Performance & { memory?: { usedJSHeapSize?: number } }).memory;
		if (typeof memory?.usedJSHeapSize === 'number') row.heapBytes = memory.usedJSHeapSize;
		row.selfMs = round1(performance.now() - begun);
		return row;
	}

	writeRow(reason: HealthReason): void {
		const row = guardPerfCall(() => this.buildRow(reason));
		if (row) guardPerfCall(() => recordPerfEntry(row));
		this.seq += 1;
		this.keys = this.unstamped = this.badStamp = this.outOfOrder = this.maxBackMs = 0;
		this.framesLost = this.ticks = this.stalls100 = this.stalls500 = this.hiddenTicks = 0;
		this.tickErrors = this.pingErrors = this.pingStalls = this.pingStallMs = 0;
		for (const set of [this.delivery, this.keyToFrame, this.loopLag, this.pingTime]) set.reset();
		this.keyOrder.reset();
		this.callbacksMax = pendingCallbacks();
		this.lastRowPerf = performance.now();
		this.lastRowWall = Date.now();
	}
}

let running: Monitor | null = null;

/** False while the performance log is off; otherwise starts once and answers true. */
export function startResponsivenessMonitor(): boolean {
	if (!isPerfLogEnabled() || typeof window === 'undefined') return false;
	if (running) return true;
	running = new Monitor();
	running.start();
	return true;
}

/** Removes the listeners and the timer; a later start begins from zero. */
export function stopResponsivenessMonitor(): void {
	running?.stop();
	running = null;
}
