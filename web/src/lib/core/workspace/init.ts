/** Loading the workspace from the database at start. */
import { isDesktopApp } from '$lib/platform/bridge';
import { initPerfLog, recordPerfEntry } from '$lib/core/perf/log';
import { startResponsivenessMonitor } from '$lib/core/perf/monitor/monitor';
import { nextPaint } from '$lib/core/perf/paint';
import { localFilesDb, LocalFilesSchemaError, type LocalFile } from '$lib/core/files/db';
import { BLOCKED_MESSAGE } from '$lib/core/files/db/connection';
import { readExcludedPaths } from '$lib/core/files/excludedPaths';
import { isExcludedPath } from '$lib/core/files/scanConfig';
import type { RecordsState, Records } from './records';
import type { Shared } from './state';
import type { Status } from './status';
import { keepExpandedKeys, readExpandedFolders, type TreeOperations } from './tree';

export const INIT_SLOW_MS = 10000;
export const INIT_NOTICE_TAG = 'local-files-init';
export const INIT_SLOW_TEXT = 'Local files are taking longer than usual to load.';
export const INIT_BLOCKED_DESKTOP_TEXT =
	'Local files could not load because another Tevra window is using the database. Close the other windows, then reload.';
export const INIT_BLOCKED_BROWSER_TEXT =
	'Local files could not load. Close other Tevra tabs, then reload.';
export const INIT_SCHEMA_TEXT =
	'Local files could not load in this version. Update Tevra and reopen it.';
export const INIT_FAILED_TEXT = 'Local files could not load. Reload Tevra to try again.';

function reloadPage(): void {
	if (isDesktopApp()) {
		location.reload();
		return;
	}
	const url = new URL(location.href);
	url.searchParams.set('_reload', String(Date.now()));
	location.assign(url.toString());
}

/** The notice for a failed load, chosen by its cause. */
export function initFailureNotice(error: unknown): { text: string; reload: boolean } {
	if (error instanceof LocalFilesSchemaError) return { text: INIT_SCHEMA_TEXT, reload: false };
	if (error instanceof Error && error.message === BLOCKED_MESSAGE) {
		return {
			text: isDesktopApp() ? INIT_BLOCKED_DESKTOP_TEXT : INIT_BLOCKED_BROWSER_TEXT,
			reload: true
		};
	}
	return { text: INIT_FAILED_TEXT, reload: true };
}

/** Marks the end of the content search's first build after a load (the page's timeline shows it). */
export const SEARCH_MIRROR_READY_MARK = 'local-search-mirror-ready';

/** Marks the first frame painted with the loaded records: the workspace can be used from then on. */
export const WORKSPACE_USABLE_MARK = 'tevra-workspace-usable';

/** The files the content search holds: present, in a known folder (or none), not excluded. */
export function searchableIds({
	files,
	folders,
	excludedPathsByFolder
}: Pick<RecordsState, 'files' | 'folders' | 'excludedPathsByFolder'>): string[] {
	const known = new Set(folders.map((f) => f.id));
	return files
		.filter(
			(f) =>
				f.status !== 'missing' &&
				(f.folderId === null ||
					(known.has(f.folderId) &&
						!isExcludedPath(f.relativePath, excludedPathsByFolder[f.folderId] ?? [])))
		)
		.map((f) => f.id);
}

/** Runs `task` under the cross-window lock of favourite maintenance. */
export async function withFavoriteLock<T>(task: () => Promise<T>): Promise<T> {
	const locks = (globalThis.navigator as Navigator | undefined)?.locks;
	if (locks?.request) return locks.request('tevra-local-file-identity', task) as Promise<T>;
	return task();
}

/** Loads the records and moves the status through the load; the tree's open nodes come with them. */
export type InitContext = Pick<Shared, 'backend' | 'notices'> & {
	records: Records;
	status: Status;
};

/**
 * `afterLoad` starts the background services of a loaded workspace (watches, reconcile,
 * adoption of outside changes); its failure is logged and never fails the load.
 */
export function initOperations(
	ctx: InitContext,
	tree: { internal: Pick<TreeOperations['internal'], 'restoreExpanded'> },
	afterLoad: () => Promise<void> = async () => {}
) {
	let loading: Promise<boolean> | null = null;
	let searchBuild: Promise<void> = Promise.resolve();
	const db = localFilesDb;

	async function loadFiles(): Promise<LocalFile[]> {
		if (!isDesktopApp()) return db.getAllFiles();
		try {
			return (await db.updateFavoriteOrder({ kind: 'none' })).files;
		} catch (error) {
			console.error('[LocalFilesStore] favorite order migration failed:', error);
			return db.getAllFiles();
		}
	}

	/** Registers every present, not excluded file with the content search. */
	async function buildSearch(): Promise<void> {
		const ids = searchableIds(ctx.records.current);
		await ctx.backend.clearLocalSearch();
		if (ids.length) await ctx.backend.registerLocalSearch(ids, [], true);
		performance.mark(SEARCH_MIRROR_READY_MARK);
	}

	async function load(): Promise<boolean> {
		ctx.status.setLoading(true);
		let slowNotice: string | null = null;
		const slow = setTimeout(() => {
			ctx.status.slow();
			slowNotice = ctx.notices.show(
				INIT_SLOW_TEXT,
				'warning',
				0,
				{ label: 'Reload', callback: reloadPage },
				INIT_NOTICE_TAG
			);
		}, INIT_SLOW_MS);
		try {
			await db.ready();
			if (isDesktopApp()) {
				try {
					await ctx.backend.reconcileFileIdentities();
				} catch (error) {
					console.error('[LocalFilesStore] Local-file identity reconciliation failed:', error);
				}
			}
			const folders = await db.getAllFolders();
			const files = await loadFiles();
			for (const file of files) {
				if (file.absolutePath !== undefined) continue;
				try {
					const path = await ctx.backend.getFilePath(file.id);
					if (path) {
						file.absolutePath = path;
						await db.updateFileAbsolutePath(file.id, path);
					}
				} catch (error) {
					console.error('[LocalFilesStore] Failed to persist backfilled absolutePath:', error);
				}
			}
			const expandedFolders = keepExpandedKeys(readExpandedFolders(), folders, files);
			const excludedPathsByFolder = Object.fromEntries(
				folders.map((f) => [f.id, readExcludedPaths(f)])
			);
			const folderFavorites = await db.getFolderFavorites();
			clearTimeout(slow);
			// The status comes last: whoever waits for the load finds the records and the tree there.
			ctx.records.load({ folders, files, folderFavorites, excludedPathsByFolder });
			tree.internal.restoreExpanded(expandedFolders);
			ctx.status.loaded();
			if (typeof requestAnimationFrame === 'function')
				void nextPaint().then(() => performance.mark(WORKSPACE_USABLE_MARK));
			if (slowNotice !== null) ctx.notices.dismiss(slowNotice);
			await withFavoriteLock(() =>
				db.changeFolderFavorites((fav) =>
					isExcludedPath(fav.relativePath, excludedPathsByFolder[fav.folderId] ?? []) ? null : fav
				)
			).then(async (changed) => {
				if (changed) ctx.records.setFolderFavorites(await db.getFolderFavorites());
			});
			console.debug(
				`[LocalFilesStore] Initialized from IndexedDB: ${folders.length} folders, ${files.length} files`
			);
		} catch (error) {
			clearTimeout(slow);
			console.error('[LocalFilesStore] Failed to init:', error);
			if (!ctx.status.current.filesLoaded) {
				const notice = initFailureNotice(error);
				ctx.status.failed(notice.text);
				ctx.notices.show(
					notice.text,
					'error',
					0,
					notice.reload ? { label: 'Reload', callback: reloadPage } : undefined,
					INIT_NOTICE_TAG
				);
			}
			return false;
		}
		if (isDesktopApp()) {
			// The performance log decides at start whether it is on; nothing waits for it. The
			// responsiveness monitor follows it, and measures only while it is on.
			void initPerfLog().then(startHealthMonitor);
			const failed = (error: unknown) =>
				console.error('[LocalFilesStore] Loaded service startup failed:', error);
			searchBuild = buildSearch().catch(failed);
			void searchBuild.then(afterLoad).catch(failed);
		}
		return true;
	}

	return {
		/** Loads the workspace once; a new attempt only after a failure. */
		init(): Promise<boolean> {
			loading ??= load().then((ok) => {
				if (!ok) loading = null;
				return ok;
			});
			return loading;
		},
		/** Whether the records are loaded (waits for a running load). */
		async waitForInit(): Promise<boolean> {
			if (loading) await loading;
			return ctx.status.current.filesLoaded;
		},
		/** Resolves once the first content-search build after loading has ended. */
		async waitForSearchIndexReady(): Promise<void> {
			if (loading) await loading;
			await searchBuild;
		},
		get isSupported(): boolean {
			return ctx.backend.isSupported;
		}
	};
}

function startHealthMonitor(): void {
	try {
		startResponsivenessMonitor();
	} catch {
		recordPerfEntry({ type: 'perf-log', outcome: 'health-start-failed' });
	}
}
