import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudNote } from '../notes/cloudNote';
import {
	AUTOSAVE_DELAY_MS,
	createCloudSaveController,
	MAX_NOTE_CHARACTERS,
	MESSAGES,
	type FetchAnswer,
	type UpdateAnswer
} from './cloudSaveController';
import { createDraftBackup } from './draftBackup';
import { saveState } from './saveState';

const BASE = 'Alpha line.\n\nBeta line.\n\nGamma line.';

function noteWith(fields: Partial<CloudNote> = {}): CloudNote {
	return {
		id: 'n1',
		folder_id: 'f1',
		title: 'Plan',
		description: '',
		content: BASE,
		save_count: 3,
		updated_at: '2026-01-01T00:00:00.000Z',
		...fields
	};
}

function harness(options: { etag?: string | null; mirror?: boolean } = {}) {
	const storage = new Map<string, string>();
	const drafts = createDraftBackup({
		storage: () => ({
			getItem: (k) => storage.get(k) ?? null,
			setItem: (k, v) => void storage.set(k, v),
			removeItem: (k) => void storage.delete(k)
		}),
		now: () => Date.now(),
		userId: () => 'u1'
	});
	const log: { event: string; fields: Record<string, unknown> }[] = [];
	const toasts: { kind: string; message: string }[] = [];
	const updates: { etag: string; content: string }[] = [];
	const shown: string[] = [];
	let online = true;
	let editorText: string | null = null;
	const h = {
		storage,
		log,
		toasts,
		updates,
		shown,
		reopened: 0,
		fetches: 0,
		versionsReloaded: 0,
		selfWriteRecent: false,
		setOnline: (value: boolean) => (online = value),
		/** What the service answers to the next saves, in order; then success. */
		answers: [] as ((body: { content: string }) => UpdateAnswer)[],
		server: {
			note: noteWith({ save_count: 4, updated_at: '2026-01-02T00:00:00.000Z' }),
			etag: '"e2"'
		},
		fetchAnswer: null as FetchAnswer | undefined | null,
		events: () => log.map((l) => l.event)
	};
	const controller = createCloudSaveController(
		noteWith(),
		options.etag === undefined ? '"e1"' : options.etag,
		{
			async updatePrompt(_id, etag, body) {
				updates.push({ etag, content: body.content });
				const next = h.answers.shift();
				if (next) return next(body);
				const saved = noteWith({ ...body, save_count: 9, updated_at: '2026-01-03T00:00:00.000Z' });
				return { success: true, prompt: saved, etag: '"saved"' };
			},
			async fetchPrompt() {
				h.fetches += 1;
				if (h.fetchAnswer !== null && h.fetchAnswer !== undefined) return h.fetchAnswer;
				return { prompt: h.server.note, etag: h.server.etag };
			},
			drafts,
			logAutosave: (event, fields) => log.push({ event, fields }),
			toast: {
				error: (message) => void toasts.push({ kind: 'error', message }),
				info: (message) => void toasts.push({ kind: 'info', message }),
				success: (message) => void toasts.push({ kind: 'success', message }),
				warning: (message) => void toasts.push({ kind: 'warning', message }),
				dismiss: () => {}
			},
			online: () => online,
			clientId: () => 'me',
			noteSelfWrite: () => {},
			isRecentSelfWrite: () => h.selfWriteRecent,
			async showInEditor(text) {
				shown.push(text);
				editorText = text;
				return true;
			},
			serializeEditor: () => editorText,
			reopenNote: () => void h.reopened++,
			reloadVersions: () => void h.versionsReloaded++,
			session: null,
			saveState
		},
		{ mirror: options.mirror }
	);
	return { h, controller };
}

/** Runs a step that waits on the editor's settle timer. */
async function run(step: Promise<unknown>) {
	await vi.advanceTimersByTimeAsync(200);
	await step;
}

/** Past the start-up window, then the autosave delay, with every promise settled. */
async function settle(ms = AUTOSAVE_DELAY_MS + 600) {
	await vi.advanceTimersByTimeAsync(ms);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the autosave schedule: must show', () => {
	it('saves 2000 ms after the first change, not before, and later keystrokes do not push it back', async () => {
		const { h, controller } = harness();
		await vi.advanceTimersByTimeAsync(600);
		controller.edit({ content: BASE + ' one' }, true);
		await vi.advanceTimersByTimeAsync(1500);
		controller.edit({ content: BASE + ' one two' }, true);
		await vi.advanceTimersByTimeAsync(499);
		expect(h.updates).toEqual([]);
		await vi.advanceTimersByTimeAsync(1);
		expect(h.updates).toEqual([{ etag: '"e1"', content: BASE + ' one two' }]);
		expect(h.events()).toEqual(['start', 'success']);
	});

	const guards: {
		name: string;
		blocker: string;
		arrange: (c: ReturnType<typeof harness>) => void;
	}[] = [
		{ name: 'no ETag', blocker: 'no-etag', arrange: () => {} },
		{ name: 'a mirror', blocker: 'mirror', arrange: () => {} },
		{ name: 'offline', blocker: 'offline', arrange: ({ h }) => h.setOnline(false) },
		{
			name: 'a shown version pauses',
			blocker: 'paused',
			arrange: ({ controller }) => controller.setVersionShown(true)
		},
		{
			name: 'over the size limit',
			blocker: 'over-limit',
			arrange: ({ controller }) =>
				controller.edit({ content: 'x'.repeat(MAX_NOTE_CHARACTERS + 1) }, true)
		},
		{
			name: 'a clean note',
			blocker: 'clean',
			arrange: ({ controller }) => controller.edit({ content: BASE })
		}
	];
	it.each(guards)('$name alone blocks it', async (g) => {
		const c = harness({
			etag: g.blocker === 'no-etag' ? null : '"e1"',
			mirror: g.blocker === 'mirror'
		});
		await vi.advanceTimersByTimeAsync(600);
		g.arrange(c);
		if (g.blocker !== 'over-limit' && g.blocker !== 'clean' && g.blocker !== 'paused')
			c.controller.edit({ content: BASE + ' edit' }, true);
		if (g.blocker === 'paused') c.controller.edit({ title: 'Plan 2' });
		expect(c.controller.scheduleBlocker()).toBe(g.blocker);
		await settle();
		expect(c.h.updates).toEqual([]);
	});

	it('saves title, description and text in one save, under the ETag a front matter save handed over', async () => {
		const { h, controller } = harness();
		await vi.advanceTimersByTimeAsync(600);
		controller.adoptEtag('"meta"');
		controller.edit({ title: 'Renamed' }, true);
		await vi.advanceTimersByTimeAsync(1000);
		controller.edit({ description: ' Why ' }, true);
		controller.edit({ content: BASE + ' more' }, true);
		await settle();
		expect(h.updates).toEqual([{ etag: '"meta"', content: BASE + ' more' }]);
		expect(controller.current()).toMatchObject({ dirty: false, etag: '"saved"' });
	});

	it('arms nothing in the first 500 ms after opening', async () => {
		const { controller } = harness();
		controller.edit({ content: BASE + ' early' }, true);
		expect(controller.scheduleBlocker()).toBe('initial-window');
		await settle();
		expect(controller.current().dirty).toBe(false);
	});

	it('withdraws when the network drops before the timer, and retries 1000 ms after it returns', async () => {
		const { h, controller } = harness();
		await vi.advanceTimersByTimeAsync(600);
		controller.edit({ content: BASE + ' offline' }, true);
		h.setOnline(false);
		await settle();
		expect(h.events()).toEqual(['skipped-offline']);
		h.setOnline(true);
		controller.onOnline();
		expect(h.events()).toContain('online-trigger');
		await vi.advanceTimersByTimeAsync(999);
		expect(h.updates).toHaveLength(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(h.updates).toHaveLength(1);
	});

	it('shows the save state the header reads', async () => {
		const { h, controller } = harness();
		await vi.advanceTimersByTimeAsync(600);
		const labels: string[] = [];
		const stop = saveState.subscribe((s) => labels.push(s.label));
		controller.edit({ content: BASE + ' x' }, true);
		h.setOnline(false);
		controller.onOffline();
		h.setOnline(true);
		controller.onOnline();
		await settle();
		stop();
		expect(labels).toEqual(expect.arrayContaining(['Unsaved', 'Offline', 'Saving', 'Saved']));
		controller.destroy();
	});
});

describe('handleAutoSave outcomes: must show', () => {
	const skips: { reason: string; arrange: (c: ReturnType<typeof harness>) => void }[] = [
		{ reason: 'paused', arrange: ({ controller }) => controller.setVersionShown(true) },
		{ reason: 'empty', arrange: ({ controller }) => controller.edit({ content: '  ' }, true) },
		{
			reason: 'over-limit',
			arrange: ({ controller }) =>
				controller.edit({ content: 'y'.repeat(MAX_NOTE_CHARACTERS + 1) }, true)
		},
		{
			reason: 'content-identical-after-normalization',
			arrange: ({ controller }) => controller.edit({ content: BASE + '\n\n' }, true)
		}
	];
	it.each(skips)('skips with "$reason"', async ({ reason, arrange }) => {
		const c = harness();
		arrange(c);
		await c.controller.handleAutoSave();
		expect(c.h.log.at(-1)).toMatchObject({ event: 'skipped', fields: { reason, promptId: 'n1' } });
		expect(c.h.updates).toEqual([]);
	});

	it('skips "no-etag" without one and "already-saving" while a save runs', async () => {
		const none = harness({ etag: null });
		none.controller.edit({ content: BASE + ' x' }, true);
		await none.controller.handleAutoSave();
		expect(none.h.log.at(-1)?.fields.reason).toBe('no-etag');

		const { h, controller } = harness();
		h.answers.push(() => ({ success: false }));
		controller.edit({ content: BASE + ' x' }, true);
		const first = controller.handleAutoSave();
		await controller.handleAutoSave();
		expect(h.log.some((l) => l.fields.reason === 'already-saving')).toBe(true);
		await first;
	});

	it('keeps a draft when the text changed during the save, and clears it when the save carried it', async () => {
		const { h, controller } = harness();
		controller.edit({ content: BASE + ' first' }, true);
		h.answers.push((body) => {
			controller.edit({ content: BASE + ' first and more' }, true);
			return { success: true, prompt: noteWith({ ...body, save_count: 4 }), etag: '"e2"' };
		});
		await controller.handleAutoSave();
		expect(JSON.parse(h.storage.get('draft-backup-n1')!)).toMatchObject({
			content: BASE + ' first and more',
			serverETag: '"e2"'
		});
		await controller.handleAutoSave();
		expect(h.updates.at(-1)).toEqual({ etag: '"e2"', content: BASE + ' first and more' });
		expect(h.storage.has('draft-backup-n1')).toBe(false);
	});

	it('409 with a clean merge saves the merge under the server ETag and shows it', async () => {
		const { h, controller } = harness();
		h.server.note = noteWith({ content: BASE.replace('Gamma', 'Their gamma'), save_count: 4 });
		h.answers.push(() => ({ success: false, conflict: true }));
		controller.edit({ content: BASE.replace('Alpha', 'My alpha') }, true);
		await run(controller.handleAutoSave());
		const merged = 'My alpha line.\n\nBeta line.\n\nTheir gamma line.';
		expect(h.updates.at(-1)).toEqual({ etag: '"e2"', content: merged });
		expect(h.events()).toEqual([
			'start',
			'conflict-409-detected',
			'conflict-409-automerge',
			'success'
		]);
		expect(h.shown).toEqual([merged]);
		expect(h.toasts).toContainEqual({ kind: 'info', message: MESSAGES.merged });
		expect(controller.current().dirty).toBe(false);
	});

	it('409 whose merge equals the server text converges: nothing saved, ETag taken', async () => {
		const { h, controller } = harness();
		const both = BASE.replace('Beta', 'Shared beta');
		h.server.note = noteWith({ content: both, save_count: 4 });
		h.answers.push(() => ({ success: false, conflict: true }));
		controller.edit({ content: both.replace('line.', 'line.  ') }, true);
		await controller.handleAutoSave();
		expect(h.events()).toEqual(['start', 'conflict-409-detected', 'conflict-409-converged']);
		expect(h.updates).toHaveLength(1);
		expect(controller.current().etag).toBe('"e2"');
		expect(controller.current().dirty).toBe(false);
	});

	it('409 on the same line opens the dialog and pauses autosave', async () => {
		const { h, controller } = harness();
		h.server.note = noteWith({ content: BASE.replace('Beta', 'Their beta'), save_count: 4 });
		h.answers.push(() => ({ success: false, conflict: true }));
		controller.edit({ content: BASE.replace('Beta', 'My beta') }, true);
		await controller.handleAutoSave();
		expect(h.events()).toContain('conflict-409-modal');
		expect(controller.current().conflict).toMatchObject({
			serverContent: BASE.replace('Beta', 'Their beta'),
			localContent: BASE.replace('Beta', 'My beta'),
			serverSaveCount: 4,
			localSaveCount: 3
		});
		expect(controller.scheduleBlocker()).toBe('paused');
	});

	it('opens the breaker at the tenth 409 in a row, with its console line and toast', async () => {
		const { h, controller } = harness();
		const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
		h.fetchAnswer = null;
		h.server.etag = '';
		for (let i = 0; i < 10; i++) h.answers.push(() => ({ success: false, conflict: true }));
		controller.edit({ content: BASE + ' mine' }, true);
		await vi.advanceTimersByTimeAsync(600 + 10 * (AUTOSAVE_DELAY_MS + 10));
		expect(h.updates).toHaveLength(10);
		expect(h.events().filter((e) => e === 'recovery-fetch-failed')).toHaveLength(9);
		expect(h.events().at(-1)).toBe('circuit-breaker');
		expect(consoleError).toHaveBeenCalledWith(
			'[409 Circuit Breaker] 10 consecutive conflicts - stopping autosave. Note ID: n1'
		);
		expect(h.toasts).toContainEqual({
			kind: 'error',
			message: 'Unable to save. Please refresh the page.'
		});
		expect(controller.current().stopped).toBe(true);
		await settle(10_000);
		expect(h.updates).toHaveLength(10);
		consoleError.mockRestore();
	});

	it('marks a note deleted elsewhere and stops saving it; another error shows its message', async () => {
		const { h, controller } = harness();
		h.answers.push(() => ({ success: false, remotelyDeleted: true }));
		controller.edit({ content: BASE + ' x' }, true);
		await controller.handleAutoSave();
		expect(h.events().at(-1)).toBe('remote-deleted');
		expect(controller.current().remotelyDeleted).toBe(true);
		await controller.handleAutoSave();
		expect(h.log.at(-1)).toMatchObject({
			event: 'skipped',
			fields: { reason: 'remotely-deleted' }
		});

		const other = harness();
		other.h.answers.push(() => ({ success: false, error: { message: 'Folder is read-only' } }));
		other.controller.edit({ content: BASE + ' y' }, true);
		await other.controller.handleAutoSave();
		expect(other.h.events().at(-1)).toBe('error');
		expect(other.h.toasts).toEqual([{ kind: 'error', message: 'Folder is read-only' }]);
	});

	it('never saves 819,201 characters and shows the persistent toast once', async () => {
		const { h, controller } = harness();
		await vi.advanceTimersByTimeAsync(600);
		controller.edit({ content: 'z'.repeat(MAX_NOTE_CHARACTERS + 1) }, true);
		controller.edit({ content: 'z'.repeat(MAX_NOTE_CHARACTERS + 2) }, true);
		await settle(10_000);
		await controller.handleAutoSave();
		expect(h.updates).toEqual([]);
		expect(h.toasts.filter((t) => t.message === MESSAGES.overLimit)).toHaveLength(1);
	});
});

describe('outside updates: must show', () => {
	it('ignores its own client id, and an unlabelled echo within 3000 ms of its own save', async () => {
		const { h, controller } = harness();
		await controller.handleOutsideUpdate({ id: 'n1', client_id: 'me' });
		h.selfWriteRecent = true;
		await controller.handleOutsideUpdate({ id: 'n1' });
		await controller.handleOutsideUpdate({ id: 'other', client_id: 'them' });
		expect(h.shown).toEqual([]);
		expect(h.toasts).toEqual([]);
	});

	it('takes a newer text into a clean note with "Note was updated."', async () => {
		const { h, controller } = harness();
		h.server.note = noteWith({
			content: 'Theirs now.',
			save_count: 4,
			updated_at: '2026-01-02T00:00:00.000Z'
		});
		await run(controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' }));
		expect(h.shown).toEqual(['Theirs now.']);
		expect(h.toasts).toContainEqual({ kind: 'info', message: MESSAGES.updated });
		expect(controller.current()).toMatchObject({
			content: 'Theirs now.',
			etag: '"e2"',
			dirty: false
		});
		expect(h.versionsReloaded).toBe(1);
	});

	it('rejects a stale updated_at', async () => {
		const { h, controller } = harness();
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		h.server.note = noteWith({
			content: 'Old.',
			save_count: 4,
			updated_at: '2025-12-31T00:00:00.000Z'
		});
		await controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' });
		expect(h.shown).toEqual([]);
		expect(warn).toHaveBeenCalled();
		warn.mockRestore();
	});

	it('remembers an update that arrives during a save and replays it once afterwards', async () => {
		const { h, controller } = harness();
		h.server.note = noteWith({
			content: 'Theirs.',
			save_count: 20,
			updated_at: '2026-02-01T00:00:00.000Z'
		});
		h.answers.push((body) => {
			void controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' });
			void controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' });
			expect(h.fetches).toBe(0);
			return { success: true, prompt: noteWith({ ...body, save_count: 10 }), etag: '"e3"' };
		});
		controller.edit({ content: BASE + ' mine' }, true);
		await controller.handleAutoSave();
		await vi.advanceTimersByTimeAsync(300);
		expect(h.fetches).toBe(1);
		expect(h.shown).toEqual(['Theirs.']);
	});

	it('merges a clean outside change into a dirty note, or opens the dialog when the lines meet', async () => {
		const later = '2026-01-02T00:00:00.000Z';
		const clean = harness();
		clean.h.server.note = noteWith({
			content: BASE.replace('Gamma', 'Their gamma'),
			save_count: 4,
			updated_at: later
		});
		clean.controller.edit({ content: BASE.replace('Alpha', 'My alpha') }, true);
		await run(clean.controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' }));
		expect(clean.h.updates).toEqual([
			{ etag: '"e2"', content: 'My alpha line.\n\nBeta line.\n\nTheir gamma line.' }
		]);

		const clash = harness();
		clash.h.server.note = noteWith({
			content: BASE.replace('Alpha', 'Their alpha'),
			save_count: 4,
			updated_at: later
		});
		clash.controller.edit({ content: BASE.replace('Alpha', 'My alpha') }, true);
		await clash.controller.handleOutsideUpdate({ id: 'n1', client_id: 'them' });
		expect(clash.h.updates).toEqual([]);
		expect(clash.controller.current().conflict?.serverContent).toBe(
			BASE.replace('Alpha', 'Their alpha')
		);
	});
});

describe('resolving a conflict', () => {
	async function inConflict() {
		const c = harness();
		c.h.server.note = noteWith({ content: BASE.replace('Beta', 'Their beta'), save_count: 4 });
		c.h.answers.push(() => ({ success: false, conflict: true }));
		c.controller.edit({ content: BASE.replace('Beta', 'My beta') }, true);
		await c.controller.handleAutoSave();
		return c;
	}

	it('"Keep My Changes" overwrites the server under its fresh ETag, once however often it is clicked', async () => {
		const { h, controller } = await inConflict();
		await Promise.all([controller.keepMyChanges(), controller.keepMyChanges()]);
		expect(h.updates.slice(1)).toEqual([
			{ etag: '"e2"', content: BASE.replace('Beta', 'My beta') }
		]);
		expect(h.toasts).toContainEqual({ kind: 'success', message: MESSAGES.keptMine });
		expect(controller.current().conflict).toBeNull();
	});

	it('"Use Server Version" clears the draft and re-opens the note', async () => {
		const { h, controller } = await inConflict();
		controller.writeDraft();
		expect(h.storage.has('draft-backup-n1')).toBe(true);
		controller.useServerVersion();
		expect(h.storage.has('draft-backup-n1')).toBe(false);
		expect(h.reopened).toBe(1);
		// The editor going away with the discarded text neither saves nor keeps it.
		expect(controller.writeDraft()).toBe(false);
		await controller.handleAutoSave();
		expect(h.updates).toHaveLength(1);
		expect(h.storage.has('draft-backup-n1')).toBe(false);
	});

	it('a persisting conflict keeps a draft before re-opening', async () => {
		const { h, controller } = await inConflict();
		h.answers.push(() => ({ success: false, conflict: true }));
		await controller.keepMyChanges();
		expect(h.toasts.at(-1)).toEqual({ kind: 'error', message: MESSAGES.conflictPersists });
		expect(JSON.parse(h.storage.get('draft-backup-n1')!).content).toBe(
			BASE.replace('Beta', 'My beta')
		);
		await vi.advanceTimersByTimeAsync(1500);
		expect(h.reopened).toBe(1);
	});
});
