/**
 * How the editor page builds the two sides of the compare-versions viewer from the rail, and
 * what the viewer's header says.
 */
import { CURRENT_KEY, type VersionKey, type VersionRailEntry } from './rail';

export type HistoryEngine = 'git' | 'snapshot';

export interface CompareOption {
	key: VersionKey;
	label: string;
	title: string;
}

const optionsOf = (rail: readonly VersionRailEntry[], kind: VersionRailEntry['kind']) =>
	rail
		.filter((entry) => entry.kind === kind)
		.map((entry) => ({ key: entry.id, label: entry.label, title: entry.tooltip }));

export function versionCompareOptions(rail: readonly VersionRailEntry[]): CompareOption[] {
	return optionsOf(rail, 'version');
}

/** The options that stay pinned on top: the git working copy. */
export function pinnedCompareOptions(rail: readonly VersionRailEntry[]): CompareOption[] {
	return optionsOf(rail, 'uncommitted');
}

/** The label of the file as it is now: one past the newest snapshot. */
export function currentVersionLabel(versions: number): string {
	return String(versions + 1);
}

export function rightCompareOptions(
	engine: HistoryEngine,
	rail: readonly VersionRailEntry[]
): CompareOption[] {
	const versions = versionCompareOptions(rail);
	if (engine === 'git') return versions;
	return [
		{
			key: CURRENT_KEY,
			label: currentVersionLabel(versions.length),
			title: 'The file as it is now'
		},
		...versions
	];
}

export function retentionNote(engine: HistoryEngine): string | null {
	return engine === 'snapshot'
		? 'Versions are kept on this device only, for a limited time and count — older ones are dropped.'
		: null;
}

export function compareHeaderNote(
	binary: boolean,
	renameNote: string | null,
	retention: string | null
): string | null {
	if (binary) {
		const text = 'Binary file — no text diff available';
		return renameNote ? `${text} · ${renameNote}` : text;
	}
	return renameNote ?? retention;
}

export function renameNoteText(olderPath: string, newerPath: string, onlyRenamed: boolean): string {
	return onlyRenamed
		? `Only the file was renamed: ${olderPath} → ${newerPath}`
		: `Renamed from ${olderPath}`;
}

export interface CompareSelection {
	selectedId: VersionKey | null;
	diffLeftKey: VersionKey | null;
	diffRightKey: VersionKey | null;
}

/** Which picks no longer name a version of the rail. */
export function reconcileSelection(ids: readonly VersionKey[], selection: CompareSelection) {
	const { selectedId, diffLeftKey, diffRightKey } = selection;
	return {
		dropSelection: selectedId !== null && !ids.includes(selectedId),
		dropDiffLeft: diffLeftKey !== null && !ids.includes(diffLeftKey),
		resetDiffRight: typeof diffRightKey === 'number' && !ids.includes(diffRightKey)
	};
}

/** Whether the entry stands for what the file holds now. */
export function isRailEntryCurrent(
	engine: HistoryEngine,
	rail: readonly VersionRailEntry[],
	entry: VersionRailEntry
): boolean {
	if (engine === 'snapshot') return false;
	const uncommitted = rail.find((candidate) => candidate.kind === 'uncommitted');
	const current = uncommitted ?? rail.find((candidate) => candidate.kind === 'version');
	return current !== undefined && entry.kind === current.kind && entry.id === current.id;
}

export interface CompareSides {
	leftKey: VersionKey | null;
	rightKey: VersionKey | null;
}

/**
 * The two sides after the user picks `key` on one side. Both lists run newest first; a side
 * that would end up newer than the other (or the same) moves so that left stays older.
 */
export function pickCompareSides(
	side: 'left' | 'right',
	key: VersionKey,
	left: VersionKey | null,
	right: VersionKey | null,
	leftKeys: readonly VersionKey[],
	allKeys: readonly VersionKey[]
): CompareSides {
	const position = (k: VersionKey | null): number => {
		if (k === null) return -1;
		const inAll = allKeys.indexOf(k);
		return inAll !== -1 ? inAll : leftKeys.indexOf(k);
	};
	const at = position(key);
	if (side === 'right') {
		if (at === -1 || position(left) > at) return { leftKey: left, rightKey: key };
		const index = allKeys.indexOf(key);
		const older =
			index === -1 ? undefined : allKeys.slice(index + 1).find((k) => leftKeys.includes(k));
		return { leftKey: older ?? left, rightKey: key };
	}
	const rightAt = position(right);
	if (at === -1 || (rightAt !== -1 && rightAt < at)) return { leftKey: key, rightKey: right };
	const index = allKeys.indexOf(key);
	const newer = index > 0 ? allKeys[index - 1] : undefined;
	return { leftKey: key, rightKey: newer ?? right };
}
