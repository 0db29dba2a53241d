// @vitest-environment node
// The file and folder operations against the real native commands on temporary folders.
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { useHostStoreFixture } from '../../../../../tests/support/hostStoreFixture';
import {
	startCommandHost,
	type CommandHostBridge
} from '../../../../../tests/support/commandHostBridge';
import { makeTree, trashedNames, treeFingerprint } from '../../../../../tests/support/diskTree';
import { localFilesDb as db, type LocalFile } from '../db';
import { addFolder } from '../folderAdd';
import {
	createFileInFolder,
	createSubfolder,
	importDroppedFiles,
	moveFile,
	moveFolder,
	renameFile,
	renameFolder,
	saveFileAs,
	trashFile,
	trashFolder,
	readByRecord,
	writeFile
} from './operations';
import { contentFingerprint, contentHashHex } from '../contentHash';
import { fsReadTextFile } from './native';

const fixture = useHostStoreFixture('ops', { quiet: ['debug', 'info', 'warn', 'error'] });

/** A tracked folder made of `files`, with its records by relative path. */
async function tracked(files: Record<string, string>) {
	const root = fixture.tree(files);
	const added = await addFolder(root);
	if (!added) throw new Error('folder not added');
	const records = new Map(added.files.map((f) => [f.relativePath, f]));
	const record = (path: string) => records.get(path) as LocalFile;
	return { root, folderId: added.folder.id, record };
}

const recordsOf = async (folderId: string) =>
	(await db.getFilesForFolder(folderId))
		.map((f) => ({ id: f.id, path: f.relativePath, status: f.status }))
		.sort((a, b) => a.path.localeCompare(b.path));

/** Runs a failing operation and checks that neither the disk nor the records changed. */
async function refusedWithoutChange(
	root: string,
	folderId: string,
	run: () => Promise<{ ok: boolean; reason?: string }>,
	reason: string
) {
	const disk = treeFingerprint(root);
	const records = await recordsOf(folderId);
	const outcome = await run();
	expect(outcome).toMatchObject({ ok: false, reason });
	expect(treeFingerprint(root)).toEqual(disk);
	expect(await recordsOf(folderId)).toEqual(records);
}

describe('renaming a note', () => {
	it.each([
		{ name: 'own name', newName: 'Plan', reason: null },
		{ name: 'a name without the extension', newName: 'Plan 2', reason: null },
		{ name: 'the name of another record', newName: 'Taken', reason: 'already-tracked' },
		{ name: 'the name of a file made outside', newName: 'Late', reason: 'exists' },
		{ name: 'a name holding a slash', newName: 'a/b', reason: 'invalid-name' },
		{ name: 'a blank name', newName: '  ', reason: 'invalid-name' }
	])('to $name', async ({ newName, reason }) => {
		const { root, folderId, record } = await tracked({ 'Plan.md': '# Plan\n', 'Taken.md': 'x' });
		makeTree(root, { 'Late.md': 'made after the folder was added' });
		const id = record('Plan.md').id;
		if (reason) {
			await refusedWithoutChange(root, folderId, () => renameFile(id, newName), reason);
			return;
		}
		const outcome = await renameFile(id, newName);
		expect(outcome.ok).toBe(true);
		const expected = `${newName}.md`;
		expect(readFileSync(join(root, expected), 'utf8')).toBe('# Plan\n');
		const stored = await db.getFile(id);
		expect(stored).toMatchObject({ id, name: expected, relativePath: expected });
		expect(stored?.absolutePath).toBe(join(root, expected));
		if (expected !== 'Plan.md') expect(existsSync(join(root, 'Plan.md'))).toBe(false);
	});

	it('renames its asset folder and rewrites the links into it', async () => {
		const note = [
			'![a](Plan.assets/a.png)',
			'![b](./Plan.assets/a%20b.png "t")',
			'[site](https://example.com/Plan.assets/x.png)',
			'`Plan.assets/code.png`',
			''
		].join('\n\n');
		const { root, record } = await tracked({
			'Plan.md': note,
			'Plan.assets/a.png': 'png',
			'Plan.assets/a b.png': 'png'
		});
		const outcome = await renameFile(record('Plan.md').id, 'Roadmap');
		expect(outcome).toMatchObject({ ok: true, assets: { outcome: 'renamed' } });
		expect(readFileSync(join(root, 'Roadmap.md'), 'utf8')).toBe(
			note.replace('](Plan.assets', '](Roadmap.assets').replace('./Plan.assets', './Roadmap.assets')
		);
		expect(treeFingerprint(root)).toMatchObject({
			'Roadmap.assets/a.png': expect.any(String),
			'Roadmap.assets/a b.png': expect.any(String)
		});
		expect(existsSync(join(root, 'Plan.assets'))).toBe(false);
	});

	it('keeps the asset folder and the text when the new asset name is taken', async () => {
		const note = '![a](Plan.assets/a.png)\n';
		const { root, record } = await tracked({
			'Plan.md': note,
			'Plan.assets/a.png': 'png',
			'Roadmap.assets/other.png': 'other'
		});
		const outcome = await renameFile(record('Plan.md').id, 'Roadmap');
		expect(outcome).toMatchObject({
			ok: true,
			assets: {
				outcome: 'collision',
				oldAssetsName: 'Plan.assets',
				newAssetsName: 'Roadmap.assets'
			}
		});
		expect(readFileSync(join(root, 'Roadmap.md'), 'utf8')).toBe(note);
		expect(existsSync(join(root, 'Plan.assets/a.png'))).toBe(true);
	});
});

describe('moving', () => {
	it('moves a note into a subfolder, and refuses an existing name', async () => {
		const { root, folderId, record } = await tracked({
			'a.md': 'A',
			'sub/a.md': 'other A',
			'b.md': 'B',
			'sub/keep.md': 'k'
		});
		await refusedWithoutChange(
			root,
			folderId,
			() => moveFile(record('a.md').id, folderId, 'sub'),
			'exists'
		);
		const moved = await moveFile(record('b.md').id, folderId, 'sub');
		expect(moved).toMatchObject({
			ok: true,
			file: { id: record('b.md').id, relativePath: 'sub/b.md' }
		});
		expect(readFileSync(join(root, 'sub/b.md'), 'utf8')).toBe('B');
	});

	it.each([
		{ name: 'into its own descendant', target: 'x/inner', reason: 'descendant' },
		{ name: 'onto an existing name', target: 'y', reason: 'exists' },
		{ name: 'the root', source: '', target: 'y', reason: 'root' }
	])('refuses moving a folder $name', async ({ source = 'x', target, reason }) => {
		const { root, folderId } = await tracked({
			'x/n.md': 'n',
			'x/inner/m.md': 'm',
			'y/x/other.md': 'o'
		});
		await refusedWithoutChange(
			root,
			folderId,
			() => moveFolder(folderId, source, folderId, target),
			reason
		);
	});

	it('moves a folder onto its own place as nothing, and elsewhere with its records', async () => {
		const { root, folderId, record } = await tracked({
			'x/n.md': 'n',
			'x/deep/m.md': 'm',
			'y/k.md': 'k'
		});
		expect(await moveFolder(folderId, 'x', folderId, '')).toEqual({
			ok: true,
			newPath: 'x',
			files: []
		});
		const outcome = await moveFolder(folderId, 'x', folderId, 'y');
		expect(outcome).toMatchObject({ ok: true, newPath: 'y/x' });
		expect(await db.getFile(record('x/deep/m.md').id)).toMatchObject({
			relativePath: 'y/x/deep/m.md',
			absolutePath: join(root, 'y/x/deep/m.md')
		});
		expect(readFileSync(join(root, 'y/x/n.md'), 'utf8')).toBe('n');
	});

	it('renames a folder, and refuses a taken name', async () => {
		const { root, folderId, record } = await tracked({ 'x/n.md': 'n', 'z/o.md': 'o' });
		await refusedWithoutChange(root, folderId, () => renameFolder(folderId, 'x', 'z'), 'exists');
		expect(await renameFolder(folderId, 'x', 'w')).toMatchObject({ ok: true, newPath: 'w' });
		expect(await db.getFile(record('x/n.md').id)).toMatchObject({ relativePath: 'w/n.md' });
	});
});

describe('trash', () => {
	it.each([
		{
			name: 'with its linked asset folder',
			note: '![i](Plan.assets/i.png)\n',
			trashed: ['Plan.assets', 'Plan.md']
		},
		{ name: 'without links into its asset folder', note: 'no images\n', trashed: ['Plan.md'] }
	])('sends a note $name to the Trash', async ({ note, trashed }) => {
		const dataHome = join(fixture.host.home, 'data');
		const before = trashedNames(dataHome);
		const { root, record } = await tracked({ 'Plan.md': note, 'Plan.assets/i.png': 'png' });
		expect(await trashFile(record('Plan.md').id)).toEqual({ ok: true });
		const added = trashedNames(dataHome).filter((name) => !before.includes(name));
		expect(added.map((name) => name.replace(/\.\d+(?=\.md$|$)/, '')).sort()).toEqual(trashed);
		expect(existsSync(join(root, 'Plan.assets'))).toBe(!trashed.includes('Plan.assets'));
	});

	it('sends a folder to the Trash, and never the tracked root', async () => {
		const { root, folderId } = await tracked({ 'x/n.md': 'n' });
		await refusedWithoutChange(root, folderId, () => trashFolder(folderId, ''), 'error');
		expect(await trashFolder(folderId, 'x')).toEqual({ ok: true });
		expect(existsSync(join(root, 'x'))).toBe(false);
	});
});

describe('creating and importing', () => {
	it('imports three files of which one exists: the others are written, that one is untouched', async () => {
		const { root, folderId } = await tracked({ 'in/y.md': 'the user’s own y' });
		const items = await importDroppedFiles(folderId, 'in', [
			{ relativePath: 'x.md', content: 'X' },
			{ relativePath: 'y.md', content: 'new y' },
			{ relativePath: 'deep/z.md', content: 'Z' }
		]);
		expect(items.map((i) => (i.ok ? 'ok' : i.reason))).toEqual(['ok', 'exists', 'ok']);
		expect(readFileSync(join(root, 'in/y.md'), 'utf8')).toBe('the user’s own y');
		expect(readFileSync(join(root, 'in/deep/z.md'), 'utf8')).toBe('Z');
		expect((await recordsOf(folderId)).map((r) => r.path)).toEqual([
			'in/deep/z.md',
			'in/x.md',
			'in/y.md'
		]);
	});

	it('refuses a path that leaves the folder', async () => {
		const { root, folderId } = await tracked({ 'a.md': 'a' });
		const items = await importDroppedFiles(folderId, '', [
			{ relativePath: '../out.md', content: 'x' }
		]);
		expect(items).toEqual([{ relativePath: '../out.md', ok: false, reason: 'invalid-path' }]);
		expect(await createFileInFolder(folderId, 'sub/../../x', '')).toBeNull();
		expect(await createSubfolder(folderId, '..')).toEqual({ ok: false, reason: 'invalid-name' });
		expect(existsSync(join(root, '..', 'out.md'))).toBe(false);
	});

	it('creates a note with its parent folders, and a subfolder', async () => {
		const { root, folderId } = await tracked({ 'a.md': 'a' });
		const file = await createFileInFolder(folderId, 'p/q/New', 'text');
		expect(file).toMatchObject({ name: 'New.md', relativePath: 'p/q/New.md', status: 'synced' });
		expect(readFileSync(join(root, 'p/q/New.md'), 'utf8')).toBe('text');
		expect(await createSubfolder(folderId, 'p/q')).toEqual({ ok: false, reason: 'exists' });
		expect(await createSubfolder(folderId, 'r/s')).toEqual({ ok: true, path: 'r/s' });
	});
});

describe('saving', () => {
	it('saves, and marks a note deleted outside missing', async () => {
		const { root, record } = await tracked({ 'a.md': 'a', 'b.md': 'b' });
		const saved = await writeFile(record('a.md').id, 'new a');
		expect(saved).toMatchObject({ success: true });
		expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe('new a');
		rmSync(join(root, 'b.md'));
		expect(await writeFile(record('b.md').id, 'b2')).toEqual({
			success: false,
			lastModified: 0,
			missing: true
		});
		expect(existsSync(join(root, 'b.md'))).toBe(false);
		expect((await db.getFile(record('b.md').id))?.status).toBe('missing');
	});

	it('leaves every record alone when the tracked root itself is gone', async () => {
		const { root, record } = await tracked({ 'a.md': 'a' });
		rmSync(root, { recursive: true });
		expect(await writeFile(record('a.md').id, 'x')).toMatchObject({
			success: false,
			missing: true
		});
		expect((await db.getFile(record('a.md').id))?.status).toBe('synced');
	});
});

describe('guarded saving', () => {
	it('writes over the expected text only, and leaves an outside text where it is', async () => {
		const { root, record } = await tracked({ 'a.md': 'as read\n' });
		const id = record('a.md').id;
		const read = await readByRecord(id);
		if (!read.ok) throw new Error('unread');
		expect(await writeFile(id, 'typed\n', contentFingerprint(read.content))).toMatchObject({
			success: true
		});
		// Another program writes; the next save still expects the text saved last.
		writeFileSync(join(root, 'a.md'), 'outside\n');
		expect(await writeFile(id, 'typed more\n', contentFingerprint('typed\n'))).toEqual({
			success: false,
			lastModified: 0,
			conflict: true
		});
		expect(readFileSync(join(root, 'a.md'), 'utf8')).toBe('outside\n');
		rmSync(join(root, 'a.md'));
		expect(await writeFile(id, 'typed more\n', contentFingerprint('outside\n'))).toMatchObject({
			success: false,
			missing: true
		});
		expect(existsSync(join(root, 'a.md'))).toBe(false);
	});

	it('hashes a text as the native reader does', async () => {
		// Lengths around the 8-byte words and their tails, and characters of every UTF-8 length.
		const texts = [
			'',
			'abc',
			'1234567',
			'12345678',
			'123456789',
			'café',
			'東京 🙂\r\n',
			'x'.repeat(255),
			'é'.repeat(300)
		];
		const root = fixture.tree(Object.fromEntries(texts.map((t, i) => [`t${i}.md`, t])));
		for (const [i, text] of texts.entries()) {
			const read = await fsReadTextFile(join(root, `t${i}.md`));
			expect(contentHashHex(text), JSON.stringify(text)).toBe(read.hash);
		}
	});
});

describe('Save As', () => {
	let saveHost: CommandHostBridge;
	let target: string;
	beforeAll(() => {
		target = join(fixture.base, 'saveas', 'Existing.md');
		saveHost = startCommandHost({ dialogPreset: { save: target } });
	});
	afterAll(async () => {
		await saveHost?.close();
		fixture.host.install();
	}, 120000);

	it('over a tracked file keeps the overwritten text as a snapshot', async () => {
		const folder = makeTree(join(fixture.base, 'saveas'), { 'Existing.md': 'the old text' });
		const added = await addFolder(folder);
		const existing = added?.files[0] as LocalFile;
		saveHost.install();
		const outcome = await saveFileAs('Existing.md', 'the new text');
		expect(outcome).toMatchObject({ ok: true, file: { id: existing.id } });
		expect(readFileSync(target, 'utf8')).toBe('the new text');
		const snapshots = await db.listSnapshots(existing.id);
		expect(snapshots).toHaveLength(1);
		const kept = await db.getSnapshot(snapshots[0]?.id as number);
		expect(kept).toMatchObject({ content: 'the old text', source: 'autosave-overwrite' });
	});
});
