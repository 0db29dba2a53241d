export * from './records';
export { LocalFilesSchemaError, DB_NAME, DB_VERSION } from './schema';
export { DatabaseConnection, BLOCKED_MESSAGE, OPEN_TIMEOUT_MESSAGE } from './connection';
export {
	LocalFilesDb,
	NOT_INITIALIZED,
	type AcceptedGitState,
	type SnapshotSummary
} from './localFilesDb';
export type { MergeOptions } from './merge';
export { isFavoriteFolderPath, type FavoriteOrderChange } from './favorites';
export {
	commitFold,
	firstFileId,
	prepareFold,
	registerFoldObserver,
	resolveFileAlias,
	type FoldObserver,
	type FoldRelease
} from './foldObservers';
export * from './importLimits';
export {
	SNAPSHOT_BYTES_TOTAL,
	SNAPSHOT_MAX_AGE_MS,
	SNAPSHOTS_PER_FILE,
	SNAPSHOTS_TOTAL
} from './snapshots';

import { LocalFilesDb } from './localFilesDb';

/** The page's one instance. */
export const localFilesDb = new LocalFilesDb();
