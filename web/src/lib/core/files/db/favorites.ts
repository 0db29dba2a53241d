/**
 * The favourite order: favourite files and favourite sub-folders share one ranked list. The
 * changes are computed here on plain records; the database writes what changed.
 */
import { compareRecency, type FolderFavorite, type LocalFile } from './records';

export type FavoriteOrderChange =
	/** Ranks every favourite that has none, and changes nothing else. */
	| { kind: 'none' }
	| { kind: 'set-folder'; folderId: string; relativePath: string; wanted: boolean }
	| { kind: 'toggle-folder'; folderId: string; relativePath: string }
	| { kind: 'toggle'; fileId: string }
	| { kind: 'reorder'; fileId: string; beforeId: string | null; visibleIds: string[] };

type Favorite = { type: 'file'; record: LocalFile } | { type: 'folder'; record: FolderFavorite };

const rankOf = (f: Favorite): number | undefined =>
	Number.isFinite(f.record.favoriteRank) ? f.record.favoriteRank : undefined;

function compareFavorites(a: Favorite, b: Favorite): number {
	const ra = rankOf(a);
	const rb = rankOf(b);
	if (ra !== undefined && rb !== undefined && ra !== rb) return ra - rb;
	if (ra === undefined && rb !== undefined) return 1;
	if (ra !== undefined && rb === undefined) return -1;
	if (a.type === 'file' && b.type === 'file') return compareRecency(a.record, b.record);
	return a.record.id < b.record.id ? -1 : a.record.id > b.record.id ? 1 : 0;
}

/** A relative sub-folder path a favourite can name: non-empty, no empty, "." or ".." segment. */
export function isFavoriteFolderPath(relativePath: string): boolean {
	return (
		relativePath !== '' &&
		relativePath
			.split('/')
			.every((segment) => segment !== '' && segment !== '.' && segment !== '..')
	);
}

export interface FavoriteOrderInput {
	files: LocalFile[];
	folderFavorites: FolderFavorite[];
	folderExists: (folderId: string) => boolean;
	now: number;
	newFolderFavoriteId: () => string;
}

export interface FavoriteOrderOutcome {
	changedFiles: LocalFile[];
	putFolderFavorites: FolderFavorite[];
	deletedFolderFavoriteIds: string[];
	applied: boolean;
}

/** Computes one change of the favourite order. */
export function planFavoriteOrder(
	change: FavoriteOrderChange,
	input: FavoriteOrderInput
): FavoriteOrderOutcome {
	const changedFiles = new Map<string, LocalFile>();
	const putFolders = new Map<string, FolderFavorite>();
	const deletedFolders = new Set<string>();
	const files = new Map(input.files.map((f) => [f.id, { ...f }]));
	const folders = new Map(input.folderFavorites.map((f) => [f.id, { ...f }]));

	const markChanged = (fav: Favorite) => {
		if (fav.type === 'file') changedFiles.set(fav.record.id, fav.record);
		else putFolders.set(fav.record.id, fav.record);
	};
	const favorites = (): Favorite[] =>
		[
			...[...files.values()]
				.filter((f) => f.favoritedAt !== undefined)
				.map((record): Favorite => ({ type: 'file', record })),
			...[...folders.values()].map((record): Favorite => ({ type: 'folder', record }))
		].sort(compareFavorites);

	let ordered = favorites();
	if (ordered.some((f) => rankOf(f) === undefined)) {
		ordered.forEach((fav, index) => {
			if (fav.record.favoriteRank !== index) {
				fav.record.favoriteRank = index;
				markChanged(fav);
			}
		});
	}
	const firstRank = () => {
		const ranks = favorites()
			.map(rankOf)
			.filter((r): r is number => r !== undefined);
		return ranks.length ? Math.min(...ranks) - 1 : 0;
	};

	let applied = false;
	if (change.kind === 'none') {
		applied = true;
	} else if (change.kind === 'set-folder' || change.kind === 'toggle-folder') {
		if (isFavoriteFolderPath(change.relativePath) && input.folderExists(change.folderId)) {
			const same = [...folders.values()]
				.filter((f) => f.folderId === change.folderId && f.relativePath === change.relativePath)
				.sort((a, b) => a.favoriteRank - b.favoriteRank || (a.id < b.id ? -1 : 1));
			const wanted =
				change.kind === 'set-folder'
					? change.wanted
					: !same.some((f) => f.missingSince === undefined);
			for (const fav of same) {
				folders.delete(fav.id);
				putFolders.delete(fav.id);
				deletedFolders.add(fav.id);
			}
			if (wanted) {
				const best = same[0];
				const record: FolderFavorite = best
					? { ...best }
					: {
							id: input.newFolderFavoriteId(),
							kind: 'folder',
							folderId: change.folderId,
							relativePath: change.relativePath,
							favoritedAt: input.now,
							favoriteRank: firstRank()
						};
				delete record.missingSince;
				deletedFolders.delete(record.id);
				folders.set(record.id, record);
				putFolders.set(record.id, record);
			}
			applied = true;
		}
	} else if (change.kind === 'toggle') {
		const file = files.get(change.fileId);
		if (file) {
			if (file.favoritedAt !== undefined) {
				delete file.favoritedAt;
				delete file.favoriteRank;
			} else {
				file.favoriteRank = firstRank();
				file.favoritedAt = input.now;
			}
			changedFiles.set(file.id, file);
			applied = true;
		}
	} else {
		ordered = favorites();
		const visible = new Set(change.visibleIds);
		const shown = ordered.filter((f) => visible.has(f.record.id));
		const moving = shown.find((f) => f.record.id === change.fileId);
		const before =
			change.beforeId === null ? null : shown.find((f) => f.record.id === change.beforeId);
		if (moving && before !== undefined) {
			applied = true;
			if (before !== moving) {
				const reordered = shown.filter((f) => f !== moving);
				reordered.splice(before === null ? reordered.length : reordered.indexOf(before), 0, moving);
				// The shown favourites take the shown slots in their new order; the others keep theirs.
				const slots = shown.map((f) => rankOf(f) as number);
				reordered.forEach((fav, i) => {
					const rank = slots[i] as number;
					if (fav.record.favoriteRank !== rank) {
						fav.record.favoriteRank = rank;
						markChanged(fav);
					}
				});
			}
		}
	}

	return {
		changedFiles: [...changedFiles.values()],
		putFolderFavorites: [...putFolders.values()],
		deletedFolderFavoriteIds: [...deletedFolders],
		applied
	};
}
