/**
 * The store's working memory of files, kept only while the page runs: what the disk is known to
 * hold, which files are being written, renamed or folded, and the queues that keep writes in
 * order. None of it is persisted; the records and the disk are the truth after a reload.
 */
import type { AssetRewriteRequest } from '$lib/core/files/assetLinks';

export type Flusher = (explicit?: boolean) => boolean;

/** A promise chain: each task starts after the previous one ended, whatever its outcome. */
/**
 * Outside changes held against unsaved text, by file, with the disk time of the change. A hold
 * may carry the notice that offers the disk text: releasing the hold (a save, the disk text
 * taken, the note closed) takes that notice away.
 */
export class OutsideHolds extends Map<string, number> {
	readonly #notices = new Map<string, () => void>();

	setNotice(fileId: string, dismiss: () => void): void {
		this.#notices.get(fileId)?.();
		this.#notices.set(fileId, dismiss);
	}

	override delete(fileId: string): boolean {
		const dismiss = this.#notices.get(fileId);
		this.#notices.delete(fileId);
		dismiss?.();
		return super.delete(fileId);
	}
}

export class SerialQueue {
	#tail: Promise<unknown> = Promise.resolve();

	run<T>(task: () => Promise<T>): Promise<T> {
		const next = this.#tail.then(task, task);
		this.#tail = next.catch(() => {});
		return next;
	}

	/** Resolves once every task queued so far has ended. */
	idle(): Promise<void> {
		return this.#tail.then(() => {});
	}
}

export class FileMemory {
	/** The text last known to equal the disk, for the file it belongs to. */
	cleanBaseline: { fileId: string; text: string } | null = null;
	/** The text of the last user edit per file: a save of exactly it marks the file edited here. */
	readonly lastUserEdit = new Map<string, string>();
	readonly writesInFlight = new Map<string, number>();
	readonly renaming = new Set<string>();
	/** Files being folded into another record: their saves wait for these. */
	readonly folding = new Map<string, Promise<void>>();
	readonly guardedQueues = new Map<string, SerialQueue>();
	readonly saveQueue = new SerialQueue();
	readonly renameQueue = new SerialQueue();
	pendingAssetRewrite: { fileId: string; request: AssetRewriteRequest } | null = null;
	/** Background acceptance of a disk text, per file. */
	readonly acceptance = new Map<string, Promise<unknown>>();
	/** The content-search entry's version per file, raised whenever the page hands it a text. */
	readonly indexVersions = new Map<string, number>();
	/** Disk times of refused outside changes already announced, per file. */
	readonly refusedAnnounced = new Map<string, number>();
	/**
	 * Files whose outside change met unsaved text, with the disk time of that change: their
	 * background save waits until the user saves, or the disk text is taken.
	 */
	readonly outsideHeld = new OutsideHolds();
	missingNoticeFor: string | null = null;
	flusher: Flusher | null = null;
	discard: (() => void) | null = null;
	openGeneration = 0;
	openTarget: string | null = null;
	adoptionSeq = 0;

	guardedQueue(fileId: string): SerialQueue {
		let queue = this.guardedQueues.get(fileId);
		if (!queue) {
			queue = new SerialQueue();
			this.guardedQueues.set(fileId, queue);
		}
		return queue;
	}

	indexVersion(fileId: string): number {
		return this.indexVersions.get(fileId) ?? 0;
	}

	bumpIndexVersion(fileId: string): number {
		const next = this.indexVersion(fileId) + 1;
		this.indexVersions.set(fileId, next);
		return next;
	}

	/** Moves every per-file memory of `from` to `to` (a fold kept `to`). */
	moveFile(from: string, to: string): void {
		if (this.cleanBaseline?.fileId === from)
			this.cleanBaseline = { ...this.cleanBaseline, fileId: to };
		for (const map of [
			this.lastUserEdit,
			this.writesInFlight,
			this.refusedAnnounced,
			this.outsideHeld
		] as Map<string, unknown>[]) {
			if (map.has(from)) {
				map.set(to, map.get(from));
				map.delete(from);
			}
		}
		if (this.renaming.delete(from)) this.renaming.add(to);
		if (this.pendingAssetRewrite?.fileId === from)
			this.pendingAssetRewrite = { ...this.pendingAssetRewrite, fileId: to };
		this.indexVersions.set(to, Math.max(this.indexVersion(to), this.indexVersion(from)) + 1);
		this.indexVersions.delete(from);
		if (this.missingNoticeFor === from) this.missingNoticeFor = to;
	}
}
