/**
 * The sidebar search's costs measured in the page that shows it (the WebDriver benchmark calls
 * this). A query is timed from the key press that completes it to the first frame painted with
 * its results current; the baselines are the native calls alone, made from this page.
 */
import { get } from 'svelte/store';
import { searchRegistrations } from '$lib/core/files/backend/search';
import { localFilesStore, workspaceRecords, workspaceSearch } from '$lib/core/workspace/store';
import { SEARCH_STEP_PREFIX } from '$lib/core/workspace/search/storeSearch';
import { SEARCH_MIRROR_READY_MARK, searchableIds } from '$lib/core/workspace/init';
import { nextPaint } from '$lib/core/perf/paint';
import { queryFreeText } from '$lib/core/search/query';
import {
	localSearchHeads,
	localSearchRegister,
	localSearchScan
} from '$lib/platform/bridge/commands.generated';

const sidebar = () => document.querySelector<HTMLElement>('.sidebar');
const shownQuery = () => sidebar()?.dataset.searchResults ?? null;

interface Armed {
	lastKey: number;
	painted: Promise<number>;
	stop: () => void;
}

let armed: Armed | null = null;

/**
 * Starts watching for `query`'s results: the time of each key press is kept, so the last one
 * before the results is the press that completed the query. Call before typing it.
 */
export function armQuery(query: string, timeoutMs = 600000): void {
	armed?.stop();
	const wanted = query.trim();
	const onKey = (event: KeyboardEvent) => {
		if (armed === state) state.lastKey = event.timeStamp;
	};
	let observer: MutationObserver | null = null;
	let timer: ReturnType<typeof setTimeout> | undefined;
	const state: Armed = {
		lastKey: Number.NaN,
		painted: new Promise<number>((resolve, reject) => {
			const check = () => {
				if (shownQuery() !== wanted) return;
				state.stop();
				void nextPaint().then(resolve);
			};
			observer = new MutationObserver(check);
			const root = sidebar();
			if (!root) {
				reject(new Error('The sidebar is not shown'));
				return;
			}
			observer.observe(root, { attributes: true, attributeFilter: ['data-search-results'] });
			timer = setTimeout(() => reject(new Error(`No results for "${wanted}" in time`)), timeoutMs);
		}),
		stop: () => {
			observer?.disconnect();
			clearTimeout(timer);
			document.removeEventListener('keydown', onKey, true);
		}
	};
	document.addEventListener('keydown', onKey, true);
	armed = state;
}

/** Milliseconds from the last key press to the painted results of the armed query. */
export async function armedResult(): Promise<number> {
	const state = armed;
	if (!state) throw new Error('No query is armed');
	const painted = await state.painted;
	armed = null;
	if (Number.isNaN(state.lastKey)) throw new Error('No key press reached the page');
	return painted - state.lastKey;
}

/** Whether the panel shows no results (the field was cleared). */
export function resultsCleared(): boolean {
	return shownQuery() === null;
}

/** The needle the store scans for `query` (its free text). */
export function needleOf(query: string): string {
	return queryFreeText(query);
}

/** Milliseconds of one native content scan for `needle`, invoked from here; and its hits. */
export async function scanAlone(needle: string): Promise<{ ms: number; hits: number }> {
	const units = Array.from({ length: needle.length }, (_, i) => needle.charCodeAt(i));
	const generation = workspaceSearch.takeScanGeneration();
	const start = performance.now();
	const hits = await localSearchScan({
		generation,
		needle: units,
		fallbackLength: needle.length
	});
	return { ms: performance.now() - start, hits: hits.length };
}

/** Milliseconds from the page's start to the end of its first content search build. */
export async function mirrorReadyAt(): Promise<number> {
	await localFilesStore.waitForSearchIndexReady();
	const mark = performance.getEntriesByName(SEARCH_MIRROR_READY_MARK)[0];
	if (!mark) throw new Error('The content search was not built');
	return mark.startTime;
}

/** Milliseconds of registering the same files with the native registry alone; and their number. */
export async function registerAlone(): Promise<{ ms: number; files: number }> {
	const ids = searchableIds(get(workspaceRecords));
	const { registrations } = await searchRegistrations(ids, [], true);
	const start = performance.now();
	await localSearchRegister({ entries: registrations });
	return { ms: performance.now() - start, files: registrations.length };
}

/** Milliseconds of reading the front matter of every searchable file alone; and their number. */
export async function headsAlone(): Promise<{ ms: number; files: number }> {
	const ids = searchableIds(get(workspaceRecords));
	const start = performance.now();
	const heads = await localSearchHeads({ ids, frontMatterOnly: true });
	return { ms: performance.now() - start, files: heads.length };
}

/**
 * Where one search's time goes, run through the store as the field runs it: its steps as the
 * store measures them (the native scan with its answer decoded, the checks, the sort), the whole
 * search, and the frame that shows the results.
 */
export async function searchSteps(query: string): Promise<Record<string, number>> {
	performance.clearMeasures();
	const started = performance.now();
	const results = await workspaceSearch.search(query);
	const searched = performance.now();
	const painted = await nextPaint();
	const steps: Record<string, number> = { results: results.length };
	for (const measure of performance.getEntriesByType('measure'))
		if (measure.name.startsWith(SEARCH_STEP_PREFIX))
			steps[measure.name.slice(SEARCH_STEP_PREFIX.length)] = measure.duration;
	steps.search = searched - started;
	steps.paint = painted - searched;
	return steps;
}
