/**
 * File identity: one record per file, however the file is reached. Two paths are one file when
 * their canonical forms are equal; records found to stand for one file are folded into one.
 * Identity work is serialised by one lock and bounded by a time budget per pass, so a slow disk
 * defers work to the next start instead of holding the page.
 */
import { openDialog } from '$lib/platform/bridge';
import { commitFold, pathHandle, prepareFold, type LocalFile, type LocalFolder } from './db';
import { anchorOf, db } from './backend/context';
import { GITIGNORE_UNREADABLE, probe, readGitignoreAt } from './backend/folders';
import { fsCanonicalize, fsFileExists, fsReadTextFile, raceDeadline } from './backend/native';
import { baseName, normalizeWindowsPath } from './backend/paths';
import { readExcludedPaths } from './excludedPaths';
import {
	getShowGitignored,
	isMarkdownPath,
	isReadOnlyKind,
	isTrackableInFolder
} from './scanConfig';

const LOCK_STALL_MS = 30000;
const PASS_BUDGET_MS = 4000;
const CANONICAL_MARKER_KEY = 'tevra-local-identity-canonical';
const CANONICAL_MARKER = '283.2';
const PROGRESS_KEY = 'tevra-local-identity-deferred';
const PROGRESS_MAX_TEXT = 262144;
const PROGRESS_MAX_IDS = 10000;

export const BUDGET_EXHAUSTED = 'Identity startup budget exhausted';
export const FOLD_CHANGED = 'File identity changed during folding; deferred until the next pass';
export const RULES_UNAVAILABLE = 'Identity scanner rules unavailable; retry next startup';

// ------------------------------------------------------------------ lock

export type IdentityLockLabel = 'open' | 'rename' | 'relocate' | 'folder-add' | 'sweep';

let chain: Promise<unknown> = Promise.resolve();
let holder: IdentityLockLabel | null = null;
let heldSince = 0;
const waiting: IdentityLockLabel[] = [];

/** Who holds the lock, since when (ms of the page clock), and who waits for it, in order. */
export function identityLockState(): {
	holder: IdentityLockLabel | null;
	heldForMs: number;
	waiting: IdentityLockLabel[];
} {
	return {
		holder,
		heldForMs: holder === null ? 0 : performance.now() - heldSince,
		waiting: [...waiting]
	};
}

/**
 * Runs `task` after every earlier task of the lock, whatever their outcome. Not re-entrant: a
 * task must never wait for another task of this lock.
 */
export function withIdentityLock<T>(label: IdentityLockLabel, task: () => Promise<T>): Promise<T> {
	const stall = setTimeout(() => {
		console.error(
			`[NativeFS] #283 identity lock has not advanced in ${LOCK_STALL_MS}ms — \`${label}\` is stalled; currently held by \`${holder ?? 'nothing'}\`. A slow holder (a large sweep over a network mount) finishes on its own; a holder that is the operation being waited on is the re-entrancy deadlock described above withIdentityLock.`
		);
	}, LOCK_STALL_MS);
	waiting.push(label);
	const run = chain.then(
		() => start(),
		() => start()
	);
	function start(): Promise<T> {
		clearTimeout(stall);
		waiting.splice(waiting.indexOf(label), 1);
		holder = label;
		heldSince = performance.now();
		return task().finally(() => {
			holder = null;
		});
	}
	chain = run.catch(() => {});
	return run;
}

// ------------------------------------------------------------------ canonical paths

/** The canonical form of a path, or null (logged) when it cannot be had before the deadline. */
export async function canonicalize(path: string, deadline?: number): Promise<string | null> {
	try {
		const answer = await probe(() => fsCanonicalize(path), deadline);
		if (typeof answer !== 'string' || answer === '')
			throw new Error('fs_canonicalize returned no path');
		return normalizeWindowsPath(answer);
	} catch (error) {
		console.warn('[NativeFS] canonicalize failed:', error);
		return null;
	}
}

export async function canonicalOrNormal(path: string, deadline?: number): Promise<string> {
	return (await canonicalize(path, deadline)) ?? normalizeWindowsPath(path);
}

function canonicalMarkerSet(): boolean {
	try {
		return globalThis.localStorage?.getItem(CANONICAL_MARKER_KEY) === CANONICAL_MARKER;
	} catch {
		return false;
	}
}

/** While the marker is set, a canonical anchor that differs from a path other than by case is another file. */
function cannotBeSame(record: LocalFile, anchor: string, path: string): boolean {
	return (
		canonicalMarkerSet() &&
		record.canonicalAnchor === true &&
		anchor.toLowerCase() !== path.toLowerCase()
	);
}

// ------------------------------------------------------------------ passes

interface Backoff {
	failures: number;
	skipped: number;
}

interface Progress {
	deferred: string[];
	retries: string[];
	backoff: Record<string, Backoff>;
}

const isInt = (v: unknown, max: number): v is number =>
	Number.isInteger(v) && (v as number) >= 0 && (v as number) <= max;

function readIds(value: unknown): string[] {
	if (!Array.isArray(value) || value.length > PROGRESS_MAX_IDS) return [];
	return value.filter((id): id is string => typeof id === 'string' && id.length <= 1024);
}

export function readProgress(): Progress {
	const empty: Progress = { deferred: [], retries: [], backoff: {} };
	try {
		const text = globalThis.localStorage?.getItem(PROGRESS_KEY);
		if (!text || text.length > PROGRESS_MAX_TEXT) return empty;
		const parsed = JSON.parse(text) as Record<string, unknown>;
		const backoff: Record<string, Backoff> = {};
		const raw = parsed.backoff;
		if (
			raw &&
			typeof raw === 'object' &&
			!Array.isArray(raw) &&
			Object.keys(raw).length <= PROGRESS_MAX_IDS
		) {
			for (const [id, entry] of Object.entries(raw as Record<string, Partial<Backoff>>)) {
				if (entry && isInt(entry.failures, 3) && isInt(entry.skipped, 9)) {
					backoff[id] = { failures: entry.failures, skipped: entry.skipped };
				}
			}
		}
		return { deferred: readIds(parsed.deferred), retries: readIds(parsed.retries), backoff };
	} catch {
		return empty;
	}
}

/** One identity operation: its budget, its cache of canonical anchors and its progress. */
export class IdentityPass {
	readonly deadline = performance.now() + PASS_BUDGET_MS;
	readonly #sweep: boolean;
	readonly #cache = new Map<string, { anchor: string; canonical: string | null }>();
	readonly deferredNow = new Set<string>();
	readonly failedNow = new Set<string>();
	readonly #resolved = new Set<string>();
	readonly #deferred: Set<string>;
	readonly #retries: Set<string>;
	readonly #backoff: Record<string, Backoff>;

	constructor(sweep = false) {
		this.#sweep = sweep;
		const progress = readProgress();
		this.#deferred = new Set(progress.deferred);
		this.#retries = new Set(progress.retries);
		this.#backoff = progress.backoff;
	}

	get callDeadline(): number {
		return this.#sweep ? this.deadline - 1000 : this.deadline;
	}

	get expired(): boolean {
		return performance.now() >= this.deadline;
	}

	async resolve(id: string, anchor: string, retryCandidate: boolean): Promise<string | null> {
		const cached = this.#cache.get(id);
		if (cached) return cached.anchor === anchor ? cached.canonical : null;
		const backoff = this.#backoff[id];
		const skip =
			(!this.#sweep && retryCandidate && this.#retries.has(id)) ||
			(this.#sweep && backoff !== undefined && backoff.failures === 3 && backoff.skipped < 9);
		if (skip) {
			if (this.#sweep && backoff) backoff.skipped += 1;
			this.deferredNow.add(id);
			this.#cache.set(id, { anchor, canonical: null });
			return null;
		}
		let canonical: string | null = null;
		if (this.callDeadline - performance.now() >= 10) {
			canonical = await canonicalize(anchor, this.callDeadline);
			if (canonical === null) this.failedNow.add(id);
			if (this.#sweep) {
				if (canonical === null) {
					this.#backoff[id] = { failures: Math.min(3, (backoff?.failures ?? 0) + 1), skipped: 0 };
				} else {
					delete this.#backoff[id];
				}
			}
		}
		if (canonical === null) this.deferredNow.add(id);
		else this.#resolved.add(id);
		this.#cache.set(id, { anchor, canonical });
		return canonical;
	}

	defer(ids: string[]): void {
		for (const id of ids) {
			this.deferredNow.add(id);
			this.failedNow.add(id);
		}
	}

	/** Ids tried last: retries after the rest, and among equals the deferred ones last. */
	ordered<T extends { id: string }>(records: T[]): T[] {
		const weight = (r: T) => (this.#retries.has(r.id) ? 2 : 0) + (this.#deferred.has(r.id) ? 1 : 0);
		return [...records].sort((a, b) => weight(a) - weight(b));
	}

	async persist(): Promise<void> {
		try {
			const files = new Set((await db.getAllFiles()).map((f) => f.id));
			const folders = new Set((await db.getAllFolders()).map((f) => f.id));
			const present = (id: string) => files.has(id) || folders.has(id);
			const retries = [...new Set([...this.#retries, ...this.failedNow])].filter(
				(id) => !(this.#resolved.has(id) && !this.deferredNow.has(id)) && present(id)
			);
			const deferred = [...this.deferredNow].filter(present);
			const backoff: Record<string, Backoff> = {};
			for (const id of retries) if (this.#backoff[id]) backoff[id] = this.#backoff[id] as Backoff;
			const text = JSON.stringify({ deferred, retries, backoff });
			if (
				text.length <= PROGRESS_MAX_TEXT &&
				deferred.length <= PROGRESS_MAX_IDS &&
				retries.length <= PROGRESS_MAX_IDS
			) {
				globalThis.localStorage?.setItem(PROGRESS_KEY, text);
			}
		} catch {
			// Progress is a hint for the next pass; losing it costs time, not records.
		}
	}
}

// ------------------------------------------------------------------ folders holding a path

export interface FolderRoot {
	folder: LocalFolder;
	rawRoot: string;
	root: string;
}

export interface FolderMatch extends FolderRoot {
	relativePath: string;
}

export async function folderRoots(
	pass?: IdentityPass
): Promise<{ roots: FolderRoot[]; unresolved: LocalFolder[] }> {
	const roots: FolderRoot[] = [];
	const unresolved: LocalFolder[] = [];
	for (const folder of await db.getAllFolders()) {
		const rawRoot = anchorOf(await db.getFolderHandle(folder.id));
		if (!rawRoot) continue;
		const root = pass ? await pass.resolve(folder.id, rawRoot, true) : await canonicalize(rawRoot);
		if (root === null) unresolved.push(folder);
		else roots.push({ folder, rawRoot, root });
	}
	return { roots, unresolved };
}

export function matchFolder(path: string, roots: FolderRoot[]): FolderMatch | null {
	for (const entry of roots) {
		const prefix = entry.root.endsWith('/') ? entry.root : `${entry.root}/`;
		if (path.startsWith(prefix) && path.length > prefix.length) {
			return { ...entry, relativePath: path.slice(prefix.length) };
		}
	}
	return null;
}

/** Whether a file of a folder would be tracked by it: present, trackable, not hidden, not excluded. */
async function isEligible(path: string, match: FolderMatch, deadline: number): Promise<boolean> {
	let exists: boolean;
	try {
		exists = await probe(() => fsFileExists(path), deadline);
	} catch {
		return false;
	}
	if (!exists) return false;
	let patterns: string[] = [];
	if (!getShowGitignored()) {
		const read = await readGitignoreAt(match.root, deadline);
		if (read === 'unavailable') throw new Error(RULES_UNAVAILABLE);
		patterns = read;
	}
	return isTrackableInFolder(match.relativePath, patterns, readExcludedPaths(match.folder));
}

// ------------------------------------------------------------------ candidates and folds

/** Better first: the anchor equal to the path, later open, later sync, smaller id. */
export function compareIdentityCandidates(canonicalPath: string) {
	const finite = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
	return (
		a: { file: LocalFile; anchor: string },
		b: { file: LocalFile; anchor: string }
	): number => {
		const exactA = a.anchor === canonicalPath ? 0 : 1;
		const exactB = b.anchor === canonicalPath ? 0 : 1;
		if (exactA !== exactB) return exactA - exactB;
		const opened = finite(b.file.lastOpenedAt) - finite(a.file.lastOpenedAt);
		if (opened !== 0) return opened;
		const synced = finite(b.file.lastSynced) - finite(a.file.lastSynced);
		if (synced !== 0) return synced;
		return a.file.id < b.file.id ? -1 : a.file.id > b.file.id ? 1 : 0;
	};
}

async function standaloneWithAnchors(
	pass: IdentityPass
): Promise<{ file: LocalFile; anchor: string }[]> {
	const files = pass.ordered(await db.getStandaloneFiles());
	const handles = await db.getFileHandles(files.map((f) => f.id));
	return files.flatMap((file) => {
		const anchor = anchorOf(handles.get(file.id));
		return anchor ? [{ file, anchor }] : [];
	});
}

/** Standalone records that stand for the file at `path`. */
async function standaloneCandidates(
	path: string,
	pass: IdentityPass
): Promise<{ file: LocalFile; anchor: string }[]> {
	const found: { file: LocalFile; anchor: string }[] = [];
	for (const entry of await standaloneWithAnchors(pass)) {
		if (entry.anchor === path) {
			found.push(entry);
			continue;
		}
		if (cannotBeSame(entry.file, entry.anchor, path)) continue;
		if (
			(await pass.resolve(entry.file.id, entry.anchor, entry.file.canonicalAnchor !== true)) ===
			path
		)
			found.push(entry);
	}
	return found;
}

async function findStandaloneRecord(path: string, pass: IdentityPass): Promise<LocalFile | null> {
	const entries = await standaloneWithAnchors(pass);
	const exact = entries.find((e) => e.anchor === path);
	if (exact) return exact.file;
	for (const entry of entries) {
		if (cannotBeSame(entry.file, entry.anchor, path)) continue;
		if (
			(await pass.resolve(entry.file.id, entry.anchor, entry.file.canonicalAnchor !== true)) ===
			path
		)
			return entry.file;
	}
	return null;
}

/**
 * Folds the standalone records of a file into its folder record (made from the first of them
 * when the folder has none yet), moving their snapshots and favourites. Answers the folder
 * record, or null when nothing was to be folded or the file is not the folder's.
 */
export async function foldIntoFolder(
	path: string,
	pass: IdentityPass,
	options: {
		record?: LocalFile | null;
		candidates?: { file: LocalFile; anchor: string }[];
		match?: FolderMatch | null;
	} = {}
): Promise<LocalFile | null> {
	const match = options.match ?? matchFolder(path, (await folderRoots(pass)).roots);
	if (!match) return null;
	const candidates = options.candidates ?? (await standaloneCandidates(path, pass));
	if (candidates.length === 0) return options.record ?? null;
	if (pass.expired) throw new Error(BUDGET_EXHAUSTED);
	if (!(await isEligible(path, match, pass.deadline))) return null;
	const ids = candidates.map((c) => c.file.id);
	const release = await prepareFold(ids, pass.deadline);
	try {
		if (pass.expired) throw new Error(BUDGET_EXHAUSTED);
		if (!(await isEligible(path, match, pass.deadline))) return null;
		const inFolder = await db.getFilesForFolder(match.folder.id);
		let kept = inFolder.find((f) => f.relativePath === match.relativePath) ?? null;
		const allowNewKept = kept === null;
		if (!kept) {
			const first = await db.getFile(ids[0] as string);
			if (!first || first.folderId !== null) return null;
			kept = {
				...first,
				id: crypto.randomUUID(),
				folderId: match.folder.id,
				relativePath: match.relativePath,
				absolutePath: path,
				name: baseName(path),
				hiddenByGitignore: false,
				canonicalAnchor: true
			};
		}
		const expected = [...candidates.map((c) => c.file), ...(allowNewKept ? [] : [kept])];
		const dropped = await db.mergeFileIdentities(kept, ids, pathHandle(path), {
			mergeDates: true,
			expected,
			allowNewKept,
			forceSynced: true
		});
		if (dropped === null) throw new Error(FOLD_CHANGED);
		if (dropped.length) await commitFold(kept, dropped);
		return kept;
	} finally {
		release();
	}
}

async function readForRecord(path: string, deadline?: number): Promise<{ mtime: number }> {
	const read =
		deadline === undefined
			? await fsReadTextFile(path)
			: await raceDeadline(
					fsReadTextFile(path),
					Math.max(0, deadline - performance.now()),
					'read timed out'
				);
	return { mtime: read.stable ? read.mtime_ms : 0 };
}

function newRecord(
	fields: Pick<
		LocalFile,
		'folderId' | 'name' | 'relativePath' | 'absolutePath' | 'canonicalAnchor'
	>,
	mtime: number
): LocalFile {
	const now = Date.now();
	return {
		id: crypto.randomUUID(),
		...fields,
		lastSynced: now,
		lastModified: mtime,
		contentModifiedAt: mtime,
		status: 'synced'
	};
}

export interface OpenByPathOptions {
	documentLink?: boolean;
	/** "create": the file was just written by the page. */
	mode?: 'open' | 'create';
}

/** The record of the file at `path`: found, re-anchored, folded or made. */
export function openFileByPath(
	path: string,
	options: OpenByPathOptions = {}
): Promise<LocalFile | null> {
	return withIdentityLock('open', () => openUnderLock(path, options));
}

async function openUnderLock(
	rawPath: string,
	{ documentLink = false, mode = 'open' }: OpenByPathOptions
): Promise<LocalFile | null> {
	const pass = new IdentityPass();
	try {
		const canonical = await canonicalize(rawPath, pass.deadline);
		if (documentLink) {
			if (canonical === null) return null;
			if (!isMarkdownPath(rawPath) && !isReadOnlyKind(rawPath))
				throw new Error(`This file type can't be opened: ${rawPath}`);
			const exists = await probe(() => fsFileExists(canonical), pass.deadline).catch(() => false);
			if (!exists) return null;
		}
		const path = canonical ?? normalizeWindowsPath(rawPath);
		const canonicalAnchor = canonical !== null;
		const { roots, unresolved } = await folderRoots(pass);
		const match = matchFolder(path, roots);
		const linkDeadline = documentLink ? pass.deadline : undefined;

		let folderRecord: LocalFile | null = null;
		if (!match && unresolved.length) {
			for (const folder of unresolved) {
				const records = await db.getFilesForFolder(folder.id);
				const handles = await db.getFileHandles(records.map((r) => r.id));
				const same = records.find(
					(r) => r.absolutePath === path || anchorOf(handles.get(r.id)) === path
				);
				if (same) return same;
			}
		}
		if (match)
			folderRecord = await openInFolder(path, match, canonicalAnchor, {
				documentLink,
				mode,
				pass,
				linkDeadline
			});
		if (folderRecord) {
			try {
				return (await foldIntoFolder(path, pass, { record: folderRecord, match })) ?? folderRecord;
			} catch (error) {
				console.warn('[NativeFS] Open succeeded; identity fold deferred to startup:', error);
				return folderRecord;
			}
		}

		const standalone = await findStandaloneRecord(path, pass);
		if (standalone) {
			const name = baseName(path);
			const next: LocalFile = {
				...standalone,
				name,
				relativePath: name,
				absolutePath: path,
				canonicalAnchor,
				status: standalone.status === 'missing' && !documentLink ? 'synced' : standalone.status
			};
			await db.saveFile(next, pathHandle(path));
			return next;
		}
		const { mtime } = await readForRecord(path, linkDeadline);
		const name = baseName(path);
		const record = newRecord(
			{ folderId: null, name, relativePath: name, absolutePath: path, canonicalAnchor },
			mtime
		);
		await db.saveFile(record, pathHandle(path));
		return record;
	} finally {
		await pass.persist();
	}
}

async function refreshFolderRecord(
	record: LocalFile,
	path: string,
	canonicalAnchor: boolean,
	documentLink: boolean
): Promise<LocalFile> {
	const next: LocalFile = {
		...record,
		name: baseName(path),
		absolutePath: path,
		canonicalAnchor,
		status: record.status === 'missing' && !documentLink ? 'synced' : record.status
	};
	await db.saveFile(next, pathHandle(path));
	return next;
}

async function openInFolder(
	path: string,
	match: FolderMatch,
	canonicalAnchor: boolean,
	ctx: { documentLink: boolean; mode: 'open' | 'create'; pass: IdentityPass; linkDeadline?: number }
): Promise<LocalFile | null> {
	const byPath = async () =>
		(await db.getFilesForFolder(match.folder.id)).find(
			(f) => f.relativePath === match.relativePath
		) ?? null;
	const existing = await byPath();
	if (existing) return refreshFolderRecord(existing, path, canonicalAnchor, ctx.documentLink);
	try {
		if (!(await isEligible(path, match, ctx.pass.deadline))) return null;
		const { mtime } = await readForRecord(path, ctx.mode === 'open' ? ctx.linkDeadline : undefined);
		const name = baseName(path);
		let vanished: LocalFile | null = null;
		if (ctx.mode === 'open') {
			for (const record of (await db.getFilesForFolder(match.folder.id)).filter(
				(f) => f.name === name
			)) {
				const own = record.absolutePath ?? anchorOf(await db.getFileHandle(record.id));
				if (!own) continue;
				const exists = await probe(() => fsFileExists(own), ctx.pass.deadline);
				if (!exists) {
					vanished = record;
					break;
				}
			}
		}
		const appeared = await byPath();
		if (appeared) {
			const refreshed = await refreshFolderRecord(
				appeared,
				path,
				canonicalAnchor,
				ctx.documentLink
			);
			return refreshed;
		}
		if (vanished) {
			const current = await db.getFile(vanished.id);
			if (current && current.relativePath === vanished.relativePath) {
				const moved: LocalFile = {
					...current,
					relativePath: match.relativePath,
					absolutePath: path,
					canonicalAnchor,
					lastModified: mtime,
					lastSynced: Date.now(),
					status: ctx.documentLink ? current.status : 'synced',
					hiddenByGitignore: false
				};
				await db.saveFile(moved, pathHandle(path));
				return moved;
			}
		}
		const record = newRecord(
			{
				folderId: match.folder.id,
				name,
				relativePath: match.relativePath,
				absolutePath: path,
				canonicalAnchor
			},
			mtime
		);
		record.hiddenByGitignore = false;
		await db.saveFile(record, pathHandle(path));
		return record;
	} catch (error) {
		if (error instanceof Error && error.message === RULES_UNAVAILABLE) throw error;
		console.warn(
			'[NativeFS] folder record for an opened file failed; opening it standalone:',
			error
		);
		return null;
	}
}

/** The Markdown files dialog, then opening the picked file. */
export async function pickFile(): Promise<LocalFile | null> {
	const picked = await openDialog({
		multiple: false,
		filters: [{ name: 'Markdown files', extensions: ['md'] }]
	});
	if (typeof picked !== 'string') return null;
	return openFileByPath(picked);
}

// ------------------------------------------------------------------ start-up sweep

export interface IdentityReconciliation {
	merged: { canonicalPath: string; keptId: string; droppedIds: string[] }[];
	failed: string[];
	reanchored: number;
}

/** Folds standalone records that lie inside tracked folders into the folders' records. */
export async function foldWatchedFiles(
	roots: FolderRoot[],
	pass: IdentityPass,
	handled: Set<string>
): Promise<string[]> {
	const failed: string[] = [];
	const groups = new Map<string, { file: LocalFile; anchor: string }[]>();
	for (const entry of await standaloneWithAnchors(pass)) {
		if (
			canonicalMarkerSet() &&
			entry.file.canonicalAnchor === true &&
			!roots.some((r) =>
				entry.anchor
					.toLowerCase()
					.startsWith(
						`${r.root.toLowerCase().replace(/\/$/, '')}${r.root.startsWith('\\\\') ? '\\' : '/'}`
					)
			)
		) {
			continue;
		}
		const canonical = await pass.resolve(
			entry.file.id,
			entry.anchor,
			entry.file.canonicalAnchor !== true
		);
		if (canonical === null) {
			failed.push(entry.file.id);
			continue;
		}
		groups.set(canonical, [...(groups.get(canonical) ?? []), entry]);
	}
	for (const [path, group] of groups) {
		const match = matchFolder(path, roots);
		if (!match) continue;
		if (pass.expired) throw new Error(BUDGET_EXHAUSTED);
		try {
			await foldIntoFolder(path, pass, { candidates: group, match });
		} catch (error) {
			failed.push((group[0] as { file: LocalFile }).file.id);
			pass.defer(group.map((g) => g.file.id));
			console.warn('[NativeFS] Watched-file identity fold deferred:', error);
		}
		handled.add(path);
	}
	return failed;
}

async function duplicateSweep(
	pass: IdentityPass,
	handled: Set<string>
): Promise<IdentityReconciliation> {
	const result: IdentityReconciliation = { merged: [], failed: [], reanchored: 0 };
	const standalone = await standaloneWithAnchors(pass);
	if (standalone.length === 0) return result;
	if (canonicalMarkerSet() && standalone.every((s) => s.file.canonicalAnchor === true))
		return result;
	const groups = new Map<string, { file: LocalFile; anchor: string }[]>();
	for (const entry of standalone) {
		const canonical =
			canonicalMarkerSet() && entry.file.canonicalAnchor === true
				? entry.anchor
				: await pass.resolve(entry.file.id, entry.anchor, entry.file.canonicalAnchor !== true);
		if (canonical === null) {
			console.warn(
				'[NativeFS] #283 could not canonicalize a record anchor; deferring it:',
				entry.anchor
			);
			result.failed.push(entry.anchor);
			continue;
		}
		if (handled.has(canonical)) continue;
		groups.set(canonical, [...(groups.get(canonical) ?? []), entry]);
	}
	for (const [path, group] of groups) {
		try {
			if (pass.expired) {
				pass.defer(group.map((g) => g.file.id));
				result.failed.push(path);
				continue;
			}
			const members: { file: LocalFile; anchor: string }[] = [];
			let degraded = false;
			for (const { file } of group) {
				const fresh = await db.getFile(file.id);
				const anchor = anchorOf(await db.getFileHandle(file.id));
				if (!fresh || fresh.folderId !== null || !anchor) continue;
				const canonical =
					anchor === path
						? path
						: await pass.resolve(fresh.id, anchor, fresh.canonicalAnchor !== true);
				if (canonical === null) degraded = true;
				else if (canonical === path) members.push({ file: fresh, anchor });
			}
			if (degraded) {
				result.failed.push(path);
				continue;
			}
			if (members.length === 1) {
				const { file, anchor } = members[0] as { file: LocalFile; anchor: string };
				if (anchor !== path || file.absolutePath !== path || file.canonicalAnchor !== true) {
					const name = baseName(path);
					await db.saveFile(
						{ ...file, name, relativePath: name, absolutePath: path, canonicalAnchor: true },
						pathHandle(path)
					);
					result.reanchored += 1;
				}
				continue;
			}
			if (members.length < 2) continue;
			members.sort(compareIdentityCandidates(path));
			const files = members.map((m) => m.file);
			const first = files[0] as LocalFile;
			const name = baseName(path);
			const max = (pick: (f: LocalFile) => number | undefined) =>
				Math.max(...files.map((f) => pick(f) ?? 0).filter(Number.isFinite));
			const kept: LocalFile = {
				...first,
				name,
				relativePath: name,
				absolutePath: path,
				canonicalAnchor: true,
				contentModifiedAt: max((f) => f.contentModifiedAt ?? f.lastModified),
				lastModified: max((f) => f.lastModified),
				lastSynced: max((f) => f.lastSynced),
				status: files.some((f) => f.status === 'synced') ? 'synced' : 'missing'
			};
			if (files.some((f) => f.lastOpenedAt !== undefined))
				kept.lastOpenedAt = max((f) => f.lastOpenedAt ?? f.lastSynced ?? f.lastModified);
			if (files.some((f) => f.manuallyOpenedAt !== undefined))
				kept.manuallyOpenedAt = max((f) => f.manuallyOpenedAt);
			const dropIds = files.slice(1).map((f) => f.id);
			const release = await prepareFold([first.id, ...dropIds], pass.deadline);
			let dropped: string[] | null;
			try {
				dropped = await db.mergeFileIdentities(kept, dropIds, pathHandle(path), {
					mergeDates: true,
					expected: files
				});
				if (dropped?.length) await commitFold(kept, dropped);
			} finally {
				release();
			}
			if (dropped === null) {
				result.failed.push(path);
				continue;
			}
			console.info('[NativeFS] #283 folded duplicate records for one file:', {
				kept: kept.id,
				dropped
			});
			result.merged.push({ canonicalPath: path, keptId: kept.id, droppedIds: dropped });
		} catch (error) {
			console.warn('[NativeFS] #283 could not reconcile a duplicate group:', error);
			result.failed.push(path);
		}
	}
	return result;
}

/** The start-up sweep: watched files folded into their folders, duplicate standalone records merged. */
export function reconcileFileIdentities(): Promise<IdentityReconciliation> {
	return withIdentityLock('sweep', async () => {
		const pass = new IdentityPass(true);
		try {
			const { roots, unresolved } = await folderRoots(pass);
			if (unresolved.length)
				return { merged: [], failed: unresolved.map((f) => f.id), reanchored: 0 };
			const handled = new Set<string>();
			const foldFailures = await foldWatchedFiles(roots, pass, handled);
			const result = await duplicateSweep(pass, handled);
			result.failed.push(...foldFailures);
			if (result.failed.length === 0) {
				try {
					globalThis.localStorage?.setItem(CANONICAL_MARKER_KEY, CANONICAL_MARKER);
				} catch {
					// The marker only saves native calls next time.
				}
			}
			return result;
		} finally {
			await pass.persist();
		}
	});
}

export { GITIGNORE_UNREADABLE };
