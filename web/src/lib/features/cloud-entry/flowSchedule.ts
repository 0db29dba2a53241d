/**
 * The sync flow scene's animation as a function of time in its 7.6 s cycle: where each dot is on
 * its wire and how visible it is, and the ring that pulses at the centre when edits merge.
 */
export const CYCLE_S = 7.6;
export const FADE_FRACTION = 0.35;
export const LINGER_S = 0.4;

export type Wire = 'ceo' | 'mkt' | 'eng' | 'backup';

export interface DotRun {
	wire: Wire;
	from: number;
	to: number;
	colour: 'teal' | 'coral';
	reverse?: boolean;
	/** The dot stops at this fraction of the wire and fades there. */
	max?: number;
}

export const SCHEDULE: readonly DotRun[] = [
	{ wire: 'ceo', from: 0.2, to: 1.5, colour: 'teal' },
	{ wire: 'ceo', from: 0.5, to: 1.8, colour: 'teal' },
	{ wire: 'ceo', from: 0.8, to: 2.1, colour: 'teal' },
	{ wire: 'mkt', from: 2.4, to: 3.8, colour: 'teal' },
	{ wire: 'mkt', from: 2.4, to: 3.8, colour: 'coral', max: 0.5 },
	{ wire: 'eng', from: 2.6, to: 4.0, colour: 'teal' },
	{ wire: 'eng', from: 2.6, to: 4.0, colour: 'coral', max: 0.5 },
	{ wire: 'mkt', from: 4.4, to: 5.6, colour: 'teal', reverse: true },
	{ wire: 'eng', from: 4.4, to: 5.6, colour: 'teal', reverse: true },
	{ wire: 'ceo', from: 6.0, to: 7.2, colour: 'teal', reverse: true },
	{ wire: 'backup', from: 6.0, to: 7.2, colour: 'teal' }
];

/** A dot's place along its wire (0 at the wire's start) and opacity, or null when not drawn. */
export function dotAt(run: DotRun, t: number): { along: number; opacity: number } | null {
	if (t < run.from || t > run.to + LINGER_S) return null;
	const progress = (t - run.from) / (run.to - run.from);
	const stop = run.max ?? 1;
	const reached = Math.min(progress, stop);
	const opacity = progress <= stop ? 1 : Math.max(0, 1 - (progress - stop) / FADE_FRACTION);
	return { along: run.reverse ? 1 - reached : reached, opacity };
}

export const RING = { x: 405, y: 172, from: 5.4, to: 6.2, r0: 8, r1: 42, opacity: 0.7 } as const;

export function ringAt(t: number): { r: number; opacity: number } | null {
	if (t < RING.from || t > RING.to) return null;
	const k = (t - RING.from) / (RING.to - RING.from);
	return { r: RING.r0 + (RING.r1 - RING.r0) * k, opacity: RING.opacity * (1 - k) };
}
