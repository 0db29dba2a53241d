/**
 * Two traces, one of each kind at a time: opening a note (read, parse, sanitise, insert,
 * enhance, first paint) and showing a diff (command, parse, projection, render, insert,
 * enhance, marks, first paint). Each ends as one row when the result was painted. A call that
 * names a trace which is no longer current is ignored, so a slow older load cannot pollute the
 * newer one's row.
 */
import { isPerfLogEnabled, recordPerfEntry, roundMs } from './log';
import { countElements, onNextFrame, PhaseTrace, timeCall } from './phaseTrace';

/** Stops a scheduled paint row; with true also drops the trace. */
export type PaintCanceller = (dropTrace?: boolean) => void;

const noCancel: PaintCanceller = () => {};

function schedulePaint(
	trace: PhaseTrace,
	isCurrent: () => boolean,
	drop: () => void,
	finish: (firstPaintMs: number) => void
): PaintCanceller {
	trace.painting = true;
	const cancelFrame = onNextFrame(() => {
		if (!isCurrent() || !isPerfLogEnabled()) return;
		finish(roundMs(performance.now() - trace.lastPhaseEnd));
		drop();
	});
	return (dropTrace = false) => {
		cancelFrame();
		if (dropTrace && isCurrent()) drop();
	};
}

// ---- Opening a note --------------------------------------------------------------------------

const OPEN_PHASES = [
	'read',
	'parse',
	'serializeBaseline',
	'sanitize',
	'domInsert',
	'enhance',
	'marks'
];

interface OpenTrace {
	fileId: string | number;
	bytes: number;
	core: PhaseTrace;
}

let openTrace: OpenTrace | null = null;

export function beginOpenTrace(fileId: string | number): void {
	openTrace = isPerfLogEnabled()
		? { fileId, bytes: 0, core: new PhaseTrace(OPEN_PHASES, 'sanitize') }
		: null;
}

export function cancelOpenTrace(): void {
	openTrace = null;
}

export function setOpenTraceBytes(bytes: number): void {
	if (openTrace) openTrace.bytes = bytes;
}

export function addOpenTracePhase(phase: string, ms: number): void {
	openTrace?.core.add(phase, ms);
}

/** Adds the markdown load's own phase times and counts one parse. */
export function addOpenParsePhases(phases: Record<string, number>): void {
	if (!openTrace) return;
	openTrace.core.addSubPhases(phases);
	openTrace.core.calls.parse = (openTrace.core.calls.parse ?? 0) + 1;
}

export function timeOpenTracePhase<T>(phase: string, call: () => T): T {
	const trace = openTrace;
	if (!trace) return call();
	return timeCall(call, (ms) => {
		if (openTrace === trace) trace.core.add(phase, ms);
	});
}

/**
 * Books the DOM insertion, runs the enhancing function as "enhance" and records "open-painted"
 * on the next frame. While the log is off it only runs the function.
 */
export function paintOpenTrace(container: Element | null, enhance: () => void): PaintCanceller {
	const trace = openTrace;
	if (!trace || trace.core.painting) {
		enhance();
		return noCancel;
	}
	trace.core.takeDomInsert();
	timeOpenTracePhase('enhance', enhance);
	const { core } = trace;
	return schedulePaint(
		core,
		() => openTrace === trace,
		() => (openTrace = null),
		(firstPaintMs) => {
			recordPerfEntry({
				type: 'open-painted',
				fileId: trace.fileId,
				bytes: trace.bytes,
				nodes: countElements(container),
				totalMs: roundMs(performance.now() - core.startedAt),
				readMs: core.ms('read'),
				parseMs: core.ms('parse'),
				serializeBaselineMs: core.ms('serializeBaseline'),
				sanitizeMs: core.ms('sanitize'),
				domInsertMs: core.ms('domInsert'),
				enhanceMs: core.ms('enhance'),
				...(core.calls.marks ? { marksMs: core.ms('marks') } : {}),
				readCalls: core.calls.read ?? 0,
				parseCalls: core.calls.parse ?? 0,
				parsePhases: core.roundedSubPhases(),
				firstPaintMs
			});
		}
	);
}

// ---- Showing a diff ---------------------------------------------------------------------------

const DIFF_PHASES = ['ipc', 'parse', 'project', 'render', 'domInsert', 'enhance', 'marks'];

export interface DiffTraceSizes {
	diffBytes: number;
	newerBytes: number;
	segments: number;
	changes: number;
}

/** One diff being shown; an opaque handle for callers. */
export interface DiffTrace {
	readonly key: string;
}

interface DiffTraceState extends DiffTrace {
	core: PhaseTrace;
	sizes: DiffTraceSizes;
	layout: string | null;
}

let diffTrace: DiffTraceState | null = null;

function currentState(trace: DiffTrace | null | undefined): DiffTraceState | null {
	return trace && trace === diffTrace ? diffTrace : null;
}

/** Starts the trace of one comparison (keyed "{left}->{right}"); null while the log is off. */
export function beginDiffTrace(key: string): DiffTrace | null {
	diffTrace = isPerfLogEnabled()
		? {
				key,
				core: new PhaseTrace(DIFF_PHASES, 'render'),
				sizes: { diffBytes: 0, newerBytes: 0, segments: 0, changes: 0 },
				layout: null
			}
		: null;
	return diffTrace;
}

export function currentDiffTrace(): DiffTrace | null {
	return diffTrace;
}

/** Drops the given trace (by default the current one) if it is still current. */
export function cancelDiffTrace(trace: DiffTrace | null = diffTrace): void {
	if (currentState(trace)) diffTrace = null;
}

export function setDiffTraceBytes(trace: DiffTrace | null, sizes: Partial<DiffTraceSizes>): void {
	const state = currentState(trace);
	if (state) Object.assign(state.sizes, sizes);
}

export function setDiffTraceLayout(trace: DiffTrace | null, layout: string): void {
	const state = currentState(trace);
	if (state) state.layout = layout;
}

export function addDiffEnhancePhases(
	trace: DiffTrace | null,
	phases: Record<string, number>
): void {
	currentState(trace)?.core.addSubPhases(phases);
}

export function timeDiffTracePhase<T>(trace: DiffTrace | null, phase: string, call: () => T): T {
	const state = currentState(trace);
	if (!state) return call();
	return timeCall(call, (ms) => {
		if (diffTrace === state) state.core.add(phase, ms);
	});
}

/** Books the DOM insertion, times the enhancing function and records "diff-painted" next frame. */
export function paintDiffTrace(
	trace: DiffTrace | null,
	container: Element | null,
	enhance: () => void
): PaintCanceller {
	const state = currentState(trace);
	if (!state || state.core.painting) {
		enhance();
		return noCancel;
	}
	state.core.takeDomInsert();
	timeDiffTracePhase(state, 'enhance', enhance);
	const { core } = state;
	return schedulePaint(
		core,
		() => diffTrace === state,
		() => (diffTrace = null),
		(firstPaintMs) => {
			recordPerfEntry({
				type: 'diff-painted',
				key: state.key,
				layout: state.layout,
				nodes: countElements(container),
				...state.sizes,
				totalMs: roundMs(performance.now() - core.startedAt),
				ipcMs: core.ms('ipc'),
				parseMs: core.ms('parse'),
				projectMs: core.ms('project'),
				renderMs: core.ms('render'),
				domInsertMs: core.ms('domInsert'),
				enhanceMs: core.ms('enhance'),
				marksMs: core.ms('marks'),
				calls: {
					ipc: core.calls.ipc ?? 0,
					parse: core.calls.parse ?? 0,
					project: core.calls.project ?? 0,
					render: core.calls.render ?? 0,
					enhance: core.calls.enhance ?? 0,
					marks: core.calls.marks ?? 0
				},
				enhancePhases: core.roundedSubPhases(),
				firstPaintMs
			});
		}
	);
}

export interface DiffRailFields {
	ms: number;
	changeNodes: number;
	markers: number;
	yields: number;
}

export function recordDiffRail(fields: DiffRailFields): void {
	recordPerfEntry({ type: 'diff-rail', ...fields, ms: roundMs(fields.ms) });
}
