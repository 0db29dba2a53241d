import { beforeEach, describe, expect, it, vi } from 'vitest';
import { NOTE_ACCESS_TIMES_KEY, NoteAccessTimes } from './noteAccessTimes';

beforeEach(() => localStorage.clear());

describe('NoteAccessTimes', () => {
	it('orders folders by their newest note opened, untouched folders last in list order', () => {
		NoteAccessTimes.recordAccess('n1', 'b', '2026-01-01T00:00:00Z');
		NoteAccessTimes.recordAccess('n2', 'c', '2026-02-01T00:00:00Z');
		// An entry of an older page, with accessedAt.
		const data = NoteAccessTimes.loadData();
		data.n3 = { promptId: 'n3', folderId: 'b', accessedAt: Date.UTC(2026, 2, 1) };
		NoteAccessTimes.saveData(data);
		const folders = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
		expect(NoteAccessTimes.orderByAccess(folders).map((f) => f.id)).toEqual(['b', 'c', 'a', 'd']);
	});

	it('keeps one entry per note, the latest', () => {
		NoteAccessTimes.recordAccess('n1', 'a', 1000);
		NoteAccessTimes.recordAccess('n1', 'b', 2000);
		expect(NoteAccessTimes.getMostRecentAccessInFolder('a')).toBeUndefined();
		expect(NoteAccessTimes.getMostRecentAccessInFolder('b')).toBe(2000);
	});

	it('reads unreadable storage as empty and reports a failed save as false', () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		localStorage.setItem(NOTE_ACCESS_TIMES_KEY, '{not json');
		expect(NoteAccessTimes.loadData()).toEqual({});
		const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
			throw new Error('quota');
		});
		expect(NoteAccessTimes.recordAccess('n1', 'a', 1000)).toBe(false);
		setItem.mockRestore();
		error.mockRestore();
	});
});
