/**
 * What the open cloud note's saving looks like right now, for the header to show. The save
 * controller is the only writer; anything may read it.
 */
import { writable, type Readable } from 'svelte/store';

export type SaveStateLabel = 'Offline' | 'Saving' | 'Not saving' | 'Unsaved' | 'Saved';

export interface SaveState {
	label: SaveStateLabel;
	/** Why, for a tip: the breaker's reason, the size limit, the last error. Empty when none. */
	detail: string;
	/** The note the state belongs to; null while no cloud note is open. */
	noteId: string | null;
}

const initial: SaveState = { label: 'Saved', detail: '', noteId: null };

function createSaveStateStore() {
	const store = writable<SaveState>(initial);
	return {
		subscribe: store.subscribe as Readable<SaveState>['subscribe'],
		show(noteId: string, label: SaveStateLabel, detail = ''): void {
			store.set({ noteId, label, detail });
		},
		/** The note closed: nothing to show until the next one opens. */
		clear(): void {
			store.set(initial);
		}
	};
}

export type SaveStateStore = ReturnType<typeof createSaveStateStore>;

export const saveState: SaveStateStore = createSaveStateStore();

/**
 * The label for the controller's flags, in order of what matters most: offline wins, a running
 * save next, then a stopped autosave, then unsaved text.
 */
export function saveStateLabel(flags: {
	online: boolean;
	saving: boolean;
	stopped: boolean;
	overLimit: boolean;
	dirty: boolean;
}): SaveStateLabel {
	if (!flags.online) return 'Offline';
	if (flags.saving) return 'Saving';
	if (flags.stopped || flags.overLimit) return 'Not saving';
	if (flags.dirty) return 'Unsaved';
	return 'Saved';
}
