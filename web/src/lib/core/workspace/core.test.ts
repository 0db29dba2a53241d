// The store's editor coordination, autosave, guarded saves and missing files over a disk kept in
// memory: what matters here is the order of reads, writes and snapshots, not the disk itself.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge } from '$lib/platform/bridge/fake-bridge';
import { fileRecord, folderRecord, freshIndexedDb, handleOf } from '$lib/core/files/db/testing';
import { localFilesDb as db, type LocalFile } from '$lib/core/files/db';
import { fileSystemBackend } from '$lib/core/files/backend';
import type { PickedFolder } from '$lib/core/files/backend/types';
import { FolderNotAddedError, GITIGNORE_NOT_ADDED } from '$lib/core/files/folderAdd';
import { createLocalFilesStore, type LocalFilesStore } from './store';
import type { StoreBackend } from './state';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_HOLD_MS } from './editorBuffer';

const scope = globalThis as unknown as Record<string, unknown>;

interface DiskFile {
	content: string;
	mtime: number;
}

/** A disk of files by record id, and the writes the store made to it. */
function memoryDisk() {
	const files = new Map<string, DiskFile>();
	const writes: { id: string; content: string }[] = [];
	let clock = 5000;
	const backend = {
		async readFile(id: string) {
			const file = files.get(id);
			return file ? { content: file.content, lastModified: file.mtime, stable: true } : null;
		},
		async writeFile(id: string, content: string) {
			if (!files.has(id)) return { success: false, lastModified: 0, missing: true };
			writes.push({ id, content });
			files.set(id, { content, mtime: ++clock });
			return { success: true, lastModified: clock };
		},
		async checkFileModified(id: string, known: number) {
			const file = files.get(id);
			if (!file) return { status: 'missing' as const };
			return file.mtime > known
				? { status: 'modified' as const, newContent: file.content, lastModified: file.mtime }
				: { status: 'unchanged' as const };
		},
		async restoreFile(id: string, content: string) {
			writes.push({ id, content });
			files.set(id, { content, mtime: ++clock });
			await db.updateFileStatus(id, 'synced');
			return { success: true, lastModified: clock };
		},
		registerLocalSearch: async () => {},
		removeLocalSearch: async () => {},
		localSearchHeads: async () => [],
		getFolderPath: async () => '/notes'
	};
	return {
		files,
		writes,
		backend: backend as unknown as StoreBackend,
		/** Another program writes the file. */
		outside(id: string, content: string) {
			files.set(id, { content, mtime: ++clock });
		}
	};
}

let disk: ReturnType<typeof memoryDisk>;
let store: LocalFilesStore;
let shown: string[];
/** The notices that came with an action, and the ids of the notices taken away. */
let offered: { id: string; label: string; callback: () => void }[];
let dismissed: string[];
let a: LocalFile;
let b: LocalFile;

async function settle(): Promise<void> {
	for (let i = 0; i < 20; i++) await vi.advanceTimersByTimeAsync(0);
}

const snapshots = async (fileId: string) =>
	Promise.all((await db.listSnapshots(fileId)).map((s) => db.getSnapshot(s.id)));

beforeEach(async () => {
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
	db.close();
	freshIndexedDb();
	const fake = createFakeBridge();
	fake.answer = () => null;
	scope.__TEVRA_IPC__ = fake.bridge;
	for (const method of ['debug', 'info', 'warn', 'error'] as const)
		vi.spyOn(console, method).mockImplementation(() => {});
	// Each store tells its own list: a store of an earlier test may still finish late work.
	const mine: string[] = [];
	const offers: typeof offered = [];
	const gone: string[] = [];
	shown = mine;
	offered = offers;
	dismissed = gone;
	disk = memoryDisk();
	store = createLocalFilesStore({
		show: (message, _kind, _duration, action) => {
			mine.push(message);
			const id = String(mine.length);
			if (action) offers.push({ id, ...action });
			return id;
		},
		dismiss: (id) => gone.push(id)
	});
	store.setBackend(disk.backend);
	a = fileRecord({ name: 'a.md', absolutePath: '/notes/a.md', lastOpenedAt: 1 });
	b = fileRecord({ name: 'b.md', absolutePath: '/notes/b.md', lastOpenedAt: 1 });
	await db.saveFolder(folderRecord(), { kind: 'path', path: '/notes' });
	for (const file of [a, b]) {
		await db.saveFile(file, handleOf(file));
		disk.files.set(file.id, { content: `text of ${file.name}`, mtime: 1000 });
	}
	store.context.records.patch({ folders: [folderRecord()], files: [a, b] });
	store.context.status.patch({ filesLoaded: true, initialized: true });
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
	delete scope.__TEVRA_IPC__;
});

describe('autosave', () => {
	it('saves 1000 ms after the last edit', async () => {
		await store.openFile(a.id);
		store.updateContent('first', { userEdit: true });
		await vi.advanceTimersByTimeAsync(600);
		store.updateContent('second', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
		expect(disk.writes).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		await settle();
		expect(disk.writes).toEqual([{ id: a.id, content: 'second' }]);
		expect(store.context.note.current).toMatchObject({
			hasUnsavedChanges: false,
			syncStatus: 'synced'
		});
	});

	it('holds saves until released, and releases itself after 30 minutes', async () => {
		await store.openFile(a.id);
		const release = store.holdAutosave();
		store.updateContent('held', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_HOLD_MS - 1);
		expect(disk.writes).toEqual([]);
		await vi.advanceTimersByTimeAsync(1 + AUTOSAVE_DELAY_MS);
		await settle();
		expect(disk.writes).toEqual([{ id: a.id, content: 'held' }]);
		release();
		release();
		store.updateContent('after', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await settle();
		expect(disk.writes.at(-1)).toEqual({ id: a.id, content: 'after' });
	});

	it('keeps what each save overwrote as an overwritten version, never as an outside change', async () => {
		await store.openFile(a.id);
		await settle();
		for (const text of ['first', 'second']) {
			store.updateContent(text, { userEdit: true });
			expect(await store.flushSave()).toBe(true);
			await settle();
		}
		expect(disk.writes.map((w) => w.content)).toEqual(['first', 'second']);
		const kept = await snapshots(a.id);
		expect(kept.map((s) => s?.source)).not.toContain('external-adoption');
		expect(kept.map((s) => s?.content)).toContain('text of a.md');
		expect((await db.getLastAccepted(a.id))?.content).toBe('second');
	});

	it('takes a format-only change without saving', async () => {
		disk.files.set(a.id, { content: '* one\n* two\n', mtime: 1000 });
		await store.openFile(a.id);
		store.updateContent('- one\n- two\n');
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
		expect(disk.writes).toEqual([]);
		expect(store.context.note.current.hasUnsavedChanges).toBe(false);
	});
});

describe('guarded saves', () => {
	it('writes nothing over a disk text it did not expect, reloads it and keeps the typed text', async () => {
		await store.openFile(a.id);
		store.updateContent('my edit', { userEdit: true });
		disk.outside(a.id, 'their edit');
		expect(await store.flushSave({ expectedPriorContent: 'text of a.md' })).toBe(false);
		await settle();
		expect(disk.writes).toEqual([]);
		expect(store.context.note.current).toMatchObject({
			currentContent: 'their edit',
			hasUnsavedChanges: false,
			syncStatus: 'synced'
		});
		const kept = await snapshots(a.id);
		expect(kept.map((s) => [s?.source, s?.content])).toContainEqual([
			'external-adoption',
			'my edit'
		]);
	});

	it('saves the open note before opening another, and gives up when it keeps changing', async () => {
		await store.openFile(a.id);
		store.updateContent('edited a', { userEdit: true });
		expect(await store.openFile(b.id)).toBe(true);
		expect(disk.writes).toEqual([{ id: a.id, content: 'edited a' }]);
		expect(store.context.note.current.currentFileId).toBe(b.id);

		// An editor whose text changes again every time it is flushed.
		let n = 0;
		store.registerEditorBufferFlusher(
			() => {
				store.updateContent(`typing ${++n}`, { fromEditorFlush: true });
				return true;
			},
			() => {}
		);
		expect(await store.openFile(a.id)).toBe(false);
		expect(disk.writes.filter((w) => w.id === b.id)).toHaveLength(3);
		expect(store.context.note.current.currentFileId).toBe(b.id);
		expect(console.warn).toHaveBeenCalledWith(
			'[LocalFilesStore] Open aborted: the open file kept changing while it was saved'
		);
	});

	it('refuses to open anything while the editor cannot hand over its text', async () => {
		await store.openFile(a.id);
		store.registerEditorBufferFlusher(
			() => false,
			() => {}
		);
		expect(await store.openFile(b.id)).toBe(false);
		expect(store.context.note.current.currentFileId).toBe(a.id);
	});
});

describe('an outside change under unsaved text', () => {
	const REFUSED = [
		'This file changed externally, but your unsaved text is still open. Select the text and copy it before reloading.',
		'File updated externally'
	];

	it('keeps the text, writes nothing until the user saves, and tells once per disk state', async () => {
		await store.openFile(a.id);
		store.updateContent('my edit', { userEdit: true });
		disk.outside(a.id, 'their edit');
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await settle();
		expect(disk.writes).toEqual([]);
		expect(store.context.note.current).toMatchObject({
			currentContent: 'my edit',
			hasUnsavedChanges: true,
			syncStatus: 'unsaved'
		});
		expect(shown).toEqual(REFUSED);

		// More typing, and the watcher reporting the same disk state again: still held, still quiet.
		store.updateContent('my edit, more', { userEdit: true });
		store.holdForOutsideChange(a.id, disk.files.get(a.id)!.mtime);
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
		await settle();
		expect(disk.writes).toEqual([]);
		expect(shown).toEqual(REFUSED);

		// Saving is the user's choice: their text is written, the outside text kept as a snapshot,
		// and the offer of the disk text goes.
		expect(await store.flushSave({ explicit: true })).toBe(true);
		expect(disk.files.get(a.id)?.content).toBe('my edit, more');
		expect(dismissed).toEqual([offered[0]!.id]);
		const kept = await snapshots(a.id);
		expect(kept.map((s) => s?.content)).toContain('their edit');
		store.updateContent('after', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await vi.waitFor(() => expect(disk.files.get(a.id)?.content).toBe('after'));

		// A new outside change is told again.
		store.updateContent('again', { userEdit: true });
		disk.outside(a.id, 'theirs again');
		store.holdForOutsideChange(a.id, disk.files.get(a.id)!.mtime);
		expect(shown).toEqual([...REFUSED, ...REFUSED]);
	});

	it('a change the user was told of already is held without notices, also when met again', async () => {
		await store.openFile(a.id);
		store.updateContent('my edit', { userEdit: true });
		disk.outside(a.id, 'pulled');
		const mtime = disk.files.get(a.id)!.mtime;
		store.holdForOutsideChange(a.id, mtime, { told: true });
		// The watcher, the autosave's conflict and a refused check meet the same disk state.
		store.holdForOutsideChange(a.id, mtime);
		store.reportRefusedExternalChange(a.id, mtime);
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
		await settle();
		expect(shown).toEqual([]);
		expect(disk.writes).toEqual([]);
		expect(store.context.note.current.currentContent).toBe('my edit');
		// A later change made elsewhere is told as ever.
		disk.outside(a.id, 'theirs');
		store.holdForOutsideChange(a.id, disk.files.get(a.id)!.mtime);
		expect(shown).toEqual(REFUSED);
	});

	it('takes the disk text when the user asks, keeping theirs as a snapshot and lifting the hold', async () => {
		await store.openFile(a.id);
		store.updateContent('my edit', { userEdit: true });
		disk.outside(a.id, 'their edit');
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await settle();
		const offer = offered.find((o) => o.label === 'Reload from disk');
		expect(offer).toBeDefined();

		offer!.callback();
		await settle();
		expect(store.context.note.current).toMatchObject({
			currentContent: 'their edit',
			hasUnsavedChanges: false,
			syncStatus: 'synced'
		});
		expect(store.context.note.current.lastExternalAdoption?.fileId).toBe(a.id);
		expect(dismissed).toContain(offer!.id);
		expect((await snapshots(a.id)).map((s) => s?.content)).toContain('my edit');
		expect(disk.writes).toEqual([]);

		// The hold is over: the next edit saves by itself.
		store.updateContent('next', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await vi.waitFor(() => expect(disk.files.get(a.id)?.content).toBe('next'));
	});

	it('keeps the text when the editor cannot hand it over', async () => {
		await store.openFile(a.id);
		store.updateContent('my edit', { userEdit: true });
		disk.outside(a.id, 'their edit');
		store.holdForOutsideChange(a.id, disk.files.get(a.id)!.mtime);
		store.registerEditorBufferFlusher(
			() => false,
			() => {}
		);
		expect(await store.takeDiskText(a.id)).toBe(false);
		expect(store.context.note.current.currentContent).toBe('my edit');
	});

	it('never replaces what was typed while an outside change was being read', async () => {
		await store.openFile(a.id);
		const read = disk.backend.readFile.bind(disk.backend);
		disk.backend.readFile = async (id: string) => {
			const text = await read(id);
			store.updateContent('typed meanwhile', { userEdit: true });
			return text;
		};
		disk.outside(a.id, 'their edit');
		await store.reloadCurrentFile();
		expect(store.context.note.current).toMatchObject({
			currentContent: 'typed meanwhile',
			hasUnsavedChanges: true
		});
		expect(shown).toEqual(REFUSED);
	});
});

describe('opening the note already shown', () => {
	async function expectAnnouncedAdoption() {
		expect(store.context.note.current).toMatchObject({
			currentFileId: a.id,
			currentContent: 'their edit',
			hasUnsavedChanges: false,
			lastExternalAdoption: { fileId: a.id }
		});
		expect(shown).toEqual(['File updated externally']);
		const kept = await snapshots(a.id);
		expect(kept.map((s) => [s?.source, s?.content])).toContainEqual([
			'external-adoption',
			'text of a.md'
		]);
		expect(disk.writes).toEqual([]);
	}

	it('takes a text changed on disk as an outside change, not silently', async () => {
		await store.openFile(a.id);
		disk.outside(a.id, 'their edit');
		expect(await store.openFile(a.id)).toBe(true);
		await expectAnnouncedAdoption();
	});

	it('does so too when a slower open of the same note reads the disk after the change', async () => {
		const read = disk.backend.readFile.bind(disk.backend);
		let release = () => {};
		const late = new Promise<void>((resolve) => (release = resolve));
		let reads = 0;
		disk.backend.readFile = async (id: string) => {
			if (++reads === 1) await late;
			return read(id);
		};
		const slow = store.openFile(a.id);
		expect(await store.openFile(a.id)).toBe(true);
		expect(store.context.note.current.currentContent).toBe('text of a.md');
		disk.outside(a.id, 'their edit');
		release();
		expect(await slow).toBe(true);
		await expectAnnouncedAdoption();
	});
});

describe('a note deleted outside', () => {
	it('opens from its accepted text as missing, and is written back by restore', async () => {
		await store.openFile(a.id);
		await settle();
		expect((await db.getLastAccepted(a.id))?.content).toBe('text of a.md');
		await store.openFile(b.id);
		disk.files.delete(a.id);
		await db.updateFileStatus(a.id, 'missing');
		store.context.records.patchFile(a.id, { status: 'missing' });

		expect(await store.openFile(a.id)).toBe(true);
		expect(store.context.note.current).toMatchObject({
			currentFileId: a.id,
			currentContent: 'text of a.md',
			currentContentOrigin: 'recovered',
			currentRecoverySource: 'accepted',
			syncStatus: 'missing'
		});
		expect(shown).toContain('File no longer exists on disk');
		expect(await store.restoreMissingFile()).toBe(true);
		expect(disk.files.get(a.id)?.content).toBe('text of a.md');
		expect(store.context.note.current).toMatchObject({
			syncStatus: 'synced',
			hasUnsavedChanges: false
		});
	});

	it('keeps an outside text as a snapshot when it comes back under unsaved text', async () => {
		await store.openFile(a.id);
		await settle();
		disk.files.delete(a.id);
		expect(await store.checkExternalChanges()).toEqual({ changed: false, missing: true });
		store.updateContent('typed while it was gone', { userEdit: true });
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS * 2);
		expect(disk.writes).toEqual([]);

		disk.outside(a.id, 'put back by another program');
		await store.checkExternalChanges();
		await settle();
		const kept = await snapshots(a.id);
		expect(kept.map((s) => [s?.source, s?.content])).toContainEqual([
			'external-adoption',
			'put back by another program'
		]);
		expect(store.context.note.current.currentContent).toBe('typed while it was gone');
		await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
		await settle();
		expect(disk.files.get(a.id)?.content).toBe('typed while it was gone');
	});
});

describe('snapshots for the history view', () => {
	it('lists, reads only its own, and deletes a file’s snapshots', async () => {
		const id = await db.putSnapshot({
			fileId: a.id,
			content: 'old',
			timestamp: 1,
			source: 'restore'
		});
		expect((await store.listFileSnapshots(a.id)).map((s) => s.id)).toEqual([id]);
		expect(await store.getFileSnapshotContent(b.id, id as number)).toBeNull();
		expect(await store.getFileSnapshotContent(a.id, id as number)).toBe('old');
		expect(await store.deleteFileSnapshot(a.id, id as number)).toBe(true);
		expect(await store.deleteFileSnapshot(a.id, id as number)).toBe(false);
		expect(shown).toEqual(['That version is no longer available']);
	});
});

describe('adding a folder', () => {
	/** A folder the chooser answers, its notes on the memory disk and in the database. */
	async function folderOf(names: [string, number][]): Promise<PickedFolder> {
		const folder = folderRecord({ id: `folder-${names.length}-${names[0]![0]}`, name: 'added' });
		const files = names.map(([path, mtime]) =>
			fileRecord({
				folderId: folder.id,
				name: path.split('/').pop(),
				relativePath: path,
				absolutePath: `/added/${path}`,
				lastModified: mtime
			})
		);
		for (const file of files) {
			await db.saveFile(file, handleOf(file));
			disk.files.set(file.id, {
				content: `text of ${file.relativePath}`,
				mtime: file.lastModified
			});
		}
		return { folder, files };
	}

	it.each([
		[
			'the top-level readme',
			[
				['sub/README.md', 9],
				['Readme.md', 1],
				['new.md', 5]
			],
			'Readme.md'
		],
		[
			'else the newest note that is not a page',
			[
				['old.md', 1],
				['page.html', 9],
				['sub/new.md', 5]
			],
			'sub/new.md'
		],
		[
			'a note rather than newer data files',
			[
				['a.yaml', 9],
				['b.json', 8],
				['note.md', 1]
			],
			'note.md'
		],
		['a data file only when no note is there', [['a.yaml', 9]], 'a.yaml'],
		['nothing when only pages are there', [['page.html', 9]], null]
	] as [string, [string, number][], string | null][])(
		'opens %s',
		async (_case, names, expected) => {
			const picked = await folderOf(names);
			vi.spyOn(fileSystemBackend, 'pickFolder').mockResolvedValue(picked);
			vi.spyOn(fileSystemBackend, 'registerLocalSearch').mockResolvedValue(undefined);
			const opened = await store.openFolder();
			const want = picked.files.find((f) => f.relativePath === expected)?.id ?? null;
			expect(opened).toBe(want);
			expect(store.getCurrentFile()?.id ?? null).toBe(want);
		}
	);

	it.each([
		[
			'says why a folder the user can fix was refused',
			new FolderNotAddedError(GITIGNORE_NOT_ADDED),
			GITIGNORE_NOT_ADDED
		],
		['stays generic about anything else', new Error('EIO'), 'Failed to open folder']
	])('%s', async (_case, error, notice) => {
		vi.spyOn(fileSystemBackend, 'pickFolder').mockRejectedValue(error);
		const outcomes: string[] = [];
		expect(await store.openFolder((o) => outcomes.push(o.kind))).toBeNull();
		expect(shown).toEqual([notice]);
		expect(outcomes).toEqual(['failed']);
		expect(store.scanProgress.current).toBeNull();
	});

	it('answers nothing when another add started meanwhile, and waits for the editor’s text', async () => {
		const first = await folderOf([['one.md', 1]]);
		let answer: (picked: PickedFolder) => void = () => {};
		vi.spyOn(fileSystemBackend, 'pickFolder')
			.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
			.mockResolvedValueOnce(null);
		vi.spyOn(fileSystemBackend, 'registerLocalSearch').mockResolvedValue(undefined);
		const earlier = store.openFolder();
		await settle();
		await store.openFolder();
		answer(first);
		expect(await earlier).toBeNull();
		expect(store.getCurrentFile()).toBeNull();

		const unregister = store.registerEditorBufferFlusher(
			() => false,
			() => {}
		);
		store.markEditorBufferPending();
		expect(await store.openFolder()).toBeNull();
		expect(fileSystemBackend.pickFolder).toHaveBeenCalledTimes(2);
		unregister();
	});
});
