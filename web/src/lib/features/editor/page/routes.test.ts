import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import type { LocalFile } from '$lib/core/files/db';
import type { OpenNoteState } from '$lib/core/workspace/store';
import { editorModes } from './editorModes';
import { fileRouteMenu, indexFileMenu, type EditMenuFile } from '$lib/features/file-menu/fileMenu';
import { noteActions, type NoteStore } from './noteActions';
import { launchNote } from '$lib/features/file-menu/openers';
import { isFindKey, isSaveAsKey, isValidFileId } from './routeKeys';

const commands = {
	newFile: () => {},
	openFile: () => {},
	openRecent: () => {},
	toggleEditing: () => {},
	closeFile: () => {},
	save: () => {},
	reveal: () => {},
	saveAs: () => {},
	rename: () => {},
	trash: () => {}
};

const file = (over: Partial<EditMenuFile> = {}): EditMenuFile => ({
	readOnly: false,
	standalone: false,
	missing: false,
	renaming: false,
	...over
});

describe('the File menu', () => {
	it.each([
		['an editable note in a folder', file(), true, true, ['reveal', 'save', 'saveAs', 'rename']],
		[
			'a standalone note',
			file({ standalone: true }),
			true,
			true,
			['reveal', 'save', 'saveAs', 'rename', 'trash']
		],
		['a read-only file', file({ readOnly: true }), false, true, ['reveal']],
		['a missing file', file({ missing: true }), true, false, null],
		[
			'a file being renamed',
			file({ renaming: true }),
			true,
			false,
			['reveal', 'save', 'saveAs', 'rename']
		],
		['no file yet', null, false, false, null]
	])('offers for %s', (_, shown, toggles, closes, actions) => {
		const model = fileRouteMenu(commands, shown, { dialogOpen: false, readingMode: true });
		expect(model.toggleEditing !== null).toBe(toggles);
		expect(model.closeFile !== null).toBe(closes);
		expect(model.fileActions ? Object.keys(model.fileActions).sort() : null).toEqual(
			actions ? [...actions].sort() : null
		);
	});

	it('offers only opening and creating with no file open', () => {
		const model = indexFileMenu(commands, true);
		expect(model).toMatchObject({
			dialogOpen: true,
			toggleEditing: null,
			closeFile: null,
			fileActions: null
		});
	});
});

/** A store whose saves answer `saves` in turn, leaving the changes unsaved when one fails. */
function fakeStore(
	saves: boolean[],
	{ bufferReadable = true, missing = false } = {}
): NoteStore & { closed: number } {
	const state = writable({
		hasUnsavedChanges: true,
		syncStatus: missing ? 'missing' : 'idle',
		currentFileId: 'f1'
	} as unknown as OpenNoteState);
	let call = 0;
	const store = {
		subscribe: state.subscribe,
		closed: 0,
		readCurrentBuffer: () => (bufferReadable ? get(state) : null),
		async flushSave() {
			const ok = saves[Math.min(call++, saves.length - 1)]!;
			state.update((s) => ({ ...s, hasUnsavedChanges: !ok }));
			return ok;
		},
		closeCurrentFile() {
			store.closed++;
			return true;
		}
	};
	return store;
}

describe('the note actions', () => {
	it('switch back to editing when the save before reading fails, and stay when it works', async () => {
		for (const [saves, expected] of [
			[[false], 'editing'],
			[[true], 'reading']
		] as const) {
			const id = `note-${expected}`;
			editorModes.set(id, 'editing');
			const actions = noteActions({
				store: fakeStore([...saves]),
				showError: vi.fn(),
				leave: vi.fn()
			});
			await actions.switchMode(id, 'reading');
			expect(get(editorModes.modeOf(id))).toBe(expected);
		}
	});

	it('keep editing while the editor will not give up its text', async () => {
		editorModes.set('held', 'editing');
		const store = fakeStore([true], { bufferReadable: false });
		await noteActions({ store, showError: vi.fn(), leave: vi.fn() }).switchMode('held', 'reading');
		expect(get(editorModes.modeOf('held'))).toBe('editing');
	});

	it.each([
		['saves settle', [true], {}, true, null],
		['a save fails', [false], {}, false, 'Failed to save file'],
		['the file is gone', [false], { missing: true }, false, 'File no longer exists on disk'],
		['the buffer is refused', [true], { bufferReadable: false }, false, null]
	])('close the note only when %s', async (_, saves, options, closes, message) => {
		const store = fakeStore(saves, options);
		const showError = vi.fn();
		const leave = vi.fn();
		expect(await noteActions({ store, showError, leave }).closeNote('f1')).toBe(closes);
		expect(store.closed).toBe(closes ? 1 : 0);
		expect(leave).toHaveBeenCalledTimes(closes ? 1 : 0);
		expect(showError.mock.calls.map((c) => c[0])).toEqual(message ? [message] : []);
	});

	it('say nothing when a file left its folder while its save was still running', async () => {
		const store = fakeStore([true]);
		// Every save leaves new changes behind: the save is still busy after three flushes.
		store.flushSave = async () => true;
		const showError = vi.fn();
		const actions = noteActions({ store, showError, leave: vi.fn() });
		expect(await actions.closeNote('f1', { excluded: true })).toBe(false);
		expect(showError).not.toHaveBeenCalled();
		expect(await actions.closeNote('f1')).toBe(false);
		expect(showError).toHaveBeenCalledWith(
			'Still saving your changes — try to close the note again in a moment'
		);
	});
});

describe('the route', () => {
	it('reopens the last opened markdown note that is still there', () => {
		const files = [
			{ id: 'a', name: 'a.md', lastOpenedAt: 5, status: 'synced' },
			{ id: 'b', name: 'b.md', lastOpenedAt: 9, status: 'missing' },
			{ id: 'c', name: 'c.html', lastOpenedAt: 8, status: 'synced' },
			{ id: 'd', name: 'd.md', status: 'synced' }
		] as unknown as LocalFile[];
		expect(launchNote(files)?.id).toBe('a');
		expect(launchNote(files.slice(1))).toBeNull();
	});

	it('takes only record ids', () => {
		expect(['f-1_A', 'a'.repeat(128)].map(isValidFileId)).toEqual([true, true]);
		expect(['', '../x', 'a/b', 'a'.repeat(129), '%2e%2e'].map(isValidFileId)).toEqual(
			Array(5).fill(false)
		);
	});

	it.each([
		[{ ctrlKey: true, shiftKey: true, key: 'S' }, true, false],
		[{ metaKey: true, shiftKey: true, key: 's' }, true, false],
		[{ ctrlKey: true, key: 's' }, false, false],
		[{ ctrlKey: true, shiftKey: true, altKey: true, key: 's' }, false, false],
		[{ ctrlKey: true, key: 'f' }, false, true],
		[{ ctrlKey: true, key: 'k' }, false, true],
		[{ ctrlKey: true, shiftKey: true, key: 'f' }, false, false],
		[{ key: 'f' }, false, false]
	])('reads %o as Save As %s and find %s', (init, saveAs, find) => {
		const event = new KeyboardEvent('keydown', init);
		expect([isSaveAsKey(event), isFindKey(event)]).toEqual([saveAs, find]);
	});
});
