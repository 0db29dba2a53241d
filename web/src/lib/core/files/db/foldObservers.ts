/**
 * Holders of file ids (open tabs, editor state, the store) register here so that a fold of
 * duplicate records into one can ask them to settle first and tell them which id survived.
 */
import type { LocalFile } from './records';

/** Called once a fold is over, whatever its outcome. */
export type FoldRelease = () => void;

export interface FoldObserver {
	/** Settle work on these ids before the deadline (monotonic ms); answer the release. */
	before(ids: string[], deadline: number): Promise<FoldRelease> | FoldRelease;
	after(kept: LocalFile, droppedIds: string[]): Promise<void> | void;
}

const observers: FoldObserver[] = [];
/** Dropped id → the id that absorbed it. */
const aliases = new Map<string, string>();
/** Id that took the open file's place → the first id that file had since the page loaded. */
const firstIds = new Map<string, string>();

export function registerFoldObserver(observer: FoldObserver): () => void {
	observers.push(observer);
	return () => {
		const at = observers.indexOf(observer);
		if (at >= 0) observers.splice(at, 1);
	};
}

/**
 * Asks every observer to prepare, in registration order. A failing observer releases the ones
 * before it and fails the fold.
 */
export async function prepareFold(ids: string[], deadline: number): Promise<FoldRelease> {
	const releases: FoldRelease[] = [];
	const releaseAll = () => {
		for (const release of releases.splice(0)) {
			try {
				release();
			} catch (error) {
				console.error('[LocalFilesDb] fold release failed:', error);
			}
		}
	};
	try {
		for (const observer of [...observers]) releases.push(await observer.before(ids, deadline));
	} catch (error) {
		releaseAll();
		throw error;
	}
	return releaseAll;
}

/** Records the aliases of a committed fold and tells every observer. */
export async function commitFold(kept: LocalFile, droppedIds: string[]): Promise<void> {
	for (const dropped of droppedIds) {
		aliases.set(dropped, kept.id);
		const first = firstIds.get(dropped) ?? dropped;
		if (!firstIds.has(kept.id)) firstIds.set(kept.id, first);
	}
	for (const observer of [...observers]) {
		try {
			await observer.after(kept, droppedIds);
		} catch (error) {
			console.error('[LocalFilesDb] Identity fold committed; observer update failed:', error);
		}
	}
}

/** The surviving id of a possibly folded one. */
export function resolveFileAlias(id: string): string {
	let current = id;
	const seen = new Set<string>();
	for (let next = aliases.get(current); next !== undefined; next = aliases.get(current)) {
		if (seen.has(next)) break;
		seen.add(current);
		current = next;
	}
	return current;
}

/** The first id the file now known as `id` had since the page loaded. */
export function firstFileId(id: string): string {
	return firstIds.get(id) ?? id;
}

export function clearFoldAliases(): void {
	aliases.clear();
	firstIds.clear();
}
