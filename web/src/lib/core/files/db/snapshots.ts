/**
 * Local snapshots of files outside git: writing with coalescing and the retention that keeps
 * their number and size bounded. Everything here runs inside the caller's transaction.
 */
import type { IDBPTransaction } from 'idb';
import {
	utf8ByteLength,
	type FileSnapshot,
	type NewSnapshot,
	type SnapshotSource
} from './records';
import { SNAPSHOTS, type LocalFilesSchema, type StoreName } from './schema';

export const SNAPSHOTS_PER_FILE = 50;
export const SNAPSHOT_MAX_AGE_MS = 7 * 24 * 60 * 60 * 1000;
export const SNAPSHOTS_TOTAL = 400;
export const SNAPSHOT_BYTES_TOTAL = 32 * 1024 * 1024;

interface CoalescingWindow {
	windowMs: number;
	maxSpanMs?: number;
}

const COALESCING: Partial<Record<SnapshotSource, CoalescingWindow>> = {
	'autosave-overwrite': { windowMs: 600000 },
	'external-adoption': { windowMs: 25000, maxSpanMs: 600000 }
};

type SnapshotTx = IDBPTransaction<LocalFilesSchema, StoreName[], 'readwrite'>;

/** The file's newest snapshot, or undefined. */
export async function newestSnapshot(
	tx: SnapshotTx,
	fileId: string
): Promise<FileSnapshot | undefined> {
	const range = IDBKeyRange.bound([fileId, -Infinity], [fileId, Infinity]);
	const cursor = await tx
		.objectStore(SNAPSHOTS)
		.index('fileId_timestamp')
		.openCursor(range, 'prev');
	return cursor?.value;
}

/**
 * Writes a snapshot, merging it into the newest one of the file when coalescing asks for it.
 * Answers the id written or merged into, or null when the newest snapshot already holds this
 * content.
 */
export async function writeSnapshot(
	tx: SnapshotTx,
	snapshot: NewSnapshot,
	coalesce: boolean,
	now: number
): Promise<number | null> {
	const store = tx.objectStore(SNAPSHOTS);
	const newest = await newestSnapshot(tx, snapshot.fileId);
	// A snapshot of bytes is never merged or skipped: its text does not tell its bytes.
	const window = coalesce && !snapshot.bytes ? COALESCING[snapshot.source] : undefined;
	let keptId: number | null = null;
	if (
		newest &&
		window &&
		!newest.coalescingStopped &&
		newest.source === snapshot.source &&
		snapshot.timestamp < newest.timestamp + window.windowMs &&
		(window.maxSpanMs === undefined || snapshot.timestamp <= newest.createdAt + window.maxSpanMs)
	) {
		// A burst of captures keeps its first content: that is the state worth going back to.
		await store.put({ ...newest, timestamp: snapshot.timestamp });
		keptId = newest.id;
	} else if (
		newest &&
		!newest.coalescingStopped &&
		!snapshot.bytes &&
		newest.content === snapshot.content &&
		newest.timestamp > now - SNAPSHOT_MAX_AGE_MS
	) {
		return null;
	} else {
		const record = {
			fileId: snapshot.fileId,
			content: snapshot.content,
			timestamp: snapshot.timestamp,
			createdAt: snapshot.timestamp,
			size: utf8ByteLength(snapshot.content) + (snapshot.bytes?.byteLength ?? 0),
			source: snapshot.source,
			...(snapshot.bytes ? { bytes: snapshot.bytes } : {})
		};
		keptId = (await store.add(record as FileSnapshot)) as number;
	}
	await applyRetention(tx, snapshot.fileId, keptId, now);
	return keptId;
}

/**
 * Age first, then the per-file count, then the total count and size walking newest first. The
 * snapshot just written is spared, and the newest of all is always kept whatever its size.
 */
async function applyRetention(
	tx: SnapshotTx,
	fileId: string,
	spare: number,
	now: number
): Promise<void> {
	const store = tx.objectStore(SNAPSHOTS);
	const byTime = store.index('timestamp');

	let cursor = await byTime.openCursor(IDBKeyRange.upperBound(now - SNAPSHOT_MAX_AGE_MS));
	while (cursor) {
		if (cursor.value.id !== spare) await cursor.delete();
		cursor = await cursor.continue();
	}

	const range = IDBKeyRange.bound([fileId, -Infinity], [fileId, Infinity]);
	let ofFile = await store.index('fileId_timestamp').openCursor(range, 'prev');
	let seen = 0;
	while (ofFile) {
		seen += 1;
		if (seen > SNAPSHOTS_PER_FILE && ofFile.value.id !== spare) await ofFile.delete();
		ofFile = await ofFile.continue();
	}

	let all = await byTime.openCursor(null, 'prev');
	let count = 0;
	let bytes = 0;
	while (all) {
		const { id, size } = all.value;
		const first = count === 0;
		count += 1;
		if (
			!first &&
			id !== spare &&
			(count > SNAPSHOTS_TOTAL || bytes + size > SNAPSHOT_BYTES_TOTAL)
		) {
			await all.delete();
			count -= 1;
		} else {
			bytes += size;
		}
		all = await all.continue();
	}
}
