/**
 * Each folder's excluded-path patterns, kept in local storage under its id (and, in the older
 * form, under its name), and the repair pointers that let a re-added folder find its old list.
 */
import type { LocalFolder } from './db';

const BY_ID = 'localFiles_excludedPathsById_';
const BY_NAME = 'localFiles_excludedPaths_';
const REPAIR = 'localFiles_excludedPathsRepair_';

function storage(): Storage | null {
	try {
		return globalThis.localStorage ?? null;
	} catch {
		return null;
	}
}

function readList(key: string): string[] | null {
	const text = storage()?.getItem(key);
	if (text === null || text === undefined) return null;
	try {
		const parsed: unknown = JSON.parse(text);
		return Array.isArray(parsed) ? parsed.filter((p): p is string => typeof p === 'string') : [];
	} catch {
		return [];
	}
}

/** The folder's list: by id, else the by-name list (then copied under the id). */
/** A typed exclusion rule in its stored form; an empty answer refuses it. */
export function normalizeExcludedRule(rule: string): string {
	return rule.trim().replace(/^\/+|\/+$/g, '');
}

export function readExcludedPaths(folder: Pick<LocalFolder, 'id' | 'name'>): string[] {
	try {
		const byId = readList(BY_ID + folder.id);
		if (byId) return byId;
		const byName = readList(BY_NAME + folder.name) ?? [];
		storage()?.setItem(BY_ID + folder.id, JSON.stringify(byName));
		return byName;
	} catch {
		return [];
	}
}

/** Stores a folder's list under its id and its name; throws when storage refuses. */
export function saveExcludedPaths(
	folder: Pick<LocalFolder, 'id' | 'name'>,
	list: string[],
	others: LocalFolder[] = []
): void {
	const store = storage();
	if (!store) throw new Error('local storage unavailable');
	const byName = store.getItem(BY_NAME + folder.name);
	for (const other of others) {
		if (
			other.id !== folder.id &&
			other.name === folder.name &&
			store.getItem(BY_ID + other.id) === null &&
			byName !== null
		) {
			store.setItem(BY_ID + other.id, byName);
		}
	}
	const text = JSON.stringify(list);
	store.setItem(BY_ID + folder.id, text);
	store.setItem(BY_NAME + folder.name, text);
}

interface RepairPointer {
	folderId: string;
	root: string | null;
}

function readRepairPointers(name: string): RepairPointer[] {
	const store = storage();
	if (!store) return [];
	const prefix = `${REPAIR}${encodeURIComponent(name)}:`;
	const pointers: RepairPointer[] = [];
	for (let i = 0; i < store.length; i++) {
		const key = store.key(i);
		if (!key?.startsWith(prefix)) continue;
		try {
			const value = JSON.parse(store.getItem(key) ?? '') as Partial<RepairPointer>;
			if (
				typeof value?.folderId !== 'string' ||
				!(typeof value.root === 'string' || value.root === null)
			) {
				throw new Error('Invalid excluded-path repair pointer');
			}
			pointers.push({ folderId: value.folderId, root: value.root });
		} catch {
			return [];
		}
	}
	return pointers;
}

/**
 * What a newly added folder starts with: nothing when a tracked folder has its name; else the
 * list of the one untracked folder of that name (at this root when several were), else the
 * by-name list.
 */
export async function inheritedExcludedPaths(
	name: string,
	root: string,
	folders: LocalFolder[],
	canonical: (path: string) => Promise<string>
): Promise<string[]> {
	if (folders.some((f) => f.name === name)) return [];
	const pointers = readRepairPointers(name);
	if (pointers.length === 0) return readList(BY_NAME + name) ?? [];
	const roots = await Promise.all(
		pointers.map((p) => (p.root ? canonical(p.root) : Promise.resolve(null)))
	);
	const here = pointers.filter((_, i) => roots[i] === root);
	const chosen = here.length ? here : pointers;
	if (chosen.length !== 1) return [];
	return readList(BY_ID + (chosen[0] as RepairPointer).folderId) ?? [];
}

/**
 * Untracking a folder keeps its list for a later re-add of the same folder: the per-id list is
 * written when missing, the per-name list follows it, and a repair pointer names the folder and
 * its root. Throws when storage refuses.
 */
export function keepExcludedPathsForReAdd(
	folder: Pick<LocalFolder, 'id' | 'name'>,
	root: string | null,
	list: string[]
): void {
	const store = storage();
	if (!store) throw new Error('local storage unavailable');
	if (store.getItem(BY_ID + folder.id) === null)
		store.setItem(BY_ID + folder.id, JSON.stringify(list));
	store.setItem(BY_NAME + folder.name, store.getItem(BY_ID + folder.id) ?? '[]');
	const key = `${REPAIR}${encodeURIComponent(folder.name)}:${encodeURIComponent(root ?? '')}`;
	store.setItem(key, JSON.stringify({ folderId: folder.id, root }));
}
