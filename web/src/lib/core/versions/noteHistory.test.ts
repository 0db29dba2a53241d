import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import {
	createNoteHistory,
	SWITCH_BLOCKED_TEXT,
	UNREADABLE_VERSION_TEXT,
	type NoteHistoryDeps
} from './noteHistory';

vi.mock('./routing', async (original) => ({
	...(await original<typeof import('./routing')>()),
	resolveHistoryRoute: async () => ({ engine: 'snapshot' })
}));
vi.mock('$lib/platform/bridge', async (original) => ({
	...(await original<typeof import('$lib/platform/bridge')>()),
	isDesktopApp: () => true
}));

const snapshots = [
	{ id: 9, timestamp: 2, size: 3, source: 'autosave-overwrite' },
	{ id: 4, timestamp: 1, size: 3, source: 'autosave-overwrite' }
];

function history(overrides: Partial<NoteHistoryDeps> = {}) {
	const deps: NoteHistoryDeps = {
		fileId: () => 'f',
		listSnapshots: () => snapshots,
		getSnapshotContent: (_f, id) => (id === 9 ? 'nine\n' : id === 4 ? 'four\n' : null),
		getFilePath: () => '/notes/a.md',
		deleteSnapshot: () => true,
		flushEditorBuffer: vi.fn(() => true),
		hasUnsavableText: () => false,
		currentContent: () => 'now\n',
		lastKnownModified: () => 5,
		absolutePath: () => '/notes/a.md',
		showError: vi.fn(),
		...overrides
	};
	const notes = createNoteHistory(deps);
	return { notes, deps };
}

describe('the editor page answering the rail', () => {
	it('previews a version read-only and goes back to the current file', async () => {
		const { notes } = history();
		await notes.source.sync('f', 5, '/notes/a.md');
		const rail = get(notes.source).rail;
		await notes.selectSnapshot(rail[1]!);
		expect(get(notes)).toMatchObject({ selectedId: 4, preview: 'four\n' });
		notes.backToCurrent();
		expect(get(notes)).toMatchObject({ selectedId: null, preview: null });
	});

	it('refuses to switch over unsaved text, and says when a version cannot be read', async () => {
		const blocked = history({ hasUnsavableText: () => true });
		await blocked.notes.source.sync('f', 5, '/notes/a.md');
		await blocked.notes.selectSnapshot(get(blocked.notes.source).rail[0]!);
		expect(blocked.deps.showError).toHaveBeenCalledWith(SWITCH_BLOCKED_TEXT);
		expect(get(blocked.notes).selectedId).toBeNull();
		const unreadable = history({ getSnapshotContent: () => null });
		await unreadable.notes.source.sync('f', 5, '/notes/a.md');
		await unreadable.notes.selectSnapshot(get(unreadable.notes.source).rail[0]!);
		expect(unreadable.deps.showError).toHaveBeenCalledWith(UNREADABLE_VERSION_TEXT);
		expect(get(unreadable.notes)).toMatchObject({ selectedId: null, preview: null });
	});

	it('compares a snapshot with the current file after flushing the editor, and asks before deleting', async () => {
		const { notes, deps } = history();
		await notes.source.sync('f', 5, '/notes/a.md');
		notes.toggleCompare();
		expect(deps.flushEditorBuffer).toHaveBeenCalled();
		expect(get(notes)).toMatchObject({ compareOpen: true, leftKey: 9, rightKey: 'current' });
		await vi.waitFor(() => expect(get(notes.source).diff?.segments.length).toBeGreaterThan(0));
		notes.toggleCompare();
		expect(get(notes).compareOpen).toBe(false);
		await notes.selectSnapshot(get(notes.source).rail[0]!);
		notes.askDelete();
		expect(get(notes).confirmDelete?.message).toMatch(
			/^Delete this version \(Before save · .*\) from this device's history\? The current file stays unchanged\. Remaining versions will be renumbered\.$/
		);
		notes.cancelDelete();
		expect(get(notes).confirmDelete).toBeNull();
	});
});
