/**
 * The editor page's answers to the version rail: which version is previewed (read-only), the
 * comparison's two sides, and deleting a local version after asking. It owns the note's history
 * source; the page renders the rail, the viewer and the question from its state.
 */
import { get, writable, type Readable } from 'svelte/store';
import {
	isRailEntryCurrent,
	pickCompareSides,
	pinnedCompareOptions,
	rightCompareOptions,
	versionCompareOptions,
	type CompareOption
} from './compare';
import { CURRENT_KEY, type VersionKey, type VersionRailEntry } from './rail';
import { createLocalHistorySource, type LocalHistoryDeps, type LocalHistorySource } from './source';

export const SWITCH_BLOCKED_TEXT =
	'This version cannot replace text that could not be saved. Copy your text out before switching versions.';
export const DELETE_BLOCKED_TEXT =
	'Copy text that could not be saved out before deleting this version';
export const UNREADABLE_VERSION_TEXT = 'Could not read that version';

export interface NoteHistoryState {
	selectedId: VersionKey | null;
	/** The previewed version's text, shown read-only. */
	preview: string | null;
	compareOpen: boolean;
	leftKey: VersionKey | null;
	rightKey: VersionKey | null;
	/** The delete question, while it is asked. */
	confirmDelete: { message: string } | null;
}

export interface NoteHistoryDeps extends LocalHistoryDeps {
	/** Takes the editor's pending text into the store; false when it could not be read. */
	flushEditorBuffer(): boolean;
	/** Text the editor failed to save blocks switching versions. */
	hasUnsavableText(): boolean;
	currentContent(): string | null;
	lastKnownModified(): number;
	absolutePath(): string | null;
	showError(message: string): void;
}

export interface NoteHistory extends Readable<NoteHistoryState> {
	source: LocalHistorySource;
	compareOptions(): { left: CompareOption[]; right: CompareOption[]; pinned: CompareOption[] };
	selectSnapshot(entry: VersionRailEntry): Promise<void>;
	backToCurrent(): void;
	toggleCompare(): void;
	pick(side: 'left' | 'right', key: VersionKey): void;
	askDelete(): void;
	confirmDelete(): Promise<void>;
	cancelDelete(): void;
	destroy(): void;
}

const initial = (): NoteHistoryState => ({
	selectedId: null,
	preview: null,
	compareOpen: false,
	leftKey: null,
	rightKey: null,
	confirmDelete: null
});

export function createNoteHistory(deps: NoteHistoryDeps): NoteHistory {
	const source = createLocalHistorySource(deps);
	const state = writable<NoteHistoryState>(initial());
	const current = () => get(state);
	const set = (changes: Partial<NoteHistoryState>) => state.update((s) => ({ ...s, ...changes }));
	let selectRun = 0;

	function options() {
		const { engine, rail } = get(source);
		return {
			left: versionCompareOptions(rail),
			right: rightCompareOptions(engine, rail),
			pinned: engine === 'git' ? pinnedCompareOptions(rail) : []
		};
	}

	function load(left: VersionKey | null, right: VersionKey): void {
		void source.loadDiff(left, right, () => {
			deps.flushEditorBuffer();
			return deps.currentContent();
		});
	}

	function backToCurrent(): void {
		selectRun++;
		source.clearDiff();
		set({ selectedId: null, preview: null, compareOpen: false, leftKey: null, rightKey: null });
	}

	async function selectSnapshot(entry: VersionRailEntry): Promise<void> {
		const { engine, rail } = get(source);
		if (
			source.railIsForOpenFile() &&
			(entry.kind === 'uncommitted' || isRailEntryCurrent(engine, rail, entry))
		) {
			backToCurrent();
			return;
		}
		if (deps.hasUnsavableText()) {
			deps.showError(SWITCH_BLOCKED_TEXT);
			return;
		}
		const run = ++selectRun;
		source.clearDiff();
		set({ selectedId: entry.id, compareOpen: false });
		const text = await source.readSnapshot(entry.id).catch(() => null);
		if (run !== selectRun) return;
		if (text === null) {
			set({ selectedId: null, preview: null });
			deps.showError(UNREADABLE_VERSION_TEXT);
			return;
		}
		set({ preview: text });
	}

	function toggleCompare(): void {
		const s = current();
		const { engine, rail } = get(source);
		if (s.compareOpen) {
			if (engine === 'git') backToCurrent();
			else {
				source.clearDiff();
				set({ compareOpen: false });
			}
			return;
		}
		deps.flushEditorBuffer();
		const versions = rail.filter((e) => e.kind === 'version');
		const chosen = s.selectedId ?? rail[0]?.id ?? null;
		if (chosen === null) return;
		if (engine === 'git') {
			const at = versions.findIndex((e) => e.id === chosen);
			const older = at >= 0 ? (versions[at + 1]?.id ?? null) : (versions[0]?.id ?? null);
			set({ compareOpen: true, rightKey: chosen, leftKey: older });
			load(older, chosen);
		} else {
			const left = s.selectedId ?? versions[0]?.id ?? null;
			set({ compareOpen: true, rightKey: CURRENT_KEY, leftKey: left });
			if (left !== null) load(left, CURRENT_KEY);
		}
	}

	function pick(side: 'left' | 'right', key: VersionKey): void {
		const s = current();
		const { left, right, pinned } = options();
		const leftKeys = left.map((o) => o.key);
		const allKeys = [...pinned, ...right].map((o) => o.key);
		const sides = pickCompareSides(side, key, s.leftKey, s.rightKey, leftKeys, allKeys);
		set({ leftKey: sides.leftKey, rightKey: sides.rightKey });
		if (sides.rightKey !== null) load(sides.leftKey, sides.rightKey);
	}

	function askDelete(): void {
		const { rail } = get(source);
		const entry = rail.find((e) => e.id === current().selectedId);
		if (!entry) return;
		if (deps.hasUnsavableText()) {
			deps.showError(DELETE_BLOCKED_TEXT);
			return;
		}
		set({
			confirmDelete: {
				message: `Delete this version (${entry.tooltip}) from this device's history? The current file stays unchanged. Remaining versions will be renumbered.`
			}
		});
	}

	async function confirmDelete(): Promise<void> {
		const id = current().selectedId;
		set({ confirmDelete: null });
		if (typeof id !== 'number') return;
		const outcome = await source.deleteSnapshot(id, deps.lastKnownModified(), deps.absolutePath());
		if (!outcome) return;
		if (outcome.status === 'deleted' && outcome.neighbour) await selectSnapshot(outcome.neighbour);
		else backToCurrent();
	}

	return {
		subscribe: state.subscribe,
		source,
		compareOptions: options,
		selectSnapshot,
		backToCurrent,
		toggleCompare,
		pick,
		askDelete,
		confirmDelete,
		cancelDelete: () => set({ confirmDelete: null }),
		destroy: () => source.destroy()
	};
}
