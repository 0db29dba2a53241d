import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	createOfflineQueue,
	DRAFT_RESERVATION_LEASE_MS,
	OFFLINE_QUEUE_DB,
	UPGRADE_BLOCKED_MESSAGE
} from './offlineQueue';

const b64 = (claims: object) => btoa(JSON.stringify(claims));
const tokenOf = (sub: string) => `h.${b64({ sub, exp: 9e9 })}.s`;
const API = 'https://api.example';
const CREATE = `${API}/api/folders/f1/prompts`;
const NOTE = `${API}/api/prompts/n1`;

type Answer = Response | Error;

function harness(answers: Answer[] = []) {
	let now = 1_000_000;
	let token: string | null = tokenOf('ann');
	const sent: Array<{
		url: string;
		method: string;
		headers: Record<string, string>;
		body?: string;
	}> = [];
	const toasts: Array<[string, number]> = [];
	const queue = createOfflineQueue({
		fetch: (async (url: string, init: RequestInit) => {
			sent.push({
				url,
				method: String(init.method),
				headers: init.headers as Record<string, string>,
				body: init.body as string
			});
			const answer = answers.shift() ?? new Response('{}', { status: 200 });
			if (answer instanceof Error) throw answer;
			return answer;
		}) as unknown as typeof fetch,
		currentToken: async () => token,
		waitForValidToken: async () => token !== null,
		notify: (message, duration) => void toasts.push([message, duration]),
		now: () => now,
		sleep: async (ms) => void (now += ms)
	});
	return {
		queue,
		sent,
		toasts,
		advance: (ms: number) => (now += ms),
		signInAs: (sub: string | null) => (token = sub === null ? null : tokenOf(sub)),
		add: (url: string, method: string, body?: object, subject = 'ann') =>
			queue.enqueue(
				url,
				method,
				{ 'content-type': 'application/json', 'x-client-id': 'tab' },
				body && JSON.stringify(body),
				subject
			)
	};
}

const json = (body: unknown, status: number) => new Response(JSON.stringify(body), { status });

describe('offlineQueue', () => {
	beforeEach(() => {
		globalThis.indexedDB = new IDBFactory();
		for (const level of ['debug', 'warn', 'log'] as const)
			vi.spyOn(console, level).mockImplementation(() => {});
	});
	afterEach(() => vi.restoreAllMocks());

	it('keeps the later of two changes of one note, but every new note; in order of making', async () => {
		const h = harness();
		await h.add(NOTE, 'PATCH', { title: 'first' });
		await h.add(CREATE, 'POST', { title: 'a', content: '' });
		await h.add(NOTE, 'PATCH', { title: 'second' });
		await h.add(CREATE, 'POST', { title: 'b', content: '' });
		const stored = await h.queue.getAll();
		expect(stored.map((r) => r.body)).toEqual(
			expect.arrayContaining([
				'{"title":"a","content":""}',
				'{"title":"second"}',
				'{"title":"b","content":""}'
			])
		);
		expect(stored.length).toBe(3);
		const stamps = stored.map((r) => r.timestamp).sort();
		expect(new Set(stamps).size).toBe(3);

		expect(await h.queue.processQueue()).toEqual({ success: 3, failed: 0, conflicts: 0 });
		expect(h.sent.map((r) => JSON.parse(r.body!).title)).toEqual(['a', 'second', 'b']);
		expect(await h.queue.getAll()).toEqual([]);
	});

	it("replays with the current user's token, and leaves another user's change waiting, uncounted", async () => {
		const h = harness();
		await h.queue.enqueue(NOTE, 'PATCH', { Authorization: `Bearer ${tokenOf('bob')}` }, '{}');
		await h.add(`${API}/api/prompts/n2`, 'DELETE');
		expect(await h.queue.processQueue()).toEqual({ success: 1, failed: 0, conflicts: 0 });
		expect(h.sent).toEqual([
			{
				url: `${API}/api/prompts/n2`,
				method: 'DELETE',
				headers: {
					'content-type': 'application/json',
					'x-client-id': 'tab',
					Authorization: `Bearer ${tokenOf('ann')}`
				},
				body: undefined
			}
		]);
		expect((await h.queue.getAll()).map((r) => r.url)).toEqual([NOTE]);
		h.signInAs('bob');
		expect(await h.queue.processQueue()).toEqual({ success: 1, failed: 0, conflicts: 0 });
	});

	it('waits 2^n seconds after the n-th failure, and drops a change after its fifth', async () => {
		const h = harness([new TypeError('Failed to fetch'), json({}, 503), json({}, 500)]);
		await h.add(NOTE, 'PATCH', { title: 'x' });
		const failedOnce = { success: 0, failed: 1, conflicts: 0 };
		const nothing = { success: 0, failed: 0, conflicts: 0 };
		expect(await h.queue.processQueue()).toEqual(failedOnce);
		h.advance(2000);
		expect(await h.queue.processQueue()).toEqual(failedOnce);
		// Failed at t with retryCount 2: skipped until t + 4000 ms.
		h.advance(3999);
		expect(await h.queue.processQueue()).toEqual(nothing);
		expect(h.sent.length).toBe(2);
		h.advance(1);
		expect(await h.queue.processQueue()).toEqual(failedOnce);
		expect(h.sent.length).toBe(3);

		const [stored] = await h.queue.getAll();
		await h.queue.incrementRetryCount(stored!.id);
		await h.queue.incrementRetryCount(stored!.id);
		h.advance(60_000);
		expect(await h.queue.processQueue()).toEqual(failedOnce);
		expect(h.sent.length).toBe(3);
		expect(await h.queue.getAll()).toEqual([]);
	});

	it.each<[string, Response, object, number]>([
		[
			'a conflict',
			json({ error: 'version_conflict' }, 409),
			{ success: 0, failed: 1, conflicts: 1 },
			0
		],
		['a refusal for good', json({ error: 'bad' }, 422), { success: 0, failed: 1, conflicts: 0 }, 0],
		['a rate limit', json({}, 429), { success: 0, failed: 1, conflicts: 0 }, 1],
		['an expired token', json({}, 401), { success: 0, failed: 1, conflicts: 0 }, 1],
		[
			'a deleted folder, to a rename',
			json({ error_type: 'folder_deleted' }, 404),
			{ success: 0, failed: 1, conflicts: 0 },
			0
		]
	])('answers %s', async (_, answer, counts, left) => {
		const h = harness([answer]);
		await h.add(`${API}/api/folders/f1`, 'PATCH', { name: 'x' });
		expect(await h.queue.processQueue()).toEqual(counts);
		expect((await h.queue.getAll()).length).toBe(left);
	});

	it('keeps a new note refused for its folder as an unsaved note and says so once', async () => {
		const h = harness([
			json({ error_type: 'folder_deleted' }, 404),
			json({ error: 'forbidden' }, 403)
		]);
		await h.add(CREATE, 'POST', { title: 'Plan', content: 'text' });
		await h.add(`${API}/api/folders/f2/prompts`, 'POST', { title: 'Other', content: '' });
		expect(await h.queue.processQueue()).toEqual({ success: 0, failed: 0, conflicts: 0 });
		expect(h.toasts).toEqual([
			[
				'2 notes you wrote offline could not be saved because their folder was deleted or you can no longer write to them. They are kept in Import File.',
				10_000
			]
		]);
		const kept = await h.queue.listUnsavedNotes('ann');
		expect(kept.map((n) => [n.folderId, n.request.title])).toEqual(
			expect.arrayContaining([
				['f1', 'Plan'],
				['f2', 'Other']
			])
		);
		expect(await h.queue.listUnsavedNotes('bob')).toEqual([]);
	});

	it('answers zeros to a run asked for during a run', async () => {
		const h = harness();
		await h.add(NOTE, 'PATCH', {});
		const first = h.queue.processQueue();
		expect(await h.queue.processQueue()).toEqual({ success: 0, failed: 0, conflicts: 0 });
		expect(await first).toEqual({ success: 1, failed: 0, conflicts: 0 });
	});

	it('defers the run without a valid token', async () => {
		const h = harness();
		await h.add(NOTE, 'PATCH', {});
		h.signInAs(null);
		expect(await h.queue.processQueue()).toEqual({ success: 0, failed: 0, conflicts: 0 });
		expect(console.log).toHaveBeenCalledWith(
			'[OfflineQueue] No valid token available, deferring queue processing'
		);
		expect(h.sent).toEqual([]);
	});

	it('holds an unsaved note for one import at a time, until its reservation lapses', async () => {
		const h = harness([json({ error_type: 'folder_deleted' }, 404)]);
		await h.add(CREATE, 'POST', { title: 'Plan', content: 'text' });
		await h.queue.processQueue();
		const [note] = await h.queue.listUnsavedNotes('ann');
		const held = await h.queue.reserveDraft(note!.id, 'ann');
		expect(held).toMatchObject({ inFlight: true, previousImportMayHaveSucceeded: false });
		expect(await h.queue.reserveDraft(note!.id, 'ann')).toBeNull();
		expect(await h.queue.discardDraft(note!.id, 'ann')).toBe(false);
		expect(await h.queue.listUnsavedNotes('ann')).toEqual([]);
		expect(await h.queue.completeDraft(note!.id, 'ann', 'another reservation')).toBe(false);

		h.advance(DRAFT_RESERVATION_LEASE_MS);
		const [listed] = await h.queue.listUnsavedNotes('ann');
		expect(listed!.previousImportMayHaveSucceeded).toBe(true);
		const again = await h.queue.reserveDraft(note!.id, 'ann');
		expect(again?.reservationId).not.toBe(held?.reservationId);
		expect(await h.queue.releaseDraft(note!.id, 'ann', again!.reservationId!, false)).toBe(true);
		expect((await h.queue.listUnsavedNotes('ann'))[0]).toMatchObject({
			inFlight: false,
			previousImportMayHaveSucceeded: true
		});
		const last = await h.queue.reserveDraft(note!.id, 'ann');
		expect(await h.queue.completeDraft(note!.id, 'ann', last!.reservationId!)).toBe(true);
		expect(await h.queue.listUnsavedNotes('ann')).toEqual([]);
	});

	it('refuses a blocked upgrade with its message, and opens at the next call once free', async () => {
		const older = await new Promise<IDBDatabase>((resolve, reject) => {
			const request = indexedDB.open(OFFLINE_QUEUE_DB, 1);
			request.onsuccess = () => resolve(request.result);
			request.onerror = () => reject(request.error);
		});
		const h = harness();
		const error = await h.queue.init().catch((e: Error) => e);
		expect(error).toMatchObject({
			name: 'OfflineStorageUpgradeBlockedError',
			message: UPGRADE_BLOCKED_MESSAGE
		});
		older.close();
		await expect(h.queue.init()).resolves.toBeUndefined();
		await h.add(NOTE, 'PATCH', {});
		expect((await h.queue.getAll()).length).toBe(1);
	});
});
