import { get } from 'svelte/store';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { toastStore } from '$lib/core/stores/toastStore';
import { deleteNoteWithUndo, deleteQuestion, exportTitle } from './noteActions';

const api = vi.hoisted(() => ({ deleteNote: vi.fn(), restoreNote: vi.fn() }));
vi.mock('$lib/core/cloud/api/endpoints', () => api);

const ok = (data: unknown = {}) => ({ data, error: null, status: 200, headers: new Headers() });
const refused = (message: string) => ({
	data: null,
	error: { error: 'x', message },
	status: 403,
	headers: new Headers()
});
const toasts = () => get(toastStore).toasts;

describe('deleting a cloud note', () => {
	beforeEach(() => {
		toastStore.dismissAll();
		vi.clearAllMocks();
	});

	it('leaves the note, offers an undo that restores and reopens it', async () => {
		api.deleteNote.mockResolvedValue(ok());
		api.restoreNote.mockResolvedValue(ok({ id: 'n1' }));
		const deps = { leave: vi.fn(), reopen: vi.fn(), wait: vi.fn(async () => {}) };
		expect(await deleteNoteWithUndo('n1', deps)).toBe(true);
		expect(deps.wait).toHaveBeenCalledWith(150);
		expect(deps.leave).toHaveBeenCalled();
		const undo = toasts().find((t) => t.message === 'Note deleted')!;
		expect(undo.duration).toBe(10_000);
		undo.action!.callback();
		await vi.waitFor(() => expect(deps.reopen).toHaveBeenCalledWith('n1'));
		expect(toasts().map((t) => t.message)).toContain('Note restored');
	});

	it('a refused delete says why and stays on the note', async () => {
		api.deleteNote.mockResolvedValue(refused('You cannot delete here'));
		const deps = { leave: vi.fn(), reopen: vi.fn(), wait: vi.fn(async () => {}) };
		expect(await deleteNoteWithUndo('n1', deps)).toBe(false);
		expect(deps.leave).not.toHaveBeenCalled();
		expect(toasts().map((t) => t.message)).toEqual(['You cannot delete here']);
	});

	it('words the question and the export title', () => {
		expect(deleteQuestion('Plan')).toBe(
			'Are you sure you want to delete "Plan" note and all its versions?'
		);
		expect(exportTitle(' notes.MD ')).toBe('notes');
		expect(exportTitle('  ')).toBe('Untitled Note');
	});
});
