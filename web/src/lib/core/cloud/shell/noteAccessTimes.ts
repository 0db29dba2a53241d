/**
 * When the user last opened a cloud note of each folder, kept in local storage so that the
 * personal folders page can put the folders in use first. A failing storage loses nothing but
 * the ordering: reads answer nothing, writes answer false.
 */
export const NOTE_ACCESS_TIMES_KEY = 'note-access-times';

interface AccessEntry {
	promptId: string;
	folderId: string;
	updatedAt?: number;
	/** Written by older pages. */
	accessedAt?: number;
}

type AccessData = Record<string, AccessEntry>;

function loadData(): AccessData {
	try {
		const text = localStorage.getItem(NOTE_ACCESS_TIMES_KEY);
		if (text === null) return {};
		const data: unknown = JSON.parse(text);
		return data !== null && typeof data === 'object' && !Array.isArray(data)
			? (data as AccessData)
			: {};
	} catch (error) {
		console.error('Failed to load note access data:', error);
		return {};
	}
}

function saveData(data: AccessData): boolean {
	try {
		localStorage.setItem(NOTE_ACCESS_TIMES_KEY, JSON.stringify(data));
		return true;
	} catch (error) {
		console.error('Failed to save note access data:', error);
		return false;
	}
}

function recordAccess(promptId: string, folderId: string, updatedAt: string | number): boolean {
	const ms = typeof updatedAt === 'number' ? updatedAt : Date.parse(updatedAt);
	if (!Number.isFinite(ms)) return false;
	const data = loadData();
	data[promptId] = { promptId, folderId, updatedAt: ms };
	return saveData(data);
}

function getMostRecentAccessInFolder(folderId: string): number | undefined {
	let latest: number | undefined;
	for (const entry of Object.values(loadData())) {
		if (!entry || entry.folderId !== folderId) continue;
		const at = entry.updatedAt ?? entry.accessedAt;
		if (typeof at === 'number' && (latest === undefined || at > latest)) latest = at;
	}
	return latest;
}

function getFolderAccessTimes(folderIds: readonly string[]): Map<string, number | undefined> {
	return new Map(folderIds.map((id) => [id, getMostRecentAccessInFolder(id)]));
}

/** Folders with an access time first, newest first; the others after, in their given order. */
function orderByAccess<T extends { id: string }>(folders: readonly T[]): T[] {
	const times = getFolderAccessTimes(folders.map((f) => f.id));
	const timed = folders.filter((f) => times.get(f.id) !== undefined);
	const untimed = folders.filter((f) => times.get(f.id) === undefined);
	timed.sort((a, b) => times.get(b.id)! - times.get(a.id)!);
	return [...timed, ...untimed];
}

export const NoteAccessTimes = {
	loadData,
	saveData,
	recordAccess,
	getMostRecentAccessInFolder,
	getFolderAccessTimes,
	orderByAccess
};
