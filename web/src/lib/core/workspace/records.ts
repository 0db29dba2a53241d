/**
 * The workspace's records: the tracked folders, the files (of those folders, and single files
 * opened outside them), the favourite folders, each folder's excluded paths, and the folders
 * whose root is gone. Most groups change them (a save stamps a time, a rename replaces a record,
 * a rescan replaces many), so this module owns them and every change is one of its operations.
 */
import type { FolderFavorite, LocalFile, LocalFolder } from '$lib/core/files/db';
import { Concern, type WithoutRawWrites } from './concern';

export interface RecordsState {
	folders: LocalFolder[];
	files: LocalFile[];
	folderFavorites: FolderFavorite[];
	excludedPathsByFolder: Record<string, string[]>;
	missingRootFolderIds: Set<string>;
}

export function initialRecords(): RecordsState {
	return {
		folders: [],
		files: [],
		folderFavorites: [],
		excludedPathsByFolder: {},
		missingRootFolderIds: new Set()
	};
}

/** What a rescan found, as the records take it. */
export interface RescanChanges {
	removed: ReadonlySet<string>;
	/** Moved, changed and healed records, by id. */
	replaced: ReadonlyMap<string, LocalFile>;
	/** Records whose times or path changed without their text, by id. */
	metadata: ReadonlyMap<string, { before: LocalFile; after: LocalFile }>;
	added: LocalFile[];
}

/** The fields only the page sets on a record; a record read back from the disk keeps them. */
function pageFields(file: LocalFile) {
	return {
		favoritedAt: file.favoritedAt,
		favoriteRank: file.favoriteRank,
		editedInAppAt: file.editedInAppAt
	};
}

export class WorkspaceRecords extends Concern<RecordsState> {
	constructor() {
		super(initialRecords);
	}

	file(fileId: string | null): LocalFile | null {
		if (fileId === null) return null;
		return this.current.files.find((f) => f.id === fileId) ?? null;
	}

	folder(folderId: string): LocalFolder | null {
		return this.current.folders.find((f) => f.id === folderId) ?? null;
	}

	hasFolder(folderId: string): boolean {
		return this.current.folders.some((f) => f.id === folderId);
	}

	excludedOf(folderId: string): string[] {
		return this.current.excludedPathsByFolder[folderId] ?? [];
	}

	/** The records read at start. */
	load(records: Omit<RecordsState, 'missingRootFolderIds'>): void {
		this.patch(records);
	}

	/** Replaces one record with a changed copy. */
	patchFile(fileId: string, change: Partial<LocalFile>): void {
		this.patchFiles(new Map([[fileId, change]]));
	}

	patchFiles(changes: ReadonlyMap<string, Partial<LocalFile>>): void {
		this.update((s) => ({
			...s,
			files: s.files.map((f) => {
				const change = changes.get(f.id);
				return change ? { ...f, ...change } : f;
			})
		}));
	}

	/** Records read back from the disk: known ones are replaced (keeping the page's fields), new ones added. */
	putFiles(files: LocalFile[]): void {
		const byId = new Map(files.map((f) => [f.id, f]));
		this.update((s) => ({
			...s,
			files: [
				...s.files.map((f) => {
					const next = byId.get(f.id);
					byId.delete(f.id);
					return next ? { ...next, ...pageFields(f) } : f;
				}),
				...byId.values()
			]
		}));
	}

	/** A single file's record as it stands, replacing the known one or added. */
	putRecord(file: LocalFile): void {
		const s = this.current;
		const known = s.files.some((f) => f.id === file.id);
		this.patch({
			files: known ? s.files.map((f) => (f.id === file.id ? file : f)) : [...s.files, file]
		});
	}

	dropFiles(ids: ReadonlySet<string>): void {
		this.update((s) => ({ ...s, files: s.files.filter((f) => !ids.has(f.id)) }));
	}

	/** Takes the favourite fields (and the later edit time) of records read back. */
	takeFavorites(files: LocalFile[]): void {
		const byId = new Map(files.map((f) => [f.id, f]));
		this.update((s) => ({
			...s,
			files: s.files.map((f) => {
				const stored = byId.get(f.id);
				if (!stored) return f;
				return {
					...f,
					favoritedAt: stored.favoritedAt,
					favoriteRank: stored.favoriteRank,
					editedInAppAt: Math.max(f.editedInAppAt ?? 0, stored.editedInAppAt ?? 0) || undefined
				};
			})
		}));
	}

	setFolderFavorites(folderFavorites: FolderFavorite[]): void {
		this.patch({ folderFavorites });
	}

	setExcluded(folderId: string, list: string[]): void {
		this.patch({
			excludedPathsByFolder: { ...this.current.excludedPathsByFolder, [folderId]: list }
		});
	}

	setRootMissing(folderId: string, missing: boolean): void {
		const set = this.current.missingRootFolderIds;
		if (set.has(folderId) === missing) return;
		const next = new Set(set);
		if (missing) next.add(folderId);
		else next.delete(folderId);
		this.patch({ missingRootFolderIds: next });
	}

	/** A folder just added (or found again) with its records, in place of what was known of it. */
	adoptFolder(folder: LocalFolder, files: LocalFile[], excluded: string[]): void {
		const s = this.current;
		const known = s.folders.some((f) => f.id === folder.id);
		const others = s.files.filter((f) => f.folderId !== folder.id);
		const added = new Set(files.map((f) => f.id));
		this.patch({
			folders: known
				? s.folders.map((f) => (f.id === folder.id ? folder : f))
				: [folder, ...s.folders],
			files: [...others.filter((f) => !added.has(f.id)), ...files],
			excludedPathsByFolder: { ...s.excludedPathsByFolder, [folder.id]: excluded }
		});
	}

	/** A folder's records as the database holds them, and its folder record when there is one. */
	replaceFolder(folderId: string, files: LocalFile[], folder: LocalFolder | null): void {
		this.update((s) => ({
			...s,
			files: [...s.files.filter((f) => f.folderId !== folderId), ...files],
			folders: folder ? s.folders.map((f) => (f.id === folderId ? folder : f)) : s.folders
		}));
	}

	/**
	 * A rescan's findings: removed records are marked missing, replaced ones keep the page's
	 * fields, metadata-only ones take the new times (unless the record changed meanwhile).
	 */
	applyRescan({ removed, replaced, metadata, added }: RescanChanges): void {
		this.update((s) => ({
			...s,
			files: [
				...s.files.map((f) => {
					if (removed.has(f.id))
						return { ...f, status: 'missing' as const, missingSince: f.missingSince ?? Date.now() };
					const next = replaced.get(f.id);
					if (next) return { ...next, ...pageFields(f) };
					const m = metadata.get(f.id);
					if (m && f.lastModified === m.before.lastModified) {
						return {
							...f,
							lastModified: m.after.lastModified,
							contentModifiedAt: m.after.contentModifiedAt,
							status: m.after.status,
							absolutePath:
								f.absolutePath === m.before.absolutePath ? m.after.absolutePath : f.absolutePath
						};
					}
					return f;
				}),
				...added
			]
		}));
	}

	/** Duplicate records were folded into `kept`: of `files` (the list before), the dropped ones go. */
	foldInto(files: LocalFile[], kept: LocalFile, dropped: ReadonlySet<string>): void {
		this.patch({
			files: [...files.filter((f) => !dropped.has(f.id) && f.id !== kept.id), kept]
		});
	}

	/** Forgets a folder no longer tracked, with its records, rules and favourites. */
	untrackFolder(folderId: string): void {
		const s = this.current;
		const excluded = { ...s.excludedPathsByFolder };
		delete excluded[folderId];
		const missingRoots = new Set(s.missingRootFolderIds);
		missingRoots.delete(folderId);
		this.patch({
			folders: s.folders.filter((f) => f.id !== folderId),
			files: s.files.filter((f) => f.folderId !== folderId),
			excludedPathsByFolder: excluded,
			missingRootFolderIds: missingRoots,
			folderFavorites: s.folderFavorites.filter((f) => f.folderId !== folderId)
		});
	}
}

/** The records as the groups are handed them: changed only through the operations above. */
export type Records = WithoutRawWrites<WorkspaceRecords>;
