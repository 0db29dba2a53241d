import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { freshIndexedDb, fileRecord, folderRecord } from '$lib/core/files/db/testing';
import { localFilesDb, pathHandle } from '$lib/core/files/db';
import { createFakeBridge, type FakeBridge } from '$lib/platform/bridge/fake-bridge';
import type { Notices, StoreBackend } from './state';
import type { LocalFilesStore } from './store';

type Shown = { message: string; kind?: string; action?: string; tag?: string };
let shown: Shown[];
const notices: Notices = {
	show: (message, kind, _duration, action, tag) => {
		shown.push({ message, kind, action: action?.label, tag });
		return String(shown.length);
	},
	dismiss: () => {}
};

let fake: FakeBridge;
const scope = globalThis as unknown as Record<string, unknown>;

async function freshStore() {
	vi.resetModules();
	const { localFilesStore } = await import('./store');
	localFilesStore.setNotices(notices);
	return localFilesStore;
}

beforeEach(() => {
	shown = [];
	localFilesDb.close();
	freshIndexedDb();
	localStorage.clear();
	fake = createFakeBridge();
	fake.answer = (cmd) => {
		if (cmd === 'fs_canonicalize') return '/notes';
		if (cmd.startsWith('local_search_')) return 0;
		return null;
	};
	scope.__TEVRA_IPC__ = fake.bridge;
	for (const method of ['debug', 'info', 'warn', 'error'] as const)
		vi.spyOn(console, method).mockImplementation(() => {});
});
afterEach(() => {
	delete scope.__TEVRA_IPC__;
	vi.restoreAllMocks();
});

function rawOpen(
	version: number,
	upgrade: (db: IDBDatabase) => void = () => {}
): Promise<IDBDatabase> {
	return new Promise((resolve, reject) => {
		const request = indexedDB.open('tevra-local-files', version);
		request.onupgradeneeded = () => upgrade(request.result);
		request.onsuccess = () => resolve(request.result);
		request.onerror = () => reject(request.error);
	});
}

describe('loading the workspace', () => {
	it('loads folders and files, ranks favourites, keeps only expanded keys that still mean something', async () => {
		const { localFilesDb: db } = await import('$lib/core/files/db');
		await db.saveFolder(folderRecord(), pathHandle('/notes'));
		await db.saveFile(
			fileRecord({ relativePath: 'a/x.md', favoritedAt: 5 }),
			pathHandle('/notes/a/x.md')
		);
		localStorage.setItem(
			'localFiles_expandedFolders',
			JSON.stringify(['folder-1:', 'folder-1:a', 'folder-1:gone', 'other:'])
		);
		const store = await freshStore();
		expect(await store.init()).toBe(true);
		expect(get(store.workspaceStatus)).toMatchObject({
			initialized: true,
			filesLoaded: true,
			loading: false,
			initError: null
		});
		const records = get(store.workspaceRecords);
		expect(records.folders.map((f) => f.id)).toEqual(['folder-1']);
		expect(records.files[0]?.favoriteRank).toBe(0);
		expect([...get(store.treeView).expandedFolders]).toEqual(['folder-1:', 'folder-1:a']);
		// The search is built in the background, then the folder is watched and reconciled; the
		// performance log may look for its folder too.
		await vi.waitFor(
			() => {
				const commands = fake.invocations
					.map((i) => i.cmd)
					.filter((cmd) => !cmd.startsWith('plugin:'));
				expect(commands.slice(0, 3)).toEqual([
					'fs_canonicalize',
					'local_search_clear',
					'local_search_register'
				]);
				expect(commands).toContain('fs_watch_folder');
				// The start-up reconcile's rescan: waited for, so that it cannot reach the next test.
				expect(commands).toContain('fs_scan_tree');
			},
			{ timeout: 10000 }
		);
		await new Promise((resolve) => setTimeout(resolve, 50));

		expect(shown).toEqual([]);
	});

	it.each<[string, () => Promise<unknown>, Shown]>([
		[
			'another window holds the database',
			() => rawOpen(7),
			{
				message:
					'Local files could not load because another Tevra window is using the database. Close the other windows, then reload.',
				kind: 'error',
				action: 'Reload',
				tag: 'local-files-init'
			}
		],
		[
			'a newer version left out a store',
			async () =>
				(await rawOpen(9, (db) => db.createObjectStore('files', { keyPath: 'id' }))).close(),
			{
				message: 'Local files could not load in this version. Update Tevra and reopen it.',
				kind: 'error',
				action: undefined,
				tag: 'local-files-init'
			}
		],
		[
			'the open fails otherwise',
			async () =>
				vi.spyOn(indexedDB, 'open').mockImplementation(() => {
					throw new Error('disk full');
				}),
			{
				message: 'Local files could not load. Reload Tevra to try again.',
				kind: 'error',
				action: 'Reload',
				tag: 'local-files-init'
			}
		]
	])('shows its notice when %s, and writes nothing', async (_case, prepare, notice) => {
		await prepare();
		const store = await freshStore();
		expect(await store.init()).toBe(false);
		expect(shown).toEqual([notice]);
		expect(get(store.workspaceStatus)).toMatchObject({
			loading: false,
			filesLoaded: false,
			initError: notice.message
		});
		expect(fake.invocations.filter((i) => !i.cmd.startsWith('plugin:'))).toEqual([]);
	});
});

describe('the pinned folder', () => {
	it('narrows the recency list to its files, and is let go when its folder is untracked', async () => {
		vi.resetModules();
		const { localFilesStore, localPinnedFolder, localVisibleRecencyFiles } =
			await import('./store');
		const { sidebarPrefs } = await import('./prefs');
		const one = folderRecord({ id: 'one' });
		const two = folderRecord({ id: 'two', name: 'two' });
		const a = fileRecord({ folderId: 'one' });
		const b = fileRecord({ folderId: 'two' });
		localFilesStore.context.records.patch({ folders: [one, two], files: [a, b] });
		localFilesStore.context.status.patch({ filesLoaded: true });
		expect(get(localVisibleRecencyFiles)).toHaveLength(2);
		sidebarPrefs.togglePin('two');
		expect(get(localPinnedFolder)?.id).toBe('two');
		expect(get(localVisibleRecencyFiles).map((f) => f.id)).toEqual([b.id]);
		await localFilesDb.saveFolder(two, pathHandle('/two'));
		expect(await localFilesStore.removeFolder('two')).toBe(true);
		expect(get(localPinnedFolder)).toBeNull();
		expect(get(localVisibleRecencyFiles).map((f) => f.id)).toEqual([a.id]);
	});
});

describe("each concern's subscribers", () => {
	const watched = [
		'openNote',
		'workspaceRecords',
		'workspaceStatus',
		'treeView',
		'workspaceSearch',
		'scanProgress',
		'localFilesListFiltered'
	] as const;

	it.each<[string, (store: LocalFilesStore, fileId: string) => unknown, string[]]>([
		[
			'a keystroke in the note',
			(s) => s.updateContent('typed', { fromEditorFlush: true }),
			['openNote']
		],
		['a tree node opened', (s) => s.treeView.toggleTreeNode('folder-1:'), ['treeView']],
		['a search cleared', (s) => s.workspaceSearch.clearSearch(), ['workspaceSearch']],
		[
			'a record stamped as opened',
			(s, fileId) => s.markManuallyOpened(fileId),
			['workspaceRecords', 'localFilesListFiltered']
		]
	])('hear %s, and only they', async (_case, act, hearing) => {
		vi.resetModules();
		const module = await import('./store');
		const store = module.localFilesStore;
		store.setNotices(notices);
		store.setBackend({ scanLocalContent: async () => [] } as unknown as StoreBackend);
		const file = fileRecord();
		store.context.records.patch({ folders: [folderRecord()], files: [file] });
		store.context.status.loaded();
		const heard = new Set<string>();
		const stops = watched.map((name) => {
			let first = true;
			return module[name].subscribe(() => {
				if (!first) heard.add(name);
				first = false;
			});
		});
		await act(store, file.id);
		stops.forEach((stop) => stop());
		expect([...heard].sort()).toEqual([...hearing].sort());
	});
});
