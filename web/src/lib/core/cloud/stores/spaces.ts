/** The user's cloud spaces: the personal one and the organisations' shared ones. */
import { derived, get, writable } from 'svelte/store';
import { countListStrings, registerPerfListStore } from '$lib/core/perf/memory';
import { fetchSpaces, type Space } from '../api/endpoints';

export interface SpacesState {
	spaces: Space[];
	selectedSpaceId: string | null;
	loading: boolean;
	error: string | null;
}

const initial: SpacesState = { spaces: [], selectedSpaceId: null, loading: false, error: null };

let lastLoaded: Space[] = [];

/** The spaces of the last successful load; the recent-notes lists check a note's kind with it. */
export function lastLoadedSpaces(): readonly Space[] {
	return lastLoaded;
}

function createSpacesStore() {
	const store = writable<SpacesState>(initial);
	let inFlight: Promise<void> | null = null;
	let generation = 0;

	async function run(mine: number): Promise<void> {
		store.update((state) => ({ ...state, loading: true, error: null }));
		const result = await fetchSpaces();
		if (mine !== generation) return;
		if (result.error || !Array.isArray(result.data)) {
			const message = result.error?.message ?? 'Failed to load spaces';
			store.update((state) => ({ ...state, loading: false, error: message }));
			return;
		}
		const spaces = result.data;
		// Each load selects again: the personal space, else the first.
		const selected = spaces.find((space) => space.type === 'personal') ?? spaces[0];
		store.set({ spaces, selectedSpaceId: selected?.id ?? null, loading: false, error: null });
		lastLoaded = spaces;
	}

	return {
		subscribe: store.subscribe,
		load(): Promise<void> {
			if (inFlight) return inFlight;
			const attempt = run(generation).finally(() => {
				if (inFlight === attempt) inFlight = null;
			});
			inFlight = attempt;
			return attempt;
		},
		reset(): void {
			generation += 1;
			inFlight = null;
			lastLoaded = [];
			store.set(initial);
		}
	};
}

export const spacesStore = createSpacesStore();

export const selectedSpace = derived(
	spacesStore,
	($spaces) => $spaces.spaces.find((space) => space.id === $spaces.selectedSpaceId) ?? null
);

registerPerfListStore('spaces', () => countListStrings(get(spacesStore).spaces));
