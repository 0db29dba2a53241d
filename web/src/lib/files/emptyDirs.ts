/**
 * The known empty directories of each tracked folder (root-relative), which the tree shows and
 * the watch uses to classify changes. Subscribers get the whole map on every change.
 */
import { writable, get, type Readable } from 'svelte/store';

const lists = writable<ReadonlyMap<string, readonly string[]>>(new Map());

export const localEmptyDirs: Readable<ReadonlyMap<string, readonly string[]>> & {
	set(folderId: string, dirs: readonly string[]): void;
	get(folderId: string): readonly string[];
	clear(folderId: string): void;
	clearAll(): void;
} = {
	subscribe: lists.subscribe,
	set(folderId, dirs) {
		lists.update((map) => new Map(map).set(folderId, [...new Set(dirs)].sort()));
	},
	get(folderId) {
		return get(lists).get(folderId) ?? [];
	},
	clear(folderId) {
		lists.update((map) => {
			if (!map.has(folderId)) return map;
			const next = new Map(map);
			next.delete(folderId);
			return next;
		});
	},
	clearAll() {
		lists.set(new Map());
	}
};
