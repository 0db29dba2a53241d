// Watch events to folder refreshes, the missing-record pass and excluded paths, on fake timers
// with a stand-in backend: the timing and the decisions are the point here, not the disk.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FolderRootNotFoundError } from '$lib/platform/bridge';
import { createFakeBridge } from '$lib/platform/bridge/fake-bridge';
import { fileRecord, folderRecord, freshIndexedDb, handleOf } from '$lib/core/files/db/testing';
import { localFilesDb as db, type LocalFile } from '$lib/core/files/db';
import type { FolderChange } from '$lib/core/files/backend/types';
import { inheritedExcludedPaths } from '$lib/core/files/excludedPaths';
import type { RescanResult } from '$lib/core/files/rescan';
import { createLocalFilesStore, type LocalFilesStore } from './store';
import type { StoreBackend } from './state';
import { ALREADY_EXCLUDED, MISSING_RETENTION_MS } from './refresh';

const scope = globalThis as unknown as Record<string, unknown>;
const ROOT = '/notes';
const FOLDER = 'folder-1';

const emptyResult = (): RescanResult => ({ added: [], removed: [], moved: [], modified: [] });

let store: LocalFilesStore;
let shown: string[];
let emit: (change: FolderChange) => void;
let rescans: { kind: 'full' | 'scoped'; paths?: string[]; fallback?: string }[];
let fullRescan: () => Promise<RescanResult>;
let scopedRescan: (
	paths: string[],
	onFallback: (reason: string) => void
) => Promise<RescanResult | null>;
let existingDirs: Set<string>;
let root: string;

function change(paths: string[], extra: Partial<FolderChange> = {}): FolderChange {
	return {
		folderId: FOLDER,
		kind: 'modify',
		paths,
		assetPaths: [],
		directoryPaths: [],
		contentParentPaths: [],
		...extra
	};
}

async function settle(): Promise<void> {
	for (let i = 0; i < 30; i++) await vi.advanceTimersByTimeAsync(0);
}

async function loadStore(files: LocalFile[], folder = folderRecord()): Promise<void> {
	await db.saveFolder(folder, { kind: 'path', path: ROOT });
	for (const file of files) await db.saveFile(file, handleOf(file));
	await store.init();
	await vi.waitFor(() => expect(emit).toBeDefined());
	await settle();
	rescans = [];
}

beforeEach(() => {
	vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
	db.close();
	freshIndexedDb();
	localStorage.clear();
	const fake = createFakeBridge();
	fake.answer = () => null;
	scope.__TEVRA_IPC__ = fake.bridge;
	for (const method of ['debug', 'info', 'warn', 'error'] as const)
		vi.spyOn(console, method).mockImplementation(() => {});
	// Each store tells its own list: a store of an earlier test may still finish late work.
	const mine: string[] = [];
	shown = mine;
	rescans = [];
	existingDirs = new Set(['']);
	root = ROOT;
	emit = undefined as unknown as typeof emit;
	fullRescan = async () => emptyResult();
	scopedRescan = async () => emptyResult();
	store = createLocalFilesStore({
		show: (message) => {
			mine.push(message);
			return String(mine.length);
		},
		dismiss: () => {}
	});
	const backend = {
		isSupported: true,
		reconcileFileIdentities: async () => ({ merged: [], failed: [], reanchored: 0 }),
		getFilePath: async () => null,
		getFolderPath: async () => root,
		clearLocalSearch: async () => {},
		registerLocalSearch: async () => {},
		removeLocalSearch: async () => {},
		localSearchHeads: async () => [],
		onWatchEvent: async (handler: (c: FolderChange) => void) => {
			emit = handler;
			return () => {};
		},
		watchFolder: async () => true,
		unwatchFolder: async () => {},
		getFolderFingerprint: async () => null,
		directoryExists: async (_: string, dir: string) => existingDirs.has(dir),
		directoryIsEmpty: async () => false,
		readFolderGitignore: async () => ['drafts/'],
		async rescanFolder(_: string, __: string[], options: { fallbackReason?: string } = {}) {
			rescans.push({ kind: 'full', fallback: options.fallbackReason });
			return fullRescan();
		},
		async rescanChangedPaths(
			_: string,
			paths: string[],
			__: string[],
			___: string[],
			onFallback: (reason: string) => void
		) {
			rescans.push({ kind: 'scoped', paths });
			return scopedRescan(paths, onFallback);
		}
	};
	store.setBackend(backend as unknown as StoreBackend);
});
afterEach(() => {
	vi.useRealTimers();
	vi.restoreAllMocks();
	delete scope.__TEVRA_IPC__;
});

describe('watch events', () => {
	it('merges twenty events in 1.5 s into one refresh, at most 2000 ms after the first', async () => {
		await loadStore([]);
		for (let i = 0; i < 20; i++) {
			emit(change([`${ROOT}/n${i}.md`]));
			await vi.advanceTimersByTimeAsync(75);
		}
		expect(rescans).toEqual([]);
		await vi.advanceTimersByTimeAsync(2000 - 20 * 75);
		await settle();
		expect(rescans).toHaveLength(1);
		expect(rescans[0]?.paths).toHaveLength(20);
	});

	it('turns more than 4096 paths into a full rescan for "cap"', async () => {
		await loadStore([]);
		emit(change(Array.from({ length: 4097 }, (_, i) => `${ROOT}/d/n${i}.md`)));
		await vi.advanceTimersByTimeAsync(750);
		await settle();
		expect(rescans).toEqual([{ kind: 'full', fallback: 'cap' }]);
	});

	it('rescans the whole folder when the scoped rescan gives up on the root', async () => {
		await loadStore([]);
		scopedRescan = async (_, onFallback) => {
			onFallback('subtree');
			return null;
		};
		emit(change([], { directoryPaths: [ROOT], kind: 'other' }));
		await vi.advanceTimersByTimeAsync(750);
		await settle();
		expect(rescans).toEqual([
			{ kind: 'scoped', paths: [ROOT] },
			{ kind: 'full', fallback: 'subtree' }
		]);
	});

	it('tells an image-only change to the asset listeners without refreshing', async () => {
		await loadStore([]);
		const heard: (string | null)[] = [];
		store.onAssetChange(({ folderId }) => heard.push(folderId));
		emit(change([], { assetPaths: [`${ROOT}/Plan.assets/a.png`] }));
		await vi.advanceTimersByTimeAsync(2000);
		await settle();
		expect(heard).toEqual([FOLDER]);
		expect(rescans).toEqual([]);
	});

	it('has the listeners look at the pictures of a polled note, in a folder or in none', async () => {
		const inFolder = fileRecord({ folderId: FOLDER, absolutePath: `${ROOT}/a.md` });
		const alone = fileRecord({ folderId: null, absolutePath: '/elsewhere/b.md' });
		await loadStore([inFolder, alone]);
		const heard: (string | null)[] = [];
		store.onAssetChange(({ folderId }) => heard.push(folderId));
		store.checkUnwatchedPictures(alone.id);
		store.checkUnwatchedPictures(inFolder.id);
		store.checkUnwatchedPictures('unknown');
		expect(heard).toEqual([null, FOLDER]);
	});

	it('ignores changes inside ignored directories below the root, not above it', async () => {
		await loadStore([]);
		emit(change([`${ROOT}/node_modules/x/readme.md`]));
		await vi.advanceTimersByTimeAsync(2000);
		expect(rescans).toEqual([]);
		emit(change([`${ROOT}/sub/readme.md`]));
		await vi.advanceTimersByTimeAsync(750);
		await settle();
		expect(rescans).toHaveLength(1);
	});

	it('ignores changes where a home folder’s scans never go, and refreshes the rest', async () => {
		await loadStore([], folderRecord({ rootDescendOnly: ['.claude'] }));
		emit(change([`${ROOT}/Documents/a.md`], { directoryPaths: [`${ROOT}/Downloads/sub`] }));
		await vi.advanceTimersByTimeAsync(2000);
		expect(rescans).toEqual([]);
		emit(change([`${ROOT}/.claude/a.md`, `${ROOT}/top.md`, `${ROOT}/Documents/b.md`]));
		await vi.advanceTimersByTimeAsync(750);
		await settle();
		expect(rescans).toEqual([
			{ kind: 'scoped', paths: [`${ROOT}/.claude/a.md`, `${ROOT}/top.md`] }
		]);
	});

	it('refreshes a folder that lies inside a "build" directory like any other', async () => {
		root = '/home/u/build/notes';
		await loadStore([]);
		emit(change([`${root}/n.md`]));
		await vi.advanceTimersByTimeAsync(750);
		await settle();
		expect(rescans).toEqual([{ kind: 'scoped', paths: [`${root}/n.md`] }]);
	});
});

describe('refreshing after deletions', () => {
	it('marks the notes of a deleted directory missing, then removes their records', async () => {
		const notes = Array.from({ length: 10 }, (_, i) =>
			fileRecord({
				name: `n${i}.md`,
				relativePath: `gone/n${i}.md`,
				absolutePath: `${ROOT}/gone/n${i}.md`
			})
		);
		const kept = fileRecord({
			name: 'kept.md',
			relativePath: 'here/kept.md',
			absolutePath: `${ROOT}/here/kept.md`
		});
		existingDirs.add('here');
		await loadStore([...notes, kept]);
		fullRescan = async () => {
			for (const note of [...notes, kept]) await db.updateFileStatus(note.id, 'missing');
			return { ...emptyResult(), removed: [...notes, kept].map((n) => n.id) };
		};
		await store.refreshFolder(FOLDER, { silent: true });
		await settle();
		const ids = store.context.records.current.files.map((f) => f.id);
		expect(ids).toEqual([kept.id]);
		expect(store.context.records.current.files[0]?.status).toBe('missing');
		expect(await db.getFile(notes[0]?.id as string)).toBeNull();
		expect((await db.getFile(kept.id))?.missingSince).toBeDefined();

		// A missing record of a directory that still exists goes after thirty days.
		await vi.advanceTimersByTimeAsync(MISSING_RETENTION_MS);
		await store.refreshFolder(FOLDER);
		await settle();
		expect(await db.getFile(kept.id)).toBeNull();
	});

	it('lists a removed root as missing and marks no record missing', async () => {
		const note = fileRecord({ name: 'a.md', absolutePath: `${ROOT}/a.md` });
		await loadStore([note]);
		fullRescan = async () => {
			throw new FolderRootNotFoundError();
		};
		await store.refreshFolder(FOLDER, { silent: true });
		expect([...store.context.records.current.missingRootFolderIds]).toEqual([FOLDER]);
		expect(store.context.records.current.files.map((f) => f.status)).toEqual(['synced']);
		expect((await db.getFile(note.id))?.status).toBe('synced');
		fullRescan = async () => emptyResult();
		await store.refreshFolder(FOLDER, { silent: true });
		expect([...store.context.records.current.missingRootFolderIds]).toEqual([]);
	});
});

describe('excluded paths', () => {
	it('refuses a path twice, and keeps the list across untracking and adding again', async () => {
		await loadStore([]);
		expect(await store.addExcludedPath(FOLDER, ' drafts/ ')).toBe(true);
		expect(await store.addExcludedPath(FOLDER, 'drafts')).toBe(false);
		expect(shown).toEqual([ALREADY_EXCLUDED]);
		expect(store.getExcludedPaths(FOLDER)).toEqual(['drafts']);
		const backend = store.context.backend as unknown as Record<string, unknown>;
		backend.removeFolder = async () => {};
		expect(await store.removeFolder(FOLDER)).toBe(true);
		expect(store.context.records.current.folders).toEqual([]);
		const inherited = await inheritedExcludedPaths(folderRecord().name, ROOT, [], async (p) => p);
		expect(inherited).toEqual(['drafts']);
	});
});

describe('gitignored files', () => {
	it("marks the files a folder's .gitignore hides, and shows them again", async () => {
		const hidden = fileRecord({
			name: 'x.md',
			relativePath: 'drafts/x.md',
			absolutePath: `${ROOT}/drafts/x.md`
		});
		const shownFile = fileRecord({
			name: 'y.md',
			relativePath: 'y.md',
			absolutePath: `${ROOT}/y.md`
		});
		await loadStore([hidden, shownFile]);
		await store.setShowGitignored(false);
		const marks = () =>
			store.context.records.current.files.map((f) => [
				f.relativePath,
				f.hiddenByGitignore ?? false
			]);
		expect(marks()).toEqual([
			['drafts/x.md', true],
			['y.md', false]
		]);
		expect((await db.getFile(hidden.id))?.hiddenByGitignore).toBe(true);
		expect(rescans).toHaveLength(1);
		await store.setShowGitignored(true);
		expect(marks()).toEqual([
			['drafts/x.md', false],
			['y.md', false]
		]);
	});
});
