/**
 * Write and scan generations of file records, kept in memory. A caller that read records before
 * an await captures its folder's generation and compares it afterwards: a file-record write that
 * landed meanwhile changed it, and one still in flight makes it NaN, which equals nothing.
 */

/** Writes of these fields only never change what a scan would find. */
export type WriteScope = 'scan' | 'metadata';

export class Generations {
	#allWrite = 0;
	#allScan = 0;
	#folderWrite = new Map<string, number>();
	#folderScan = new Map<string, number>();
	#inFlight = 0;
	#inFlightScan = 0;

	/** Marks a file-record write transaction as started; call the answer when it ends. */
	begin(scope: WriteScope): () => void {
		this.#inFlight += 1;
		if (scope === 'scan') this.#inFlightScan += 1;
		let ended = false;
		return () => {
			if (ended) return;
			ended = true;
			this.#inFlight -= 1;
			if (scope === 'scan') this.#inFlightScan -= 1;
		};
	}

	/** A record of this folder (null: standalone files) changed. */
	bump(folderId: string | null, scope: WriteScope): void {
		const key = folderId ?? '';
		this.#folderWrite.set(key, (this.#folderWrite.get(key) ?? 0) + 1);
		if (scope === 'scan') this.#folderScan.set(key, (this.#folderScan.get(key) ?? 0) + 1);
	}

	bumpAll(): void {
		this.#allWrite += 1;
		this.#allScan += 1;
	}

	write(folderId: string | null): number {
		if (this.#inFlight > 0) return Number.NaN;
		return this.#allWrite + (this.#folderWrite.get(folderId ?? '') ?? 0);
	}

	scan(folderId: string | null): number {
		if (this.#inFlightScan > 0) return Number.NaN;
		return this.#allScan + (this.#folderScan.get(folderId ?? '') ?? 0);
	}
}

/** The fields whose changes a scan can never notice. */
const METADATA_FIELDS = new Set([
	'lastOpenedAt',
	'manuallyOpenedAt',
	'favoritedAt',
	'favoriteRank',
	'editedInAppAt',
	'acceptedGitMtime',
	'acceptedGitRepoRoot',
	'acceptedGitIndexVersion',
	'acceptedGitPath'
]);

/** Whether a change of a record from `before` to `after` touched only fields scans ignore. */
export function isMetadataOnlyChange(
	before: object | undefined,
	after: object | undefined
): boolean {
	if (!before || !after) return false;
	const a = before as Record<string, unknown>;
	const b = after as Record<string, unknown>;
	const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
	for (const key of keys) {
		if (a[key] !== b[key] && !METADATA_FIELDS.has(key)) return false;
	}
	return true;
}
