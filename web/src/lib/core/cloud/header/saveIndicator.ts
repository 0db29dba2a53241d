/** What the cloud header says about saving, and how long "Saving" stays up. */
import { readable, type Readable } from 'svelte/store';

export interface CloudSaveFlags {
	offline: boolean;
	saving: boolean;
	/** Autosave gave up after too many conflicts in a row. */
	stopped: boolean;
	unsaved: boolean;
}

export type SaveIndicatorKind = 'offline' | 'saving' | 'stopped' | 'unsaved' | 'saved';

export interface SaveIndicator {
	kind: SaveIndicatorKind;
	label: string;
	tip: string;
}

const INDICATORS: Record<SaveIndicatorKind, Omit<SaveIndicator, 'kind'>> = {
	offline: { label: 'Offline', tip: 'Offline - changes saved locally' },
	saving: { label: 'Saving', tip: 'Saving...' },
	stopped: {
		label: 'Not saving',
		tip: 'Not saving - too many conflicts. Reopen the note or reload to try again.'
	},
	unsaved: { label: 'Unsaved', tip: 'Unsaved changes - will retry' },
	saved: { label: 'Saved', tip: 'All changes saved' }
};

/** The first state that holds wins, in this order. */
export function cloudSaveIndicator(flags: CloudSaveFlags): SaveIndicator {
	const kind: SaveIndicatorKind = flags.offline
		? 'offline'
		: flags.saving
			? 'saving'
			: flags.stopped
				? 'stopped'
				: flags.unsaved
					? 'unsaved'
					: 'saved';
	return { kind, ...INDICATORS[kind] };
}

export const MIN_SAVING_MS = 800;

export interface Clock {
	now(): number;
	setTimeout(fn: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

const realClock: Clock = {
	now: () => Date.now(),
	setTimeout: (fn, ms) => setTimeout(fn, ms),
	clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

/**
 * Follows a saving flag, but once it turned true keeps it true for at least `minMs`, so that a
 * quick save does not flicker past unseen.
 */
export function holdSaving(
	source: Readable<boolean>,
	minMs = MIN_SAVING_MS,
	clock: Clock = realClock
): Readable<boolean> {
	return readable(false, (set) => {
		let shownAt: number | null = null;
		let pending: unknown = null;
		const cancel = () => {
			if (pending !== null) clock.clearTimeout(pending);
			pending = null;
		};
		const stop = source.subscribe((saving) => {
			if (saving) {
				cancel();
				if (shownAt === null) shownAt = clock.now();
				set(true);
				return;
			}
			if (shownAt === null) return set(false);
			const left = shownAt + minMs - clock.now();
			const release = () => {
				pending = null;
				shownAt = null;
				set(false);
			};
			if (left <= 0) release();
			else {
				cancel();
				pending = clock.setTimeout(release, left);
			}
		});
		return () => {
			cancel();
			stop();
		};
	});
}

/** The flags of a state already named by its label (the save controller names its own). */
export function cloudSaveFlagsOf(label: string): CloudSaveFlags {
	return {
		offline: label === 'Offline',
		saving: label === 'Saving',
		stopped: label === 'Not saving',
		unsaved: label === 'Unsaved'
	};
}
