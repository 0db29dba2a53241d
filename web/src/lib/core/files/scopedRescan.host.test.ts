// @vitest-environment node
// Scoped rescans against the real native commands: only the touched directories are listed, and
// every case it cannot be sure of falls back to a full rescan.
import { mkdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { useHostStoreFixture } from '../../../../tests/support/hostStoreFixture';
import { localFilesDb as db } from './db';
import { addFolder } from './folderAdd';
import { rescanChangedPaths, type ScopedFallback } from './scopedRescan';

const { tree } = useHostStoreFixture('scoped');
vi.setConfig({ testTimeout: 30000 });

async function folderOf(files: Record<string, string>) {
	const root = tree(files);
	const added = await addFolder(root);
	return { root, folderId: added?.folder.id as string };
}

describe('a scoped rescan', () => {
	it('lists only the touched directory: a new note is added, a deletion elsewhere waits for its own event', async () => {
		const { root, folderId } = await folderOf({ 'deep/a/b/one.md': '1', 'other/two.md': '2' });
		writeFileSync(join(root, 'deep/a/b/new.md'), 'new');
		rmSync(join(root, 'other/two.md'));
		const fallbacks: ScopedFallback[] = [];
		const result = await rescanChangedPaths(
			folderId,
			[join(root, 'deep/a/b/new.md')],
			[],
			[],
			(r) => fallbacks.push(r)
		);
		expect(fallbacks).toEqual([]);
		expect(result?.added.map((f) => f.relativePath)).toEqual(['deep/a/b/new.md']);
		expect(result?.removed).toEqual([]);
		expect((await db.getFilesForFolder(folderId)).every((f) => f.status === 'synced')).toBe(true);
	});

	it('keeps to a home folder’s top and agent folders, as its first scan did', async () => {
		const { root, folderId } = await folderOf({
			'Documents/old.md': 'o',
			'Downloads/x.md': 'x',
			'.claude/agents/helper.md': 'h',
			'top.md': 't'
		});
		const written = [
			'Documents/new.md',
			'Documents/deep/sub/n.md',
			'config/app.md',
			'.claude/agents/second.md',
			'second.md'
		];
		for (const file of written) {
			mkdirSync(join(root, file, '..'), { recursive: true });
			writeFileSync(join(root, file), 'new');
		}
		// What the watch reports: the notes, and the directories that appeared.
		const events = [
			...written.map((file) => join(root, file)),
			join(root, 'Documents/deep'),
			join(root, 'config')
		];
		const fallbacks: ScopedFallback[] = [];
		const result = await rescanChangedPaths(folderId, events, [], [], (r) => fallbacks.push(r));
		expect(fallbacks).toEqual([]);
		expect(result?.added.map((f) => f.relativePath).sort()).toEqual([
			'.claude/agents/second.md',
			'second.md'
		]);
		expect((await db.getFilesForFolder(folderId)).map((f) => f.relativePath).sort()).toEqual([
			'.claude/agents/helper.md',
			'.claude/agents/second.md',
			'second.md',
			'top.md'
		]);
	});

	it('keeps a never-opened note another program renamed and moved as its record', async () => {
		// Twins of one size: the inode alone tells which one moved.
		const { root, folderId } = await folderOf({ 'a/one.md': 'same', 'a/two.md': 'same' });
		const before = await db.getFilesForFolder(folderId);
		const one = before.find((f) => f.relativePath === 'a/one.md');
		mkdirSync(join(root, 'c'));
		renameSync(join(root, 'a/one.md'), join(root, 'c/uno.md'));
		const events = [join(root, 'a/one.md'), join(root, 'c'), join(root, 'c/uno.md')];
		const result = await rescanChangedPaths(folderId, events, [], [], () => {});
		expect(result?.added).toEqual([]);
		expect(result?.removed).toEqual([]);
		expect(result?.moved.map((m) => `${m.oldPath} -> ${m.newPath}`)).toEqual([
			'a/one.md -> c/uno.md'
		]);
		const after = await db.getFilesForFolder(folderId);
		expect(after.find((f) => f.relativePath === 'c/uno.md')?.id).toBe(one?.id);
		expect(after.map((f) => f.status)).toEqual(['synced', 'synced']);
	});

	it('marks a note deleted in a listed directory missing', async () => {
		const { root, folderId } = await folderOf({ 'dir/a.md': 'a', 'dir/b.md': 'b' });
		rmSync(join(root, 'dir/a.md'));
		const result = await rescanChangedPaths(folderId, [join(root, 'dir/a.md')], [], [], () => {});
		expect(result?.removed).toHaveLength(1);
	});

	it.each<[string, (root: string) => string[], ScopedFallback]>([
		['the root itself changed', (root) => [root], 'subtree'],
		['a path outside the folder', (root) => [`${root}-other/x.md`], 'outside'],
		[
			'a known directory that vanished',
			(root) => (rmSync(join(root, 'dir'), { recursive: true }), [join(root, 'dir')]),
			'subtree'
		],
		[
			'more than 32 directories',
			(root) =>
				Array.from(
					{ length: 33 },
					(_, i) => (mkdirSync(join(root, `n${i}`)), join(root, `n${i}`, 'x.md'))
				),
			'cap'
		]
	])('falls back when %s', async (_case, event, reason) => {
		const { root, folderId } = await folderOf({ 'dir/a.md': 'a' });
		const fallbacks: ScopedFallback[] = [];
		expect(
			await rescanChangedPaths(folderId, event(root), [], [], (r) => fallbacks.push(r))
		).toBeNull();
		expect(fallbacks).toEqual([reason]);
	});
});
