/**
 * The page's own writes of the last two seconds, so that the watcher's report of them is not
 * taken for another program's change. Entries are compared by identity: a token captured before
 * a read is "superseded" once a later write replaced it.
 */
import { pathKey } from './paths';

export const OWN_WRITE_WINDOW_MS = 2000;

export interface OwnWrite {
	recordedAt: number;
	/** The text written, for saves whose echo can be verified by reading the file again. */
	content?: string;
}

export class OwnWriteRegister {
	#entries = new Map<string, OwnWrite>();
	#timer: ReturnType<typeof setTimeout> | null = null;
	#lastPrune = Number.NEGATIVE_INFINITY;
	readonly #now: () => number;

	constructor(now: () => number = Date.now) {
		this.#now = now;
	}

	/** Notes a write of the page; answers the entry, the token for later identity checks. */
	record(path: string, content?: string): OwnWrite {
		this.prune();
		const entry: OwnWrite =
			content === undefined ? { recordedAt: this.#now() } : { recordedAt: this.#now(), content };
		this.#entries.set(pathKey(path), entry);
		if (this.#timer === null) this.#arm(OWN_WRITE_WINDOW_MS);
		return entry;
	}

	/** Deletes expired entries, at most once per window. */
	prune(): void {
		const now = this.#now();
		if (now - this.#lastPrune <= OWN_WRITE_WINDOW_MS && this.#lastPrune <= now) return;
		this.#lastPrune = now;
		this.#deleteExpired(now);
	}

	#deleteExpired(now: number): void {
		for (const [key, entry] of this.#entries) {
			if (now - entry.recordedAt > OWN_WRITE_WINDOW_MS) this.#entries.delete(key);
		}
	}

	#arm(delay: number): void {
		this.#timer = setTimeout(() => {
			this.#timer = null;
			const now = this.#now();
			this.#deleteExpired(now);
			if (this.#entries.size === 0) return;
			const earliest = Math.min(...[...this.#entries.values()].map((e) => e.recordedAt));
			this.#arm(Math.max(0, earliest + OWN_WRITE_WINDOW_MS - now + 1));
		}, delay);
	}

	#isRecentEntry(entry: OwnWrite | undefined): entry is OwnWrite {
		return entry !== undefined && this.#now() - entry.recordedAt <= OWN_WRITE_WINDOW_MS;
	}

	isRecent(path: string): boolean {
		return this.#isRecentEntry(this.#entries.get(pathKey(path)));
	}

	recentEntry(path: string): OwnWrite | undefined {
		const entry = this.#entries.get(pathKey(path));
		return this.#isRecentEntry(entry) ? entry : undefined;
	}

	recentContent(path: string): string | undefined {
		return this.recentEntry(path)?.content;
	}

	/** The entry of a path, recent or not: a token for `superseded`. */
	entry(path: string): OwnWrite | undefined {
		return this.#entries.get(pathKey(path));
	}

	/** A newer own write replaced the one captured as `token`. */
	superseded(path: string, token: OwnWrite | undefined): boolean {
		const entry = this.#entries.get(pathKey(path));
		return entry !== undefined && entry !== token;
	}

	/** The write failed: the path stays the page's business, but no content can be verified. */
	dropContent(path: string): void {
		const entry = this.recentEntry(path);
		if (entry) delete entry.content;
	}

	forgetIfUnchanged(path: string, token: OwnWrite): void {
		const key = pathKey(path);
		if (this.#entries.get(key) === token) this.#entries.delete(key);
	}

	/** Keys of recent writes under a directory key. */
	recentPathsUnder(directoryKey: string): string[] {
		const prefix = directoryKey.endsWith('/') ? directoryKey : `${directoryKey}/`;
		return [...this.#entries.keys()].filter((key) => key.startsWith(prefix) && this.isRecent(key));
	}

	/** Forgets the writes at and under a folder's root (the folder is no longer tracked). */
	forgetUnder(rootKey: string): void {
		this.prune();
		const prefix = rootKey.endsWith('/') ? rootKey : `${rootKey}/`;
		for (const key of [...this.#entries.keys()]) {
			if (key === rootKey || key.startsWith(prefix)) this.#entries.delete(key);
		}
		if (this.#entries.size === 0) this.#stop();
	}

	clear(): void {
		this.#entries.clear();
		this.#stop();
		this.#lastPrune = Number.NEGATIVE_INFINITY;
	}

	#stop(): void {
		if (this.#timer !== null) clearTimeout(this.#timer);
		this.#timer = null;
	}

	get size(): number {
		return this.#entries.size;
	}
}
