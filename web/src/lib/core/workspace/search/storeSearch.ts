/**
 * The sidebar's search: one query over names, paths, front-matter fields and the native content
 * registry. Every search takes a generation; a newer one, or a clear, makes older ones end with
 * nothing, and the native scan of an older one is stopped by the next call. This group owns the
 * search's results; it reads the records.
 */
import { get } from 'svelte/store';
import { LOCAL_SEARCH_RESET_MESSAGE } from '$lib/core/files/backend/search';
import type { LocalFile, LocalFolder } from '$lib/core/files/db';
import type { LocalSearchHit } from '$lib/core/files/backend/types';
import { isExcludedPath, showGitignoredFiles } from '$lib/core/files/scanConfig';
import type { Concern, Reads } from '../concern';
import type { RecordsState } from '../records';
import type { Shared } from '../state';
import { recordPerfEntry } from '$lib/core/perf/log';
import { mayMatchNames, nameMatch, nameMatches, nameQueryWords } from '$lib/core/search/nameMatch';
import { CandidateNames, foldedNamesOf, namesFolded } from './candidateNames';
import {
	localSearchIndex as defaultIndex,
	type IndexRead,
	type LocalSearchIndex
} from '$lib/core/search/localSearchIndex';
import { fileKindOf, parseQuery, type ParsedQuery } from '$lib/core/search/query';
import { sortSearchResults, type FileSearchResult, type LocalFileSearchResult } from './ranking';
import { sharedFileIds } from '$lib/core/cloud/sharedFiles';

/** The performance measures of a search's steps are named with this and the step. */
export const SEARCH_STEP_PREFIX = 'local-search:';
const measureStep = (step: string, start: number) => {
	try {
		performance.measure(SEARCH_STEP_PREFIX + step, { start, end: performance.now() });
	} catch {
		// a page without the performance timeline has nothing to measure
	}
};

const CHECK_BATCH = 10;
const NO_NAME_MATCH = { tier: 4, index: null } as const;
const YIELD_AFTER_MS = 8;
const MAX_RESTARTS = 2;
// The names of a new list of files are folded once it has stayed the same this long, a slice of
// this many milliseconds at a time. When that many or more were new (a launch, an added
// folder), the joined names are made then too; after a smaller change (a save, a rename) the
// next search makes them, rather than every change costing a pass over all the files.
const PREPARE_AFTER_MS = 1000;
const PREPARE_SLICE_MS = 4;
const PREPARE_JOINED_AFTER = 500;

export interface SearchResultsState {
	searchResults: LocalFileSearchResult[];
	/** The query the results answer. */
	searchResultsQuery: string;
	isSearching: boolean;
}

export function initialSearchResults(): SearchResultsState {
	return { searchResults: [], searchResultsQuery: '', isSearching: false };
}

/** Owns the search's results; reads the records it searches. */
export type SearchContext = Pick<Shared, 'notices' | 'backend'> & {
	search: Concern<SearchResultsState>;
	records: Reads<RecordsState>;
};

export interface SearchDeps {
	index: LocalSearchIndex;
	shared: () => ReadonlySet<string>;
	now: () => Date;
}

// A message, not a timer: nested zero-delay timers are held back by several milliseconds each,
// which over 20,000 files added up to more than the checks themselves.
const yieldToPage = (): Promise<void> =>
	typeof MessageChannel === 'undefined'
		? new Promise((resolve) => setTimeout(resolve, 0))
		: new Promise((resolve) => {
				const channel = new MessageChannel();
				channel.port1.onmessage = () => {
					channel.port1.close();
					resolve();
				};
				channel.port2.postMessage(null);
			});
// Gives way to the page until it has nothing else to do (or a timer's turn where it cannot say).
const pageIdle = (): Promise<void> =>
	new Promise((resolve) => {
		if (typeof requestIdleCallback === 'function')
			requestIdleCallback(() => resolve(), { timeout: 250 });
		else setTimeout(resolve, 0);
	});
const isHtml = (f: LocalFile) => fileKindOf(f.name) === 'html';

export function searchOperations(ctx: SearchContext, deps: Partial<SearchDeps> = {}) {
	const index = deps.index ?? defaultIndex;
	const shared = deps.shared ?? (() => get(sharedFileIds));
	const now = deps.now ?? (() => new Date());
	// The native side keeps the highest generation it saw for the life of the program, which can
	// outlast this page (a reload): starting from the clock keeps a new page's searches newer.
	let generation = Date.now();
	/** The native registry was found reset: register every eligible file again first. */
	let registryReset = false;
	/** The reset toast was shown in the current failure streak. */
	let resetToastShown = false;

	const isExcluded = (f: LocalFile, excluded: Record<string, string[]>) =>
		f.folderId !== null && isExcludedPath(f.relativePath, excluded[f.folderId] ?? []);

	interface Candidates {
		files: readonly LocalFile[];
		excluded: Record<string, string[]>;
		showIgnored: boolean;
		candidates: LocalFile[];
		/** Their ids: the same array until the files or the rules change. */
		ids: string[];
		/** Their folded names, made ahead of the first search with free text or by it. */
		names: CandidateNames | null;
		/** Each id's position, made by the first search with content hits. */
		positions: Map<string, number> | null;
	}

	// Kept for the next search: the files and their rules rarely change between keystrokes.
	let lastCandidates: Candidates | null = null;

	/** The files a search considers: present, not hidden by .gitignore (unless shown), not excluded. */
	function candidatesOf(files: readonly LocalFile[], excluded: Record<string, string[]>) {
		const showIgnored = get(showGitignoredFiles);
		const last = lastCandidates;
		if (
			last &&
			last.files === files &&
			last.excluded === excluded &&
			last.showIgnored === showIgnored
		)
			return last;
		const candidates = files.filter(
			(f) =>
				f.status !== 'missing' && (showIgnored || !f.hiddenByGitignore) && !isExcluded(f, excluded)
		);
		lastCandidates = {
			files,
			excluded,
			showIgnored,
			candidates,
			ids: candidates.map((f) => f.id),
			names: null,
			positions: null
		};
		return lastCandidates;
	}

	/**
	 * The positions, in order, of the candidates a search with free text must check: its content
	 * hits and the files whose name or path holds every word of the text. Every other candidate
	 * matches neither by content nor by name or path.
	 */
	function positionsToCheck(
		from: Candidates,
		text: string,
		hits: ReadonlyMap<string, unknown>
	): number[] {
		from.names ??= new CandidateNames(from.candidates);
		const marks = new Uint8Array(from.candidates.length);
		from.names.markHoldingEveryWord(nameQueryWords(text), marks);
		if (hits.size) {
			// The hits are marked by their own positions: a few hits cost a few look-ups, not a
			// pass over every candidate.
			from.positions ??= new Map(from.ids.map((id, at) => [id, at]));
			for (const id of hits.keys()) {
				const at = from.positions.get(id);
				if (at !== undefined) marks[at] = 1;
			}
		}
		const positions: number[] = [];
		marks.forEach((marked, at) => {
			if (marked) positions.push(at);
		});
		return positions;
	}

	function stopScans(gen: number): void {
		ctx.backend.scanLocalContent(gen, '', 0, []).catch(() => {});
	}

	/**
	 * Reads the front matter of candidates the mirror has not read yet, from one heads call that
	 * answers only front matter: a note's body plays no part in its fields.
	 */
	async function readUnread(ids: string[]): Promise<void> {
		const unread = index.unreadAmong(ids);
		if (!unread.length) return;
		const tokens = new Map(unread.map((id) => [id, index.beginBuildRead(id)]));
		const versions = new Map(unread.map((id) => [id, index.getVersion(id)]));
		const heads = new Map<string, IndexRead>();
		try {
			for (const head of await ctx.backend.localSearchHeads(unread, { frontMatterOnly: true }))
				heads.set(head.id, {
					content: head.content === '' && head.utf16Units > 0 ? null : head.content,
					mtime: head.lastModified,
					utf16Units: head.truncated ? head.utf16Units : head.content.length,
					stable: head.stable
				});
		} catch (error) {
			console.error('[LocalSearchIndex] Failed to index file:', error);
		}
		await index.readBatched(
			unread,
			async (batch) =>
				new Map(
					batch
						.filter((id) => heads.has(id) && index.getVersion(id) === versions.get(id))
						.map((id) => [id, heads.get(id) as IndexRead])
				),
			{ tokens }
		);
	}

	interface Pass {
		results: LocalFileSearchResult[];
		files: number;
		contentHits: number;
		scanMs: number;
	}

	async function runPass(gen: number, parsed: ParsedQuery): Promise<Pass | null> {
		const { files, folders, excludedPathsByFolder: excluded } = ctx.records.current;
		const text = parsed.freeText;
		const codePoints = [...text].length;
		const filtered = parsed.typeFilters.length > 0 || parsed.fieldFilters.length > 0;
		const results: LocalFileSearchResult[] = [];
		if (!filtered && text)
			for (const folder of folders)
				if (nameMatches(folder.name, text))
					results.push({ type: 'folder', folder, matchType: 'folder', folderMatch: true });

		const considered = candidatesOf(files, excluded);
		const { candidates, ids } = considered;
		if (registryReset) {
			const eligible = files.filter(
				(f) => f.status !== 'missing' && !isHtml(f) && !isExcluded(f, excluded)
			);
			await ctx.backend.registerLocalSearch(
				eligible.map((f) => f.id),
				[],
				true
			);
			registryReset = false;
		}
		if (gen !== generation) return null;
		if (parsed.fieldFilters.length) await readUnread(ids);
		if (gen !== generation) return null;

		const scanStart = performance.now();
		const hits = new Map(
			(await ctx.backend.scanLocalContent(gen, codePoints >= 3 ? text : '', text.length, ids)).map(
				(h) => [h.id, h]
			)
		);
		const scanMs = performance.now() - scanStart;
		measureStep('scan', scanStart);
		if (gen !== generation) return null;
		const checkStart = performance.now();

		// Whether each tracked folder's name matches, once per folder rather than once per file.
		const homeMatches = new Map(
			folders.map((f: LocalFolder) => [f.id, text !== '' && nameMatches(f.name, text)])
		);
		const sharedIds = shared();
		const today = now();
		const mayMatch = mayMatchNames(text);
		// With free text, only the candidates that can match are checked; with filters alone, all.
		const checked = text ? positionsToCheck(considered, text, hits) : null;
		const count = checked ? checked.length : candidates.length;
		let lastYield = performance.now();
		for (let i = 0; i < count; i += CHECK_BATCH) {
			if (performance.now() - lastYield >= YIELD_AFTER_MS) {
				await yieldToPage();
				lastYield = performance.now();
				if (gen !== generation) return null;
			}
			const end = Math.min(i + CHECK_BATCH, count);
			for (let at = i; at < end; at++) {
				const file = candidates[checked ? (checked[at] as number) : at] as LocalFile;
				const result = check(
					file,
					parsed,
					codePoints,
					hits,
					homeMatches,
					sharedIds,
					today,
					mayMatch
				);
				if (result) results.push(result);
			}
		}
		measureStep('check', checkStart);
		return { results, files: candidates.length, contentHits: hits.size, scanMs };
	}

	function check(
		file: LocalFile,
		parsed: ParsedQuery,
		codePoints: number,
		hits: Map<string, LocalSearchHit>,
		homeMatches: Map<string, boolean>,
		sharedIds: ReadonlySet<string>,
		today: Date,
		mayMatch: (folded: string) => boolean
	): FileSearchResult | null {
		const text = parsed.freeText;
		if (
			parsed.fieldFilters.length &&
			!index.fields.matchesFilters(file.id, parsed.fieldFilters, today)
		)
			return null;
		for (const filter of parsed.typeFilters)
			if (filter === 'shared' ? !sharedIds.has(file.id) : fileKindOf(file.name) !== filter)
				return null;
		if (!text)
			return {
				type: 'file',
				file,
				nameMatchTier: 4,
				nameMatchIndex: null,
				matchType: 'content',
				fileNameMatch: false,
				folderMatch: false
			};
		const folded = foldedNamesOf(file);
		const hit = hits.get(file.id);
		// Most files of a content search match by neither name nor path: they are left out
		// before their names are matched.
		// A name or path without every word matches in no way: a content hit's name and path are
		// matched only when they may.
		const nameMay = mayMatch(folded.name);
		const pathMay = mayMatch(folded.path);
		if (!hit && !nameMay && !pathMay) return null;
		const tier = nameMay ? nameMatch(file.name, text, folded.name) : NO_NAME_MATCH;
		const folderMatch =
			!parsed.fieldFilters.length &&
			file.folderId !== null &&
			homeMatches.get(file.folderId) === true;
		// From two characters on, a name matches exactly when it has a tier.
		const fileNameMatch = codePoints === 1 ? tier.tier <= 2 : tier.tier < 4;
		const pathMatch =
			fileNameMatch ||
			(codePoints >= 2 && pathMay && nameMatches(file.relativePath, text, folded.path));
		if (!pathMatch && !hit) return null;
		const result: FileSearchResult = {
			type: 'file',
			file,
			nameMatchTier: tier.tier,
			nameMatchIndex: tier.index,
			matchType: pathMatch ? (hit ? 'both' : 'name') : 'content',
			fileNameMatch,
			folderMatch
		};
		if (hit) {
			// A string already: only the rows drawn highlight it.
			result.snippet = hit.snippet;
			result.contentPhraseMatch = hit.contentPhraseMatch;
			result.contentMatchedTerms = hit.contentMatchedTerms;
			result.contentMatchRanges = hit.contentMatchRanges;
		}
		return result;
	}

	/**
	 * `shown`, when given, is called in the turn in which the search puts its answer (results,
	 * none, or none after a failure) into the state, so that whoever shows them can change its
	 * own state in the same turn and the page redraws once for both.
	 */
	async function search(query: string, shown?: () => void): Promise<LocalFileSearchResult[]> {
		const gen = ++generation;
		const trimmed = query.trim();
		const hasFiles = ctx.records.current.files.length > 0;
		if (!trimmed || !hasFiles) {
			stopScans(gen);
			ctx.search.patch({
				searchResults: [],
				searchResultsQuery: hasFiles ? '' : trimmed,
				isSearching: false
			});
			shown?.();
			return [];
		}
		// A search that follows a running one changes nothing its readers see until it answers.
		if (!ctx.search.current.isSearching) ctx.search.patch({ isSearching: true });
		const started = performance.now();
		const parsed = parseQuery(trimmed);
		try {
			let pass: Pass | null = null;
			for (let attempt = 0; ; attempt++) {
				const before = ctx.records.current;
				pass = await runPass(gen, parsed);
				if (pass === null) return [];
				const after = ctx.records.current;
				const moved =
					after.files !== before.files ||
					after.folders !== before.folders ||
					after.excludedPathsByFolder !== before.excludedPathsByFolder;
				if (!moved || attempt >= MAX_RESTARTS) break;
			}
			resetToastShown = false;
			const sortStart = performance.now();
			const results = sortSearchResults(pass.results);
			measureStep('sort', sortStart);
			recordPerfEntry({
				type: 'local-search',
				totalMs: performance.now() - started,
				scanMs: pass.scanMs,
				files: pass.files,
				contentHits: pass.contentHits,
				results: results.length,
				queryUnits: parsed.freeText.length,
				content: [...parsed.freeText].length >= 3
			});
			const publishStart = performance.now();
			ctx.search.patch({ searchResults: results, searchResultsQuery: trimmed, isSearching: false });
			shown?.();
			measureStep('publish', publishStart);
			return results;
		} catch (error) {
			console.error('[LocalFilesStore] search failed:', error);
			if (error instanceof Error && error.message === LOCAL_SEARCH_RESET_MESSAGE) {
				registryReset = true;
				if (!resetToastShown) {
					resetToastShown = true;
					ctx.notices.show(LOCAL_SEARCH_RESET_MESSAGE, 'error');
				}
			}
			if (gen === generation) {
				ctx.search.patch({ searchResults: [], searchResultsQuery: trimmed, isSearching: false });
				shown?.();
			}
			return [];
		}
	}

	/**
	 * Reads the front matter of the files a search would consider and the field index has not
	 * read yet (for value suggestions); answers whether there was any.
	 */
	async function readFieldValues(): Promise<boolean> {
		const { files, excludedPathsByFolder } = ctx.records.current;
		const { ids } = candidatesOf(files, excludedPathsByFolder);
		if (index.unreadAmong(ids).length === 0) return false;
		await readUnread(ids);
		return true;
	}

	function clearSearch(): void {
		const gen = ++generation;
		stopScans(gen);
		ctx.search.patch({ searchResults: [], searchResultsQuery: '', isSearching: false });
	}

	/**
	 * A generation for a scan outside the store's searches (a benchmark's baseline), newer than
	 * every search so far; it stops a running search as a newer search would.
	 */
	function takeScanGeneration(): number {
		return ++generation;
	}

	/**
	 * Folds the names and paths of the files a search would consider, a slice at a time while
	 * the page is idle, so that the first query after a launch or a change of the files does not
	 * fold them all before it can answer. A search, or another change of the files, ends it.
	 */
	async function prepareNames(): Promise<void> {
		const gen = generation;
		const { files, excludedPathsByFolder } = ctx.records.current;
		const stale = () => gen !== generation || ctx.records.current.files !== files;
		let folded = 0;
		let at = 0;
		while (at < files.length) {
			await pageIdle();
			if (stale()) return;
			const until = performance.now() + PREPARE_SLICE_MS;
			do {
				const file = files[at++] as LocalFile;
				if (namesFolded(file)) continue;
				foldedNamesOf(file);
				folded++;
			} while (at < files.length && (at % 64 !== 0 || performance.now() < until));
		}
		if (folded < PREPARE_JOINED_AFTER) return;
		await pageIdle();
		if (stale()) return;
		const considered = candidatesOf(files, excludedPathsByFolder);
		await pageIdle();
		if (!stale()) considered.names ??= new CandidateNames(considered.candidates);
	}

	let preparedFiles: readonly LocalFile[] | null = null;
	let prepareTimer: ReturnType<typeof setTimeout> | undefined;
	ctx.records.subscribe(({ files }) => {
		if (files === preparedFiles) return;
		preparedFiles = files;
		clearTimeout(prepareTimer);
		if (files.length) prepareTimer = setTimeout(() => void prepareNames(), PREPARE_AFTER_MS);
	});

	return {
		internal: {
			/** Folded records left the results' files behind: the results go, the query stays. */
			dropResults() {
				ctx.search.patch({ searchResults: [] });
			}
		},
		search,
		clearSearch,
		readFieldValues,
		takeScanGeneration
	};
}

export type SearchOperations = ReturnType<typeof searchOperations>;
