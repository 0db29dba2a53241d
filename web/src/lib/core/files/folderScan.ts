/** The folder scan with progress, as the folder add and the full rescans use it. */
import { FolderRootNotFoundError, listen, parseCommandError } from '$lib/platform/bridge';
import { ADDED_FOLDER_MAX_DEPTH, scanTreeConfig } from './scanConfig';
import { getShowGitignored } from './scanConfig';
import { normalizeWindowsPath } from './backend/paths';
import type { FolderScan, ScanProgress, ScannedFile } from './backend/types';
import { fsScanTree } from '$lib/platform/bridge/commands.generated';

export const SCAN_PROGRESS_EVENT = 'fs:scan-progress';

interface NativeScan {
	files: {
		name: string;
		path: string;
		mtimeMs: number;
		absPath: string;
		size?: number;
		inode?: string;
	}[];
	dirs: string[];
	directoryPaths: string[];
	dirsVisited: number;
	truncated: boolean;
	unreadableDirs: number;
	fingerprint?: string;
	gitignoreContent?: string;
}

export interface ScanRequest {
	root: string;
	excludedPaths: string[];
	maxDepth?: number | null;
	rootDescendOnly?: string[] | null;
	onProgress?: (progress: ScanProgress) => void;
	fingerprint?: boolean;
}

/**
 * Scans a folder. A vanished root fails with `FolderRootNotFoundError`; another scan error with
 * its message; progress reports of this scan only reach `onProgress`, the scan's own totals last.
 */
export async function scanWithProgress(request: ScanRequest): Promise<FolderScan> {
	const scanId = crypto.randomUUID();
	const onProgress = request.onProgress;
	const unlisten = onProgress
		? await listen<ScanProgress>(SCAN_PROGRESS_EVENT, (event) => {
				if (event.payload?.scanId === scanId) onProgress(event.payload);
			})
		: null;
	try {
		const fingerprint = request.fingerprint ?? false;
		const config = scanTreeConfig(request.excludedPaths, {
			maxDepth: request.maxDepth ?? null,
			rootDescendOnly: request.rootDescendOnly ?? null,
			scanId,
			emitProgress: onProgress !== undefined,
			fingerprint,
			checkGitignore: fingerprint && !getShowGitignored()
		});
		let scan: NativeScan;
		try {
			scan = await fsScanTree({ root: request.root, config });
		} catch (rejection) {
			const error = parseCommandError(rejection);
			if (error?.errorType === 'root_not_found')
				throw new FolderRootNotFoundError(error.message || undefined);
			if (error) throw new Error(error.message);
			throw rejection;
		}
		const files: ScannedFile[] = scan.files.map((f) =>
			withDiskIdentity(
				{
					name: f.name,
					path: f.path,
					lastModified: f.mtimeMs,
					absPath: normalizeWindowsPath(f.absPath)
				},
				f
			)
		);
		// The walk reports at most every 200 ms: a quick one ends before its first report, and
		// the count it reached would be lost while the folder's records are saved.
		onProgress?.({ scanId, dirsVisited: scan.dirsVisited, filesFound: files.length });
		return { ...scan, files };
	} finally {
		unlisten?.();
	}
}

export { ADDED_FOLDER_MAX_DEPTH };

/** The file with the size and inode a listing gave, where it gave them. */
export function withDiskIdentity<T extends object>(
	file: T,
	listed: { size?: number | null; inode?: string | null }
): T & { size?: number; inode?: string } {
	const out: T & { size?: number; inode?: string } = file;
	if (typeof listed.size === 'number') out.size = listed.size;
	if (typeof listed.inode === 'string' && listed.inode !== '') out.inode = listed.inode;
	return out;
}

const pathOrder = new Intl.Collator();

/** Top-level files first, "readme.md" first among them, then by path in locale order. */
export function compareDisplayOrder(
	a: { relativePath: string },
	b: { relativePath: string }
): number {
	const depth = (p: string) => (p.includes('/') ? 1 : 0);
	const readme = (p: string) => (p.toLowerCase() === 'readme.md' ? 0 : 1);
	return (
		depth(a.relativePath) - depth(b.relativePath) ||
		readme(a.relativePath) - readme(b.relativePath) ||
		pathOrder.compare(a.relativePath, b.relativePath)
	);
}
