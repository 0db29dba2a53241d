export {
	invalidateGitRouting,
	parentDirectory,
	readGitIndexVersion,
	resolveFolderRepoRoot,
	resolveHistoryRoute,
	type HistoryRoute,
	type ResolveFolderRepoRootOptions,
	type ResolveHistoryRouteOptions
} from './routing';
export {
	emptyTextDiff,
	GAP_TEXT,
	type DiffSegment,
	type DiffSegmentType,
	type LineDiffResult,
	type TextDiff
} from '$lib/core/diff/textDiff';
export { contentFromWholeFileDiff, parseUnifiedDiff } from '$lib/core/diff/unifiedDiff';
export { lineDiff } from '$lib/core/diff/lineDiff';
export {
	gitCommitDiff,
	gitFileLog,
	gitRangeDiff,
	gitWorkingDiff,
	gitWorkingDiffAgainst,
	type GitCommitDiff,
	type GitLogEntry
} from './git';
export { VersionContentCache } from './contentCache';
export {
	buildGitRail,
	buildSnapshotRail,
	CURRENT_KEY,
	railsEqual,
	snapshotSourceLabel,
	UNCOMMITTED_KEY,
	type SnapshotSummary,
	type VersionKey,
	type VersionRailEntry
} from './rail';
export {
	compareHeaderNote,
	currentVersionLabel,
	isRailEntryCurrent,
	pickCompareSides,
	pinnedCompareOptions,
	reconcileSelection,
	renameNoteText,
	retentionNote,
	rightCompareOptions,
	versionCompareOptions,
	type CompareOption,
	type CompareSelection,
	type CompareSides,
	type HistoryEngine
} from './compare';
export {
	createLocalHistorySource,
	HISTORICAL_PATH_MESSAGE,
	neighbourOf,
	VERSION_GONE_MESSAGE,
	type DeleteSnapshotOutcome,
	type FileId,
	type LocalHistoryDeps,
	type LocalHistorySource,
	type LocalHistoryState
} from './source';
