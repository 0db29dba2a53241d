/**
 * What can be dragged inside the sidebar, where it may be dropped, and where the reorder
 * markers of the tracked folders and the favorites point. Pure rules: the tree and the lists
 * keep the drag state and call these on every drag event.
 */

/** A file, subfolder or tracked folder being dragged inside the sidebar. */
export type DraggedTreeItem =
	| { kind: 'file'; fileId: string; sourceFolderId: string; sourceDir: string; name: string }
	| { kind: 'folder'; folderId: string; path: string; name: string }
	| { kind: 'root'; folderId: string; name: string };

/** A file row carries its id and a subfolder row its path, both as plain text. */
export const TREE_ITEM_TYPE = 'text/plain';
/** Tracked folders and favorites carry their id under a type of their own. */
export const REORDER_TYPE = 'application/x-tevra-reorder';

const parentOf = (path: string) => {
	const cut = path.lastIndexOf('/');
	return cut === -1 ? '' : path.slice(0, cut);
};

/** Whether `item` may be dropped on directory `dir` of tracked folder `folderId` ("" is its root). */
export function canDropOn(item: DraggedTreeItem, folderId: string, dir: string): boolean {
	switch (item.kind) {
		case 'root':
			return false;
		case 'file':
			return !(item.sourceFolderId === folderId && item.sourceDir === dir);
		case 'folder':
			if (item.folderId !== folderId) return true;
			return dir !== item.path && !dir.startsWith(`${item.path}/`) && dir !== parentOf(item.path);
	}
}

/** The folder id the marker points before (null: after the last shown one) from the pointer's half. */
export function folderMarkerBefore(
	shownIds: readonly string[],
	overId: string,
	upperHalf: boolean
): string | null {
	if (upperHalf) return overId;
	const at = shownIds.indexOf(overId);
	return shownIds[at + 1] ?? null;
}

/** Where a favorite would go and how the line is drawn on the rows of the list. */
export interface FavoriteMarker {
	/** The favorite it would be put before; null at the end. */
	beforeId: string | null;
	/** The row drawn with an insert-after line (the last shown row), when not before a shown row. */
	afterId: string | null;
}

export function favoriteMarker(
	allIds: readonly string[],
	shownIds: ReadonlySet<string>,
	overId: string,
	upperHalf: boolean
): FavoriteMarker {
	if (upperHalf) return { beforeId: overId, afterId: null };
	const next = allIds[allIds.indexOf(overId) + 1] ?? null;
	if (next !== null && shownIds.has(next)) return { beforeId: next, afterId: null };
	return { beforeId: next, afterId: overId };
}

/** Whether the pointer is in the upper half of a row. */
export function inUpperHalf(event: { clientY: number }, row: Element): boolean {
	const box = row.getBoundingClientRect();
	return event.clientY < box.top + box.height / 2;
}

/** The live-region sentence after a reorder; position counts from 1. */
export function movedAnnouncement(
	name: string,
	order: readonly string[],
	id: string
): string | null {
	const at = order.indexOf(id);
	return at === -1 ? null : `Moved "${name}" to position ${at + 1} of ${order.length}`;
}
