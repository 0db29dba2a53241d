import { describe, expect, it } from 'vitest';
import {
	compareHeaderNote,
	currentVersionLabel,
	isRailEntryCurrent,
	pickCompareSides,
	pinnedCompareOptions,
	reconcileSelection,
	renameNoteText,
	retentionNote,
	rightCompareOptions,
	versionCompareOptions
} from './compare';
import { buildGitRail, buildSnapshotRail, railsEqual, type VersionKey } from './rail';

const NOW = new Date(2025, 5, 15, 12).getTime();
const HOUR = 3_600_000;

const snapshots = [
	{ id: 30, timestamp: NOW - 30_000, size: 512, source: 'autosave-overwrite' },
	{ id: 21, timestamp: NOW - 2 * HOUR, size: 2048, source: 'external-adoption' },
	{ id: 7, timestamp: NOW - 49 * HOUR, size: 3 * 1_048_576, source: 'imported' }
];
const log = [
	{ sha: 'c3', date: '2025-06-14T10:00:00+02:00', subject: 'Rename', path: 'new.md' },
	{ sha: 'c1', date: '2025-06-01T09:30:00Z', subject: 'First', path: 'old.md' }
];

describe('rails', () => {
	it('labels snapshots from the oldest "1" to the newest, with source, age and size', () => {
		expect(buildSnapshotRail(snapshots, NOW)).toEqual([
			{
				id: 30,
				kind: 'version',
				label: '3',
				tooltip: 'Before save · just now · 512 B',
				timestamp: NOW - 30_000
			},
			{
				id: 21,
				kind: 'version',
				label: '2',
				tooltip: 'Before external change · 2 hours ago · 2.0 KB',
				timestamp: NOW - 2 * HOUR
			},
			{
				id: 7,
				kind: 'version',
				label: '1',
				tooltip: 'imported · 2 days ago · 3.0 MB',
				timestamp: NOW - 49 * HOUR
			}
		]);
	});

	it('puts "Uncommitted" on top of the commits only when the working copy differs', () => {
		const rail = buildGitRail(log, true, NOW);
		expect(rail.map(({ id, kind, label, path }) => ({ id, kind, label, path }))).toEqual([
			{ id: 'uncommitted', kind: 'uncommitted', label: 'Uncommitted', path: undefined },
			{ id: 'c3', kind: 'version', label: '2', path: 'new.md' },
			{ id: 'c1', kind: 'version', label: '1', path: 'old.md' }
		]);
		expect(rail[0]).toMatchObject({
			tooltip: 'Uncommitted changes — git diff HEAD',
			timestamp: NOW
		});
		expect(rail[2]).toMatchObject({
			tooltip: `First · ${new Date('2025-06-01T09:30:00Z').toLocaleString()}`,
			timestamp: Date.parse('2025-06-01T09:30:00Z')
		});
		expect(buildGitRail(log, false, NOW).map((entry) => entry.id)).toEqual(['c3', 'c1']);
	});

	it('compares rails by id, kind, label and path, not by tooltip or time', () => {
		const rail = buildGitRail(log, true, NOW);
		expect(railsEqual(rail, buildGitRail(log, true, NOW + 5 * HOUR))).toBe(true);
		expect(railsEqual(rail, buildGitRail(log, false, NOW))).toBe(false);
		const renamed = buildGitRail([log[0]!, { ...log[1]!, path: 'other.md' }], true, NOW);
		expect(railsEqual(rail, renamed)).toBe(false);
		const snapshotRail = buildSnapshotRail(snapshots, NOW);
		const asText = snapshotRail.map((entry) => ({ ...entry, id: String(entry.id) }));
		expect(railsEqual(snapshotRail, asText)).toBe(false);
	});
});

describe('compare helpers', () => {
	const gitRail = buildGitRail(log, true, NOW);
	const snapshotRail = buildSnapshotRail(snapshots, NOW);

	it('builds the options of both sides', () => {
		expect(versionCompareOptions(gitRail).map((option) => option.key)).toEqual(['c3', 'c1']);
		expect(pinnedCompareOptions(gitRail)).toEqual([
			{ key: 'uncommitted', label: 'Uncommitted', title: 'Uncommitted changes — git diff HEAD' }
		]);
		expect(rightCompareOptions('git', gitRail).map((option) => option.key)).toEqual(['c3', 'c1']);
		expect(rightCompareOptions('snapshot', snapshotRail).slice(0, 2)).toEqual([
			{ key: 'current', label: '4', title: 'The file as it is now' },
			{ key: 30, label: '3', title: 'Before save · just now · 512 B' }
		]);
		expect(currentVersionLabel(0)).toBe('1');
	});

	it.each<[boolean, string | null, string | null, string | null]>([
		[true, null, 'kept', 'Binary file — no text diff available'],
		[true, 'Renamed from a.md', 'kept', 'Binary file — no text diff available · Renamed from a.md'],
		[false, 'Renamed from a.md', 'kept', 'Renamed from a.md'],
		[false, null, 'kept', 'kept'],
		[false, null, null, null]
	])(
		'header note for binary %s, rename %s, retention %s',
		(binary, rename, retention, expected) => {
			expect(compareHeaderNote(binary, rename, retention)).toBe(expected);
		}
	);

	it('words rename and retention notes', () => {
		expect(renameNoteText('a.md', 'b.md', true)).toBe('Only the file was renamed: a.md → b.md');
		expect(renameNoteText('a.md', 'b.md', false)).toBe('Renamed from a.md');
		expect(retentionNote('git')).toBeNull();
		expect(retentionNote('snapshot')).toBe(
			'Versions are kept on this device only, for a limited time and count — older ones are dropped.'
		);
	});

	it('reconciles a selection with the versions left, by value and type', () => {
		expect(
			reconcileSelection([30, 21], { selectedId: 7, diffLeftKey: 21, diffRightKey: 'current' })
		).toEqual({
			dropSelection: true,
			dropDiffLeft: false,
			resetDiffRight: false
		});
		expect(
			reconcileSelection([30], { selectedId: null, diffLeftKey: '30', diffRightKey: 21 })
		).toEqual({
			dropSelection: false,
			dropDiffLeft: true,
			resetDiffRight: true
		});
	});

	it('marks the entry that stands for the file as it is now', () => {
		const current = (engine: 'git' | 'snapshot', rail: typeof gitRail) =>
			rail.filter((entry) => isRailEntryCurrent(engine, rail, entry)).map((entry) => entry.id);
		expect(current('git', gitRail)).toEqual(['uncommitted']);
		expect(current('git', buildGitRail(log, false, NOW))).toEqual(['c3']);
		expect(current('snapshot', snapshotRail)).toEqual([]);
	});

	// Newest first: current, 30, 21, 7 (the left side cannot pick "current").
	const all: VersionKey[] = ['current', 30, 21, 7];
	const lefts: VersionKey[] = [30, 21, 7];
	it.each<
		[
			string,
			'left' | 'right',
			VersionKey,
			VersionKey | null,
			VersionKey | null,
			VersionKey | null,
			VersionKey | null
		]
	>([
		['right stays newer than left', 'right', 21, 7, 'current', 7, 21],
		['right at or below left pulls left to the next older', 'right', 21, 21, 'current', 7, 21],
		['right with no left takes the next older as left', 'right', 30, null, 'current', 21, 30],
		['right at the oldest keeps the old left', 'right', 7, 21, 'current', 21, 7],
		['an unknown right is taken as it is', 'right', 99, 21, 'current', 21, 99],
		['left below right stays', 'left', 7, 21, 30, 7, 30],
		['left at or above right pushes right to the next newer', 'left', 21, 21, 30, 21, 30],
		['left above right pushes right to the next newer', 'left', 7, 21, 7, 7, 21],
		['left with no right takes the next newer', 'left', 21, 30, null, 21, 30],
		['left at the newest keeps the old right', 'left', 'current', 30, 21, 'current', 21]
	])('%s', (_name, side, key, left, right, leftKey, rightKey) => {
		expect(pickCompareSides(side, key, left, right, lefts, all)).toEqual({ leftKey, rightKey });
	});
});
