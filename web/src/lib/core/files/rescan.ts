/**
 * Reconciling a tracked folder's records with the disk after a full scan: what went missing, what
 * is new, what moved (kept as the same record), and what changed. Every record update is a
 * compare-before-write, so a save, rename or move that lands during the rescan wins.
 */
import { recordPerfEntry } from '$lib/core/perf';
import { pathHandle, type LocalFile } from './db';
import { db, folderAnchor, ownWrites } from './backend/context';
import { readGitignoreAt } from './backend/folders';
import { fsReadTextFile } from './backend/native';
import { joinPath } from './backend/paths';
import { knownContentHashes, localSearchBaseline } from './backend/search';
import type { FolderScan, ScannedFile } from './backend/types';
import { scanWithProgress, withDiskIdentity } from './folderScan';
import {
	matchMovesByContent,
	matchMovesByIdentity,
	matchMovesByName,
	type MovePair
} from './moveMatching';
import {
	getShowGitignored,
	isExcludedPath,
	isHiddenByGitignore,
	isTrackableInFolder
} from './scanConfig';
import { gitIndexMatchesFile, localSearchHeads } from '$lib/platform/bridge/commands.generated';

export interface ReadContent {
	content: string;
	lastModified: number;
	stable: boolean;
	indexToken?: unknown;
}

export interface RescanResult {
	added: LocalFile[];
	removed: string[];
	moved: { file: LocalFile; oldPath: string; newPath: string }[];
	modified: LocalFile[];
	metadataOnly?: { before: LocalFile; after: LocalFile }[];
	healed?: LocalFile[];
	readContents?: Map<string, ReadContent>;
	scanFingerprint?: { fingerprint: string; writeGeneration: number };
	dirs?: string[];
	directoryPaths?: string[];
	unreadableDirs?: number;
	directoryGitignore?: string[];
	directoriesComplete?: boolean;
	directoryChanges?: { added: string[]; removed: string[] };
	truncated?: boolean;
	dirsVisited?: number;
}

const SMALL_CHANGE_LIMIT = 200;

/** Lets a note's asset folder follow it; the file operations provide the real one. */
export type AssetFollower = (oldPath: string, newPath: string) => Promise<unknown>;
let followAssets: AssetFollower = async () => 'not-applicable';

export function setAssetFollower(follower: AssetFollower): void {
	followAssets = follower;
}

/** The scan a rescan reconciles against, with the records it may judge. */
export interface RescanScope {
	scan: FolderScan;
	/** A scoped rescan judges only records whose directory it listed. */
	inScope: (record: LocalFile) => boolean;
	full: boolean;
	/** Reads a scoped listing already made for own writes. */
	ownReads?: Map<string, ReadContent>;
}

export interface RescanOptions {
	fallbackReason?: string;
	mayUpdateFolder?: () => boolean;
}

/** A full rescan of a folder. */
export async function rescanFolder(
	folderId: string,
	excludedPaths: string[],
	options: RescanOptions = {}
): Promise<RescanResult> {
	const root = await folderAnchor(folderId);
	if (!root) throw new Error('Folder anchor not found');
	const folder = await db.getFolder(folderId);
	try {
		return await reconcile(folderId, root, excludedPaths, options, async () => {
			const scan = await scanWithProgress({
				root,
				excludedPaths,
				maxDepth: null,
				rootDescendOnly: folder?.rootDescendOnly ?? null,
				fingerprint: true
			});
			return { scan, inScope: () => true, full: true };
		});
	} catch (error) {
		console.error('[NativeFS] Failed to rescan folder:', folderId, error);
		throw error;
	}
}

/** Reconciles records with a scan; shared by full and scoped rescans. */
export async function reconcile(
	folderId: string,
	root: string,
	excludedPaths: string[],
	options: RescanOptions,
	scanFolder: (records: LocalFile[]) => Promise<RescanScope>
): Promise<RescanResult> {
	const started = performance.now();
	const scanGeneration = db.captureFileScanGeneration(folderId);
	const records = await db.getFilesForFolder(folderId);
	const tracked = records.filter((r) => !isExcludedPath(r.relativePath, excludedPaths));
	const trackedPaths = new Set(tracked.map((r) => r.relativePath));
	const alreadyMissing = new Set(tracked.filter((r) => r.status === 'missing').map((r) => r.id));

	const { scan, inScope, full, ownReads } = await scanFolder(records);
	const walkMs = performance.now() - started;
	const result: RescanResult = { added: [], removed: [], moved: [], modified: [] };

	if (full) {
		const folder = await db.getFolder(folderId);
		const differs =
			folder &&
			((folder.scanTruncated ?? false) !== scan.truncated ||
				(scan.truncated && folder.scanDirsVisited !== scan.dirsVisited));
		if (folder && differs && (options.mayUpdateFolder?.() ?? true)) {
			const handle = await db.getFolderHandle(folderId);
			if (handle)
				await db.saveFolder(
					{ ...folder, scanTruncated: scan.truncated, scanDirsVisited: scan.dirsVisited },
					handle
				);
			result.truncated = scan.truncated;
			result.dirsVisited = scan.dirsVisited;
		}
	}

	const showGitignored = getShowGitignored();
	let patterns: string[] | 'unavailable' = [];
	if (!showGitignored) {
		patterns =
			scan.gitignoreContent !== undefined
				? scan.gitignoreContent
						.split(/\r?\n|\r/)
						.map((l) => l.trim())
						.filter((l) => l !== '' && !l.startsWith('#'))
				: await readGitignoreAt(root);
	}
	const incomplete = scan.truncated || scan.unreadableDirs > 0;
	const hidden = (path: string) =>
		patterns !== 'unavailable' && isHiddenByGitignore(path, patterns, false);

	const scannedByPath = new Map(scan.files.map((f) => [f.path, f]));
	const found = tracked.filter((r) => scannedByPath.has(r.relativePath));
	let missing = incomplete
		? []
		: tracked.filter((r) => inScope(r) && !scannedByPath.has(r.relativePath));
	// A record that another operation moved meanwhile is not missing.
	if (missing.length) {
		const fresh = new Map((await db.getFilesForFolder(folderId)).map((r) => [r.id, r]));
		missing = missing.filter((r) => fresh.get(r.id)?.relativePath === r.relativePath);
	}
	const vanishedNames = new Set(
		tracked.filter((r) => !scannedByPath.has(r.relativePath)).map((r) => r.name)
	);
	let newFiles = scan.files.filter((f) => !trackedPaths.has(f.path));
	if (incomplete) newFiles = newFiles.filter((f) => !vanishedNames.has(f.name));

	// Moves: by name and path suffix, then by content.
	const consumedRecords = new Set<string>();
	const consumedFiles = new Set<string>();
	const applyMoves = async (pairs: MovePair[], contentMove: boolean) => {
		for (const { record, file } of pairs) {
			consumedRecords.add(record.id);
			consumedFiles.add(file.path);
			const after: LocalFile = withDiskIdentity(
				{
					...record,
					name: file.name,
					relativePath: file.path,
					absolutePath: file.absPath,
					lastModified: file.lastModified,
					lastSynced: Date.now(),
					status: 'synced',
					hiddenByGitignore:
						patterns === 'unavailable' ? record.hiddenByGitignore : hidden(file.path)
				},
				file
			);
			if (after.hiddenByGitignore === undefined) delete after.hiddenByGitignore;
			const guard = contentMove ? () => getShowGitignored() === showGitignored : undefined;
			const moved = await db.applyFileMove(record, after, pathHandle(file.absPath), guard);
			if (!moved) continue;
			if (record.absolutePath)
				await followAssets(record.absolutePath, file.absPath).catch(() => {});
			result.moved.push({ file: moved, oldPath: record.relativePath, newPath: file.path });
		}
	};
	await applyMoves(
		matchMovesByName({
			missing,
			added: newFiles,
			isExcluded: (f) => patterns === 'unavailable' || hidden(f.path),
			previouslyMissing: alreadyMissing
		}),
		false
	);
	const contentCandidates = () =>
		missing.filter((r) => !consumedRecords.has(r.id) && !alreadyMissing.has(r.id));
	const contentFiles = () =>
		patterns === 'unavailable'
			? []
			: newFiles.filter((f) => !consumedFiles.has(f.path) && !hidden(f.path));
	await applyMoves(
		await matchMovesByContent({
			missing: contentCandidates(),
			added: contentFiles(),
			acceptedContent: async (r) => (await db.getLastAccepted(r.id))?.content ?? null,
			read: (f) => fsReadTextFile(f.absPath),
			gitIndexMatches: async (r, f) => {
				try {
					return (
						(await gitIndexMatchesFile({
							oldPath: joinPath(root, r.relativePath),
							newPath: f.absPath,
							roots: [root],
							lastModified: f.lastModified
						})) === true
					);
				} catch {
					return false;
				}
			}
		}),
		true
	);
	// Notes renamed and moved at once, which neither the name nor the directory tells.
	await applyMoves(
		await matchMovesByIdentity({
			missing: contentCandidates(),
			added: contentFiles(),
			knownHashes: knownContentHashes,
			read: (f) => fsReadTextFile(f.absPath)
		}),
		true
	);

	// Additions.
	let addPatterns = patterns;
	const preferenceNow = getShowGitignored();
	if (showGitignored && !preferenceNow) addPatterns = await readGitignoreAt(root);
	const mayAdd = !(addPatterns === 'unavailable' && !preferenceNow);
	if (mayAdd) {
		const nowTracked = new Set((await db.getFilesForFolder(folderId)).map((r) => r.relativePath));
		const stamp = Date.now();
		const additions: LocalFile[] = [];
		for (const file of newFiles) {
			if (consumedFiles.has(file.path) || nowTracked.has(file.path)) continue;
			const rules = addPatterns === 'unavailable' || preferenceNow ? [] : addPatterns;
			if (!isTrackableInFolder(file.path, rules, excludedPaths)) continue;
			additions.push(
				withDiskIdentity(
					{
						id: crypto.randomUUID(),
						folderId,
						name: file.name,
						relativePath: file.path,
						absolutePath: file.absPath,
						lastSynced: stamp,
						lastModified: file.lastModified,
						contentModifiedAt: file.lastModified,
						status: 'synced'
					} satisfies LocalFile,
					file
				)
			);
		}
		await db.saveNewFiles(
			additions,
			additions.map((a) => pathHandle(a.absolutePath as string))
		);
		result.added.push(...additions);
	}

	// Removals.
	for (const record of missing) {
		if (consumedRecords.has(record.id) || alreadyMissing.has(record.id) || !inScope(record))
			continue;
		await db.updateFileStatus(record.id, 'missing');
		result.removed.push(record.id);
	}

	// Changes of the records the scan found.
	const inScopeFound = found.filter(inScope);
	const changedCount =
		result.added.length +
		inScopeFound.filter((r) => {
			const f = scannedByPath.get(r.relativePath) as ScannedFile;
			return (
				f.lastModified > r.lastModified ||
				ownWrites.recentContent(f.absPath) !== undefined ||
				r.status !== 'synced' ||
				r.absolutePath !== f.absPath
			);
		}).length;
	const smallChange = changedCount <= SMALL_CHANGE_LIMIT;
	const healed: LocalFile[] = [];
	const metadataOnly: { before: LocalFile; after: LocalFile }[] = [];
	const readContents = new Map<string, ReadContent>();
	let fingerprintValid = true;
	const identities: { id: string; relativePath: string; size: number; inode: string }[] = [];

	for (const record of inScopeFound) {
		const file = scannedByPath.get(record.relativePath) as ScannedFile;
		if (
			file.size !== undefined &&
			file.inode !== undefined &&
			(file.size !== record.size || file.inode !== record.inode)
		) {
			identities.push({
				id: record.id,
				relativePath: record.relativePath,
				size: file.size,
				inode: file.inode
			});
		}
		let current = record;
		let wasHealed = false;
		if (current.status !== 'synced') {
			await db.updateFileStatus(current.id, 'synced');
			wasHealed = true;
		}
		if (current.absolutePath !== file.absPath) {
			const now = await db.getFile(current.id);
			if (now?.relativePath === current.relativePath) {
				await db.updateFileAbsolutePath(current.id, file.absPath);
				wasHealed = true;
			}
		}
		const handle = await db.getFileHandle(current.id);
		if (!handle || handle.kind !== 'path' || handle.path !== file.absPath) {
			await db.updateFileHandle(current.id, pathHandle(file.absPath));
		}
		if (wasHealed) current = (await db.getFile(current.id)) ?? current;

		const token = ownWrites.entry(file.absPath);
		const ownContent = ownWrites.recentContent(file.absPath);
		let diverges = false;
		let read: ReadContent | undefined;
		if (ownContent !== undefined) {
			try {
				read = ownReads?.get(current.id);
				if (!read) {
					const disk = await fsReadTextFile(file.absPath);
					read = { content: disk.content, lastModified: disk.mtime_ms, stable: disk.stable };
				}
				diverges = !read.stable || read.content !== ownContent;
			} catch {
				diverges = true;
			}
		}
		if (file.lastModified <= current.lastModified && !diverges) {
			if (wasHealed) healed.push(current);
			continue;
		}
		let contentChanged = true;
		if (smallChange && ownContent === undefined) {
			const baseline = await localSearchBaseline(
				current.id,
				current.lastModified,
				current.contentModifiedAt
			).catch(() => undefined);
			if (baseline) {
				const heads = await localSearchHeads({ ids: [current.id] }).catch(() => []);
				const head = heads.find((h) => h.id === current.id);
				if (head && head.hash === baseline.hash && head.stable && !head.lossy && !baseline.lossy)
					contentChanged = false;
			}
		}
		const latest = await db.getFile(current.id);
		if (!latest) continue;
		if (
			diverges
				? latest.lastModified !== current.lastModified
				: latest.lastModified >= file.lastModified
		) {
			if (wasHealed) healed.push(latest);
			continue;
		}
		if (ownWrites.superseded(file.absPath, token)) {
			fingerprintValid = false;
			continue;
		}
		const adopted = await db.adoptFileDiskMetadata(latest, file.lastModified, contentChanged);
		if (!adopted) continue;
		if (!contentChanged) {
			metadataOnly.push({ before: latest, after: adopted });
			continue;
		}
		if (diverges && read?.stable && token) ownWrites.forgetIfUnchanged(file.absPath, token);
		if (read) readContents.set(adopted.id, read);
		result.modified.push(adopted);
	}

	await db
		.recordDiskIdentities(identities)
		.catch((error) => console.warn('[NativeFS] Could not keep files’ disk identities:', error));

	if (metadataOnly.length) result.metadataOnly = metadataOnly;
	if (full || healed.length) result.healed = healed;
	if (readContents.size) result.readContents = readContents;

	if (full) {
		const preferenceSame = getShowGitignored() === showGitignored;
		if (scan.fingerprint && fingerprintValid && preferenceSame) {
			result.scanFingerprint = { fingerprint: scan.fingerprint, writeGeneration: scanGeneration };
		}
		const known = patterns !== 'unavailable' && preferenceSame;
		result.dirs = known
			? scan.dirs.filter((d) => !isHiddenByGitignore(d, patterns as string[], true))
			: scan.dirs;
		result.directoryPaths = scan.directoryPaths;
		result.unreadableDirs = scan.unreadableDirs;
		if (known) result.directoryGitignore = showGitignored ? [] : (patterns as string[]);
		result.directoriesComplete = !incomplete && known;
	}

	recordPerfEntry({
		type: full ? 'rescan-full' : 'rescan-incremental',
		fallback: options.fallbackReason,
		folderId,
		walkMs: Math.round(walkMs * 10) / 10,
		reconcileMs: Math.round((performance.now() - started - walkMs) * 10) / 10,
		scanned: scan.files.length,
		existing: tracked.length,
		added: result.added.length,
		removed: result.removed.length,
		moved: result.moved.length,
		modified: result.modified.length
	});
	return result;
}
