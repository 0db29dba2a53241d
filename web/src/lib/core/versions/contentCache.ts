import type { VersionKey } from './rail';

export const DEFAULT_CACHE_ENTRIES = 3;
export const DEFAULT_CACHE_BYTES = 4 * 1024 * 1024;

/**
 * The contents of the last versions read, so that switching between the two sides of a
 * comparison does not read them again. Least recently used entries go first, when there are
 * more than `entryCapacity` of them, or when more than two together exceed the byte budget (two
 * always stay, whatever their size). A text counts 2 bytes per UTF-16 code unit.
 */
export class VersionContentCache {
	readonly entryCapacity: number;
	readonly byteBudget: number;
	#entries = new Map<VersionKey, string>();
	#totalBytes = 0;

	constructor(entryCapacity = DEFAULT_CACHE_ENTRIES, byteBudget = DEFAULT_CACHE_BYTES) {
		if (!Number.isSafeInteger(entryCapacity) || entryCapacity < 2) {
			throw new RangeError(
				`VersionContentCache entryCapacity must be a safe integer >= 2, got ${entryCapacity}`
			);
		}
		if (!Number.isFinite(byteBudget) || byteBudget < 1) {
			throw new RangeError(
				`VersionContentCache byteBudget must be a finite number >= 1, got ${byteBudget}`
			);
		}
		this.entryCapacity = entryCapacity;
		this.byteBudget = byteBudget;
	}

	get size(): number {
		return this.#entries.size;
	}

	get totalBytes(): number {
		return this.#totalBytes;
	}

	has(key: VersionKey): boolean {
		return this.#entries.has(key);
	}

	/** The content, which becomes the most recently used. */
	get(key: VersionKey): string | undefined {
		const content = this.#entries.get(key);
		if (content === undefined) return undefined;
		this.#entries.delete(key);
		this.#entries.set(key, content);
		return content;
	}

	set(key: VersionKey, content: string): void {
		this.#remove(key);
		this.#entries.set(key, content);
		this.#totalBytes += content.length * 2;
		while (this.#entries.size > this.entryCapacity) this.#evictOldest();
		while (this.#entries.size > 2 && this.#totalBytes > this.byteBudget) this.#evictOldest();
	}

	clear(): void {
		this.#entries.clear();
		this.#totalBytes = 0;
	}

	#remove(key: VersionKey): void {
		const old = this.#entries.get(key);
		if (old === undefined) return;
		this.#entries.delete(key);
		this.#totalBytes -= old.length * 2;
	}

	#evictOldest(): void {
		const oldest = this.#entries.keys().next();
		if (!oldest.done) this.#remove(oldest.value);
	}
}
