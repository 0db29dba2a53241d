import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DatabaseConnection } from './connection';
import { LocalFilesDb } from './localFilesDb';
import { pathHandle, type LocalFile } from './records';
import { fileRecord, folderRecord, freshDb, handleOf } from './testing';

let db: LocalFilesDb;
let reads: ReturnType<typeof vi.spyOn>;

const byId = (records: LocalFile[]) => [...records].sort((a, b) => (a.id < b.id ? -1 : 1));

/** The folder's records as the database holds them, read through a connection of its own. */
async function stored(folderId: string): Promise<LocalFile[]> {
	const other = new LocalFilesDb(new DatabaseConnection());
	try {
		return await other.getFilesForFolder(folderId);
	} finally {
		other.close();
	}
}

async function expectCurrent(folderId = 'folder-1'): Promise<void> {
	expect(byId(await db.getFilesForFolder(folderId))).toEqual(byId(await stored(folderId)));
}

beforeEach(async () => {
	vi.spyOn(console, 'debug').mockImplementation(() => {});
	db = freshDb();
	await db.ready();
	await db.saveFolder(folderRecord(), pathHandle('/notes'));
	const files = [fileRecord(), fileRecord(), fileRecord()];
	await db.saveNewFiles(files, files.map(handleOf));
	reads = vi.spyOn(IDBIndex.prototype, 'getAll');
});
afterEach(() => {
	db.close();
	vi.restoreAllMocks();
});

describe("a folder's records read again", () => {
	it('answer from memory, following the writes of this window', async () => {
		const [first, second] = await db.getFilesForFolder('folder-1');
		const writes: [string, () => Promise<unknown>][] = [
			['new records', () => db.saveNewFiles([fileRecord()], [pathHandle('/notes/n.md')])],
			['a status', () => db.updateFileStatus(first!.id, 'missing')],
			['an edit time', () => db.updateFileSidebarMetadata(first!.id, 99)],
			[
				'a record saved into another folder',
				() => db.saveFile({ ...second!, folderId: 'f2' }, handleOf(second!))
			],
			['a removal', () => db.removeFile(first!.id)]
		];
		for (const [, write] of writes) {
			await write();
			await expectCurrent();
			await expectCurrent('f2');
		}
		// Only the uncached connection and the first read of each folder went to the database.
		const own = reads.mock.calls.length - writes.length * 2;
		expect(own).toBeLessThanOrEqual(2);
	});

	it('are read again after a write that does not name what it changed', async () => {
		const [record] = await db.getFilesForFolder('folder-1');
		const after = { ...record!, name: 'moved.md', relativePath: 'sub/moved.md' };
		await db.applyFileMove(record!, after, pathHandle('/notes/sub/moved.md'));
		await expectCurrent();
	});

	it('take in a write that lands while they are being read', async () => {
		const reading = db.getFilesForFolder('folder-1');
		const added = fileRecord();
		await db.saveNewFiles([added], [handleOf(added)]);
		await reading;
		expect((await db.getFilesForFolder('folder-1')).map((r) => r.id)).toContain(added.id);
		await expectCurrent();
	});

	it("are dropped when another window writes the folder's records", async () => {
		await db.getFilesForFolder('folder-1');
		const added = fileRecord();
		const otherWindow = new LocalFilesDb(new DatabaseConnection());
		await otherWindow.saveNewFiles([added], [handleOf(added)]);
		otherWindow.close();
		await new Promise((resolve) => setTimeout(resolve, 50));
		await expectCurrent();
	});
});
