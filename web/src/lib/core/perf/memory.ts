/**
 * Memory snapshots: how much the page's stores and caches hold, measured by functions that the
 * stores register. A measurer that throws is counted, not felt.
 */
import { guardPerfCall, isPerfLogEnabled, recordPerfEntry } from './log';

export type PerfMapStoreName = 'prompts' | 'versions';
export type PerfMemoryProbeName = 'localSearch' | 'localFiles' | 'fileExtractionCache';

export const PERF_LIST_STORES = [
	'currentPrompt',
	'versionsDiff',
	'recentNotes',
	'recentTeamNotes',
	'folders',
	'spaces',
	'organizations',
	'organizationMembers',
	'organizationInvites',
	'teams',
	'teamMembers',
	'searchResults'
] as const;
export type PerfListStoreName = (typeof PERF_LIST_STORES)[number];

export interface ListStringCount {
	count: number;
	stringLength: number;
}

export interface MemoryCounters {
	localSearchEntries: number;
	localSearchContentLength: number;
	localSearchLargeEntries: number;
	localSearchWideEntries: number;
	localFilesCount: number;
	fileExtractionCacheSize: number;
}

type MapStoreMeasurer = () => Map<string, readonly unknown[]> | Record<string, readonly unknown[]>;

const mapStores = new Map<PerfMapStoreName, MapStoreMeasurer>();
const listStores = new Map<PerfListStoreName, () => ListStringCount>();
const memoryProbes = new Map<PerfMemoryProbeName, () => Partial<MemoryCounters>>();

export function registerPerfMapStore(name: PerfMapStoreName, measure: MapStoreMeasurer): void {
	mapStores.set(name, measure);
}

export function registerPerfListStore(
	name: PerfListStoreName,
	measure: () => ListStringCount
): void {
	listStores.set(name, measure);
}

export function registerPerfMemoryProbe(
	name: PerfMemoryProbeName,
	probe: () => Partial<MemoryCounters>
): void {
	memoryProbes.set(name, probe);
}

/** The records and the total length of their text-valued fields. */
export function countListStrings(records: readonly unknown[]): ListStringCount {
	let stringLength = 0;
	for (const record of records) {
		if (record === null || typeof record !== 'object') continue;
		for (const value of Object.values(record)) {
			if (typeof value === 'string') stringLength += value.length;
		}
	}
	return { count: records.length, stringLength };
}

function mapStoreSizes(measure: MapStoreMeasurer | undefined) {
	const sizes = { notes: 0, versions: 0, contentLength: 0 };
	const map = measure ? guardPerfCall(measure) : undefined;
	if (!map) return sizes;
	const lists = map instanceof Map ? [...map.values()] : Object.values(map);
	sizes.notes = lists.length;
	for (const list of lists) {
		sizes.versions += list.length;
		for (const record of list) {
			const content = (record as { content?: unknown } | null)?.content;
			if (typeof content === 'string') sizes.contentLength += content.length;
		}
	}
	return sizes;
}

/**
 * The sizes of the registered stores, as the snapshot rows carry them: counts and text lengths,
 * zero for a store whose measurer is missing or throws, all zero while the log is off (so that
 * a caller pays nothing for it then).
 */
export function storeSizeSnapshot(): Record<string, number> {
	const on = isPerfLogEnabled();
	const prompts = on ? mapStoreSizes(mapStores.get('prompts')) : mapStoreSizes(undefined);
	const versions = on ? mapStoreSizes(mapStores.get('versions')) : mapStoreSizes(undefined);
	const sizes: Record<string, number> = {
		promptsStoreFolders: prompts.notes,
		promptsStoreNotes: prompts.versions,
		promptsStoreContentLength: prompts.contentLength,
		versionsStoreNotes: versions.notes,
		versionsStoreVersions: versions.versions,
		versionsStoreContentLength: versions.contentLength
	};
	for (const name of PERF_LIST_STORES) {
		const measure = on ? listStores.get(name) : undefined;
		const size = (measure && guardPerfCall(measure)) || { count: 0, stringLength: 0 };
		sizes[`${name}StoreCount`] = size.count;
		sizes[`${name}StoreStringLength`] = size.stringLength;
	}
	return sizes;
}

/** Records a "mem-snapshot" row with every registered measurement. */
export function recordMemorySnapshot(reason: string): void {
	if (!isPerfLogEnabled()) return;
	const counters: MemoryCounters = {
		localSearchEntries: 0,
		localSearchContentLength: 0,
		localSearchLargeEntries: 0,
		localSearchWideEntries: 0,
		localFilesCount: 0,
		fileExtractionCacheSize: 0
	};
	for (const probe of memoryProbes.values()) {
		const measured = guardPerfCall(probe);
		if (measured) Object.assign(counters, measured);
	}
	recordPerfEntry({ type: 'mem-snapshot', reason, ...counters, ...storeSizeSnapshot() });
}
