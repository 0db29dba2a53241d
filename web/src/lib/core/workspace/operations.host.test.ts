// @vitest-environment node
// The store's file and folder operations on the real native commands: notices, records, the
// disk, and the links other notes hold to a renamed note.
import { readFileSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { useHostStoreFixture } from '../../../../tests/support/hostStoreFixture';
import { treeFingerprint } from '../../../../tests/support/diskTree';
import { localFilesDb as db } from '$lib/core/files/db';
import { fileSystemBackend } from '$lib/core/files/backend';
import { addFolder } from '$lib/core/files/folderAdd';
import { createLocalFilesStore, type LocalFilesStore } from './store';

const fixture = useHostStoreFixture('store-ops', { quiet: ['debug', 'info', 'warn', 'error'] });
let shown: string[];
let store: LocalFilesStore;

beforeEach(() => {
	// Each store tells its own list: a store of an earlier test may still finish late work.
	const mine: string[] = [];
	shown = mine;
	store = createLocalFilesStore({
		show: (message) => {
			mine.push(message);
			return String(mine.length);
		},
		dismiss: () => {}
	});
});

/** A tracked folder loaded into the store and registered with the content search. */
async function workspace(files: Record<string, string>) {
	const root = fixture.tree(files);
	const added = await addFolder(root);
	if (!added) throw new Error('folder not added');
	store.context.records.patch({
		folders: [added.folder],
		files: added.files,
		excludedPathsByFolder: { [added.folder.id]: [] }
	});
	store.context.status.patch({ filesLoaded: true, initialized: true });
	await fileSystemBackend.registerLocalSearch(added.files.map((f) => f.id));
	const id = (path: string) => added.files.find((f) => f.relativePath === path)?.id as string;
	return { root, folderId: added.folder.id, id };
}

describe('renaming a note repairs the links to it', () => {
	it('rewrites other notes byte for byte outside their links, and keeps what it replaced', async () => {
		const other =
			'# Other\n\nSee [[Plan]], [the plan](Plan.md#goals) and `[[Plan]]`.\n\n```\n[[Plan]]\n```\n';
		const { root, id } = await workspace({
			'Plan.md': '# Plan\n',
			'other.md': other,
			'sub/deep.md': 'Up: [p](../Plan.md)\r\n'
		});
		expect(await store.renameFile(id('Plan.md'), 'Roadmap')).toBe(true);
		expect(readFileSync(join(root, 'other.md'), 'utf8')).toBe(
			'# Other\n\nSee [[Roadmap]], [the plan](Roadmap.md#goals) and `[[Plan]]`.\n\n```\n[[Plan]]\n```\n'
		);
		expect(readFileSync(join(root, 'sub/deep.md'), 'utf8')).toBe('Up: [p](../Roadmap.md)\r\n');
		expect(shown).toEqual([]);
		const [snapshot] = await db.listSnapshots(id('other.md'));
		expect(await db.getSnapshot(snapshot?.id as number)).toMatchObject({
			source: 'link-repair',
			content: other
		});
		expect(store.context.records.current.files.find((f) => f.id === id('Plan.md'))?.name).toBe(
			'Roadmap.md'
		);
	});

	it('never writes the open note with unsaved edits, and says so', async () => {
		const { root, id } = await workspace({ 'Plan.md': '# Plan\n', 'open.md': 'See [[Plan]].\n' });
		expect(await store.openFile(id('open.md'))).toBe(true);
		const hold = store.holdAutosave();
		store.updateContent('See [[Plan]]. Typing…\n', { userEdit: true });
		expect(await store.renameFile(id('Plan.md'), 'Roadmap')).toBe(true);
		hold();
		expect(readFileSync(join(root, 'open.md'), 'utf8')).toBe('See [[Plan]].\n');
		expect(shown).toEqual([
			'1 link could not be updated automatically after the rename — check "open.md"'
		]);
	});

	it('refuses a taken name with its notice, changing nothing', async () => {
		const { root, id } = await workspace({ 'Plan.md': '# Plan\n', 'Roadmap.md': 'r' });
		const disk = treeFingerprint(root);
		expect(await store.renameFile(id('Plan.md'), 'Roadmap')).toBe(false);
		expect(shown).toEqual(['Another note already tracks a file with that name']);
		expect(treeFingerprint(root)).toEqual(disk);
	});
});

describe('opening a note', () => {
	it('says in the disk’s own words why a note over the size limit cannot be opened', async () => {
		const { root, id } = await workspace({ 'huge.md': '' });
		truncateSync(join(root, 'huge.md'), 64 * 1024 * 1024 + 1);
		expect(await store.openFile(id('huge.md'))).toBe(false);
		expect(shown).toEqual([
			'read rejected: file is larger than the 64 MiB limit for notes (67108865 bytes)'
		]);
	});
});

describe('root folders', () => {
	it.each([
		[
			'renamed',
			(s: LocalFilesStore, f: string) => s.renameFolder(f, '', 'x'),
			'Root folders cannot be renamed'
		],
		[
			'moved',
			(s: LocalFilesStore, f: string) => s.moveFolder(f, '', f, 'x'),
			'Root folders cannot be moved'
		],
		[
			'trashed',
			(s: LocalFilesStore, f: string) => s.trashFolder(f, ''),
			'Root folders cannot be deleted — use Remove folder instead'
		]
	])('cannot be %s', async (_, run, text) => {
		const { root, folderId } = await workspace({ 'a.md': 'a' });
		const disk = treeFingerprint(root);
		expect(await run(store, folderId)).toBe(false);
		expect(shown).toEqual([text]);
		expect(treeFingerprint(root)).toEqual(disk);
	});
});

describe('folders and trash', () => {
	it('trashes a note, drops its record and reports an import with a skipped file', async () => {
		const { root, folderId, id } = await workspace({ 'a.md': 'a', 'in/y.md': 'mine' });
		expect(await store.trashFileToOS(id('a.md'))).toBe(true);
		expect(store.context.records.current.files.map((f) => f.relativePath)).toEqual(['in/y.md']);
		expect(await db.getFile(id('a.md'))).toBeNull();
		expect(
			await store.importDroppedFiles(folderId, 'in', [
				{ relativePath: 'x.md', content: 'X' },
				{ relativePath: 'y.md', content: 'theirs' }
			])
		).toBe(1);
		expect(shown).toEqual(['Skipped (already exists): y.md']);
		expect(readFileSync(join(root, 'in/y.md'), 'utf8')).toBe('mine');
	});

	it('moves a folder into its own subfolder only with its notice', async () => {
		const { folderId } = await workspace({ 'x/a.md': 'a', 'x/in/b.md': 'b' });
		expect(await store.moveFolder(folderId, 'x', folderId, 'x/in')).toBe(false);
		expect(shown).toEqual(['Cannot move a folder into its own subfolder']);
	});
});
