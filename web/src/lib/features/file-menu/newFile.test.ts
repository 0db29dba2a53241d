import { get, writable } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { NewFileResult } from '$lib/core/files/nameRules';

const openDocument = vi.fn(async () => true);
vi.mock('$lib/features/tabs/editorTabs', () => ({ editorTabs: { openDocument } }));

const { createNewFile, newFileAnchor, newFileRequest } = await import('./newFile');

const file = (id: string, over: Partial<LocalFile>) =>
	({ id, name: `${id}.md`, status: 'present', ...over }) as unknown as LocalFile;
const folders = [{ id: 'F', name: 'notes' }] as LocalFolder[];
const files = [
	file('tracked', {
		folderId: 'F',
		relativePath: 'a/b/tracked.md',
		absolutePath: '/n/a/b/tracked.md'
	}),
	file('top', {
		folderId: 'F',
		relativePath: 'top.md',
		absolutePath: '/n/top.md',
		lastOpenedAt: 5
	}),
	file('loose', {
		folderId: null,
		relativePath: 'loose.md',
		absolutePath: '/home/ann/loose.md',
		lastOpenedAt: 9
	}),
	file('gone', {
		folderId: null,
		relativePath: 'gone.md',
		absolutePath: '/x/gone.md',
		lastOpenedAt: 20,
		status: 'missing'
	})
];

describe('where New File starts', () => {
	it.each([
		[
			'the open tracked note',
			'tracked',
			{ directory: '/n/a/b', label: 'notes/a/b', folder: { id: 'F', relativeDir: 'a/b' } }
		],
		[
			'a note at the folder root',
			'top',
			{ directory: '/n', label: 'notes', folder: { id: 'F', relativeDir: '' } }
		],
		[
			'an open standalone note',
			'loose',
			{ directory: '/home/ann', label: '/home/ann', folder: null }
		],
		// Nothing open: the most recently opened note still there (not the missing one).
		['no open note', null, { directory: '/home/ann', label: '/home/ann', folder: null }]
	])('%s', (_what, openId, anchor) => {
		expect(newFileAnchor(files, folders, openId)).toEqual(anchor);
	});

	it('has no anchor without any opened note', () => {
		expect(newFileAnchor([files[0]!], folders, null)).toBeNull();
	});
});

describe('the New File flow', () => {
	function fakeStore(state = { files, folders }) {
		return {
			workspaceRecords: writable(state),
			createStandaloneFile: vi.fn(async () => 'new-standalone'),
			createFileInFolder: vi.fn(async () => file('new-tracked', {})),
			markManuallyOpened: vi.fn(async () => {})
		};
	}
	const answer = (result: NewFileResult | null) => get(newFileRequest)!.answer(result);

	beforeEach(() => openDocument.mockClear());

	it('creates nothing when the dialog is cancelled, and closes it', async () => {
		const store = fakeStore();
		const flow = createNewFile(store, { openFileId: 'loose' });
		await vi.waitFor(() => expect(get(newFileRequest)).not.toBeNull());
		answer(null);
		expect(await flow).toBeNull();
		expect(get(newFileRequest)).toBeNull();
		expect(store.createStandaloneFile).not.toHaveBeenCalled();
		expect(openDocument).not.toHaveBeenCalled();
	});

	it('creates a standalone note beside the anchor, or one in the chosen folder, and opens it in a new tab', async () => {
		const store = fakeStore();
		let flow = createNewFile(store, { openFileId: 'loose' });
		await vi.waitFor(() => expect(get(newFileRequest)).not.toBeNull());
		answer({ folderId: null, relativePath: 'docs/fresh.md' });
		expect(await flow).toBe('new-standalone');
		expect(store.createStandaloneFile).toHaveBeenCalledWith('/home/ann', 'docs/fresh.md', {
			deferOpen: true
		});
		expect(openDocument).toHaveBeenLastCalledWith('new-standalone', { tab: 'new' });

		flow = createNewFile(store, { openFileId: 'tracked' });
		await vi.waitFor(() => expect(get(newFileRequest)).not.toBeNull());
		answer({ folderId: 'F', relativePath: 'a/b/x.md' });
		expect(await flow).toBe('new-tracked');
		expect(store.createFileInFolder).toHaveBeenCalledWith('F', 'a/b/x.md', { open: false });
		expect(openDocument).toHaveBeenLastCalledWith('new-tracked', { tab: 'new' });
		expect(store.markManuallyOpened).toHaveBeenCalledTimes(2);
	});

	it('asks for a directory when no note gives one, and stops when none is picked', async () => {
		const store = fakeStore({ files: [], folders: [] });
		const pick = vi.fn(async () => null);
		expect(await createNewFile(store, { pick })).toBeNull();
		expect(get(newFileRequest)).toBeNull();

		pick.mockResolvedValueOnce('/picked/dir/' as never);
		const flow = createNewFile(store, { pick });
		await vi.waitFor(() => expect(get(newFileRequest)).not.toBeNull());
		expect(get(newFileRequest)!.anchor).toEqual({
			directory: '/picked/dir',
			label: '/picked/dir',
			folder: null
		});
		answer({ folderId: null, relativePath: 'n.md' });
		await flow;
		expect(store.createStandaloneFile).toHaveBeenCalledWith('/picked/dir', 'n.md', {
			deferOpen: true
		});
	});
});
