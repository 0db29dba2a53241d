/**
 * The page's mirror of the native content registry: which ids the registry holds with indexable
 * content, and the front-matter fields of each. Reads race with edits, moves and clears, so every
 * read carries a token and is applied only while nothing newer has touched the id.
 */
import { FrontmatterFieldIndex } from './frontmatterIndex';

/** Content above this many bytes (2 per UTF-16 unit) stays out of the mirror. */
export const MAX_INDEXED_BYTES = 2 * 1024 * 1024;
const READ_BATCH = 10;

export interface ReadToken {
	epoch: number;
	directVersion: number;
	order: number;
}

export interface IndexRead {
	content: string | null;
	mtime?: number | null;
	/** The content's length in UTF-16 units when the reader knows it (a head may be cut short). */
	utf16Units?: number;
	/** False when the file changed while it was read. */
	stable?: boolean;
}

export class LocalSearchIndex {
	readonly fields: FrontmatterFieldIndex;
	private entries = new Set<string>();
	/** Ids registered with the native side whose content this mirror has not read yet. */
	private unread = new Set<string>();
	private versions = new Map<string, number>();
	private directVersions = new Map<string, number>();
	private applied = new Map<string, { mtime: number | null; order: number }>();
	private readOrder = 0;
	private epoch = 0;
	private registrySize: number | null = null;

	constructor(fields = new FrontmatterFieldIndex()) {
		this.fields = fields;
	}

	private bump(map: Map<string, number>, id: string): void {
		map.set(id, (map.get(id) ?? 0) + 1);
	}

	private touch(id: string): void {
		this.bump(this.versions, id);
		this.invalidateReads(id);
	}

	set(id: string, content: string, mtime: number | null = null): void {
		this.touch(id);
		this.unread.delete(id);
		this.applied.set(id, { mtime, order: ++this.readOrder });
		this.store(id, content, content.length);
	}

	remove(id: string): void {
		this.touch(id);
		this.unread.delete(id);
		this.applied.delete(id);
		this.entries.delete(id);
		this.fields.remove(id);
	}

	private store(id: string, content: string | null, units: number): void {
		if (content === null || units * 2 > MAX_INDEXED_BYTES) {
			this.entries.delete(id);
			this.fields.remove(id);
			return;
		}
		this.entries.add(id);
		this.fields.set(id, content);
	}

	has(id: string): boolean {
		return this.entries.has(id);
	}

	getVersion(id: string): number {
		return this.versions.get(id) ?? 0;
	}

	getDirectVersion(id: string): number {
		return this.directVersions.get(id) ?? 0;
	}

	/** Makes every read of the id taken so far stale. */
	invalidateReads(id: string): void {
		this.bump(this.directVersions, id);
	}

	/** The id's content changed where this mirror cannot see it: read it before trusting it. */
	markUnread(id: string): void {
		this.invalidateReads(id);
		this.unread.add(id);
	}

	/** Of the given ids, those whose content is still to be read. */
	unreadAmong(ids: readonly string[]): string[] {
		return ids.filter((id) => this.unread.has(id));
	}

	get size(): number {
		return this.registrySize ?? this.entries.size;
	}

	setRegistrySize(n: number): void {
		this.registrySize = n;
	}

	clear(): void {
		this.entries.clear();
		this.unread.clear();
		this.versions.clear();
		this.directVersions.clear();
		this.applied.clear();
		this.fields.clear();
		this.registrySize = null;
		this.epoch++;
	}

	beginBuildRead(id: string): ReadToken {
		return { epoch: this.epoch, directVersion: this.getDirectVersion(id), order: ++this.readOrder };
	}

	applyBuildResult(
		id: string,
		content: string | null,
		token: ReadToken,
		mtime: number | null = null,
		utf16Units?: number
	): boolean {
		if (token.epoch !== this.epoch || token.directVersion !== this.getDirectVersion(id))
			return false;
		const last = this.applied.get(id);
		if (last) {
			const newer =
				last.mtime !== null && mtime !== null
					? mtime > last.mtime || (mtime === last.mtime && token.order > last.order)
					: token.order > last.order;
			if (!newer) return false;
		}
		this.applied.set(id, { mtime, order: token.order });
		this.unread.delete(id);
		this.bump(this.versions, id);
		this.store(id, content, utf16Units ?? content?.length ?? 0);
		return true;
	}

	/**
	 * Reads ids ten at a time and applies each read that is still current. Applied reads with
	 * content go to `onRead` (the time left out when the read was unstable); reads that were not
	 * applied go to `onDrop`.
	 */
	async readBatched(
		ids: string[],
		reader: (ids: string[]) => Promise<Map<string, IndexRead>>,
		options: {
			tokens?: Map<string, ReadToken>;
			onDrop?: (id: string) => void;
			onRead?: (id: string, content: string, mtime: number | null) => void;
		} = {}
	): Promise<void> {
		for (let i = 0; i < ids.length; i += READ_BATCH) {
			const batch = ids.slice(i, i + READ_BATCH);
			const tokens = new Map(
				batch.map((id) => [id, options.tokens?.get(id) ?? this.beginBuildRead(id)])
			);
			let reads: Map<string, IndexRead>;
			try {
				reads = await reader(batch);
			} catch (error) {
				console.error('[LocalSearchIndex] Failed to index file:', error);
				reads = new Map();
			}
			for (const id of batch) {
				const read = reads.get(id);
				const content = read?.content ?? null;
				const mtime = read?.mtime ?? null;
				if (
					!this.applyBuildResult(id, content, tokens.get(id) as ReadToken, mtime, read?.utf16Units)
				) {
					options.onDrop?.(id);
					continue;
				}
				if (content !== null && this.has(id))
					options.onRead?.(id, content, read?.stable === false ? null : mtime);
			}
		}
	}

	memoryCounts() {
		return {
			localSearchEntries: this.size,
			localSearchContentLength: 0,
			localSearchLargeEntries: 0,
			localSearchWideEntries: 0
		};
	}
}

/** The page's one mirror of the native registry. */
export const localSearchIndex = new LocalSearchIndex();
