import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Version } from '../api/endpoints';
import { createVersionActions, UNDO_MS, VERSION_MESSAGES } from './versionActions';
import { versionPreview } from './versionRows';

const v = (n: number, content = `text ${n}`): Version => ({
	id: `v${n}`,
	version_number: n,
	content
});

function setUp({ unsaved = false, saves = true } = {}) {
	const undos: Array<[string, () => void]> = [];
	const deps = {
		api: {
			create: vi.fn(async () => v(3)),
			delete: vi.fn(async () => undefined),
			updateDescription: vi.fn(async () => undefined)
		},
		saveContent: vi.fn(async () => saves),
		unsaved: () => unsaved,
		reload: vi.fn(async () => {}),
		toasts: {
			error: vi.fn(),
			withUndo: vi.fn((message: string, undo: () => void) => undos.push([message, undo]))
		},
		setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
		clearTimeout: (h: unknown) => clearTimeout(h as ReturnType<typeof setTimeout>)
	};
	return { deps, undos, actions: createVersionActions(deps) };
}

describe('version actions', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('refuses a new version while the note holds unsaved changes', async () => {
		const t = setUp({ unsaved: true });
		expect(await t.actions.create('n')).toBeNull();
		expect(t.deps.toasts.error).toHaveBeenCalledWith(VERSION_MESSAGES.saveFirst);
		expect(t.deps.api.create).not.toHaveBeenCalled();
	});

	it('hides a deleted version at once and deletes it only when its undo has passed', async () => {
		const t = setUp();
		t.actions.remove('n', v(1));
		expect(t.undos[0]![0]).toBe('Version v2 deleted');
		expect(get(t.actions.hidden).has('v1')).toBe(true);
		await vi.advanceTimersByTimeAsync(UNDO_MS - 1);
		expect(t.deps.api.delete).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(t.deps.api.delete).toHaveBeenCalledWith('n', 'v1');
	});

	it('an undo inside the window keeps the version', async () => {
		const t = setUp();
		t.actions.remove('n', v(1));
		t.undos[0]![1]();
		await vi.advanceTimersByTimeAsync(UNDO_MS * 2);
		expect(t.deps.api.delete).not.toHaveBeenCalled();
		expect(get(t.actions.hidden).size).toBe(0);
	});

	it('reverts by saving the version text; its undo saves the text before and keeps the version', async () => {
		const t = setUp();
		expect(await t.actions.revert('n', v(2, 'old words'), 'new words')).toBe(true);
		expect(t.deps.saveContent).toHaveBeenLastCalledWith('old words');
		expect(t.undos[0]![0]).toBe('Reverted to v3 content');
		t.undos[0]![1]();
		expect(t.deps.saveContent).toHaveBeenLastCalledWith('new words');
		await vi.advanceTimersByTimeAsync(UNDO_MS);
		expect(t.deps.api.delete).not.toHaveBeenCalled();
	});

	it('a revert whose save fails says so and deletes nothing', async () => {
		const t = setUp({ saves: false });
		expect(await t.actions.revert('n', v(2), 'now')).toBe(false);
		expect(t.deps.toasts.error).toHaveBeenCalledWith(VERSION_MESSAGES.revertFailed);
		await vi.advanceTimersByTimeAsync(UNDO_MS);
		expect(t.deps.api.delete).not.toHaveBeenCalled();
	});

	it('a delete the service refuses brings the version back and says so', async () => {
		const t = setUp();
		t.deps.api.delete.mockRejectedValueOnce(new Error('no'));
		t.actions.remove('n', v(1));
		t.actions.flush();
		await vi.advanceTimersByTimeAsync(0);
		expect(t.deps.toasts.error).toHaveBeenCalledWith(VERSION_MESSAGES.deleteFailed);
		expect(get(t.actions.hidden).size).toBe(0);
	});
});

describe('version preview', () => {
	it.each([
		['short', 'short'],
		['x'.repeat(150), 'x'.repeat(150)],
		['x'.repeat(151), `${'x'.repeat(150)}...`],
		[undefined, '']
	])('%#', (content, preview) => expect(versionPreview(content)).toBe(preview));
});
