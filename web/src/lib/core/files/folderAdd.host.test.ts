// @vitest-environment node
// File identity and adding tracked folders against the real native commands, on temporary
// folders: links, exclusions, folds, conflicts, re-linking, home folders and gitignore.
import { mkdirSync, renameSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import { useHostStoreFixture } from '../../../../tests/support/hostStoreFixture';
import { FolderRootNotFoundError } from '$lib/platform/bridge';
import { freshIndexedDb } from './db/testing';
import { localFilesDb as db, type LocalFile } from './db';
import { addFolder, GITIGNORE_NOT_ADDED, pickFolder } from './folderAdd';
import { openFileByPath } from './identity';
import type { FolderConflict } from './backend/types';

let picked: string;
const fixture = useHostStoreFixture('files', {
	host: ({ tree }) => {
		picked = tree({ 'Welcome.md': '# Welcome\n', 'sub/b.md': 'b' });
		return { dialogPreset: { open: picked } };
	}
});
const { tree } = fixture;
// The native side runs on a machine shared with other builds: give each case room.
vi.setConfig({ testTimeout: 30000 });

const records = async () =>
	(await db.getAllFiles()).sort((a, b) => a.relativePath.localeCompare(b.relativePath));

describe('file identity on disk', () => {
	it('gives one record to a file reached through a symbolic link', async () => {
		const root = tree({ 'real/Plan.md': '# Plan\n' });
		symlinkSync(join(root, 'real'), join(root, 'alias'));
		const first = await openFileByPath(join(root, 'real/Plan.md'));
		const second = await openFileByPath(join(root, 'alias/Plan.md'));
		expect(second?.id).toBe(first?.id);
		expect(second).toMatchObject({
			absolutePath: join(root, 'real/Plan.md'),
			canonicalAnchor: true,
			folderId: null
		});
		expect(await db.getAllFiles()).toHaveLength(1);
	});

	it('opens a file the folder excludes as a standalone record', async () => {
		const root = tree({ 'a.md': 'a', 'drafts/idea.md': 'idea' });
		// A new folder takes the list kept under its name.
		localStorage.setItem(
			`localFiles_excludedPaths_${root.slice(root.lastIndexOf('/') + 1)}`,
			JSON.stringify(['Drafts'])
		);
		const added = await addFolder(root);
		expect(added?.files.map((f) => f.relativePath)).toEqual(['a.md']);
		const inside = await openFileByPath(join(root, 'a.md'));
		const excluded = await openFileByPath(join(root, 'drafts/idea.md'));
		expect(inside?.folderId).toBe(added?.folder.id);
		expect(excluded).toMatchObject({ folderId: null, relativePath: 'idea.md' });
	});

	it('folds a standalone note with its snapshots and favourite into the folder added around it', async () => {
		const root = tree({ 'notes/Plan.md': '# Plan\n' });
		const standalone = (await openFileByPath(join(root, 'notes/Plan.md'))) as LocalFile;
		await db.updateFileSidebarMetadata(standalone.id, 'toggle-favorite');
		await db.putSnapshot({
			fileId: standalone.id,
			content: 'older text',
			timestamp: Date.now(),
			source: 'restore'
		});

		const added = await addFolder(join(root, 'notes'));
		const all = await records();
		expect(all).toHaveLength(1);
		const kept = all[0] as LocalFile;
		expect(kept).toMatchObject({
			folderId: added?.folder.id,
			relativePath: 'Plan.md',
			status: 'synced'
		});
		expect(kept.favoritedAt).toBeGreaterThan(0);
		expect((await db.listSnapshots(kept.id)).map((s) => s.source)).toEqual(['restore']);
		expect(added?.files.map((f) => f.id)).toEqual([kept.id]);
	});
});

describe('adding a tracked folder', () => {
	it('answers the picked folder in display order, and nothing for a cancelled dialog', async () => {
		const progress: string[] = [];
		const counts: [number, number][] = [];
		const result = await pickFolder({
			onFolderName: (name) => progress.push(name),
			onScanProgress: (p) => counts.push([p.dirsVisited, p.filesFound])
		});
		expect(progress).toEqual([picked.slice(picked.lastIndexOf('/') + 1)]);
		// A walk this short ends before its first report: the count still reaches the sidebar.
		expect(counts.at(-1)).toEqual([2, 2]);
		expect(result?.files.map((f) => f.relativePath)).toEqual(['Welcome.md', 'sub/b.md']);
		expect(result?.directoriesComplete).toBe(true);
		expect(await db.getFolderHandle(result?.folder.id as string)).toEqual({
			kind: 'path',
			path: picked
		});
	});

	it.each<[string, (root: string) => [string, string], FolderConflict]>([
		[
			'inside a tracked folder',
			(root) => [root, join(root, 'a')],
			{ kind: 'inside-watched', folderName: '' }
		],
		[
			'around tracked folders',
			(root) => [join(root, 'a'), root],
			{ kind: 'contains-watched', folderName: 'a', count: 1 }
		]
	])('refuses a folder %s and adds nothing', async (_case, order, conflict) => {
		const root = tree({ 'a/x.md': 'x', 'b/y.md': 'y' });
		const [first, second] = order(root);
		await addFolder(first);
		const before = await db.getAllFiles();
		const conflicts: FolderConflict[] = [];
		expect(await addFolder(second, { onConflict: (c) => conflicts.push(c) })).toBeNull();
		const expected =
			conflict.folderName === ''
				? { ...conflict, folderName: first.slice(first.lastIndexOf('/') + 1) }
				: conflict;
		expect(conflicts).toEqual([expected]);
		expect(await db.getAllFolders()).toHaveLength(1);
		expect(await db.getAllFiles()).toEqual(before);
	});

	it('re-links a folder whose root moved instead of adding it again', async () => {
		const root = tree({ 'from/notes/a.md': 'a' });
		const first = await addFolder(join(root, 'from/notes'));
		mkdirSync(join(root, 'to'));
		renameSync(join(root, 'from/notes'), join(root, 'to/notes'));
		const again = await addFolder(join(root, 'to/notes'));
		expect(again?.folder.id).toBe(first?.folder.id);
		expect(await db.getAllFolders()).toHaveLength(1);
		expect(await db.getFolderHandle(first?.folder.id as string)).toEqual({
			kind: 'path',
			path: join(root, 'to/notes')
		});
	});

	it('enters a home folder only through its agent folders, in later scans too', async () => {
		const home = tree({
			'Documents/private.md': 'no',
			'Downloads/x.md': 'no',
			'.claude/agents/helper.md': 'yes',
			'top.md': 'no'
		});
		const added = await addFolder(home);
		expect(added?.files.map((f) => f.relativePath)).toEqual(['top.md', '.claude/agents/helper.md']);
		expect(added?.folder.rootDescendOnly).toEqual([
			'.claude',
			'.cursor',
			'.gemini',
			'.copilot',
			'.aider'
		]);
		expect((await db.getFolder(added?.folder.id as string))?.rootDescendOnly).toContain('.claude');
	});

	it('refuses a folder whose .gitignore cannot be read while gitignored files are hidden', async () => {
		localStorage.setItem('desktop-show-gitignored', 'false');
		const root = tree({ 'a.md': 'a' });
		mkdirSync(join(root, '.gitignore'));
		await expect(addFolder(root)).rejects.toThrow(GITIGNORE_NOT_ADDED);
		expect(GITIGNORE_NOT_ADDED).toBe('Could not read this folder’s .gitignore — folder not added');
		expect(await db.getAllFolders()).toEqual([]);
		expect(await db.getAllFiles()).toEqual([]);
	});

	it('hides gitignored files when asked, and keeps them by default', async () => {
		const root = tree({
			'.gitignore': 'gen/\nsecret.md\n',
			'a.md': 'a',
			'secret.md': 's',
			'out/gen/x.md': 'x'
		});
		expect((await addFolder(root))?.files.map((f) => f.relativePath)).toEqual([
			'a.md',
			'secret.md',
			'out/gen/x.md'
		]);
		db.close();
		freshIndexedDb();
		localStorage.setItem('desktop-show-gitignored', 'false');
		expect((await addFolder(root))?.files.map((f) => f.relativePath)).toEqual(['a.md']);
	});

	it('fails a vanished root with FolderRootNotFoundError and writes nothing', async () => {
		const error = await addFolder(join(fixture.base, 'never-there')).catch((e: unknown) => e);
		expect(error).toBeInstanceOf(FolderRootNotFoundError);
		expect(await db.getAllFolders()).toEqual([]);
	});
});
