/**
 * Which history a note has (git or local snapshots) and which repository a folder lies in, as
 * the native side finds them. Every opened note, folder menu and external-change check asks, so
 * the answers are cached until a caller invalidates them; a generation counter keeps an answer
 * that arrives after an invalidation out of the caches (it still reaches its caller).
 */
import {
	gitFolderRepoRoot,
	gitIndexVersion,
	gitRepoRoot
} from '$lib/platform/bridge/commands.generated';

export type HistoryRoute =
	{ engine: 'git'; repoRoot: string; relPath: string } | { engine: 'snapshot' };

export interface ResolveHistoryRouteOptions {
	/** Skip the cache and ask the native side. */
	fresh?: boolean;
	/** Reject with the command's error instead of falling back to the snapshot engine. */
	throwOnError?: boolean;
	/** Store the answer (the default). */
	cacheResult?: boolean;
}

export interface ResolveFolderRepoRootOptions {
	/** Reject with the command's error instead of answering null. */
	throwOnError?: boolean;
}

const SNAPSHOT_ROUTE: HistoryRoute = Object.freeze({ engine: 'snapshot' });

const fileRoutes = new Map<string, HistoryRoute>();
const folderRoots = new Map<string, string | null>();
let generation = 0;

/**
 * The directory that holds a path: the text before the last "/", or "/" when there is no "/"
 * or only a leading one. Git commands about a note pass it as their only allowed root.
 */
export function parentDirectory(path: string): string {
	const last = path.lastIndexOf('/');
	return last <= 0 ? '/' : path.slice(0, last);
}

function routeFromAnswer(answer: unknown): HistoryRoute {
	if (answer === null) return SNAPSHOT_ROUTE;
	if (typeof answer === 'object') {
		const { root, rel_path: relPath } = answer as Record<string, unknown>;
		if (typeof root === 'string' && typeof relPath === 'string') {
			return { engine: 'git', repoRoot: root, relPath };
		}
	}
	throw new TypeError('git_repo_root answered neither a location nor null');
}

/** The history engine of a file; a failure falls back to local snapshots unless asked not to. */
export async function resolveHistoryRoute(
	filePath: string,
	roots: string[],
	options: ResolveHistoryRouteOptions = {}
): Promise<HistoryRoute> {
	const { fresh = false, throwOnError = false, cacheResult = true } = options;
	if (!fresh) {
		const cached = fileRoutes.get(filePath);
		if (cached) return cached;
	}
	const started = generation;
	try {
		const route = routeFromAnswer(await gitRepoRoot({ filePath, roots }));
		if (cacheResult && started === generation) fileRoutes.set(filePath, route);
		return route;
	} catch (error) {
		if (throwOnError) throw error;
		console.warn(
			'[localFileGitRouting] repo-root resolution failed, falling back to the snapshot history:',
			error
		);
		return SNAPSHOT_ROUTE;
	}
}

/** The repository root of a folder, or null when it lies in none (or the question failed). */
export async function resolveFolderRepoRoot(
	folderPath: string,
	roots: string[],
	options: ResolveFolderRepoRootOptions = {}
): Promise<string | null> {
	if (folderRoots.has(folderPath)) return folderRoots.get(folderPath) ?? null;
	const started = generation;
	try {
		const answer = await gitFolderRepoRoot({ folderPath, roots });
		if (answer !== null && typeof answer !== 'string') {
			throw new TypeError('git_folder_repo_root answered neither a path nor null');
		}
		if (started === generation) folderRoots.set(folderPath, answer);
		return answer;
	} catch (error) {
		if (options.throwOnError) throw error;
		console.warn(
			'[localFileGitRouting] folder repo-root resolution failed, offering no Pull:',
			error
		);
		return null;
	}
}

/** The repository's index version as the native side reads it; null for none or any failure. */
export async function readGitIndexVersion(repoRoot: string): Promise<string | null> {
	try {
		const answer = await gitIndexVersion({ repoRoot });
		return typeof answer === 'string' ? answer : null;
	} catch {
		return null;
	}
}

function dropUnder<V>(cache: Map<string, V>, path: string, prefix: string): void {
	for (const key of [...cache.keys()]) {
		if (key === path || key.startsWith(prefix)) cache.delete(key);
	}
}

/**
 * Forgets cached answers: with no path all of them, with a path those of the path itself and of
 * everything below it ("/notes" does not touch "/notes2"). Answers still on their way when this
 * runs are not cached.
 */
export function invalidateGitRouting(path?: string): void {
	generation += 1;
	if (path === undefined || path === null) {
		fileRoutes.clear();
		folderRoots.clear();
		return;
	}
	const prefix = path.endsWith('/') ? path : `${path}/`;
	const exact = path.endsWith('/') && path.length > 1 ? path.slice(0, -1) : path;
	dropUnder(fileRoutes, exact, prefix);
	dropUnder(folderRoots, exact, prefix);
}
