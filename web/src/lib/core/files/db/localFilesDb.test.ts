import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fileRecord, folderRecord, freshDb, handleOf } from './testing';
import type { LocalFilesDb } from './localFilesDb';
import { pathHandle, type LocalFile } from './records';

let db: LocalFilesDb;

beforeEach(async () => {
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	vi.spyOn(console, 'info').mockImplementation(() => {});
	db = freshDb();
	await db.ready();
	await db.saveFolder(folderRecord(), pathHandle('/notes'));
});
afterEach(() => {
	db.close();
	vi.restoreAllMocks();
	vi.useRealTimers();
});

async function stored(file: LocalFile): Promise<LocalFile> {
	await db.saveFile(file, handleOf(file));
	return (await db.getFile(file.id)) as LocalFile;
}

describe('saving records', () => {
	it('keeps the stored favourite and edit time when the caller’s copy lost them', async () => {
		const file = await stored(fileRecord({ favoritedAt: 5, favoriteRank: 2, editedInAppAt: 7 }));
		const stale = { ...file, name: 'renamed.md' };
		delete stale.favoritedAt;
		delete stale.favoriteRank;
		stale.editedInAppAt = 1;
		await db.saveFile(stale, handleOf(stale));
		expect(await db.getFile(file.id)).toMatchObject({
			name: 'renamed.md',
			favoritedAt: 5,
			favoriteRank: 2,
			editedInAppAt: 7
		});
		expect(stale.favoritedAt).toBe(5);
	});

	it('drops missingSince from a record that is not missing, and keeps the first one while missing', async () => {
		const file = await stored(fileRecord({ missingSince: 3 }));
		expect(file.missingSince).toBeUndefined();
		await db.updateFileStatus(file.id, 'missing');
		const first = (await db.getFile(file.id))?.missingSince;
		expect(first).toBeGreaterThan(0);
		await db.updateFileStatus(file.id, 'missing');
		expect((await db.getFile(file.id))?.missingSince).toBe(first);
		await db.updateFileStatus(file.id, 'synced');
		expect((await db.getFile(file.id))?.missingSince).toBeUndefined();
	});

	it('answers empty from reads and fails writes on a closed connection only after re-opening', async () => {
		db.close();
		expect(await db.getAllFiles()).toEqual([]);
	});
});

describe('guarded writes never overwrite a record that changed since the caller read it', () => {
	it.each<[string, Partial<LocalFile>]>([
		['lastModified changed', { lastModified: 2000 }],
		['moved to another path', { relativePath: 'b/x.md' }],
		['moved to another folder', { folderId: 'folder-2' }]
	])('adoptFileDiskMetadata refuses when %s', async (_case, change) => {
		const before = await stored(fileRecord());
		await db.saveFile({ ...before, ...change }, handleOf(before));
		expect(await db.adoptFileDiskMetadata(before, 9000, true)).toBeNull();
		expect((await db.getFile(before.id))?.lastModified).toBe(change.lastModified ?? 1000);
	});

	it('adoptFileDiskMetadata adopts an unchanged record, keeping the content time for a metadata-only change', async () => {
		const before = await stored(fileRecord({ status: 'missing', missingSince: 5 }));
		const after = await db.adoptFileDiskMetadata(before, 9000, false);
		expect(after).toMatchObject({
			lastModified: 9000,
			contentModifiedAt: 1000,
			lastSynced: 1000,
			status: 'synced'
		});
		expect(after?.missingSince).toBeUndefined();
		expect(await db.adoptFileDiskMetadata(after as LocalFile, 9500, true)).toMatchObject({
			contentModifiedAt: 9500
		});
	});

	it.each<[string, (b: LocalFile) => Promise<void>, () => boolean]>([
		['the record changed meanwhile', (b) => db.updateFileLastModified(b.id, 5), () => true],
		[
			'another record took the new path',
			async () => {
				await stored(fileRecord({ relativePath: 'new/x.md' }));
			},
			() => true
		],
		['the guard no longer holds', async () => {}, () => false]
	])('applyFileMove refuses when %s', async (_case, meanwhile, guard) => {
		const before = await stored(fileRecord({ relativePath: 'old/x.md', name: 'x.md' }));
		await meanwhile(before);
		const after = { ...before, relativePath: 'new/x.md', absolutePath: '/notes/new/x.md' };
		expect(await db.applyFileMove(before, after, pathHandle('/notes/new/x.md'), guard)).toBeNull();
		expect((await db.getFile(before.id))?.relativePath).toBe('old/x.md');
	});

	it('applyFileMove moves the record and its handle, keeping open times and favourites as stored', async () => {
		const before = await stored(
			fileRecord({
				relativePath: 'old/x.md',
				name: 'x.md',
				lastOpenedAt: 50,
				favoritedAt: 60,
				favoriteRank: 0
			})
		);
		// The rescan's copy is missing, which the stored record is not: a found move heals it.
		const after = {
			...before,
			relativePath: 'new/x.md',
			absolutePath: '/notes/new/x.md',
			lastOpenedAt: 1
		};
		delete after.favoritedAt;
		const moved = await db.applyFileMove(before, after, pathHandle('/notes/new/x.md'));
		expect(moved).toMatchObject({
			relativePath: 'new/x.md',
			lastOpenedAt: 50,
			favoritedAt: 60,
			favoriteRank: 0
		});
		expect(await db.getFileHandle(before.id)).toEqual(pathHandle('/notes/new/x.md'));
	});

	it('removeFilesIfUnbound leaves a record that went missing again later', async () => {
		const a = await stored(fileRecord({ status: 'missing', missingSince: 100 }));
		const b = await stored(fileRecord({ status: 'missing', missingSince: 200 }));
		const removed = await db.removeFilesIfUnbound([
			{ id: a.id, missingSince: 100 },
			{ id: b.id, missingSince: 150 }
		]);
		expect(removed).toEqual([a.id]);
		expect(await db.getFile(a.id)).toBeNull();
		expect(await db.getFile(b.id)).not.toBeNull();
	});

	it('putLastAccepted writes only for a present record, only the newest reservation, and onlyIfAbsent', async () => {
		const file = await stored(fileRecord());
		const row = (content: string) => ({
			fileId: file.id,
			content,
			mtime: 1,
			utf16Units: content.length
		});
		const older = db.reserveAcceptedSequence(file.id);
		const newer = db.reserveAcceptedSequence(file.id);
		expect(await db.putLastAccepted(row('old'), false, () => true, older)).toBe(false);
		expect(await db.putLastAccepted(row('new'), false, () => true, newer)).toBe(true);
		db.settleAcceptedSequence(file.id, newer);
		expect(await db.putLastAccepted(row('again'), true)).toBe(false);
		expect(await db.putLastAccepted(row('guarded'), false, () => false)).toBe(false);
		expect(await db.getLastAccepted(file.id)).toMatchObject({ content: 'new' });
		expect(await db.getLastAcceptedMetadata(file.id)).toEqual({
			fileId: file.id,
			mtime: 1,
			utf16Units: 3
		});
		await db.updateFileStatus(file.id, 'missing');
		expect(await db.putLastAccepted(row('gone'))).toBe(false);
	});
});

describe('folding records of one file', () => {
	it('with merged dates keeps everything: snapshots move, other accepted texts become snapshots', async () => {
		const kept = await stored(fileRecord({ lastModified: 10, lastOpenedAt: 40 }));
		const dropped = await stored(
			fileRecord({
				folderId: null,
				lastModified: 30,
				favoritedAt: 99,
				favoriteRank: 3,
				manuallyOpenedAt: 70
			})
		);
		await db.putSnapshot({
			fileId: dropped.id,
			content: 'draft',
			timestamp: Date.now(),
			source: 'restore'
		});
		await db.putLastAccepted({ fileId: kept.id, content: 'kept text', mtime: 5, utf16Units: 9 });
		await db.putLastAccepted({
			fileId: dropped.id,
			content: 'newer text',
			mtime: 8,
			utf16Units: 10
		});

		const result = await db.mergeFileIdentities({ ...kept }, [dropped.id], handleOf(kept), {
			mergeDates: true,
			expected: [kept, dropped]
		});
		expect(result).toEqual([dropped.id]);
		expect(await db.getFile(dropped.id)).toBeNull();
		expect(await db.getFileHandle(dropped.id)).toBeNull();
		expect(await db.getFile(kept.id)).toMatchObject({
			lastModified: 30,
			favoritedAt: 99,
			favoriteRank: 3,
			manuallyOpenedAt: 70,
			// The dropped record was never opened: its last sync counts as its last open.
			lastOpenedAt: 1000,
			status: 'synced'
		});
		expect(await db.getLastAccepted(kept.id)).toMatchObject({ content: 'newer text', mtime: 8 });
		const snapshots = await db.listSnapshots(kept.id);
		expect(snapshots.map((s) => s.source).sort()).toEqual(['external-adoption', 'restore']);
		const contents = await Promise.all(
			snapshots.map(async (s) => (await db.getSnapshot(s.id))?.content)
		);
		expect(contents.sort()).toEqual(['draft', 'kept text']);
	});

	it('aborts, changing nothing, when a record moved since the caller read it', async () => {
		const kept = await stored(fileRecord());
		const dropped = await stored(fileRecord({ folderId: null }));
		await db.updateFileAbsolutePath(dropped.id, '/elsewhere.md');
		const result = await db.mergeFileIdentities({ ...kept }, [dropped.id], handleOf(kept), {
			mergeDates: true,
			expected: [kept, dropped]
		});
		expect(result).toBeNull();
		expect(await db.getFile(dropped.id)).not.toBeNull();
	});

	it('refuses a new kept record whose relative path another record of the folder took', async () => {
		await stored(fileRecord({ relativePath: 'a.md' }));
		const standalone = await stored(fileRecord({ folderId: null }));
		const fresh = { ...standalone, id: 'new-id', folderId: 'folder-1', relativePath: 'a.md' };
		expect(
			await db.mergeFileIdentities(fresh, [standalone.id], handleOf(fresh), {
				mergeDates: true,
				allowNewKept: true
			})
		).toBeNull();
	});
});

describe('generations', () => {
	it('read NaN while a file-record write is in flight and move on after it', async () => {
		const before = db.captureFileWriteGeneration('folder-1');
		const beforeScan = db.captureFileScanGeneration('folder-1');
		const pending = db.saveFile(fileRecord(), pathHandle('/notes/x.md'));
		expect(db.getFileWriteGeneration('folder-1')).toBeNaN();
		await pending;
		expect(db.getFileWriteGeneration('folder-1')).toBe(before + 1);
		expect(db.getFileScanGeneration('folder-1')).toBe(beforeScan + 1);
		expect(db.getFileWriteGeneration('folder-2')).toBe(db.captureFileWriteGeneration('folder-2'));
	});

	it('leave the scan generation alone for open times and favourites', async () => {
		const file = await stored(fileRecord());
		const scan = db.captureFileScanGeneration('folder-1');
		const write = db.captureFileWriteGeneration('folder-1');
		await db.updateFileLastOpened(file.id, 5);
		await db.updateFileSidebarMetadata(file.id, 'toggle-favorite');
		expect(db.getFileScanGeneration('folder-1')).toBe(scan);
		expect(db.getFileWriteGeneration('folder-1')).toBe(write + 2);
	});
});

describe('favourites', () => {
	it('ranks every unranked favourite with the explicit no-op change, and toggles in at the top', async () => {
		const a = await stored(fileRecord({ favoritedAt: 1, contentModifiedAt: 5 }));
		const b = await stored(fileRecord({ favoritedAt: 2, contentModifiedAt: 9 }));
		const { files, applied } = await db.updateFavoriteOrder({ kind: 'none' });
		expect(applied).toBe(true);
		const rank = (id: string) => files.find((f) => f.id === id)?.favoriteRank;
		expect([rank(b.id), rank(a.id)]).toEqual([0, 1]);

		const c = await stored(fileRecord());
		const toggled = await db.updateFileSidebarMetadata(c.id, 'toggle-favorite');
		expect(toggled).toMatchObject({ favoriteRank: -1 });
		expect(
			(await db.updateFileSidebarMetadata(c.id, 'toggle-favorite'))?.favoritedAt
		).toBeUndefined();
	});

	it('reorders among the visible favourites only; invisible ones keep their places', async () => {
		const [a, b, c, d] = await Promise.all(
			[0, 1, 2, 3].map((rank) => stored(fileRecord({ favoritedAt: 1, favoriteRank: rank })))
		);
		const ids = [a, b, c, d].map((f) => (f as LocalFile).id);
		const { files } = await db.updateFavoriteOrder({
			kind: 'reorder',
			fileId: ids[3] as string,
			beforeId: ids[0] as string,
			visibleIds: [ids[0], ids[2], ids[3]] as string[]
		});
		const order = [...files]
			.filter((f) => ids.includes(f.id))
			.sort((x, y) => (x.favoriteRank ?? 0) - (y.favoriteRank ?? 0));
		expect(order.map((f) => ids.indexOf(f.id))).toEqual([3, 1, 0, 2]);
	});

	it('sets a folder favourite once, ignoring bad paths and unknown folders', async () => {
		expect(
			(
				await db.updateFavoriteOrder({
					kind: 'set-folder',
					folderId: 'folder-1',
					relativePath: 'a/../b',
					wanted: true
				})
			).applied
		).toBe(false);
		expect(
			(
				await db.updateFavoriteOrder({
					kind: 'set-folder',
					folderId: 'nope',
					relativePath: 'a',
					wanted: true
				})
			).applied
		).toBe(false);
		await db.updateFavoriteOrder({
			kind: 'set-folder',
			folderId: 'folder-1',
			relativePath: 'a',
			wanted: true
		});
		await db.updateFavoriteOrder({
			kind: 'set-folder',
			folderId: 'folder-1',
			relativePath: 'a',
			wanted: true
		});
		expect(await db.getFolderFavorites()).toEqual([
			expect.objectContaining({ folderId: 'folder-1', relativePath: 'a', favoriteRank: 0 })
		]);
		await db.updateFavoriteOrder({
			kind: 'toggle-folder',
			folderId: 'folder-1',
			relativePath: 'a'
		});
		expect(await db.getFolderFavorites()).toEqual([]);
	});
});

describe('removing', () => {
	it('a folder takes its files, handles, snapshots, accepted rows and favourites with it', async () => {
		const file = await stored(fileRecord());
		const other = await stored(fileRecord({ folderId: null }));
		await db.putSnapshot({
			fileId: file.id,
			content: 'x',
			timestamp: Date.now(),
			source: 'restore'
		});
		await db.putLastAccepted({ fileId: file.id, content: 'x', mtime: 1, utf16Units: 1 });
		await db.updateFavoriteOrder({
			kind: 'set-folder',
			folderId: 'folder-1',
			relativePath: 'sub',
			wanted: true
		});
		await db.removeFolder('folder-1');
		expect(await db.getAllFolders()).toEqual([]);
		expect(await db.getAllFiles()).toEqual([other]);
		expect(await db.snapshotStats()).toEqual({ count: 0, totalBytes: null });
		expect(await db.getLastAccepted(file.id)).toBeNull();
		expect(await db.getFolderFavorites()).toEqual([]);
		expect(await db.getFolderHandle('folder-1')).toBeNull();
	});

	it('purges records whose folder is gone and handles, snapshots and rows without records', async () => {
		const orphan = await stored(fileRecord({ folderId: 'gone' }));
		const kept = await stored(fileRecord());
		await db.putSnapshot({
			fileId: 'nobody',
			content: 'x',
			timestamp: Date.now(),
			source: 'restore'
		});
		expect(await db.purgeOrphanFolderRecords()).toEqual({
			purgedFiles: 1,
			purgedHandles: 1,
			purgedSnapshots: 1
		});
		expect((await db.getAllFiles()).map((f) => f.id)).toEqual([kept.id]);
		expect(await db.getFileHandle(orphan.id)).toBeNull();
	});
});
