/**
 * Folding several records of one file into the record that keeps its identity. With merged
 * dates the records are one file, so nothing they held is deleted: snapshots move to the kept
 * id and the other last-accepted texts become snapshots of it.
 */
import type { IDBPTransaction } from 'idb';
import {
	contentModifiedTime,
	fileHandleKey,
	utf8ByteLength,
	type DiskHandle,
	type LastAcceptedContent,
	type LocalFile
} from './records';
import {
	FILES,
	HANDLES,
	LAST_ACCEPTED,
	SNAPSHOTS,
	type LocalFilesSchema,
	type StoreName
} from './schema';

export interface MergeOptions {
	/** Take the latest dates of all records and keep everything they hold. */
	mergeDates?: boolean;
	/** Records as the caller read them; any that moved since aborts the merge. */
	expected?: LocalFile[];
	/** `kept` may be a record not stored yet. */
	allowNewKept?: boolean;
	/** The kept record comes out "synced" whatever the others say. */
	forceSynced?: boolean;
}

type MergeTx = IDBPTransaction<LocalFilesSchema, StoreName[], 'readwrite'>;

const maxOf = (values: (number | undefined)[]): number | undefined => {
	const present = values.filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
	return present.length ? Math.max(...present) : undefined;
};

const minOf = (values: number[]): number | undefined =>
	values.length ? Math.min(...values) : undefined;

function setOrDelete<K extends keyof LocalFile>(
	file: LocalFile,
	key: K,
	value: LocalFile[K] | undefined
) {
	if (value === undefined) delete file[key];
	else file[key] = value;
}

function movedSince(stored: LocalFile, expected: LocalFile): boolean {
	return (
		stored.folderId !== expected.folderId ||
		stored.relativePath !== expected.relativePath ||
		stored.absolutePath !== expected.absolutePath
	);
}

/**
 * Runs inside one transaction over files, handles, snapshots and last-accepted rows. Answers
 * the dropped ids, or null when a guard failed (the caller aborts the transaction then).
 */
export async function mergeInTransaction(
	tx: MergeTx,
	kept: LocalFile,
	dropIds: string[],
	handle: DiskHandle,
	options: MergeOptions,
	now: number
): Promise<{ record: LocalFile; dropped: LocalFile[] } | null> {
	const files = tx.objectStore(FILES);
	const storedKept = await files.get(kept.id);
	const drops = dropIds.filter((id) => id !== kept.id);
	const storedDrops: LocalFile[] = [];
	for (const id of drops) {
		const record = await files.get(id);
		if (record) storedDrops.push(record);
	}
	const base = storedKept ?? (options.allowNewKept ? kept : undefined);
	if (!base) return null;

	if (options.mergeDates) {
		const stored = new Map<string, LocalFile>();
		for (const record of [storedKept, ...storedDrops]) if (record) stored.set(record.id, record);
		if (stored.size === 0) return null;
		for (const expected of [...(options.expected ?? []), ...(storedKept ? [kept] : [])]) {
			const now = stored.get(expected.id);
			if (now && movedSince(now, expected)) return null;
		}
	}
	if (options.allowNewKept && !storedKept) {
		const sameFolder = await files.index('folderId').getAll(kept.folderId ?? '');
		if (sameFolder.some((f) => f.id !== kept.id && f.relativePath === kept.relativePath))
			return null;
	}

	const records = [...(storedKept ? [storedKept] : []), ...storedDrops];
	const result: LocalFile = { ...kept };

	setOrDelete(result, 'favoritedAt', maxOf(records.map((r) => r.favoritedAt)));
	setOrDelete(result, 'editedInAppAt', maxOf(records.map((r) => r.editedInAppAt)));
	if (result.favoritedAt === undefined) {
		delete result.favoriteRank;
	} else if (storedKept?.favoritedAt !== undefined && Number.isFinite(storedKept.favoriteRank)) {
		result.favoriteRank = storedKept.favoriteRank;
	} else {
		const ranked = records.filter(
			(r) => r.favoritedAt !== undefined && Number.isFinite(r.favoriteRank)
		);
		setOrDelete(result, 'favoriteRank', minOf(ranked.map((r) => r.favoriteRank as number)));
	}

	if (options.mergeDates) {
		const all = storedKept ? records : [kept, ...records];
		result.lastModified = maxOf(all.map((r) => r.lastModified)) ?? 0;
		result.lastSynced = maxOf(all.map((r) => r.lastSynced)) ?? 0;
		setOrDelete(result, 'manuallyOpenedAt', maxOf(all.map((r) => r.manuallyOpenedAt)));
		result.contentModifiedAt = Math.max(...all.map(contentModifiedTime));
		if (all.some((r) => r.lastOpenedAt !== undefined)) {
			result.lastOpenedAt = Math.max(
				...all.map((r) => r.lastOpenedAt ?? r.lastSynced ?? r.lastModified ?? 0)
			);
		}
		if (options.forceSynced || all.some((r) => r.status === 'synced')) {
			result.status = 'synced';
		} else {
			result.status = 'missing';
			result.missingSince = Math.min(...all.map((r) => r.missingSince ?? now));
		}
	} else if (options.forceSynced) {
		result.status = 'synced';
	}
	if (result.status !== 'missing') delete result.missingSince;

	await files.put(result);
	await tx.objectStore(HANDLES).put({ id: fileHandleKey(result.id), handle });
	for (const record of storedDrops) {
		await files.delete(record.id);
		await tx.objectStore(HANDLES).delete(fileHandleKey(record.id));
	}

	const snapshots = tx.objectStore(SNAPSHOTS);
	const accepted = tx.objectStore(LAST_ACCEPTED);
	for (const id of drops) {
		const range = IDBKeyRange.bound([id, -Infinity], [id, Infinity]);
		let cursor = await snapshots.index('fileId_timestamp').openCursor(range);
		while (cursor) {
			if (options.mergeDates) await cursor.update({ ...cursor.value, fileId: result.id });
			else await cursor.delete();
			cursor = await cursor.continue();
		}
	}

	if (options.mergeDates) {
		const rows: LastAcceptedContent[] = [];
		for (const id of [result.id, ...drops]) {
			const row = await accepted.get(id);
			if (row) rows.push(row);
		}
		rows.sort(
			(a, b) => b.mtime - a.mtime || (a.fileId < b.fileId ? -1 : a.fileId > b.fileId ? 1 : 0)
		);
		const [winner, ...others] = rows;
		for (const row of rows) await accepted.delete(row.fileId);
		if (winner) {
			await accepted.put({ ...winner, fileId: result.id });
			const seen = new Set([winner.content]);
			for (const row of others) {
				if (seen.has(row.content)) continue;
				seen.add(row.content);
				await snapshots.add({
					fileId: result.id,
					content: row.content,
					timestamp: now,
					createdAt: now,
					size: utf8ByteLength(row.content),
					source: 'external-adoption'
				} as never);
			}
		}
	} else {
		for (const id of drops) await accepted.delete(id);
	}

	return { record: result, dropped: storedDrops };
}
