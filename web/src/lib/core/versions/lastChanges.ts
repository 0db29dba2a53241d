/**
 * The last changes of the note being read: for git the uncommitted work or else the newest
 * commit, for local snapshots the change since the newest snapshot, and while a version is
 * previewed that version's own change. A diff is only published when its newer side is exactly
 * the text the reader shows, so marks never land in the wrong place.
 */
import { writable, type Readable } from 'svelte/store';
import { isDesktopApp } from '$lib/platform/bridge';
import { createLastChangesLogger } from '$lib/core/perf';
import { gitCommitDiff, gitFileLog, gitWorkingDiff } from './git';
import { lineDiff } from '$lib/core/diff/lineDiff';
import type { SnapshotSummary, VersionKey } from './rail';
import { parentDirectory, resolveHistoryRoute } from './routing';
import type { FileId } from './source';
import type { DiffSegment, TextDiff } from '$lib/core/diff/textDiff';

export const LAST_CHANGES_ERROR = 'Could not load the last changes.';
export const HIGHLIGHT_PREFERENCE_KEY = 'desktop-show-version-diff-highlight';

export interface LastChangesInput {
	enabled: boolean;
	fileId: FileId | null;
	/** The text shown: the previewed version's content, else the current content. */
	content: string;
	modified: number;
	absPath: string | null;
	previewId: VersionKey | null;
}

export interface VersionHighlightState {
	fileId: FileId | null;
	content: string;
	previewId: VersionKey | null;
	diff: TextDiff | null;
	loading: boolean;
	error: string | null;
}

export interface LastChangesDeps {
	fileId(): FileId | null;
	listSnapshots(fileId: FileId): Promise<SnapshotSummary[]> | SnapshotSummary[];
	getSnapshotContent(fileId: FileId, snapshotId: number): Promise<string | null> | string | null;
	getFilePath(fileId: FileId): Promise<string | null> | string | null;
	/** Whether the page runs in the desktop program (tests answer true). */
	isDesktop?(): boolean;
}

export interface LastChangesSource extends Readable<VersionHighlightState> {
	sync(input: LastChangesInput): Promise<void>;
	refresh(): Promise<void>;
	destroy(): void;
}

const initialHighlight = (): VersionHighlightState => ({
	fileId: null,
	content: '',
	previewId: null,
	diff: null,
	loading: false,
	error: null
});

const lf = (text: string) => text.replace(/\r\n/g, '\n');

/** Whether the diff's newer side is the text the reader shows. */
export function diffMatchesContent(diff: TextDiff, content: string): boolean {
	const newer = diff.segments
		.filter((s) => s.type !== -1)
		.map((s) => s.text)
		.join('');
	return lf(newer) === lf(content);
}

function sameSegments(a: readonly DiffSegment[], b: readonly DiffSegment[]): boolean {
	return a.length === b.length && a.every((s, i) => s.type === b[i]!.type && s.text === b[i]!.text);
}

const sameInput = (a: LastChangesInput | null, b: LastChangesInput) =>
	a !== null &&
	a.fileId === b.fileId &&
	a.content === b.content &&
	a.modified === b.modified &&
	a.absPath === b.absPath &&
	a.previewId === b.previewId;

function textDiffOf(segments: DiffSegment[], additions: number, deletions: number): TextDiff {
	return {
		segments,
		additions,
		deletions,
		binary: false,
		deleted: false,
		coversWholeFile: false,
		newerIsEmptyBlob: false
	};
}

export function createLastChangesSource(deps: LastChangesDeps): LastChangesSource {
	const store = writable<VersionHighlightState>(initialHighlight());
	let state = initialHighlight();
	const publish = (next: VersionHighlightState) => {
		state = next;
		store.set(state);
	};
	const log = createLastChangesLogger();
	let destroyed = false;
	let generation = 0;
	let lastInput: LastChangesInput | null = null;
	let applied: LastChangesInput | null = null;
	const desktop = () => (deps.isDesktop ? deps.isDesktop() : isDesktopApp());

	async function load(input: LastChangesInput, refreshing: boolean): Promise<void> {
		if (destroyed) return;
		lastInput = input;
		if (!input.enabled || !input.fileId || !desktop()) {
			applied = null;
			generation++;
			if (state.fileId !== null || state.diff || state.loading || state.error)
				publish(initialHighlight());
			log(input.fileId ?? '', 'disabled');
			return;
		}
		if (!refreshing && sameInput(applied, input)) {
			log(input.fileId, 'skipped');
			return;
		}
		applied = input;
		const g = ++generation;
		const fileId = input.fileId;
		const active = () => !destroyed && g === generation && deps.fileId() === fileId;
		const keepShown =
			refreshing &&
			state.diff !== null &&
			state.fileId === fileId &&
			state.content === input.content &&
			state.previewId === input.previewId;
		if (!keepShown)
			publish({
				fileId,
				content: input.content,
				previewId: input.previewId,
				diff: null,
				loading: true,
				error: null
			});
		const finish = (diff: TextDiff | null, error: string | null = null) => {
			if (!active()) {
				if (g === generation) applied = null;
				return;
			}
			if (
				keepShown &&
				diff &&
				state.diff &&
				sameSegments(diff.segments, state.diff.segments) &&
				!error
			) {
				if (state.loading) publish({ ...state, loading: false });
				log(fileId, 'preserved');
				return;
			}
			publish({
				fileId,
				content: input.content,
				previewId: input.previewId,
				diff,
				loading: false,
				error
			});
			log(fileId, 'published', { segments: diff?.segments.length ?? 0 });
		};
		const matching = (diff: TextDiff | null) =>
			diff && !diff.binary && diffMatchesContent(diff, input.content) ? diff : null;
		try {
			const path = input.absPath;
			const route = path
				? await resolveHistoryRoute(path, [parentDirectory(path)])
				: ({ engine: 'snapshot' } as const);
			if (!active()) return finish(null);
			log(fileId, 'routed', { engine: route.engine });
			if (route.engine === 'git') {
				const roots = [parentDirectory(path!)];
				const previewing = typeof input.previewId === 'string' && input.previewId !== 'uncommitted';
				if (previewing) {
					const history = await gitFileLog(route.repoRoot, route.relPath, roots);
					const at = history.findIndex((c) => c.sha === input.previewId);
					if (at < 0 || at === history.length - 1) return finish(null);
					const commit = history[at]!;
					return finish(
						matching(await gitCommitDiff(route.repoRoot, commit.path, commit.sha, roots, null))
					);
				}
				const working = await gitWorkingDiff(route.repoRoot, route.relPath, roots, null);
				if (working.binary) return finish(null);
				const history = await gitFileLog(route.repoRoot, route.relPath, roots);
				if (history.length === 0) return finish(null);
				if (working.segments.length) return finish(matching(working));
				if (history.length < 2) return finish(null);
				const newest = history[0]!;
				return finish(
					matching(await gitCommitDiff(route.repoRoot, newest.path, newest.sha, roots, null))
				);
			}
			const snapshots = await deps.listSnapshots(fileId);
			let base: SnapshotSummary | undefined;
			if (input.previewId === null) base = snapshots[0];
			else {
				const at = snapshots.findIndex((s) => s.id === input.previewId);
				base = at >= 0 ? snapshots[at + 1] : undefined;
			}
			if (!base) return finish(null);
			const older = await deps.getSnapshotContent(fileId, base.id);
			if (older === null) return finish(null);
			const diff = lineDiff(older, input.content);
			return finish(textDiffOf(diff.segments, diff.additions, diff.deletions));
		} catch (error) {
			console.warn('[lastChanges] loading the last changes failed:', error);
			log(fileId, 'failed');
			if (g === generation) applied = null;
			if (active())
				publish({
					fileId,
					content: input.content,
					previewId: input.previewId,
					diff: null,
					loading: false,
					error: LAST_CHANGES_ERROR
				});
		}
	}

	return {
		subscribe: store.subscribe,
		sync: (input) => load(input, false),
		refresh: () => (lastInput ? load(lastInput, true) : Promise.resolve()),
		destroy() {
			destroyed = true;
			generation++;
		}
	};
}

function readPreference(): boolean {
	try {
		return globalThis.localStorage?.getItem(HIGHLIGHT_PREFERENCE_KEY) !== 'false';
	} catch {
		return true;
	}
}

const highlightPreference = writable(readPreference(), (set) => {
	if (typeof window === 'undefined') return;
	const onStorage = (event: StorageEvent) => {
		if (event.key === HIGHLIGHT_PREFERENCE_KEY || event.key === null) set(readPreference());
	};
	window.addEventListener('storage', onStorage);
	return () => window.removeEventListener('storage', onStorage);
});

/** Whether the reading view marks the last changes; other windows follow a change. */
export const showVersionDiffHighlight = {
	subscribe: highlightPreference.subscribe,
	set(on: boolean): void {
		try {
			globalThis.localStorage?.setItem(HIGHLIGHT_PREFERENCE_KEY, on ? 'true' : 'false');
		} catch {
			// Kept for this window only when storage is unavailable.
		}
		highlightPreference.set(on);
	}
};
