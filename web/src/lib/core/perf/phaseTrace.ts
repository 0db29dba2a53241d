/**
 * The timing core shared by the open-note and diff traces: named phases with their time and
 * call counts, and the DOM insertion that is measured from the end of the phase that produced
 * the markup to the moment the caller starts enhancing it.
 */
import { roundMs } from './log';

export class PhaseTrace {
	readonly startedAt = performance.now();
	lastPhaseEnd = this.startedAt;
	readonly phases: Record<string, number>;
	readonly calls: Record<string, number>;
	/** Sub-phase times (parse phases of an open, enhance phases of a diff). */
	readonly subPhases: Record<string, number> = {};
	domInsertPending = false;
	/** Set when the paint was scheduled; a trace paints once. */
	painting = false;

	constructor(
		phaseNames: readonly string[],
		/** The phase after which the DOM insertion starts. */
		private readonly insertAfter: string
	) {
		this.phases = Object.fromEntries(phaseNames.map((name) => [name, 0]));
		this.calls = Object.fromEntries(phaseNames.map((name) => [name, 0]));
	}

	add(phase: string, ms: number): void {
		this.phases[phase] = (this.phases[phase] ?? 0) + ms;
		this.calls[phase] = (this.calls[phase] ?? 0) + 1;
		this.lastPhaseEnd = performance.now();
		if (phase === this.insertAfter) this.domInsertPending = true;
	}

	addSubPhases(phases: Record<string, number>): void {
		for (const [name, ms] of Object.entries(phases)) {
			if (typeof ms === 'number' && Number.isFinite(ms)) {
				this.subPhases[name] = (this.subPhases[name] ?? 0) + ms;
			}
		}
	}

	/** Books the time since the last phase as the DOM insertion, when one is pending. */
	takeDomInsert(): void {
		if (!this.domInsertPending) return;
		this.domInsertPending = false;
		this.add('domInsert', performance.now() - this.lastPhaseEnd);
	}

	ms(phase: string): number {
		return roundMs(this.phases[phase] ?? 0);
	}

	roundedSubPhases(): Record<string, number> {
		return Object.fromEntries(
			Object.entries(this.subPhases).map(([name, ms]) => [name, roundMs(ms)])
		);
	}
}

/**
 * Runs a function and books its time, also when it answers a promise; `book` decides whether
 * the time still counts (the trace may have been replaced meanwhile).
 */
export function timeCall<T>(call: () => T, book: (ms: number) => void): T {
	const begun = performance.now();
	let result: T;
	try {
		result = call();
	} catch (error) {
		book(performance.now() - begun);
		throw error;
	}
	if (result instanceof Promise) {
		return result.finally(() => book(performance.now() - begun)) as T;
	}
	book(performance.now() - begun);
	return result;
}

/** The next animation frame, or a task where the page has none (tests, a hidden view). */
export function onNextFrame(callback: () => void): () => void {
	if (typeof requestAnimationFrame === 'function') {
		const id = requestAnimationFrame(() => callback());
		return () => cancelAnimationFrame(id);
	}
	const id = setTimeout(callback, 16);
	return () => clearTimeout(id);
}

export function countElements(container: Element | null | undefined): number {
	try {
		return container ? container.getElementsByTagName('*').length : 0;
	} catch {
		return 0;
	}
}
