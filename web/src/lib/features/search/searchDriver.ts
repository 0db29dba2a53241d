/**
 * Drives the sidebar search from the field: the query kept in the address ("q", with
 * "jump"="true") while it is not blank, the search run 350 ms after the last change and a
 * cleared query stopping everything at once. The address takes a query only once it settles,
 * with its search: rewriting it at every keystroke replaced the history entry and handed the
 * page's state round again for texts still being typed. The results show from the end of a
 * query's first search until the query is cleared, so later keystrokes keep the last results on
 * screen.
 */
import { writable, type Readable } from 'svelte/store';
import { handOverQuery } from './findHandoff';

export const SEARCH_DEBOUNCE_MS = 350;

export interface SearchDriverState {
	query: string;
	/** A change of the query waits for its search to start or finish. */
	pending: boolean;
	/** A search of the current query ran to its end; cleared with the query. */
	showResults: boolean;
}

export interface SearchDriverDeps {
	/**
	 * Searches `query`. A search that calls `shown` in the turn in which its results reach the
	 * page's state lets the results show in that turn's one redraw instead of a second one.
	 */
	search: (query: string, shown?: () => void) => Promise<unknown>;
	clearSearch: () => void;
	/** Writes the query into the current address (null removes it), replacing the entry. */
	writeAddress: (query: string | null) => void;
	setTimer?: (run: () => void, ms: number) => unknown;
	clearTimer?: (timer: unknown) => void;
}

export interface SearchDriver extends Readable<SearchDriverState> {
	/** The field's text changed. */
	setQuery(query: string): void;
	/** Runs the current query now (the field's Enter, a chip removed). */
	runNow(): void;
	/** Runs a shown query again, keeping its results on screen meanwhile (a change of its data). */
	rerun(): void;
	/** Empties the field and the results. */
	clear(): void;
	/** The address changed by a navigation: a query whose "q" left it is cleared. */
	addressChanged(q: string | null): void;
	/** Takes a query from an address (a page opened with "q"), searching it at once. */
	adopt(q: string): void;
	dispose(): void;
}

export function createSearchDriver(deps: SearchDriverDeps): SearchDriver {
	const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
	const clearTimer = deps.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
	const state = writable<SearchDriverState>({ query: '', pending: false, showResults: false });
	let current: SearchDriverState = { query: '', pending: false, showResults: false };
	let timer: unknown = null;
	let run = 0;

	const set = (patch: Partial<SearchDriverState>) => {
		current = { ...current, ...patch };
		state.set(current);
	};

	function cancelTimer(): void {
		if (timer !== null) clearTimer(timer);
		timer = null;
	}

	function start(): void {
		cancelTimer();
		const query = current.query;
		const mine = ++run;
		let ended = false;
		const shown = () => {
			if (ended) return;
			ended = true;
			if (mine === run) set({ pending: false, showResults: true });
		};
		deps.search(query, shown).then(shown, (error) => {
			console.error('[EditRoute] local search failed:', error);
			shown();
		});
	}

	/** The query settled: the address takes it and its search runs. */
	function settle(): void {
		// The search first: its scan is under way while the address is written.
		start();
		deps.writeAddress(current.query);
	}

	function clear(): void {
		cancelTimer();
		run++;
		const had = current.query !== '' || current.pending || current.showResults;
		set({ query: '', pending: false, showResults: false });
		handOverQuery(null, null);
		if (had) {
			deps.writeAddress(null);
			deps.clearSearch();
		}
	}

	function setQuery(query: string): void {
		if (query === current.query) return;
		if (query.trim() === '') {
			clear();
			return;
		}
		set({ query, pending: true });
		handOverQuery(query, 'true');
		cancelTimer();
		timer = setTimer(() => {
			timer = null;
			settle();
		}, SEARCH_DEBOUNCE_MS);
	}

	return {
		subscribe: state.subscribe,
		setQuery,
		runNow() {
			if (current.query.trim() === '') return;
			set({ pending: true });
			settle();
		},
		rerun() {
			if (current.query.trim() !== '' && current.showResults && timer === null) start();
		},
		clear,
		addressChanged(q) {
			if (q === null && current.query !== '') clear();
		},
		adopt(q) {
			if (q.trim() === '' || q === current.query) return;
			set({ query: q, pending: true });
			handOverQuery(q, 'true');
			start();
		},
		dispose() {
			cancelTimer();
			run++;
		}
	};
}
