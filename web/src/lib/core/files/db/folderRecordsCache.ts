/**
 * The records of each folder as last read, kept current by this window's writes. A rescan reads
 * a folder's records several times (before listing, before marking records missing, before adding
 * new ones); on a folder of ten thousand notes each read costs as much as scanning the whole
 * folder on disk.
 *
 * A write that names every record it stored or deleted is applied to the entries (and to reads
 * still in flight, which may or may not have seen it: applying a stored record twice is
 * harmless). Any other write of file records, here or announced by another window, drops every
 * entry; watched folders are then read again once writes have been quiet for a moment.
 */
import type { LocalFile } from './records';

const CHANNEL = 'tevra-local-files-records';
/** Records kept in the change log for reads in flight; a read that needs more reads again. */
const LOG_RECORD_LIMIT = 50000;
const REWARM_DELAY_MS = 1500;

interface Change {
	records: LocalFile[];
	deleted: string[];
}

/** Where a read started: writes committed from there on are applied to what it read. */
export interface ReadMark {
	source: object;
	drops: number;
	position: number;
}

export class FolderRecordsCache {
	#writing = 0;
	#reading = 0;
	#drops = 0;
	#entries = new Map<string, LocalFile[]>();
	/** Committed changes, oldest first; `#logStart` is the position of the first one kept. */
	#log: Change[] = [];
	#logStart = 0;
	#logRecords = 0;
	/** The connection the entries were read through; a new one starts empty. */
	#source: object | null = null;
	#channel: BroadcastChannel | null = null;
	#warm = new Map<string, () => void>();
	#warmTimer: ReturnType<typeof setTimeout> | null = null;

	/**
	 * Copies of the folder's records, or null when they must be read: none kept, or a write is
	 * in flight (a database read would wait for it and see its result).
	 */
	get(source: object, folderId: string): LocalFile[] | null {
		this.#listen();
		if (source !== this.#source) {
			this.drop();
			this.#source = source;
		}
		const records = this.#entries.get(folderId);
		if (!records || this.#writing > 0) return null;
		return records.map((r) => ({ ...r }));
	}

	/** Call just before reading a folder's records from the database. */
	mark(source: object): ReadMark {
		this.#reading += 1;
		return { source, drops: this.#drops, position: this.#logStart + this.#log.length };
	}

	/**
	 * Keeps a read made from `mark`, brought up to date, unless entries were dropped since
	 * (null: the read failed).
	 */
	put(mark: ReadMark, folderId: string, records: LocalFile[] | null): void {
		this.#reading -= 1;
		try {
			if (!records) return;
			if (
				mark.source !== this.#source ||
				mark.drops !== this.#drops ||
				mark.position < this.#logStart
			)
				return this.#rewarmLater();
			let current = records.map((r) => ({ ...r }));
			for (const change of this.#log.slice(mark.position - this.#logStart))
				current = applyChange(current, folderId, change);
			this.#entries.set(folderId, current);
		} finally {
			this.#trimLog();
		}
	}

	/**
	 * Marks a write of file records as started. Call the answer when it has settled: with the
	 * records it stored and deleted when it committed and named them all, else with null.
	 */
	beginWrite(): (stored: Change | null) => void {
		this.#writing += 1;
		let ended = false;
		return (stored) => {
			if (ended) return;
			ended = true;
			this.#writing -= 1;
			if (stored) this.#apply(stored);
			else this.drop();
			this.#listen()?.postMessage('written');
		};
	}

	/** Forgets every entry (another window wrote, or a write did not say what it changed). */
	drop(): void {
		this.#drops += 1;
		this.#entries.clear();
		this.#trimLog();
		this.#rewarmLater();
	}

	/** Keeps this folder's records read (`reload` reads them), or stops when `reload` is null. */
	keepWarm(folderId: string, reload: (() => void) | null): void {
		if (!reload) {
			this.#warm.delete(folderId);
			this.#entries.delete(folderId);
			return;
		}
		this.#warm.set(folderId, reload);
		if (!this.#entries.has(folderId)) reload();
	}

	#apply(change: Change): void {
		if (change.records.length === 0 && change.deleted.length === 0) return;
		for (const [folderId, records] of this.#entries)
			this.#entries.set(folderId, applyChange(records, folderId, change));
		if (this.#reading === 0) return;
		this.#log.push(change);
		this.#logRecords += change.records.length + change.deleted.length;
		this.#trimLog();
	}

	/** The log serves reads in flight only, and within a bound. */
	#trimLog(): void {
		if (this.#reading === 0) {
			this.#logStart += this.#log.length;
			this.#log = [];
			this.#logRecords = 0;
			return;
		}
		while (this.#logRecords > LOG_RECORD_LIMIT && this.#log.length > 1) {
			const oldest = this.#log.shift() as Change;
			this.#logRecords -= oldest.records.length + oldest.deleted.length;
			this.#logStart += 1;
		}
	}

	#rewarmLater(): void {
		if (this.#warm.size === 0) return;
		if (this.#warmTimer) clearTimeout(this.#warmTimer);
		this.#warmTimer = setTimeout(() => {
			this.#warmTimer = null;
			for (const [folderId, reload] of this.#warm) if (!this.#entries.has(folderId)) reload();
		}, REWARM_DELAY_MS);
		(this.#warmTimer as { unref?: () => void }).unref?.();
	}

	/** Other windows share the database: their writes drop this window's entries too. */
	#listen(): BroadcastChannel | null {
		if (this.#channel || typeof BroadcastChannel === 'undefined') return this.#channel;
		const channel = new BroadcastChannel(CHANNEL);
		channel.onmessage = () => this.drop();
		// A test process must be able to end while a database object is still around.
		(channel as { unref?: () => void }).unref?.();
		this.#channel = channel;
		return channel;
	}
}

/** A folder's records after a change; the database answers them in id order, and so does this. */
function applyChange(records: LocalFile[], folderId: string, change: Change): LocalFile[] {
	const gone = new Set([...change.deleted, ...change.records.map((r) => r.id)]);
	const kept = records.filter((r) => !gone.has(r.id));
	const added = change.records.filter((r) => r.folderId === folderId).map((r) => ({ ...r }));
	if (added.length === 0) return kept;
	return [...kept, ...added].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}
