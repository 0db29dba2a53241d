import 'fake-indexeddb/auto';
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
vi.mock('$lib/core/cloud/session/auth', async () => {
	const { readable } = await import('svelte/store');
	return { auth: readable({ user: { id: 'ann' } }) };
});
vi.mock('$lib/core/cloud/api/endpoints', async (original) => ({
	...(await original<object>()),
	createNote: api.createNote,
	fetchSpaceFolders: api.fetchSpaceFolders,
	createNotesBulk: api.createNotesBulk
}));

import { openDB } from 'idb';
import { uiStore } from '$lib/core/stores/uiStore';
import {
	DRAFT_RESERVATION_LEASE_MS,
	OFFLINE_QUEUE_DB,
	OFFLINE_QUEUE_VERSION,
	UNSAVED_STORE,
	offlineQueue,
	type UnsavedNote
} from '$lib/core/cloud/offline/offlineQueue';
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

describe('CreateNoteModal: unsaved offline notes', () => {
	const draft = (patch: Partial<UnsavedNote> = {}): UnsavedNote => ({
		id: 'd1',
		ownerId: 'ann',
		folderId: 'inbox',
		request: { title: 'Trip', content: '# Trip', description: 'packing' },
		inFlight: false,
		previousImportMayHaveSucceeded: false,
		...patch
	});

	/** The real queue's store on fake IndexedDB, holding these drafts. */
	async function keep(...notes: UnsavedNote[]) {
		await offlineQueue.init();
		const db = await openDB(OFFLINE_QUEUE_DB, OFFLINE_QUEUE_VERSION);
		await db.clear(UNSAVED_STORE);
		for (const n of notes) await db.put(UNSAVED_STORE, n);
		db.close();
	}

	async function openImport() {
		await openDialog();
		await fireEvent.click(screen.getByRole('tab', { name: 'Import File' }));
	}

	const submit = () => screen.getByRole('button', { name: 'Import Note' });

	/** Presses Import Note once the dialog can take it (the draft's folder is resolved). */
	async function importNow() {
		await waitFor(() => expect(submit()).toHaveProperty('disabled', false));
		await fireEvent.click(submit());
	}

	it('lists only the signed-in user’s drafts, with the warning where an earlier import may have landed', async () => {
		await keep(
			draft(),
			draft({
				id: 'd2',
				request: { title: 'Lapsed', content: 'x' },
				inFlight: true,
				reservedAt: Date.now() - DRAFT_RESERVATION_LEASE_MS - 1
			}),
			draft({ id: 'd3', ownerId: 'bob', request: { title: 'Not mine', content: 'x' } })
		);
		await openImport();
		expect(await screen.findByRole('button', { name: 'Import Trip' })).toBeTruthy();
		expect(screen.getByRole('button', { name: 'Discard Lapsed' })).toBeTruthy();
		expect(screen.queryByText('Not mine')).toBeNull();
		expect(
			screen.getAllByText(
				'A previous import may already have created this note. Check before importing again.'
			)
		).toHaveLength(1);
	});

	it('imports a draft into its own folder without the offline queue, then clears it', async () => {
		await keep(draft());
		api.createNote.mockResolvedValue(
			ok({ id: 'n9', title: 'Trip', folder_id: 'inbox', updated_at: 'x' })
		);
		await openImport();
		await fireEvent.click(await screen.findByRole('button', { name: 'Import Trip' }));
		await importNow();
		await waitFor(() => expect(api.createNote).toHaveBeenCalled());
		const [folderId, body, queue] = api.createNote.mock.calls[0]!;
		expect(folderId).toBe('inbox');
		expect(body).toMatchObject({ title: 'Trip', content: '# Trip', description: 'packing' });
		expect(queue).toEqual({ skipOfflineQueue: true });
		await waitFor(async () => expect(await offlineQueue.listUnsavedNotes('ann')).toEqual([]));
	});

	it('a draft another window was importing when it died is first only marked; the second Import goes through', async () => {
		await keep(draft());
		api.createNote.mockResolvedValue(
			ok({ id: 'n9', title: 'Trip', folder_id: 'inbox', updated_at: 'x' })
		);
		await openImport();
		await fireEvent.click(await screen.findByRole('button', { name: 'Import Trip' }));
		// Meanwhile another window reserved it and never finished: its lease has run out.
		await keep(draft({ inFlight: true, reservedAt: Date.now() - DRAFT_RESERVATION_LEASE_MS - 1 }));
		await importNow();
		expect(
			await screen.findByText(
				'A previous import may already have created this note. Check before importing again.'
			)
		).toBeTruthy();
		expect(api.createNote).not.toHaveBeenCalled();
		await importNow();
		await waitFor(() => expect(api.createNote).toHaveBeenCalledTimes(1));
		await waitFor(async () => expect(await offlineQueue.listUnsavedNotes('ann')).toEqual([]));
	});

	// A refusal the server stated means nothing was made; a time-out or a lost answer may have.
	it.each([
		{ status: 404, marked: false },
		{ status: 408, marked: true },
		{ status: 0, marked: true }
	])('a draft import answered $status is kept, marked: $marked', async ({ status, marked }) => {
		await keep(draft());
		api.createNote.mockResolvedValue({
			data: null,
			error: { error: 'x', message: 'Could not save' },
			headers: new Headers(),
			status
		});
		await openImport();
		await fireEvent.click(await screen.findByRole('button', { name: 'Import Trip' }));
		await importNow();
		expect(await screen.findByText('Could not save')).toBeTruthy();
		await waitFor(async () =>
			expect(await offlineQueue.listUnsavedNotes('ann')).toMatchObject([
				{ id: 'd1', inFlight: false, previousImportMayHaveSucceeded: marked }
			])
		);
	});

	it('a draft whose folder is gone asks for a destination before anything is sent', async () => {
		await keep(draft({ folderId: 'deleted-folder' }));
		await openImport();
		await fireEvent.click(await screen.findByRole('button', { name: 'Import Trip' }));
		expect(
			await screen.findByText('Choose a destination folder before importing this offline note.')
		).toBeTruthy();
		await fireEvent.click(submit());
		expect(api.createNote).not.toHaveBeenCalled();
		expect(await offlineQueue.listUnsavedNotes('ann')).toHaveLength(1);
	});

	it('Discard removes the draft; a reserved one is refused with its message', async () => {
		await keep(draft(), draft({ id: 'd2', request: { title: 'Busy', content: 'x' } }));
		await openImport();
		await fireEvent.click(await screen.findByRole('button', { name: 'Discard Trip' }));
		await waitFor(() => expect(screen.queryByRole('button', { name: 'Import Trip' })).toBeNull());
		// Another window reserves the second one meanwhile.
		await offlineQueue.reserveDraft('d2', 'ann');
		await fireEvent.click(screen.getByRole('button', { name: 'Discard Busy' }));
		expect(
			await screen.findByText(
				'This offline note is reserved by another import or is no longer available. Reopen Import File after two minutes.'
			)
		).toBeTruthy();
	});
});
