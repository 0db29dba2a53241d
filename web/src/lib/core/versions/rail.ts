/**
 * The version rail of the open note: its versions newest first, from git commits or from the
 * local snapshots, with the labels and tooltips the rail shows.
 */
import { formatByteSize, formatRelativeTime } from '$lib/core/format';
import type { GitLogEntry } from './git';

/**
 * A snapshot's id (a number), a commit's full id (text), "uncommitted" for the git working copy
 * or "current" for the file as it is now. Compared by value and type: 7 and "7" differ.
 */
export type VersionKey = number | string;

export const UNCOMMITTED_KEY = 'uncommitted';
export const CURRENT_KEY = 'current';

export interface VersionRailEntry {
	id: VersionKey;
	kind: 'version' | 'uncommitted';
	label: string;
	tooltip: string;
	/** Milliseconds since the Unix epoch. */
	timestamp: number;
	/** Git only: the file's repository-relative path at that commit. */
	path?: string;
}

/** What the rail needs of a local snapshot. */
export interface SnapshotSummary {
	id: number;
	timestamp: number;
	/** UTF-8 bytes of the content. */
	size: number;
	source: string;
}

const SOURCE_LABELS: Record<string, string> = {
	'autosave-overwrite': 'Before save',
	'external-adoption': 'Before external change',
	restore: 'Before restore',
	'assets-rename': 'Before rename',
	'before-conversion': 'Before conversion to UTF-8',
	'link-repair': 'Before link update'
};

/** The banner over a previewed version: its label when the rail gives one. */
export function previewBanner(label: string | null): string {
	return label
		? `Viewing version ${label} — not the live document.`
		: 'Viewing an earlier version of this file — not the live document.';
}

/** Why a snapshot was taken, in the rail's words; an unknown source is shown as it is. */
export function snapshotSourceLabel(source: string): string {
	return Object.hasOwn(SOURCE_LABELS, source) ? (SOURCE_LABELS[source] as string) : source;
}

/** From the snapshots newest first: labels count from the oldest ("1") to the newest. */
export function buildSnapshotRail(
	snapshots: readonly SnapshotSummary[],
	now: number = Date.now()
): VersionRailEntry[] {
	const n = snapshots.length;
	return snapshots.map((snapshot, i) => ({
		id: snapshot.id,
		kind: 'version',
		label: String(n - i),
		tooltip: `${snapshotSourceLabel(snapshot.source)} · ${formatRelativeTime(snapshot.timestamp, now)} · ${formatByteSize(snapshot.size)}`,
		timestamp: snapshot.timestamp
	}));
}

function commitTime(date: string): number {
	const time = Date.parse(date);
	return Number.isFinite(time) ? time : 0;
}

/** The commit date in the default locale's date and time format. */
function localDateTime(date: string): string {
	const time = Date.parse(date);
	return Number.isFinite(time) ? new Date(time).toLocaleString() : date;
}

/** From the log newest first, with "Uncommitted" on top when the working copy differs. */
export function buildGitRail(
	log: readonly GitLogEntry[],
	hasUncommitted: boolean,
	now: number = Date.now()
): VersionRailEntry[] {
	const n = log.length;
	const rail: VersionRailEntry[] = log.map((commit, i) => ({
		id: commit.sha,
		kind: 'version',
		label: String(n - i),
		tooltip: `${commit.subject} · ${localDateTime(commit.date)}`,
		timestamp: commitTime(commit.date),
		path: commit.path
	}));
	if (hasUncommitted) {
		rail.unshift({
			id: UNCOMMITTED_KEY,
			kind: 'uncommitted',
			label: 'Uncommitted',
			tooltip: 'Uncommitted changes — git diff HEAD',
			timestamp: now
		});
	}
	return rail;
}

/** Same versions in the same places (tooltips and times, which age, are not compared). */
export function railsEqual(
	a: readonly VersionRailEntry[],
	b: readonly VersionRailEntry[]
): boolean {
	if (a.length !== b.length) return false;
	return a.every((entry, i) => {
		const other = b[i] as VersionRailEntry;
		return (
			entry.id === other.id &&
			entry.kind === other.kind &&
			entry.label === other.label &&
			entry.path === other.path
		);
	});
}

/** The rail position of a version, or −1. */
export function railIndex(rail: readonly VersionRailEntry[], key: VersionKey): number {
	return rail.findIndex((entry) => entry.id === key);
}
