/**
 * The version history of the note open in an editor page: which engine it has (git commits or
 * local snapshots), its rail of versions, the content of any version, the diff between two of
 * them and the deletion of a snapshot. Overlapping work (a synchronisation per change of the
 * open note, a diff per pick) is ordered by generations: only the latest result is published,
 * and only while the same note is open.
 */
import { writable, type Readable } from 'svelte/store';
import { isDesktopApp, parseCommandError } from '$lib/platform/bridge';
import { toastStore } from '$lib/core/stores/toastStore';
import {
	beginDiffTrace,
	cancelDiffTrace,
	createLastChangesLogger,
	isPerfLogEnabled,
	setDiffTraceBytes,
	timeDiffTracePhase,
	type DiffTrace
} from '$lib/core/perf';
import { renameNoteText, type HistoryEngine } from './compare';
import { VersionContentCache } from './contentCache';
import {
	gitCommitDiff,
	gitFileLog,
	gitRangeDiff,
	gitWorkingDiff,
	gitWorkingDiffAgainst
} from './git';
import { lineDiff } from '$lib/core/diff/lineDiff';
import {
	buildGitRail,
	buildSnapshotRail,
	railIndex,
	railsEqual,
	UNCOMMITTED_KEY,
	type SnapshotSummary,
	type VersionKey,
	type VersionRailEntry
} from './rail';
import {
	invalidateGitRouting,
	parentDirectory,
	resolveHistoryRoute,
	type HistoryRoute
} from './routing';
import type { DiffSegment, TextDiff } from '$lib/core/diff/textDiff';
import { contentFromWholeFileDiff } from '$lib/core/diff/unifiedDiff';

export type FileId = string;

export interface LocalHistoryState {
	engine: HistoryEngine;
	/** Newest first. */
	rail: VersionRailEntry[];
	/** The file the rail belongs to. */
	railFileId: FileId | null;
	diff: { segments: DiffSegment[]; additions: number; deletions: number } | null;
	diffBinary: boolean;
	diffLoading: boolean;
	diffError: string | null;
	renameNote: string | null;
}

/** What the history source needs of the editor page, the local files store and the backend. */
export interface LocalHistoryDeps {
	/** The open local file, or null. */
	fileId(): FileId | null;
	/** The file's snapshots newest first (the empty list when they cannot be read). */
	listSnapshots(fileId: FileId): Promise<SnapshotSummary[]> | SnapshotSummary[];
	/** True when the snapshot was deleted. */
	deleteSnapshot?(fileId: FileId, snapshotId: number): Promise<boolean> | boolean;
	/** The snapshot's content, or null when it is gone or belongs to another file. */
	getSnapshotContent(fileId: FileId, snapshotId: number): Promise<string | null> | string | null;
	/** The file's absolute path, or null. */
	getFilePath(fileId: FileId): Promise<string | null> | string | null;
	/** Told the rail's version keys after every synchronisation. */
	onListChanged?(ids: VersionKey[]): void;
	/** Shows an error toast (by default through the page's toast store). */
	showError?(message: string): void;
}

export type DeleteSnapshotOutcome =
	{ status: 'deleted'; neighbour: VersionRailEntry | null } | { status: 'deleted-engine-changed' };

export interface LocalHistorySource extends Readable<LocalHistoryState> {
	sync(
		fileId: FileId,
		lastKnownModified: number,
		absolutePath: string | null,
		force?: boolean
	): Promise<void>;
	readSnapshot(key: VersionKey): Promise<string | null>;
	loadDiff(
		leftKey: VersionKey | null,
		rightKey: VersionKey,
		current: string | null | (() => string | null | Promise<string | null>)
	): Promise<void>;
	deleteSnapshot(
		snapshotId: number,
		lastKnownModified: number,
		absolutePath: string | null
	): Promise<DeleteSnapshotOutcome | undefined>;
	clearDiff(): void;
	railIsForOpenFile(): boolean;
	destroy(): void;
}

export const VERSION_GONE_MESSAGE = 'That version is no longer available';
export const HISTORICAL_PATH_MESSAGE =
	"This file didn't exist yet under the compared name at one of the selected versions.";

interface GitLocation {
	repoRoot: string;
	relPath: string;
	absPath: string;
	roots: string[];
}

interface SyncTriple {
	fileId: FileId;
	lastKnownModified: number;
	absolutePath: string | null;
}

function initialState(): LocalHistoryState {
	return {
		engine: 'snapshot',
		rail: [],
		railFileId: null,
		diff: null,
		diffBinary: false,
		diffLoading: false,
		diffError: null,
		renameNote: null
	};
}

const isCommitKey = (key: VersionKey): key is string =>
	typeof key === 'string' && key !== UNCOMMITTED_KEY && key !== 'current';

export function createLocalHistorySource(deps: LocalHistoryDeps): LocalHistorySource {
	const store = writable<LocalHistoryState>(initialState());
	let state = initialState();
	const update = (changes: Partial<LocalHistoryState>) => {
		state = { ...state, ...changes };
		store.set(state);
	};

	const cache = new VersionContentCache();
	// Raised whenever the cache is emptied, so that a read begun for another file never lands.
	let cacheEpoch = 0;
	const clearCache = () => {
		cache.clear();
		cacheEpoch += 1;
	};

	let location: GitLocation | null = null;
	let lastTriple: SyncTriple | null = null;
	let lastFileId: FileId | null = null;
	let syncGeneration = 0;
	let diffGeneration = 0;
	let trace: DiffTrace | null = null;
	let destroyed = false;
	const logRouting = createLastChangesLogger();

	const railIsForOpenFile = () => state.railFileId !== null && state.railFileId === deps.fileId();

	function publishRail(fileId: FileId, rail: VersionRailEntry[]) {
		if (!(state.railFileId === fileId && railsEqual(rail, state.rail))) {
			update({ rail, railFileId: fileId });
		}
		deps.onListChanged?.(state.rail.map((entry) => entry.id));
	}

	async function routeOf(fileId: FileId): Promise<{ route: HistoryRoute; path: string | null }> {
		if (!isDesktopApp()) return { route: { engine: 'snapshot' }, path: null };
		const path = await deps.getFilePath(fileId);
		if (!path) return { route: { engine: 'snapshot' }, path: null };
		const roots = [parentDirectory(path)];
		const route = await resolveHistoryRoute(path, roots);
		if (isPerfLogEnabled()) {
			// A check of the cache, never of the outcome: a fresh answer that differs is logged.
			void resolveHistoryRoute(path, roots, { fresh: true, cacheResult: false }).then((fresh) =>
				logRouting(fileId, 'rail-routing', {
					engine: route.engine,
					freshEngine: fresh.engine,
					disagrees:
						fresh.engine !== route.engine ||
						(fresh.engine === 'git' &&
							route.engine === 'git' &&
							(fresh.repoRoot !== route.repoRoot || fresh.relPath !== route.relPath))
				})
			);
		}
		return { route, path };
	}

	async function sync(
		fileId: FileId,
		lastKnownModified: number,
		absolutePath: string | null,
		force = false
	): Promise<void> {
		if (destroyed) return;
		if (
			!force &&
			lastTriple !== null &&
			lastTriple.fileId === fileId &&
			lastTriple.lastKnownModified === lastKnownModified &&
			lastTriple.absolutePath === absolutePath
		) {
			return;
		}
		if (fileId !== lastFileId) {
			clearCache();
			location = null;
		}
		lastFileId = fileId;
		const triple: SyncTriple = { fileId, lastKnownModified, absolutePath };
		lastTriple = triple;
		const generation = ++syncGeneration;
		const forgetTriple = () => {
			if (lastTriple === triple) lastTriple = null;
		};
		/** After an await: whether this synchronisation may go on. */
		const current = () => {
			if (!destroyed && deps.fileId() === fileId && generation === syncGeneration) return true;
			if (generation === syncGeneration) forgetTriple();
			return false;
		};

		let gitPath: string | null = null;
		try {
			const { route, path } = await routeOf(fileId);
			if (!current()) return;
			if (route.engine === 'snapshot' || path === null) {
				if (state.engine !== 'snapshot') update({ engine: 'snapshot' });
				location = null;
				const snapshots = await deps.listSnapshots(fileId);
				if (!current()) return;
				publishRail(fileId, buildSnapshotRail(snapshots));
				return;
			}
			if (state.engine !== 'git') update({ engine: 'git' });
			gitPath = path;
			const here = {
				repoRoot: route.repoRoot,
				relPath: route.relPath,
				absPath: path,
				roots: [parentDirectory(path)]
			};
			location = here;
			const [log, working] = await Promise.all([
				gitFileLog(here.repoRoot, here.relPath, here.roots),
				gitWorkingDiff(here.repoRoot, here.relPath, here.roots, null)
			]);
			if (!current()) return;
			const hasUncommitted = working.segments.length > 0 || working.binary;
			publishRail(fileId, buildGitRail(log, hasUncommitted));
		} catch (error) {
			if (gitPath !== null) {
				console.error('[localHistorySource] git history load failed:', error);
				// The repository may be gone (deleted, moved): the retry asks the native side afresh.
				invalidateGitRouting(gitPath);
			} else {
				console.error('[localHistorySource] snapshot history load failed:', error);
			}
			if (!destroyed && deps.fileId() === fileId && generation === syncGeneration) {
				update({ rail: [], railFileId: fileId });
				deps.onListChanged?.([]);
			}
			forgetTriple();
		}
	}

	async function readCommit(key: string, epoch: number): Promise<string | null> {
		const here = location;
		if (!here) return null;
		const position = railIndex(state.rail, key);
		const path = state.rail[position]?.path ?? here.relPath;
		try {
			const diff = await gitCommitDiff(here.repoRoot, path, key, here.roots);
			const content = contentFromWholeFileDiff(diff);
			if (content !== null) return content;
			// A commit that changed only the mode or the name has no hunk: its text is the
			// previous commit's, when that is the next version on the rail.
			const older = position === -1 ? undefined : state.rail[position + 1];
			if (
				diff.sameBytesAsPrevious &&
				!diff.binary &&
				!diff.deleted &&
				diff.segments.length === 0 &&
				older !== undefined &&
				older.id === diff.previousSha
			) {
				return read(older.id, epoch);
			}
			return null;
		} catch (error) {
			console.error('[localHistorySource] git commit content read failed:', error);
			return null;
		}
	}

	async function readLocal(key: number): Promise<string | null> {
		const fileId = deps.fileId();
		if (fileId === null) return null;
		try {
			const content = await deps.getSnapshotContent(fileId, key);
			return typeof content === 'string' ? content : null;
		} catch (error) {
			console.error('[localHistorySource] snapshot read failed:', error);
			return null;
		}
	}

	async function read(key: VersionKey, epoch = cacheEpoch): Promise<string | null> {
		const cached = cache.get(key);
		if (cached !== undefined) return cached;
		let content: string | null = null;
		if (typeof key === 'number') content = await readLocal(key);
		else if (isCommitKey(key)) content = await readCommit(key, epoch);
		if (content !== null && epoch === cacheEpoch && !destroyed) cache.set(key, content);
		return content;
	}

	function railPath(key: VersionKey): string | undefined {
		return state.rail[railIndex(state.rail, key)]?.path;
	}

	/** The git diff for a pair of keys, by the kinds of the keys. */
	function fetchGitDiff(
		here: GitLocation,
		leftKey: VersionKey | null,
		rightKey: VersionKey,
		leftPath: string | undefined,
		rightPath: string,
		diffTrace: DiffTrace | null
	): Promise<TextDiff> {
		const { repoRoot, relPath, roots } = here;
		if (rightKey === UNCOMMITTED_KEY) {
			if (leftKey === null) return gitWorkingDiff(repoRoot, relPath, roots, diffTrace);
			if (isCommitKey(leftKey) && leftPath !== undefined) {
				return gitWorkingDiffAgainst(repoRoot, leftPath, leftKey, relPath, roots, diffTrace);
			}
		} else if (isCommitKey(rightKey)) {
			if (leftKey === null) return gitCommitDiff(repoRoot, rightPath, rightKey, roots, diffTrace);
			if (isCommitKey(leftKey) && leftPath !== undefined) {
				return gitRangeDiff(repoRoot, leftPath, leftKey, rightPath, rightKey, roots, diffTrace);
			}
		}
		return Promise.reject(new Error(`cannot compare ${String(leftKey)} with ${String(rightKey)}`));
	}

	async function loadGitDiff(
		here: GitLocation,
		leftKey: VersionKey | null,
		rightKey: VersionKey,
		generation: number,
		diffTrace: DiffTrace | null
	): Promise<void> {
		const isCurrent = () => !destroyed && generation === diffGeneration;
		const rightPath = railPath(rightKey) ?? here.relPath;
		const leftPath = leftKey === null ? undefined : (railPath(leftKey) ?? here.relPath);
		try {
			const diff = await fetchGitDiff(here, leftKey, rightKey, leftPath, rightPath, diffTrace);
			if (!isCurrent()) {
				cancelDiffTrace(diffTrace);
				return;
			}
			const { segments, additions, deletions } = diff;
			update({
				diffBinary: diff.binary,
				diff: { segments, additions, deletions },
				diffError: null,
				renameNote:
					leftPath !== undefined && leftPath !== rightPath
						? renameNoteText(leftPath, rightPath, additions === 0 && deletions === 0)
						: null
			});
		} catch (error) {
			cancelDiffTrace(diffTrace);
			console.error('[localHistorySource] git diff fetch failed:', error);
			if (isCurrent()) {
				const historical = parseCommandError(error)?.errorType === 'historical_path_not_found';
				update({
					diff: null,
					diffBinary: false,
					renameNote: null,
					diffError: historical ? HISTORICAL_PATH_MESSAGE : null
				});
			}
		} finally {
			if (isCurrent()) update({ diffLoading: false });
		}
	}

	async function loadSnapshotDiff(
		leftKey: VersionKey | null,
		rightKey: VersionKey,
		current: Parameters<LocalHistorySource['loadDiff']>[2],
		generation: number,
		diffTrace: DiffTrace | null
	): Promise<void> {
		const isCurrent = () => !destroyed && generation === diffGeneration;
		try {
			const [left, right] = await timeDiffTracePhase(diffTrace, 'ipc', () =>
				Promise.all([
					leftKey === null ? null : read(leftKey),
					typeof rightKey === 'number'
						? read(rightKey)
						: typeof current === 'function'
							? current()
							: current
				])
			);
			if (!isCurrent()) {
				cancelDiffTrace(diffTrace);
				return;
			}
			let diff: LocalHistoryState['diff'] = null;
			if (typeof left === 'string' && typeof right === 'string') {
				diff = timeDiffTracePhase(diffTrace, 'parse', () => lineDiff(left, right));
				setDiffTraceBytes(diffTrace, {
					newerBytes: right.length,
					segments: diff.segments.length,
					changes: diff.additions + diff.deletions
				});
			} else {
				cancelDiffTrace(diffTrace);
			}
			update({ diffBinary: false, diff, diffError: null, diffLoading: false, renameNote: null });
		} catch (error) {
			cancelDiffTrace(diffTrace);
			// Never leave the viewer waiting on a diff that will not come.
			if (isCurrent()) update({ diff: null, diffError: null, diffLoading: false });
			throw error;
		}
	}

	async function loadDiff(
		leftKey: VersionKey | null,
		rightKey: VersionKey,
		current: Parameters<LocalHistorySource['loadDiff']>[2]
	): Promise<void> {
		if (destroyed || !railIsForOpenFile()) return;
		const generation = ++diffGeneration;
		trace = beginDiffTrace(`${String(leftKey)}->${String(rightKey)}`);
		if (state.diff === null) update({ diffLoading: true });
		if (state.engine === 'git' && location) {
			await loadGitDiff(location, leftKey, rightKey, generation, trace);
		} else {
			await loadSnapshotDiff(leftKey, rightKey, current, generation, trace);
		}
	}

	async function deleteSnapshot(
		snapshotId: number,
		lastKnownModified: number,
		absolutePath: string | null
	): Promise<DeleteSnapshotOutcome | undefined> {
		const fileId = deps.fileId();
		const entry = state.rail.find((candidate) => candidate.id === snapshotId);
		if (
			fileId === null ||
			!railIsForOpenFile() ||
			state.engine !== 'snapshot' ||
			!deps.deleteSnapshot ||
			entry === undefined
		) {
			if (deps.showError) deps.showError(VERSION_GONE_MESSAGE);
			else toastStore.error(VERSION_GONE_MESSAGE);
			return undefined;
		}
		let deleted = false;
		try {
			deleted = await deps.deleteSnapshot(fileId, snapshotId);
		} catch (error) {
			console.error('[localHistorySource] snapshot delete failed:', error);
		}
		const stillOpen = () => !destroyed && deps.fileId() === fileId;
		if (!stillOpen()) return undefined;
		await sync(fileId, lastKnownModified, absolutePath, true);
		if (!deleted || !stillOpen()) return undefined;
		if (state.engine !== 'snapshot') return { status: 'deleted-engine-changed' };
		return { status: 'deleted', neighbour: neighbourOf(state.rail, entry.timestamp) };
	}

	function clearDiff() {
		cancelDiffTrace(trace);
		// A diff still on its way must not reappear after the viewer cleared it.
		diffGeneration += 1;
		update({ diff: null, diffError: null, renameNote: null, diffLoading: false });
	}

	function destroy() {
		cancelDiffTrace(trace);
		destroyed = true;
		syncGeneration += 1;
		diffGeneration += 1;
		clearCache();
	}

	return {
		subscribe: store.subscribe,
		sync,
		readSnapshot: (key) => read(key),
		loadDiff,
		deleteSnapshot,
		clearDiff,
		railIsForOpenFile,
		destroy
	};
}

/**
 * The version to select after one was deleted: the oldest of those at least as new as it, else
 * the newest of the older ones.
 */
export function neighbourOf(
	rail: readonly VersionRailEntry[],
	deletedTimestamp: number
): VersionRailEntry | null {
	let newer: VersionRailEntry | null = null;
	let older: VersionRailEntry | null = null;
	for (const entry of rail) {
		if (entry.timestamp >= deletedTimestamp) {
			if (newer === null || entry.timestamp < newer.timestamp) newer = entry;
		} else if (older === null || entry.timestamp > older.timestamp) {
			older = entry;
		}
	}
	return newer ?? older;
}
