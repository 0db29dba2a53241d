/**
 * Changes to cloud data made while the notes API cannot be reached are kept in IndexedDB and
 * replayed, oldest first, when the network returns. A change belongs to the user who made it:
 * a replay sends only the changes of the user signed in at that moment, with that user's
 * current token. The queue keeps the user's id (the token's subject), never the token itself.
 *
 * A new note written offline that the server then refuses because its folder is gone or no
 * longer writable is kept as an unsaved note, which Import File offers to import again.
 */
import { openDB, type DBSchema, type IDBPDatabase } from 'idb';
import { toastStore } from '$lib/core/stores/toastStore';
import { newUuid } from '../session/clientId';
import { clientAccessToken } from '../session/client';
import { bearerToken, isTokenValid, tokenSubject, waitForValidToken } from '../session/token';

export const OFFLINE_QUEUE_DB = 'tevra-offline-queue';
export const OFFLINE_QUEUE_VERSION = 2;
export const PENDING_STORE = 'pending-requests';
export const UNSAVED_STORE = 'unsaved-notes';
export const MAX_ATTEMPTS = 5;
export const REPLAY_PAUSE_MS = 200;
export const TOKEN_WAIT_MS = 3000;
export const DRAFT_RESERVATION_LEASE_MS = 120_000;
export const KEPT_NOTES_TOAST_MS = 10_000;
export const UPGRADE_BLOCKED_MESSAGE =
	'Close older Tevra tabs and reopen Import File to update offline storage.';

export class OfflineStorageUpgradeBlockedError extends Error {
	constructor() {
		super(UPGRADE_BLOCKED_MESSAGE);
		this.name = 'OfflineStorageUpgradeBlockedError';
	}
}

export interface QueuedRequest {
	id: string;
	url: string;
	method: string;
	headers: Record<string, string>;
	body?: string;
	/** Whose change this is: the subject of the token it was made with. */
	subject?: string | null;
	timestamp: number;
	retryCount: number;
	lastRetryAt?: number;
}

export interface UnsavedNote {
	id: string;
	ownerId: string;
	folderId: string;
	request: { title: string; content: string; [key: string]: unknown };
	inFlight: boolean;
	reservedAt?: number;
	reservationId?: string;
	previousImportMayHaveSucceeded: boolean;
}

export interface ReplayCounts {
	success: number;
	failed: number;
	conflicts: number;
}

interface QueueSchema extends DBSchema {
	'pending-requests': { key: string; value: QueuedRequest; indexes: { timestamp: number } };
	'unsaved-notes': { key: string; value: UnsavedNote };
}

type QueueDatabase = IDBPDatabase<QueueSchema>;
type FolderRefusal = 'deleted' | 'deleted-or-no-access' | 'unknown';

const SINGLE_NOTE_CREATE = /\/api\/folders\/([^/?#]+)\/prompts$/;

export function isSingleNoteCreate(request: Pick<QueuedRequest, 'url' | 'method'>): boolean {
	return request.method.toUpperCase() === 'POST' && SINGLE_NOTE_CREATE.test(request.url);
}

/** The user a queued change belongs to: its kept subject, or the subject of its token. */
export function requestSubject(request: Pick<QueuedRequest, 'headers' | 'subject'>): string | null {
	if (request.subject) return request.subject;
	for (const [name, value] of Object.entries(request.headers ?? {})) {
		if (name.toLowerCase() === 'authorization') return tokenSubject(bearerToken(value));
	}
	return null;
}

/** Which folder refusal a 4xx answer is, if any. */
export function folderRefusal(status: number, body: unknown): FolderRefusal | null {
	const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
	if (status === 404 && record.error_type === 'folder_deleted') return 'deleted';
	if (status === 403 && record.error_type === undefined) {
		return typeof record.error === 'string' && record.error !== ''
			? 'deleted-or-no-access'
			: 'unknown';
	}
	return null;
}

/** The one toast that announces notes kept in Import File after a replay. */
export function keptNotesMessage(refusals: readonly FolderRefusal[]): string {
	const several = refusals.length > 1;
	const subject = several ? `${refusals.length} notes` : 'A note';
	const closing = several ? 'They are kept in Import File.' : 'It is kept in Import File.';
	if (refusals.includes('unknown'))
		return `${subject} you wrote offline could not be saved. ${closing}`;
	const reason = refusals.every((refusal) => refusal === 'deleted')
		? several
			? 'their folder was deleted'
			: 'its folder was deleted'
		: several
			? 'their folder was deleted or you can no longer write to them'
			: 'its folder was deleted or you can no longer write to it';
	return `${subject} you wrote offline could not be saved because ${reason}. ${closing}`;
}

function isLive(note: UnsavedNote, now: number): boolean {
	return (
		note.inFlight &&
		typeof note.reservedAt === 'number' &&
		Number.isFinite(note.reservedAt) &&
		now - note.reservedAt < DRAFT_RESERVATION_LEASE_MS
	);
}

const lapsed = (note: UnsavedNote, now: number) => note.inFlight && !isLive(note, now);

export interface OfflineQueueDeps {
	fetch: typeof fetch;
	/** The sign-in client's current access token, read afresh for every request. */
	currentToken(): Promise<string | null>;
	waitForValidToken(limitMs: number): Promise<boolean>;
	notify(message: string, durationMs: number): void;
	now?: () => number;
	sleep?: (ms: number) => Promise<void>;
}

export function createOfflineQueue(deps: OfflineQueueDeps) {
	const now = deps.now ?? Date.now;
	const sleep =
		deps.sleep ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
	let db: QueueDatabase | null = null;
	let opening: Promise<QueueDatabase> | null = null;
	let lastTimestamp = 0;
	let running = false;

	function forget(): void {
		db?.close();
		db = null;
	}

	function open(): Promise<QueueDatabase> {
		return new Promise<QueueDatabase>((resolve, reject) => {
			let settled = false;
			openDB<QueueSchema>(OFFLINE_QUEUE_DB, OFFLINE_QUEUE_VERSION, {
				upgrade(database) {
					if (!database.objectStoreNames.contains(PENDING_STORE)) {
						const store = database.createObjectStore(PENDING_STORE, { keyPath: 'id' });
						store.createIndex('timestamp', 'timestamp', { unique: false });
					}
					if (!database.objectStoreNames.contains(UNSAVED_STORE)) {
						database.createObjectStore(UNSAVED_STORE, { keyPath: 'id' });
					}
				},
				blocked() {
					if (settled) return;
					settled = true;
					reject(new OfflineStorageUpgradeBlockedError());
				},
				// Another page upgrades the database: let go, and open again at the next call.
				blocking: forget,
				terminated: () => {
					db = null;
				}
			}).then(
				(database) => {
					// An opening already given up on must not hold back the next upgrade.
					if (settled) return database.close();
					settled = true;
					resolve(database);
				},
				(error: unknown) => {
					if (settled) return;
					settled = true;
					reject(error);
				}
			);
		});
	}

	/** Opens the database once; concurrent calls share the opening, a failed one is forgotten. */
	async function init(): Promise<QueueDatabase> {
		if (db) return db;
		opening ??= open().then(
			(database) => {
				db = database;
				opening = null;
				return database;
			},
			(error: unknown) => {
				opening = null;
				throw error;
			}
		);
		return opening;
	}

	async function enqueue(
		url: string,
		method: string,
		headers: Record<string, string>,
		body?: string,
		subject: string | null = null
	): Promise<void> {
		const database = await init();
		lastTimestamp = Math.max(now(), lastTimestamp + 1);
		const record: QueuedRequest = {
			id: newUuid(),
			url,
			method: method.toUpperCase(),
			headers,
			subject: subject ?? requestSubject({ headers }),
			timestamp: lastTimestamp,
			retryCount: 0
		};
		if (body !== undefined) record.body = body;
		const tx = database.transaction(PENDING_STORE, 'readwrite');
		// The newest change of one resource replaces the older ones; new notes are never merged.
		if (!isSingleNoteCreate(record)) {
			for (const stored of await tx.store.getAll()) {
				if (stored.url === record.url && stored.method === record.method) {
					console.debug('[OfflineQueue] De-duplicated', stored.method, stored.url);
					await tx.store.delete(stored.id);
				}
			}
		}
		await tx.store.add(record);
		await tx.done;
		console.debug('[OfflineQueue] Enqueued', record.method, record.url);
	}

	async function getAll(): Promise<QueuedRequest[]> {
		return (await init()).getAll(PENDING_STORE);
	}

	async function remove(id: string): Promise<void> {
		await (await init()).delete(PENDING_STORE, id);
		console.debug('[OfflineQueue] Removed', id);
	}

	async function incrementRetryCount(id: string): Promise<void> {
		const tx = (await init()).transaction(PENDING_STORE, 'readwrite');
		const stored = await tx.store.get(id);
		if (stored)
			await tx.store.put({ ...stored, retryCount: stored.retryCount + 1, lastRetryAt: now() });
		await tx.done;
	}

	/** Moves a refused create to the unsaved notes; answers whether a note was kept. */
	async function keepAsUnsaved(request: QueuedRequest): Promise<boolean> {
		const tx = (await init()).transaction([PENDING_STORE, UNSAVED_STORE], 'readwrite');
		const pending = tx.objectStore(PENDING_STORE);
		const stored = await pending.get(request.id);
		let kept = false;
		const owner = stored ? requestSubject(stored) : null;
		const folderId = stored ? SINGLE_NOTE_CREATE.exec(stored.url)?.[1] : undefined;
		if (stored && owner && folderId && isSingleNoteCreate(stored) && stored.body !== undefined) {
			let parsed: unknown = null;
			try {
				parsed = JSON.parse(stored.body);
			} catch {
				parsed = null;
			}
			const body = parsed as UnsavedNote['request'] | null;
			if (body && typeof body.title === 'string' && typeof body.content === 'string') {
				await tx.objectStore(UNSAVED_STORE).put({
					id: stored.id,
					ownerId: owner,
					folderId: decodeURIComponent(folderId),
					request: body,
					inFlight: false,
					previousImportMayHaveSucceeded: false
				});
				kept = true;
			}
		}
		await pending.delete(request.id);
		await tx.done;
		return kept;
	}

	async function readJson(response: Response): Promise<unknown> {
		try {
			return await response.json();
		} catch {
			return null;
		}
	}

	async function replay(request: QueuedRequest, token: string): Promise<Response> {
		const headers: Record<string, string> = {};
		for (const [name, value] of Object.entries(request.headers ?? {})) {
			if (name.toLowerCase() !== 'authorization') headers[name] = value;
		}
		headers.Authorization = `Bearer ${token}`;
		return deps.fetch(request.url, { method: request.method, headers, body: request.body });
	}

	async function processQueue(): Promise<ReplayCounts> {
		const counts: ReplayCounts = { success: 0, failed: 0, conflicts: 0 };
		if (running) return counts;
		running = true;
		try {
			const requests = (await getAll()).sort((a, b) => a.timestamp - b.timestamp);
			if (requests.length === 0) return counts;
			await deps.waitForValidToken(TOKEN_WAIT_MS);
			if (!isTokenValid(await deps.currentToken(), now())) {
				console.log('[OfflineQueue] No valid token available, deferring queue processing');
				return counts;
			}
			const refusals = new Map<string, FolderRefusal[]>();
			for (const [index, request] of requests.entries()) {
				if (index > 0) await sleep(REPLAY_PAUSE_MS);
				const token = await deps.currentToken();
				const user = tokenSubject(token);
				const owner = requestSubject(request);
				// Another user's change waits until that user signs in here again.
				if (!token || !user || owner !== user) continue;
				if (request.retryCount >= MAX_ATTEMPTS) {
					await remove(request.id);
					counts.failed += 1;
					continue;
				}
				if (request.lastRetryAt !== undefined) {
					const due = request.lastRetryAt + 1000 * 2 ** request.retryCount;
					if (now() < due) {
						console.debug(
							`[OfflineQueue] Skipped for backoff, ${Math.ceil((due - now()) / 1000)} s to wait:`,
							request.method,
							request.url
						);
						continue;
					}
				}
				let response: Response;
				try {
					response = await replay(request, token);
				} catch (error) {
					console.warn(
						'[OfflineQueue] Network error, kept for later:',
						request.method,
						request.url,
						error
					);
					await incrementRetryCount(request.id);
					counts.failed += 1;
					continue;
				}
				const status = response.status;
				if (status >= 200 && status < 300) {
					await remove(request.id);
					counts.success += 1;
				} else if (
					status === 429 ||
					status === 401 ||
					status === 408 ||
					status >= 500 ||
					status < 400
				) {
					console.warn(
						'[OfflineQueue] Server error, kept for later:',
						status,
						request.method,
						request.url
					);
					await incrementRetryCount(request.id);
					counts.failed += 1;
				} else if (status === 409) {
					console.warn(
						'[OfflineQueue] Conflict (stale ETag), dropped:',
						request.method,
						request.url
					);
					await remove(request.id);
					counts.conflicts += 1;
					counts.failed += 1;
				} else {
					const refusal = folderRefusal(status, await readJson(response));
					if (refusal && (await keepAsUnsaved(request))) {
						const list = refusals.get(user) ?? [];
						list.push(refusal);
						refusals.set(user, list);
						continue;
					}
					console.warn(
						'[OfflineQueue] Permanent error, dropped:',
						status,
						request.method,
						request.url
					);
					await remove(request.id);
					counts.failed += 1;
				}
			}
			const current = tokenSubject(await deps.currentToken());
			const mine = current ? refusals.get(current) : undefined;
			if (mine && mine.length > 0) deps.notify(keptNotesMessage(mine), KEPT_NOTES_TOAST_MS);
			return counts;
		} finally {
			running = false;
		}
	}

	/** One read-write step on an unsaved note of `ownerId`; null when it is not theirs. */
	async function changeDraft<T>(
		id: string,
		ownerId: string,
		change: (
			note: UnsavedNote,
			store: { put(n: UnsavedNote): Promise<unknown>; delete(): Promise<unknown> }
		) => Promise<T | null>
	): Promise<T | null> {
		const tx = (await init()).transaction(UNSAVED_STORE, 'readwrite');
		const note = await tx.store.get(id);
		let result: T | null = null;
		if (note && note.ownerId === ownerId) {
			result = await change(note, {
				put: (next) => tx.store.put(next),
				delete: () => tx.store.delete(id)
			});
		}
		await tx.done;
		return result;
	}

	async function listUnsavedNotes(ownerId: string): Promise<UnsavedNote[]> {
		const at = now();
		const notes = await (await init()).getAll(UNSAVED_STORE);
		return notes
			.filter((note) => note.ownerId === ownerId && !isLive(note, at))
			.map((note) => (lapsed(note, at) ? { ...note, previousImportMayHaveSucceeded: true } : note));
	}

	function reserveDraft(id: string, ownerId: string): Promise<UnsavedNote | null> {
		return changeDraft(id, ownerId, async (note, store) => {
			const at = now();
			if (isLive(note, at)) return null;
			const next: UnsavedNote = {
				...note,
				inFlight: true,
				reservedAt: at,
				reservationId: newUuid(),
				previousImportMayHaveSucceeded: note.previousImportMayHaveSucceeded || lapsed(note, at)
			};
			await store.put(next);
			return next;
		});
	}

	async function releaseDraft(
		id: string,
		ownerId: string,
		reservationId: string,
		mayHaveSucceeded = true
	): Promise<boolean> {
		const done = await changeDraft(id, ownerId, async (note, store) => {
			if (!reservationId || note.reservationId !== reservationId) return null;
			const next: UnsavedNote = {
				...note,
				inFlight: false,
				previousImportMayHaveSucceeded:
					mayHaveSucceeded || note.previousImportMayHaveSucceeded || lapsed(note, now())
			};
			delete next.reservedAt;
			delete next.reservationId;
			await store.put(next);
			return true;
		});
		return done === true;
	}

	async function completeDraft(
		id: string,
		ownerId: string,
		reservationId: string
	): Promise<boolean> {
		const done = await changeDraft(id, ownerId, async (note, store) => {
			if (!reservationId || note.reservationId !== reservationId) return null;
			await store.delete();
			return true;
		});
		return done === true;
	}

	async function discardDraft(id: string, ownerId: string): Promise<boolean> {
		const done = await changeDraft(id, ownerId, async (note, store) => {
			if (isLive(note, now())) return null;
			await store.delete();
			return true;
		});
		return done === true;
	}

	return {
		init: async () => void (await init()),
		enqueue,
		getAll,
		remove,
		incrementRetryCount,
		processQueue,
		listUnsavedNotes,
		reserveDraft,
		releaseDraft,
		completeDraft,
		discardDraft
	};
}

export type OfflineQueue = ReturnType<typeof createOfflineQueue>;

export const offlineQueue: OfflineQueue = createOfflineQueue({
	fetch: (input, init) => fetch(input, init),
	currentToken: clientAccessToken,
	waitForValidToken: (limitMs) => waitForValidToken(limitMs, { readToken: clientAccessToken }),
	notify: (message, durationMs) => void toastStore.error(message, durationMs)
});
