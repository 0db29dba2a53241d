/**
 * The native content registry behind the page's search. A failed clear leaves a pending clear
 * raised; every later search operation runs it first and fails until it succeeds, so a search
 * never reads a registry the page believes empty.
 */
import { writable, type Readable } from 'svelte/store';
import { splitFrontmatter } from '$lib/core/markdown/shared/frontmatter';
import { localSearchIndex } from '$lib/core/search/localSearchIndex';
import { db, anchorOf } from './context';
import { fsReadTextFile } from './native';
import type { LocalFile } from '../db';
import type { LocalSearchHead, LocalSearchHit } from './types';
import * as native from '$lib/platform/bridge/commands.generated';

export const LOCAL_SEARCH_RESET_MESSAGE = 'Local content search is unavailable. Please try again.';
const MAX_HEAD_UNITS = 1048576;

export class LocalSearchResetError extends Error {
	constructor() {
		super(LOCAL_SEARCH_RESET_MESSAGE);
		this.name = 'LocalSearchResetError';
	}
}

const registrySize = writable(0);
registrySize.subscribe((size) => localSearchIndex.setRegistrySize(size));
/** The native registry's size as last answered; the page's search index follows it. */
export const localSearchRegistrySize: Readable<number> = { subscribe: registrySize.subscribe };

let pendingClear = false;
let clearing: Promise<void> | null = null;

async function runPendingClear(): Promise<void> {
	if (!pendingClear) return;
	clearing ??= native
		.localSearchClear()
		.then(
			(size) => {
				pendingClear = false;
				registrySize.set(size);
			},
			() => {
				throw new LocalSearchResetError();
			}
		)
		.finally(() => {
			clearing = null;
		});
	await clearing;
}

export async function clearLocalSearch(): Promise<void> {
	pendingClear = true;
	localSearchIndex.clear();
	await runPendingClear();
}

export interface SearchEntry {
	id: string;
	content?: string | null;
	mtime?: number | null;
}

export interface SearchRegistration {
	id: string;
	path: string;
	content: string | null;
	mtime: number | null;
	deferBaseline: boolean;
}

/** The registry's entries for files by record, and the ids that have no disk anchor. */
export async function searchRegistrations(
	fileIds: string[],
	entries: SearchEntry[] = [],
	deferBaseline = false
): Promise<{ registrations: SearchRegistration[]; orphans: string[] }> {
	const given = new Map(entries.map((e) => [e.id, e]));
	const handles = await db.getFileHandles(fileIds);
	const registrations: SearchRegistration[] = [];
	const orphans: string[] = [];
	for (const id of fileIds) {
		const path = anchorOf(handles.get(id));
		if (!path) {
			orphans.push(id);
			continue;
		}
		const entry = given.get(id);
		registrations.push({
			id,
			path,
			content: entry?.content ?? null,
			mtime: entry?.mtime ?? null,
			deferBaseline
		});
	}
	return { registrations, orphans };
}

/** Registers files by record; ids without a disk anchor leave the registry instead. */
export async function registerLocalSearch(
	fileIds: string[],
	entries: SearchEntry[] = [],
	deferBaseline = false
): Promise<void> {
	await runPendingClear();
	const { registrations, orphans } = await searchRegistrations(fileIds, entries, deferBaseline);
	if (orphans.length) await removeLocalSearch(orphans);
	if (!registrations.length) return;
	registrySize.set(await native.localSearchRegister({ entries: registrations }));
	for (const r of registrations) {
		if (r.content !== null) localSearchIndex.set(r.id, r.content, r.mtime);
		else localSearchIndex.markUnread(r.id);
	}
}

export async function removeLocalSearch(fileIds: string[]): Promise<void> {
	await runPendingClear();
	registrySize.set(await native.localSearchRemove({ ids: fileIds }));
	for (const id of fileIds) localSearchIndex.remove(id);
}

const toUnits = (text: string): number[] =>
	Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));
/** Content hits among the given ids (an empty query cancels running scans). */
// The store hands the same list of ids to every search until its files change: its set is made
// once for all of them. A list handed here is not changed afterwards.
const idSets = new WeakMap<readonly string[], ReadonlySet<string>>();

function idSetOf(ids: readonly string[]): ReadonlySet<string> {
	let set = idSets.get(ids);
	if (!set) {
		set = new Set(ids);
		idSets.set(ids, set);
	}
	return set;
}

export async function scanLocalContent(
	generation: number,
	query: string,
	fallbackLength: number,
	fileIds: string[]
): Promise<LocalSearchHit[]> {
	// Without a pending clear the scan is asked for at once, in the caller's turn.
	if (pendingClear) await runPendingClear();
	const hits = await native.localSearchScan({
		generation,
		needle: toUnits(query),
		fallbackLength
	});
	const wanted = idSetOf(fileIds);
	// A hit's snippet arrives as one string, code unit for code unit: nothing is decoded here.
	return hits.filter((hit) => wanted.has(hit.id));
}

/** Whether a head cut short ends inside its front matter, so the whole file must be read. */
function endsInsideFrontMatter(head: string): boolean {
	const closed = splitFrontmatter(`${head}\n---\n`).frontmatter.length;
	const own = splitFrontmatter(head).frontmatter.length;
	return closed > head.length || (own > 1 && own === head.length);
}

/**
 * The heads of registered files: the start of each text, or with `frontMatterOnly` just its front
 * matter ("" without one), which the native side reads no further than it needs. A front-matter
 * head is cut short only when its front matter runs past the head's limit, and its `utf16Units`
 * is the whole text's only when that is over the limit (its content is then empty); otherwise it
 * is the head's own length.
 */
export async function localSearchHeads(
	fileIds: string[],
	options: { frontMatterOnly?: boolean } = {}
): Promise<LocalSearchHead[]> {
	await runPendingClear();
	const heads = await native.localSearchHeads(
		options.frontMatterOnly ? { ids: fileIds, frontMatterOnly: true } : { ids: fileIds }
	);
	return Promise.all(
		heads.map(async (head): Promise<LocalSearchHead> => {
			const units = head.utf16Units ?? head.content.length;
			const tooLong = units > MAX_HEAD_UNITS;
			const item = {
				id: head.id,
				content: tooLong ? '' : head.content,
				lastModified: head.mtime,
				stable: head.stable,
				truncated: head.truncated,
				utf16Units:
					options.frontMatterOnly && !head.truncated && !tooLong ? head.content.length : units
			};
			if (tooLong || !head.truncated || !endsInsideFrontMatter(head.content)) return item;
			const path = anchorOf(await db.getFileHandle(head.id));
			try {
				if (!path) throw new Error('no anchor');
				const read = await fsReadTextFile(path);
				const tooLong = read.content.length > MAX_HEAD_UNITS || !read.stable;
				return {
					...item,
					content: tooLong ? '' : read.content,
					utf16Units: read.content.length,
					lastModified: read.mtime_ms,
					stable: read.stable,
					truncated: false
				};
			} catch {
				return { ...item, content: '', stable: false };
			}
		})
	);
}

export async function localSearchLinks(fileIds: string[]): Promise<string[]> {
	await runPendingClear();
	return native.localSearchLinks({ ids: fileIds });
}

/** The registry's baseline of a file when it belongs to one of the record's times. */
export async function localSearchBaseline(
	fileId: string,
	lastModified: number,
	contentModifiedAt: number | undefined
): Promise<{ hash: string; lossy: boolean } | undefined> {
	await runPendingClear();
	const rows = await native.localSearchBaselines({
		ids: [fileId]
	});
	const row = rows.find(
		(r) => r.id === fileId && (r.mtime === lastModified || r.mtime === contentModifiedAt)
	);
	return row ? { hash: row.hash, lossy: row.lossy } : undefined;
}

/**
 * The content hashes the registry learnt for records' texts at the records' own times, by id;
 * records it knows nothing of, or only a lossy reading of, are left out.
 */
export async function knownContentHashes(
	records: Pick<LocalFile, 'id' | 'lastModified' | 'contentModifiedAt'>[]
): Promise<Map<string, string>> {
	const known = new Map<string, string>();
	if (records.length === 0) return known;
	await runPendingClear();
	const rows = await native.localSearchBaselines({ ids: records.map((r) => r.id) });
	const byId = new Map(records.map((r) => [r.id, r]));
	for (const row of rows) {
		const record = byId.get(row.id);
		if (!record || row.lossy) continue;
		if (row.mtime === record.lastModified || row.mtime === record.contentModifiedAt)
			known.set(row.id, row.hash);
	}
	return known;
}

/** For tests: forget a raised pending clear. */
export function resetLocalSearchState(): void {
	pendingClear = false;
	clearing = null;
	registrySize.set(0);
}
