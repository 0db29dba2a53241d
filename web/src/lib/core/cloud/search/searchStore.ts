/**
 * `searchStore`: the sidebar's cloud search. One search runs at a time: each new one aborts the
 * last, and only the answer of the latest request is applied. A search that the service
 * superseded puts back the results shown before it rather than an empty list; results belong to
 * one user and are dropped when another signs in.
 */
import { writable, type Readable } from 'svelte/store';
import type { ApiResult } from '../api/apiClient';
import type { Folder } from '../api/endpoints';
import type { CloudNote } from '../notes/cloudNote';
import { parseSearchFilters, passesSearchFilters, type SearchFilterId } from './filters';
import type { SearchOptions, SearchOutcome, SearchResult, SearchSource } from './searchNotes';

export interface SearchState {
	query: string;
	results: SearchResult[];
	isSearching: boolean;
	hasSearched: boolean;
	activeSpaceId: string | null;
	includeVersions: boolean;
	source: SearchSource | null;
	message: string | null;
	activeFilters: SearchFilterId[];
}

export interface SearchStoreDeps {
	searchNotes(
		text: string,
		spaceId: string | null | undefined,
		includeVersions: boolean,
		options: SearchOptions
	): Promise<SearchOutcome>;
	fetchNote(id: string): Promise<ApiResult<CloudNote>>;
	foldersInSelectedSpace(): Folder[];
	userId(): string | null;
}

const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const initialSearchState = (): SearchState => ({
	query: '',
	results: [],
	isSearching: false,
	hasSearched: false,
	activeSpaceId: null,
	includeVersions: false,
	source: null,
	message: null,
	activeFilters: []
});

interface LastGood {
	results: SearchResult[];
	source: SearchSource | null;
	hasSearched: boolean;
}

export type SearchStore = Readable<SearchState> & {
	search(
		text: string,
		spaceId?: string | null,
		includeVersions?: boolean,
		teamOnly?: boolean
	): Promise<void>;
	clear(): void;
	setQuery(text: string): void;
	toggleVersions(): void;
	updateShareStatus(promptId: string, isShared: boolean): void;
	/** The shown results' count and text length, for the memory probe. */
	current(): SearchState;
};

export function createSearchStore(deps: SearchStoreDeps): SearchStore {
	let state = initialSearchState();
	const store = writable(state);
	const set = (next: SearchState) => store.set((state = next));
	const patch = (fields: Partial<SearchState>) => set({ ...state, ...fields });

	let counter = 0;
	let running: AbortController | null = null;
	let resultsUser: string | null = null;
	let lastGood: LastGood | null = null;

	function abort(): void {
		running?.abort();
		running = null;
	}

	/** Another user's results never stay on screen, nor come back as the last good ones. */
	function guardUser(): void {
		const user = deps.userId();
		if (user === resultsUser) return;
		resultsUser = user;
		lastGood = null;
		patch({ results: [], source: null, hasSearched: false });
	}

	function keepShownAsLastGood(): void {
		if (state.hasSearched && !state.isSearching)
			lastGood = { results: state.results, source: state.source, hasSearched: true };
	}

	async function searchById(mine: number, id: string, filters: SearchFilterId[]): Promise<void> {
		const result = await deps.fetchNote(id);
		if (mine !== counter) return;
		const note = result.error ? null : result.data;
		let results: SearchResult[] = [];
		if (note) {
			const folder = deps.foldersInSelectedSpace().find((f) => f.id === note.folder_id);
			const row: SearchResult = {
				id: note.id,
				prompt_id: note.id,
				folder_id: note.folder_id,
				space_id: folder?.space_id ?? '',
				title: note.title,
				description: note.description ?? '',
				snippet: 'Found by note ID',
				rank: 1,
				match_type: 'id',
				is_approximate: false,
				folder_name: typeof note.folder_name === 'string' ? note.folder_name : (folder?.name ?? ''),
				space_name: '',
				updated_at: note.updated_at,
				is_version: false,
				version_date: '',
				is_shared: note.is_shared === true,
				is_published: note.is_published === true
			};
			results = passesSearchFilters({ ...row, metadata: note.metadata }, filters) ? [row] : [];
		}
		patch({ results, isSearching: false, hasSearched: true });
	}

	return {
		subscribe: store.subscribe,
		current: () => state,

		async search(text, spaceId = null, includeVersions = false, teamOnly = false) {
			abort();
			const mine = ++counter;
			guardUser();
			keepShownAsLastGood();
			if (text.trim() === '') {
				lastGood = null;
				set({
					...initialSearchState(),
					includeVersions: state.includeVersions,
					activeSpaceId: spaceId ?? null
				});
				return;
			}
			const { filters, query } = parseSearchFilters(text);
			const candidate = query || text.trim();
			if (NOTE_ID.test(candidate)) {
				patch({
					query: text,
					results: [],
					isSearching: true,
					hasSearched: false,
					source: null,
					message: null,
					activeFilters: filters
				});
				return searchById(mine, candidate, filters);
			}
			set({
				...state,
				query: text,
				results: [],
				isSearching: true,
				hasSearched: false,
				source: null,
				message: null,
				activeSpaceId: spaceId ?? null,
				includeVersions,
				activeFilters: filters
			});
			const controller = new AbortController();
			running = controller;
			const outcome = await deps.searchNotes(text, spaceId, includeVersions, {
				signal: controller.signal,
				teamOnly,
				surface: 'sidebar'
			});
			if (mine !== counter) return;
			if (running === controller) running = null;
			if (outcome.kind === 'superseded') {
				if (lastGood) patch({ ...lastGood, isSearching: false });
				else patch({ isSearching: false });
				return;
			}
			patch({
				isSearching: false,
				hasSearched: outcome.kind !== 'cancelled',
				results: outcome.kind === 'success' ? outcome.results : [],
				source: outcome.kind === 'success' ? outcome.source : null,
				message: outcome.kind === 'error' ? outcome.message : null
			});
		},

		clear() {
			lastGood = null;
			counter += 1;
			abort();
			set(initialSearchState());
		},

		setQuery(text) {
			abort();
			counter += 1;
			guardUser();
			keepShownAsLastGood();
			if (text.trim() === '') lastGood = null;
			patch({
				query: text,
				activeFilters: parseSearchFilters(text).filters,
				results: [],
				source: null,
				hasSearched: false,
				message: null,
				isSearching: false
			});
		},

		toggleVersions() {
			patch({ includeVersions: !state.includeVersions });
		},

		updateShareStatus(promptId, isShared) {
			if (!state.results.some((row) => row.prompt_id === promptId)) return;
			patch({
				results: state.results.map((row) =>
					row.prompt_id === promptId ? { ...row, is_shared: isShared } : row
				)
			});
		}
	};
}
