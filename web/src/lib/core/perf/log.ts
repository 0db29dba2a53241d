/**
 * The opt-in performance log: rows of timings and sizes that page modules record, written as
 * one JSON file in the program's log folder at most once a second. It is on only when the file
 * "tevra-perf-on" exists there at start, so a user can switch it on for a support case; while
 * it is off every entry point costs one flag test. Rows carry lengths, fingerprints, ids and
 * times only, never note text. Nothing here may disturb the page: every failure is swallowed.
 */
import { isDesktopApp, launchRecord, resolveDirectory } from '$lib/platform/bridge';
import {
	fsCreateDirAll,
	fsPathExists,
	fsReadTextFile,
	fsWriteTextFile
} from '$lib/platform/bridge/commands.generated';

export const PERF_SWITCH_FILE = 'tevra-perf-on';
export const PERF_LOG_FILE = 'tevra-perf.json';
export const MAX_PERF_ROWS = 4000;
export const PERF_WRITE_DELAY_MS = 1000;

export type PerfRow = { t: number; type?: string } & Record<string, unknown>;

export interface PerfWriteStats {
	writes: number;
	bytes: number;
	maxMs: number;
}

let enabled = false;
let started: Promise<void> | null = null;
const rows: PerfRow[] = [];
let filePath = '';
let openGate: () => void = () => {};
let gate: Promise<void> = Promise.resolve();
let writeChain: Promise<void> = Promise.resolve();
let writeTimer: ReturnType<typeof setTimeout> | null = null;
let markerErrors = 0;
const stats: PerfWriteStats = { writes: 0, bytes: 0, maxMs: 0 };

export function isPerfLogEnabled(): boolean {
	return enabled;
}

/** Milliseconds rounded to 0.1, as every time in the log is. */
export function roundMs(ms: number): number {
	return Math.round(ms * 10) / 10;
}

const previousName = (n: number) => `tevra-perf.prev-${n}.json`;
const failedCopyName = (ms: number) => `tevra-perf.after-failed-copy-${ms}.json`;

/** The log's text: a JSON array with one row per line. */
export function formatPerfLog(list: readonly PerfRow[]): string {
	return `[\n${list.map((row) => JSON.stringify(row)).join(',\n')}\n]`;
}

function trimTrailingSeparators(path: string): string {
	const trimmed = path.replace(/\/+$/, '');
	return trimmed === '' ? '/' : trimmed;
}

function inDirectory(directory: string, name: string): string {
	return directory === '/' ? `/${name}` : `${directory}/${name}`;
}

/**
 * Keeps the logs of the three previous starts: prev-2 → prev-3, prev-1 → prev-2, current →
 * prev-1, each copied so that a failure never loses a source. The first failed step stops the
 * rotation (a later step would overwrite the copy that failed to move on) and moves this
 * start's log to a file of its own, so the current log is not overwritten either.
 */
async function rotate(directory: string): Promise<void> {
	const steps: [string, string][] = [
		[previousName(2), previousName(3)],
		[previousName(1), previousName(2)],
		[PERF_LOG_FILE, previousName(1)]
	];
	for (const [from, to] of steps) {
		try {
			const source = inDirectory(directory, from);
			if (!(await fsPathExists({ path: source }))) continue;
			const { content } = await fsReadTextFile({ path: source });
			await fsWriteTextFile({ path: inDirectory(directory, to), content });
		} catch {
			const now = Date.now();
			filePath = inDirectory(directory, failedCopyName(now));
			recordPerfEntry({
				type: 'perf-log',
				outcome: 'previous-copy-failed',
				step: `${from} -> ${to}`
			});
			return;
		}
	}
}

async function start(): Promise<void> {
	enabled = false;
	if (!isDesktopApp()) return;
	let directory: string;
	try {
		directory = trimTrailingSeparators(await resolveDirectory('appLog'));
		await fsCreateDirAll({ path: directory });
		filePath = inDirectory(directory, PERF_LOG_FILE);
		if (!(await fsPathExists({ path: inDirectory(directory, PERF_SWITCH_FILE) }))) {
			return;
		}
	} catch {
		return;
	}
	gate = new Promise<void>((resolve) => (openGate = resolve));
	enabled = true;
	try {
		await rotate(directory);
	} finally {
		openGate();
	}
	// Every start leaves a log of its own, even one that records nothing else: otherwise the
	// next start would copy the previous log a second time and push an older one out.
	recordPerfEntry({ type: 'perf-log', outcome: 'started', launchId: launchRecord()?.id ?? null });
}

/**
 * Decides at start whether the log is on and, when it is, keeps the previous starts' logs.
 * Desktop only. Runs once per page life; later calls answer the same promise.
 */
export function initPerfLog(): Promise<void> {
	started ??= start().catch(() => {});
	return started;
}

function scheduleWrite(restart: boolean): void {
	if (writeTimer !== null) {
		if (!restart) return;
		clearTimeout(writeTimer);
	}
	writeTimer = setTimeout(() => {
		writeTimer = null;
		writeChain = writeChain.then(() => gate).then(writeRows);
	}, PERF_WRITE_DELAY_MS);
}

async function writeRows(): Promise<void> {
	const begun = performance.now();
	try {
		const text = formatPerfLog(rows);
		stats.writes += 1;
		stats.bytes += text.length;
		await fsWriteTextFile({ path: filePath, content: text });
	} catch {
		// The next row schedules another write; a lost write costs nothing else.
	} finally {
		stats.maxMs = Math.max(stats.maxMs, roundMs(performance.now() - begun));
	}
}

/** Adds a row (a no-op while the log is off); the file follows one second after the last row. */
export function recordPerfEntry(fields: Record<string, unknown>): void {
	if (!enabled) return;
	appendRow({ t: Date.now(), ...fields });
}

/** Adds a finished row and restarts the write timer. */
export function appendRow(row: PerfRow): void {
	if (!enabled) return;
	if (markerErrors !== 0 || (typeof row.type === 'string' && row.type.startsWith('cloud-'))) {
		row.markerErrors = markerErrors;
		markerErrors = 0;
	}
	rows.push(row);
	if (rows.length > MAX_PERF_ROWS) rows.splice(0, rows.length - MAX_PERF_ROWS);
	scheduleWrite(true);
}

/** Whether a row is still kept (rows beyond the cap are dropped oldest first). */
export function perfRowIsKept(row: PerfRow): boolean {
	return rows.lastIndexOf(row) !== -1;
}

/** Makes sure a write is planned, without pushing back one that is already pending. */
export function ensurePerfWrite(): void {
	if (enabled) scheduleWrite(false);
}

/** Runs a measuring function; a throw is counted on the next row instead of reaching the caller. */
export function guardPerfCall<T>(call: () => T): T | undefined {
	try {
		return call();
	} catch {
		markerErrors += 1;
		return undefined;
	}
}

/** The write statistics since the last call; writes and maxMs start again from zero. */
export function takePerfWriteStats(): PerfWriteStats {
	const taken = { ...stats };
	stats.writes = 0;
	stats.maxMs = 0;
	return taken;
}
