/** Which cloud folders are open in the tree, kept across reloads in "expanded-folders". */
import { writable } from 'svelte/store';
import { readStorage, removeStorage, writeStorage } from '$lib/core/stores/storage';

export const EXPANDED_FOLDERS_KEY = 'expanded-folders';

function stored(): Set<string> {
	try {
		const value: unknown = JSON.parse(readStorage(EXPANDED_FOLDERS_KEY) ?? '[]');
		return new Set(
			Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : []
		);
	} catch {
		return new Set();
	}
}

export function createExpandedFoldersStore() {
	const store = writable<Set<string>>(stored());
	let current = new Set<string>();
	let clearing = false;
	store.subscribe((value) => {
		current = value;
		if (!clearing) writeStorage(EXPANDED_FOLDERS_KEY, JSON.stringify([...value]));
	});
	const change = (edit: (ids: Set<string>) => void) =>
		store.update((ids) => {
			const next = new Set(ids);
			edit(next);
			return next;
		});
	return {
		subscribe: store.subscribe,
		expand: (id: string) => change((ids) => ids.add(id)),
		collapse: (id: string) => change((ids) => ids.delete(id)),
		toggle: (id: string) => change((ids) => (ids.has(id) ? ids.delete(id) : ids.add(id))),
		getAll: () => [...current],
		/** Empties the set and leaves no key behind: a fresh page starts with every folder closed. */
		clear(): void {
			clearing = true;
			store.set(new Set());
			clearing = false;
			removeStorage(EXPANDED_FOLDERS_KEY);
		},
		resetTo: (ids: readonly string[]) => store.set(new Set(ids))
	};
}

export const expandedFoldersStore = createExpandedFoldersStore();
