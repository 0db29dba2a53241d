import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '$lib/core/cloud/api/apiClient';

const ok = <T>(data: T): ApiResult<T> => ({
	data,
	error: null,
	headers: new Headers(),
	status: 200
});

const api = vi.hoisted(() => ({
	fetchSpaces: vi.fn(),
	fetchSpaceFolders: vi.fn(),
	fetchFolderNotes: vi.fn(),
	moveFolder: vi.fn(),
	createNotesBulk: vi.fn(),
	orgList: vi.fn()
}));

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/core/cloud/api/endpoints', async (original) => ({
	...(await original<object>()),
	fetchSpaces: api.fetchSpaces,
	fetchSpaceFolders: api.fetchSpaceFolders,
	fetchFolderNotes: api.fetchFolderNotes,
	moveFolder: api.moveFolder,
	createNotesBulk: api.createNotesBulk
}));
vi.mock('$lib/core/cloud/orgs/orgsApi', async (original) => {
	const real = await original<{ orgsApi: object }>();
	return { ...real, orgsApi: { ...real.orgsApi, list: api.orgList } };
});

import { toastStore } from '$lib/core/stores/toastStore';
import { expandedFoldersStore } from '$lib/core/cloud/stores';
import UnifiedFolderTree from './UnifiedFolderTree.svelte';

const folder = (id: string, extra: Record<string, unknown> = {}) => ({
	id,
	name: id,
	space_id: 'sp',
	parent_id: null,
	depth: 1,
	...extra
});

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

beforeEach(() => {
	vi.clearAllMocks();
	toastStore.dismissAll();
	localStorage.clear();
	expandedFoldersStore.resetTo(['Work', 'Plans']);
	api.fetchSpaces.mockResolvedValue(
		ok([
			{ id: 'sp', name: 'Me', type: 'personal' },
			{ id: 'org-space', name: 'Acme', type: 'shared', organization_id: 'o1' }
		])
	);
	api.fetchSpaceFolders.mockImplementation(async (spaceId: string) =>
		spaceId === 'sp'
			? ok([
					folder('Inbox', { is_default: true }),
					folder('Work'),
					folder('Plans', { parent_id: 'Work', depth: 2 }),
					folder('Q1', { parent_id: 'Plans', depth: 3 })
				])
			: ok([folder('Shared', { space_id: 'org-space', user_permission: 'read' })])
	);
	api.fetchFolderNotes.mockResolvedValue(ok([]));
	api.orgList.mockResolvedValue(ok([{ id: 'o1', name: 'Acme', superadmin_id: 'someone-else' }]));
});

const toasts = () => {
	let messages: string[] = [];
	toastStore.subscribe((s) => (messages = s.toasts.map((t) => t.message)))();
	return messages;
};

function dataTransfer(types: Record<string, string> = {}, files: Array<{ name: string }> = []) {
	const data = { ...types };
	return {
		types: files.length ? ['Files'] : Object.keys(data),
		files,
		items: files.map((file) => ({
			kind: 'file',
			webkitGetAsEntry: () => ({
				isFile: true,
				isDirectory: false,
				name: file.name,
				file: (done: (f: unknown) => void) =>
					done({ size: 10, lastModified: 0, text: async () => 'x' })
			})
		})),
		setData: (type: string, value: string) => (data[type] = value),
		getData: (type: string) => data[type] ?? '',
		dropEffect: 'none',
		effectAllowed: 'all'
	};
}

async function shown() {
	render(UnifiedFolderTree, { currentNoteId: null, searchQuery: '' });
	return screen.findByRole('tree');
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-folder-id="${id}"]`)!;

describe('UnifiedFolderTree', () => {
	it('is one tab stop with the personal section open and organisation folders behind their header', async () => {
		const tree = await shown();
		await waitFor(() => expect(row('Q1')).toBeTruthy());
		expect(tree.querySelectorAll('[tabindex="0"]')).toHaveLength(1);
		// Default first, then by name; the third level is shown under the second.
		const order = [...tree.querySelectorAll('[data-folder-id]')].map((el) =>
			el.getAttribute('data-folder-id')
		);
		expect(order).toEqual(['Inbox', 'Work', 'Plans', 'Q1']);
		expect(screen.queryByText('Shared')).toBeNull();
	});

	it('menus follow permissions: a default folder and a read-only organisation folder offer little', async () => {
		await shown();
		await waitFor(() => expect(row('Inbox')).toBeTruthy());
		await fireEvent.click(within(row('Inbox')).getByLabelText('Folder options'));
		expect(screen.getAllByRole('menuitem').map((b) => b.textContent)).toEqual([
			'New Note',
			'Copy folder ID',
			'Export folder'
		]);
		await fireEvent.click(within(row('Inbox')).getByLabelText('Folder options'));

		await fireEvent.click(screen.getByText('Acme'));
		await waitFor(() => expect(row('Shared')).toBeTruthy());
		// A reader's only item is copying the id: no menu button is worth showing.
		expect(within(row('Shared')).queryByLabelText('Folder options')).toBeNull();
		// Nor can a reader make folders in the organisation.
		expect(
			within(document.querySelector('[data-section="o1"]')!).queryByText('New Folder')
		).toBeNull();
	});

	it('a folder dropped on its own grandchild is refused and nothing is sent', async () => {
		await shown();
		await waitFor(() => expect(row('Plans')).toBeTruthy());
		const transfer = dataTransfer();
		await fireEvent.dragStart(row('Work'), { dataTransfer: transfer });
		// Third-level rows refuse folders outright; Plans is the grandchild's parent, a child of Work.
		await fireEvent.dragOver(row('Plans'), { dataTransfer: transfer });
		await fireEvent.drop(row('Plans'), { dataTransfer: transfer });
		await waitFor(() => expect(toasts()).toContain('Cannot move folder into its own subfolder'));
		expect(api.moveFolder).not.toHaveBeenCalled();
	});

	it('two dropped .md files become notes in one request, and the folder lists them', async () => {
		api.createNotesBulk.mockResolvedValue(
			ok({ success_count: 2, fail_count: 0, first_prompt_id: 'n1' })
		);
		const made = [
			{ id: 'n1', folder_id: 'Work', title: 'a', updated_at: '2026-03-01T00:00:00Z' },
			{ id: 'n2', folder_id: 'Work', title: 'b', updated_at: '2026-03-01T00:00:00Z' }
		];
		await shown();
		await waitFor(() => expect(row('Work')).toBeTruthy());
		api.fetchFolderNotes.mockImplementation(async (id: string) => ok(id === 'Work' ? made : []));
		const transfer = dataTransfer({}, [{ name: 'a.md' }, { name: 'b.md' }]);
		await fireEvent.dragOver(row('Work'), { dataTransfer: transfer });
		await fireEvent.drop(row('Work'), { dataTransfer: transfer });
		await waitFor(() => expect(toasts()).toContain('2 notes imported'));
		expect(api.createNotesBulk).toHaveBeenCalledTimes(1);
		const [folderId, body] = api.createNotesBulk.mock.calls[0]!;
		expect(folderId).toBe('Work');
		expect((body as { prompts: Array<{ title: string }> }).prompts.map((p) => p.title)).toEqual([
			'a',
			'b'
		]);
		await waitFor(() => expect(document.querySelector('[data-note-id="n2"]')).toBeTruthy());
	});

	it('a dropped .pdf is refused before anything is read or sent', async () => {
		await shown();
		await waitFor(() => expect(row('Work')).toBeTruthy());
		const transfer = dataTransfer({}, [{ name: 'report.pdf' }]);
		await fireEvent.dragOver(row('Work'), { dataTransfer: transfer });
		await fireEvent.drop(row('Work'), { dataTransfer: transfer });
		await waitFor(() => expect(toasts()).toContain('Only .md and .txt files are supported'));
		expect(api.createNotesBulk).not.toHaveBeenCalled();
	});

	it('arrows walk the rows, Left closes, F2 renames and Delete asks', async () => {
		const tree = await shown();
		await waitFor(() => expect(row('Work')).toBeTruthy());
		row('Work').focus();
		await fireEvent.keyDown(row('Work'), { key: 'ArrowDown' });
		expect(document.activeElement).toBe(row('Plans'));
		await fireEvent.keyDown(row('Plans'), { key: 'ArrowLeft' });
		expect(row('Q1')).toBeNull();
		await fireEvent.keyDown(row('Plans'), { key: 'i' });
		expect(document.activeElement).toBe(row('Inbox'));
		await fireEvent.keyDown(row('Inbox'), { key: 'Delete' });
		expect(screen.queryByText('Delete folder')).toBeNull();
		row('Work').focus();
		await fireEvent.keyDown(row('Work'), { key: 'Delete' });
		expect(await screen.findByText('Delete folder')).toBeTruthy();
		await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
		await fireEvent.keyDown(row('Work'), { key: 'F2' });
		expect(within(tree).getByLabelText('Folder name')).toBeTruthy();
	});
});
