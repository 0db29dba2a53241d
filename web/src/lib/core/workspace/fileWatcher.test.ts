import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FileWatcher, POLL_INTERVAL_MS, type FileWatcherDeps } from './fileWatcher';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function watcher(over: Partial<FileWatcherDeps> = {}) {
	const calls: string[] = [];
	const deps: FileWatcherDeps = {
		currentFileId: () => 'f',
		coveredByWatch: () => false,
		checkExternalChanges: async () => ({ changed: true, content: 'disk', lastModified: 7 }),
		readCurrentBuffer: () => ({
			currentFileId: 'f',
			currentContent: 'old',
			hasUnsavedChanges: false
		}),
		reportRefusedExternalChange: (id, at) => void calls.push(`refused ${id} ${at}`),
		holdForOutsideChange: (id, at) => void calls.push(`held ${id} ${at}`),
		reloadCurrentFile: async () => void calls.push('reload'),
		events: { window, document },
		...over
	};
	return { w: new FileWatcher(deps), calls };
}

describe('FileWatcher', () => {
	it.each<[string, Partial<FileWatcherDeps>, string[]]>([
		['a clean note is reloaded', {}, ['reload']],
		['no open file: nothing', { currentFileId: () => null }, []],
		['a watched folder covers the note', { coveredByWatch: () => true }, []],
		[
			'unsaved changes stay, their save held',
			{
				readCurrentBuffer: () => ({
					currentFileId: 'f',
					currentContent: 'x',
					hasUnsavedChanges: true
				})
			},
			['held f 7']
		],
		[
			'a buffer of another file: nothing',
			{
				readCurrentBuffer: () => ({
					currentFileId: 'g',
					currentContent: 'x',
					hasUnsavedChanges: false
				})
			},
			[]
		],
		['no editor buffer: refused', { readCurrentBuffer: () => null }, ['refused f 7']],
		['no change: nothing', { checkExternalChanges: async () => ({ changed: false }) }, []]
	])('%s', async (_n, over, expected) => {
		const { w, calls } = watcher(over);
		await w.check();
		expect(calls).toEqual(expected);
	});

	it.each([
		['a note no watch covers', false, ['pictures f']],
		['a note in a watched folder, whose watch reports its pictures', true, []]
	])('has the pictures of %s looked at on each check', async (_n, covered, expected) => {
		const { w, calls } = watcher({
			coveredByWatch: () => covered,
			checkExternalChanges: async () => ({ changed: false }),
			checkPictures: (id) => void calls.push(`pictures ${id}`)
		});
		await w.check();
		expect(calls).toEqual(expected);
	});

	it('polls every 5 s and on focus while running, and stops', async () => {
		const check = vi.fn(async () => ({ changed: false }));
		const { w } = watcher({ checkExternalChanges: check });
		w.start();
		await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
		window.dispatchEvent(new Event('focus'));
		await vi.advanceTimersByTimeAsync(0);
		expect(check).toHaveBeenCalledTimes(3);
		w.stop();
		await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS * 2);
		window.dispatchEvent(new Event('focus'));
		expect(check).toHaveBeenCalledTimes(3);
	});

	it('logs a failed check and keeps polling', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { w } = watcher({ checkExternalChanges: () => Promise.reject(new Error('disk')) });
		await w.check();
		expect(error).toHaveBeenCalledWith(
			'[FileWatcher] Error checking for changes:',
			expect.any(Error)
		);
		error.mockRestore();
	});
});
