// The snapshot engine of the history source over the local files database (on fake-indexeddb),
// wired as the editor page wires it: list, read and delete through the database.
import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalFilesDb } from '$lib/core/files/db';
import { freshDb } from '$lib/core/files/db/testing';
import { createLocalHistorySource, VERSION_GONE_MESSAGE, type LocalHistorySource } from './source';

const NOW = 1_750_000_000_000;
const MINUTE = 60_000;

let db: LocalFilesDb;
let source: LocalHistorySource;
let toasts: string[];
const ids: Record<string, number> = {};

async function put(name: string, fileId: string, content: string, minutesAgo: number) {
	const id = await db.putSnapshot({
		fileId,
		content,
		timestamp: NOW - minutesAgo * MINUTE,
		source: 'autosave-overwrite'
	});
	ids[name] = id as number;
}

beforeEach(async () => {
	vi.useFakeTimers({ toFake: ['Date'] });
	vi.setSystemTime(NOW);
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	db = freshDb();
	await db.ready();
	await put('first', 'f', 'a\n', 30);
	await put('second', 'f', 'a\nb\n', 20);
	await put('third', 'f', 'a\nc\n', 10);
	await put('other', 'g', 'elsewhere\n', 5);
	toasts = [];
	source = createLocalHistorySource({
		fileId: () => 'f',
		listSnapshots: (fileId) => db.listSnapshots(fileId),
		getSnapshotContent: async (fileId, id) => {
			const snapshot = await db.getSnapshot(id);
			return snapshot && snapshot.fileId === fileId ? snapshot.content : null;
		},
		deleteSnapshot: (fileId, id) => db.deleteSnapshot(id, fileId),
		getFilePath: () => '/plain/f.md',
		showError: (message) => toasts.push(message)
	});
	await source.sync('f', 1, '/plain/f.md');
});

afterEach(() => {
	source.destroy();
	db.close();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

const state = () => get(source);

describe('local snapshots in the files database', () => {
	it('lists the file’s snapshots newest first, labelled from the oldest', () => {
		expect(state().engine).toBe('snapshot');
		expect(state().rail.map((entry) => [entry.id, entry.label, entry.tooltip])).toEqual([
			[ids.third, '3', 'Before save · 10 min ago · 4 B'],
			[ids.second, '2', 'Before save · 20 min ago · 4 B'],
			[ids.first, '1', 'Before save · 30 min ago · 2 B']
		]);
	});

	it('reads and diffs the file’s own snapshots, never another file’s', async () => {
		expect(await source.readSnapshot(ids.other!)).toBeNull();
		await source.loadDiff(ids.second!, ids.third!, null);
		expect(state().diff).toEqual({
			segments: [
				{ type: 0, text: 'a\n' },
				{ type: -1, text: 'b\n' },
				{ type: 1, text: 'c\n' }
			],
			additions: 1,
			deletions: 1
		});
		await source.loadDiff(ids.third!, 'current', () => 'a\nc\nd\n');
		expect(state().diff).toMatchObject({ additions: 1, deletions: 0 });
	});

	it('shows no diff for a snapshot whose record is gone', async () => {
		await db.deleteSnapshot(ids.first!, 'f');
		await source.loadDiff(ids.first!, ids.third!, null);
		expect(state()).toMatchObject({ diff: null, diffLoading: false, diffError: null });
	});

	it('deletes a snapshot and selects its neighbour', async () => {
		expect(await source.deleteSnapshot(ids.third!, 1, '/plain/f.md')).toEqual({
			status: 'deleted',
			neighbour: expect.objectContaining({ id: ids.second })
		});
		expect(await db.getSnapshot(ids.third!)).toBeNull();
		expect(state().rail.map((entry) => entry.label)).toEqual(['2', '1']);
		expect(await source.deleteSnapshot(ids.first!, 1, '/plain/f.md')).toEqual({
			status: 'deleted',
			neighbour: expect.objectContaining({ id: ids.second })
		});
	});

	it('answers nothing when the record went away first, and refuses another file’s snapshot', async () => {
		await db.deleteSnapshot(ids.second!, 'f');
		expect(await source.deleteSnapshot(ids.second!, 1, '/plain/f.md')).toBeUndefined();
		expect(state().rail.map((entry) => entry.id)).toEqual([ids.third, ids.first]);
		expect(await source.deleteSnapshot(ids.other!, 1, '/plain/f.md')).toBeUndefined();
		expect(toasts).toEqual([VERSION_GONE_MESSAGE]);
		expect(await db.getSnapshot(ids.other!)).not.toBeNull();
	});
});
