/**
 * Finding which vanished records reappeared as new files: first by file name and the longest
 * common path suffix (a moved or renamed-folder file), then by content for files renamed in place,
 * then by the file's own identity on disk or its text's hash for files renamed and moved at once.
 * Anything that is not one record against one file stays unmatched: a wrong match would give one
 * note another's history.
 */
import type { LocalFile } from './db';
import type { ScannedFile } from './backend/types';

export interface MovePair {
	record: LocalFile;
	file: ScannedFile;
}

export interface NameMatchInput {
	missing: LocalFile[];
	added: ScannedFile[];
	/** New files the folder would not track (hidden or unknown rules). */
	isExcluded: (file: ScannedFile) => boolean;
	/** Ids already missing before this rescan. */
	previouslyMissing: ReadonlySet<string>;
}

const hasTime = (t: number) => typeof t === 'number' && Number.isFinite(t) && t !== 0;

interface TrieNode {
	children: Map<string, TrieNode>;
	records: LocalFile[];
	files: ScannedFile[];
}

const newNode = (): TrieNode => ({ children: new Map(), records: [], files: [] });

function insert(root: TrieNode, path: string, place: (node: TrieNode) => void): void {
	let node = root;
	for (const segment of path.split('/').reverse()) {
		let child = node.children.get(segment);
		if (!child) {
			child = newNode();
			node.children.set(segment, child);
		}
		node = child;
	}
	place(node);
}

/** Deepest nodes first: one record against one file matches; several of both are ambiguous. */
function resolveTrie(
	node: TrieNode,
	pairs: MovePair[],
	ambiguous: { records: Set<LocalFile>; files: Set<ScannedFile> }
): { records: LocalFile[]; files: ScannedFile[] } {
	const records = [...node.records];
	const files = [...node.files];
	for (const child of node.children.values()) {
		const left = resolveTrie(child, pairs, ambiguous);
		records.push(...left.records);
		files.push(...left.files);
	}
	if (records.length === 0 || files.length === 0) return { records, files };
	if (records.length === 1 && files.length === 1) {
		pairs.push({ record: records[0] as LocalFile, file: files[0] as ScannedFile });
	} else {
		for (const r of records) ambiguous.records.add(r);
		for (const f of files) ambiguous.files.add(f);
	}
	return { records: [], files: [] };
}

type Kind = 'live-exact' | 'tombstone-exact' | 'live-non-exact';

/** Matches by name and path suffix. */
export function matchMovesByName(input: NameMatchInput): MovePair[] {
	const pairs: MovePair[] = [];
	const recordsByName = new Map<string, LocalFile[]>();
	for (const r of input.missing)
		recordsByName.set(r.name, [...(recordsByName.get(r.name) ?? []), r]);
	const filesByName = new Map<string, ScannedFile[]>();
	for (const f of input.added) filesByName.set(f.name, [...(filesByName.get(f.name) ?? []), f]);

	for (const [name, allRecords] of recordsByName) {
		const allFiles = filesByName.get(name);
		if (!allFiles) continue;
		const used = { records: new Set<LocalFile>(), files: new Set<ScannedFile>() };
		const ambiguous = { records: new Set<LocalFile>(), files: new Set<ScannedFile>() };
		const free = <T>(items: T[], usedSet: Set<T>, ambiguousSet: Set<T>) =>
			items.filter((i) => !usedSet.has(i) && !ambiguousSet.has(i));

		const passes: { files: ScannedFile[]; excludedPass: boolean }[] = [
			{ files: allFiles.filter((f) => !input.isExcluded(f)), excludedPass: false },
			{ files: allFiles.filter((f) => input.isExcluded(f)), excludedPass: true }
		];
		for (const pass of passes) {
			if (pass.excludedPass) {
				const plain = passes[0]?.files ?? [];
				if (!plain.every((f) => used.files.has(f))) break;
			}
			const kinds: Kind[] = pass.excludedPass
				? ['live-exact', 'tombstone-exact']
				: ['live-exact', 'tombstone-exact', 'live-non-exact'];
			for (const kind of kinds) {
				const tombstone = kind === 'tombstone-exact';
				const exact = kind !== 'live-non-exact';
				let records = free(allRecords, used.records, ambiguous.records).filter(
					(r) => input.previouslyMissing.has(r.id) === tombstone
				);
				let files = free(pass.files, used.files, ambiguous.files);
				if (exact) {
					records = records.filter((r) => hasTime(r.lastModified));
					files = files.filter((f) => hasTime(f.lastModified));
					const fileTimes = new Set(files.map((f) => f.lastModified));
					const recordTimes = new Set(records.map((r) => r.lastModified));
					records = records.filter((r) => fileTimes.has(r.lastModified));
					files = files.filter((f) => recordTimes.has(f.lastModified));
				}
				if (records.length === 0 || files.length === 0) continue;
				const tries = new Map<number, TrieNode>();
				const trieFor = (time: number) => {
					const key = exact ? time : 0;
					let trie = tries.get(key);
					if (!trie) {
						trie = newNode();
						tries.set(key, trie);
					}
					return trie;
				};
				for (const r of records)
					insert(trieFor(r.lastModified), r.relativePath, (n) => n.records.push(r));
				for (const f of files) insert(trieFor(f.lastModified), f.path, (n) => n.files.push(f));
				const found: MovePair[] = [];
				for (const trie of tries.values()) resolveTrie(trie, found, ambiguous);
				for (const pair of found) {
					used.records.add(pair.record);
					used.files.add(pair.file);
					pairs.push(pair);
				}
			}
		}
	}
	return pairs;
}

export interface ContentMatchInput {
	missing: LocalFile[];
	added: ScannedFile[];
	/** The record's last accepted text, if the page kept one. */
	acceptedContent: (record: LocalFile) => Promise<string | null>;
	read: (
		file: ScannedFile
	) => Promise<{ content: string; stable: boolean; lossy: boolean; mtime_ms: number }>;
	/** git's index holds the new file's content under the record's old path. */
	gitIndexMatches: (record: LocalFile, file: ScannedFile) => Promise<boolean>;
}

const directoryOf = (path: string) => path.slice(0, Math.max(0, path.lastIndexOf('/')));
const extensionOf = (path: string) => {
	const name = path.slice(path.lastIndexOf('/') + 1);
	const dot = name.lastIndexOf('.');
	return dot <= 0 ? '' : name.slice(dot).toLowerCase();
};

/** Matches files renamed in place: same directory, extension and mtime, and the same content. */
export async function matchMovesByContent(input: ContentMatchInput): Promise<MovePair[]> {
	const key = (path: string, mtime: number) =>
		`${directoryOf(path)}\u0000${extensionOf(path)}\u0000${mtime}`;
	const records = new Map<string, LocalFile[]>();
	for (const r of input.missing) {
		if (!hasTime(r.lastModified)) continue;
		const k = key(r.relativePath, r.lastModified);
		records.set(k, [...(records.get(k) ?? []), r]);
	}
	const files = new Map<string, ScannedFile[]>();
	for (const f of input.added) {
		const k = key(f.path, f.lastModified);
		files.set(k, [...(files.get(k) ?? []), f]);
	}
	const pairs: MovePair[] = [];
	for (const [k, group] of records) {
		const candidates = files.get(k);
		if (group.length !== 1 || candidates?.length !== 1) continue;
		const record = group[0] as LocalFile;
		const file = candidates[0] as ScannedFile;
		let same = false;
		try {
			const accepted = await input.acceptedContent(record);
			if (accepted !== null) {
				const read = await input.read(file);
				same =
					read.stable &&
					!read.lossy &&
					read.mtime_ms === file.lastModified &&
					read.content === accepted;
			} else {
				same = await input.gitIndexMatches(record, file);
			}
		} catch {
			same = false;
		}
		if (same) pairs.push({ record, file });
	}
	return pairs;
}

export interface IdentityMatchInput {
	missing: LocalFile[];
	added: ScannedFile[];
	/** The hash of each record's text at its recorded time, where the page learnt it. */
	knownHashes: (records: LocalFile[]) => Promise<Map<string, string>>;
	read: (file: ScannedFile) => Promise<{ hash: string; stable: boolean; lossy: boolean }>;
}

/** New files read at most per rescan to find a record's text; the rest stay new files. */
export const IDENTITY_READ_LIMIT = 64;

/** Keeps the pairs in which neither side is paired twice. */
function oneToOne(candidates: MovePair[]): MovePair[] {
	const records = new Map<LocalFile, number>();
	const files = new Map<ScannedFile, number>();
	for (const { record, file } of candidates) {
		records.set(record, (records.get(record) ?? 0) + 1);
		files.set(file, (files.get(file) ?? 0) + 1);
	}
	return candidates.filter((p) => records.get(p.record) === 1 && files.get(p.file) === 1);
}

/**
 * Matches files another program renamed or moved, under any name and in any directory, when
 * the page never read their text: first the file itself, told by its size, time and inode
 * (a rename or a move on one disk keeps all three); then, for records whose text the page knows
 * by its hash, a new file of the same size (or, when a size is unknown, the same time and
 * extension) read now, whose text has that hash.
 */
export async function matchMovesByIdentity(input: IdentityMatchInput): Promise<MovePair[]> {
	const key = (size: number | undefined, mtime: number, inode: string | undefined) =>
		size === undefined || inode === undefined || !hasTime(mtime)
			? null
			: `${size}\u0000${mtime}\u0000${inode}`;
	const filesByKey = new Map<string, ScannedFile[]>();
	for (const f of input.added) {
		const k = key(f.size, f.lastModified, f.inode);
		if (k !== null) filesByKey.set(k, [...(filesByKey.get(k) ?? []), f]);
	}
	const sameFile = oneToOne(
		input.missing.flatMap((record) => {
			const k = key(record.size, record.lastModified, record.inode);
			return (k === null ? [] : (filesByKey.get(k) ?? [])).map((file) => ({ record, file }));
		})
	);
	const pairedRecords = new Set(sameFile.map((p) => p.record));
	const pairedFiles = new Set(sameFile.map((p) => p.file));
	const records = input.missing.filter((r) => !pairedRecords.has(r));
	const files = input.added.filter((f) => !pairedFiles.has(f));
	if (records.length === 0 || files.length === 0) return sameFile;

	const hashes = await input.knownHashes(records).catch(() => new Map<string, string>());
	const reads = new Map<ScannedFile, Promise<string | null>>();
	const hashOf = (file: ScannedFile): Promise<string | null> => {
		let read = reads.get(file);
		if (!read) {
			if (reads.size >= IDENTITY_READ_LIMIT) return Promise.resolve(null);
			read = input.read(file).then(
				(r) => (r.stable && !r.lossy ? r.hash : null),
				() => null
			);
			reads.set(file, read);
		}
		return read;
	};
	const sameText: MovePair[] = [];
	for (const record of records) {
		const hash = hashes.get(record.id);
		if (!hash) continue;
		const extension = extensionOf(record.relativePath);
		for (const file of files) {
			if (extensionOf(file.path) !== extension) continue;
			const alike =
				record.size !== undefined && file.size !== undefined
					? record.size === file.size
					: record.lastModified === file.lastModified && hasTime(file.lastModified);
			if (alike && (await hashOf(file)) === hash) sameText.push({ record, file });
		}
	}
	return [...sameFile, ...oneToOne(sameText)];
}
