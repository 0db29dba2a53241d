import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResult } from '$lib/core/cloud/api/apiClient';

const ok = <T>(data: T): ApiResult<T> => ({
	data,
	error: null,
	headers: new Headers(),
	status: 200
});
const api = vi.hoisted(() => ({
	createNote: vi.fn(),
	fetchSpaceFolders: vi.fn(),
	createNotesBulk: vi.fn()
}));
vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/core/cloud/api/endpoints', async (original) => ({
	...(await original<object>()),
	createNote: api.createNote,
	fetchSpaceFolders: api.fetchSpaceFolders,
	createNotesBulk: api.createNotesBulk
}));

import { uiStore } from '$lib/core/stores/uiStore';
import { foldersStore } from '$lib/core/cloud/stores';
import CreateNoteModal from './CreateNoteModal.svelte';

beforeAll(() => {
	HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
		this.setAttribute('open', '');
	};
});

beforeEach(async () => {
	vi.clearAllMocks();
	uiStore.closeCreateNoteModal();
	api.fetchSpaceFolders.mockResolvedValue(
		ok([{ id: 'inbox', name: 'Inbox', space_id: 'sp', parent_id: null, is_default: true }])
	);
	await foldersStore.loadForSpace('sp');
});

async function openDialog(data: Record<string, unknown> = { spaceId: 'sp' }) {
	render(CreateNoteModal);
	uiStore.openCreateNoteModal(data);
	return screen.findByText('Add Note');
}

const fileEntry = (name: string, size: number, text = vi.fn(async () => '# hi')) => ({
	kind: 'file',
	webkitGetAsEntry: () => ({
		isFile: true,
		isDirectory: false,
		name,
		file: (done: (f: unknown) => void) => done({ name, size, lastModified: 0, text })
	})
});

describe('CreateNoteModal', () => {
	it('creates a note holding a zero-width space in the default folder', async () => {
		api.createNote.mockResolvedValue(
			ok({ id: 'n1', title: 'Plan', folder_id: 'inbox', updated_at: 'x' })
		);
		await openDialog();
		await fireEvent.input(screen.getByPlaceholderText('Enter note title...'), {
			target: { value: ' Plan ' }
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Create Note' }));
		await waitFor(() => expect(api.createNote).toHaveBeenCalled());
		expect(api.createNote.mock.calls[0]!.slice(0, 2)).toEqual([
			'inbox',
			{ title: 'Plan', content: '\u200B' }
		]);
	});

	it('two files dropped on Import File switch to Import Folder under "Dropped files"', async () => {
		await openDialog();
		await fireEvent.click(screen.getByRole('tab', { name: 'Import File' }));
		const zone = screen.getByRole('button', {
			name: 'Drop zone for file import. Press Enter or Space to browse files.'
		});
		await fireEvent.drop(zone, {
			dataTransfer: { types: ['Files'], items: [fileEntry('a.md', 4), fileEntry('b.md', 4)] }
		});
		expect(await screen.findByText('Dropped files')).toBeTruthy();
		expect(screen.getByRole('tab', { name: 'Import Folder', selected: true })).toBeTruthy();
		expect(screen.getByText('2 files ready to import')).toBeTruthy();
		expect(screen.getByRole('button', { name: 'Import 2 Notes' })).toBeTruthy();
	});

	it.each([
		[
			'a 600 KB .md, refused before it is read',
			'big.md',
			600 * 1024,
			'File too large (600.0 KB). Maximum: 500KB'
		],
		['a .pdf', 'report.pdf', 10, 'Only .md and .txt files are supported']
	])('%s', async (_case, name, size, message) => {
		const text = vi.fn(async () => 'x');
		await openDialog();
		await fireEvent.click(screen.getByRole('tab', { name: 'Import File' }));
		const zone = screen.getByRole('button', {
			name: 'Drop zone for file import. Press Enter or Space to browse files.'
		});
		await fireEvent.drop(zone, {
			dataTransfer: { types: ['Files'], items: [fileEntry(name, size, text)] }
		});
		expect(await screen.findByText(message)).toBeTruthy();
		expect(text).not.toHaveBeenCalled();
		expect(screen.getByRole('button', { name: 'Import Note' })).toHaveProperty('disabled', true);
		expect(api.createNote).not.toHaveBeenCalled();
	});
});
