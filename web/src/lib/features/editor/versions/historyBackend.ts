/** Where a note's versions come from: the page hands in the local files store's. */
import type { LocalHistoryDeps } from '$lib/core/versions/source';

export type HistoryBackend = Pick<
	LocalHistoryDeps,
	'listSnapshots' | 'getSnapshotContent' | 'getFilePath' | 'deleteSnapshot'
>;
