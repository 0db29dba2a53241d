/** Timing of the round trip's phases, so that a slow note can be diagnosed from the log. */

export type Phases = Record<string, number>;

const now: () => number =
	typeof performance !== 'undefined' && typeof performance.now === 'function'
		? () => performance.now()
		: () => Date.now();

/** Runs `fn`, adding its elapsed milliseconds to `phases[name]` when a record is given. */
export function timed<T>(phases: Phases | undefined, name: string, fn: () => T): T {
	if (!phases) return fn();
	const start = now();
	try {
		return fn();
	} finally {
		phases[name] = (phases[name] ?? 0) + (now() - start);
	}
}
