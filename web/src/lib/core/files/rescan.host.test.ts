// @vitest-environment node
// Full rescans against the real native commands after another program changed a folder.
import {
	existsSync,
	mkdirSync,
	mkdtempSync,
	realpathSync,
	renameSync,
	rmSync,
	utimesSync,
	writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it, onTestFinished } from 'vitest';
import { useHostStoreFixture } from '../../../../tests/support/hostStoreFixture';
import { fsWriteTextFile } from '$lib/platform/bridge/commands.generated';
import { localFilesDb as db, type LocalFile } from './db';
import { ownWrites } from './backend/context';
import { addFolder } from './folderAdd';
import { rescanFolder } from './rescan';

const fixture = useHostStoreFixture('rescan');
let n = 0;
const T0 = new Date('2026-01-01T00:00:00Z');

function tree(files: Record<string, string>, under = fixture.base): string {
	const root = join(under, `r${++n}`);
	for (const [name, content] of Object.entries(files)) {
		const path = join(root, name);
		mkdirSync(dirname(path), { recursive: true });
		writeFileSync(path, content);
		utimesSync(path, T0, T0);
	}
	return root;
}

const byPath = async (folderId: string) =>
	new Map((await db.getFilesForFolder(folderId)).map((f) => [f.relativePath, f]));

describe('a full rescan after outside changes', () => {
	it('adds, removes, modifies, and keeps moved and renamed notes as the same records', async () => {
		const root = tree({
			'gone.md': 'gone',
			'edit.md': 'before',
			'Plan.md': '# Plan\n',
			'a/moved.md': 'moved',
			'x/tie.md': 'one',
			'y/tie.md': 'two',
			'saved.md': 'old'
		});
		// A note renamed in place is found by its directory, extension and time: keep the
		// deleted note apart from it.
		const later = new Date(T0.getTime() + 3600000);
		utimesSync(join(root, 'gone.md'), later, later);
		const added = await addFolder(root);
		const folderId = added?.folder.id as string;
		const before = await byPath(folderId);
		const id = (path: string) => (before.get(path) as LocalFile).id;
		await db.putLastAccepted({
			fileId: id('Plan.md'),
			content: '# Plan\n',
			mtime: T0.getTime(),
			utf16Units: 7
		});

		rmSync(join(root, 'gone.md'));
		writeFileSync(join(root, 'edit.md'), 'after');
		renameSync(join(root, 'Plan.md'), join(root, 'Roadmap.md'));
		mkdirSync(join(root, 'b'));
		renameSync(join(root, 'a/moved.md'), join(root, 'b/moved.md'));
		mkdirSync(join(root, 'z'));
		mkdirSync(join(root, 'w'));
		renameSync(join(root, 'x/tie.md'), join(root, 'z/tie.md'));
		renameSync(join(root, 'y/tie.md'), join(root, 'w/tie.md'));
		writeFileSync(join(root, 'new.md'), 'new');
		// The page saved this note just before: its own write, not another program's.
		ownWrites.record(join(root, 'saved.md'), 'saved by the page');
		const savedAt = await fsWriteTextFile({
			path: join(root, 'saved.md'),
			content: 'saved by the page'
		});
		await db.updateFileLastModified(id('saved.md'), savedAt);
		await new Promise((resolve) => setTimeout(resolve, 500));

		const result = await rescanFolder(folderId, []);
		const after = await byPath(folderId);
		const paths = (files: LocalFile[]) => files.map((f) => f.relativePath).sort();

		expect(paths(result.added)).toEqual(['new.md']);
		expect(result.removed).toEqual([id('gone.md')]);
		expect(paths(result.modified)).toEqual(['edit.md']);
		expect(result.moved.map((m) => `${m.oldPath} -> ${m.newPath}`).sort()).toEqual([
			'Plan.md -> Roadmap.md',
			'a/moved.md -> b/moved.md',
			// Same name, size and time, never read: only their inodes tell them apart.
			'x/tie.md -> z/tie.md',
			'y/tie.md -> w/tie.md'
		]);
		expect(after.get('z/tie.md')?.id).toBe(id('x/tie.md'));
		expect(after.get('w/tie.md')?.id).toBe(id('y/tie.md'));
		expect(after.get('Roadmap.md')?.id).toBe(id('Plan.md'));
		expect(after.get('b/moved.md')?.id).toBe(id('a/moved.md'));
		expect(after.get('gone.md')?.status).toBe('missing');
		expect(after.get('saved.md')?.lastModified).toBe(savedAt);
		expect(result.directoriesComplete).toBe(true);
		expect(result.scanFingerprint?.fingerprint).toMatch(/^[0-9a-f]{16}$/);
	}, 30000);

	it('marks nothing missing after a scan stopped by its directory budget', async () => {
		// Fifty thousand directories: in memory where the system offers it, as removing them from
		// a disk-backed folder takes minutes.
		const scratch = realpathSync(
			mkdtempSync(join(existsSync('/dev/shm') ? '/dev/shm' : tmpdir(), 'tevra-budget-'))
		);
		onTestFinished(() => rmSync(scratch, { recursive: true, force: true }));
		const root = tree({ 'keep.md': 'k', 'lost.md': 'l' }, scratch);
		const added = await addFolder(root);
		const folderId = added?.folder.id as string;
		for (let i = 0; i < 250; i++) {
			for (let j = 0; j < (i === 0 ? 201 : 200); j++)
				mkdirSync(join(root, 'many', String(i), String(j)), { recursive: true });
		}
		rmSync(join(root, 'lost.md'));
		const result = await rescanFolder(folderId, []);
		expect(result.removed).toEqual([]);
		expect(result.truncated).toBe(true);
		expect((await db.getFolder(folderId))?.scanTruncated).toBe(true);
		expect([...(await byPath(folderId)).values()].every((f) => f.status === 'synced')).toBe(true);
	}, 120000);

	it('fails a folder whose root is gone with FolderRootNotFoundError', async () => {
		const root = tree({ 'a.md': 'a' });
		const added = await addFolder(root);
		rmSync(root, { recursive: true });
		await expect(rescanFolder(added?.folder.id as string, [])).rejects.toMatchObject({
			name: 'FolderRootNotFoundError'
		});
		expect((await db.getFilesForFolder(added?.folder.id as string)).map((f) => f.status)).toEqual([
			'synced'
		]);
	});
});
