/**
 * The palette's note search over the notes this page has loaded (both recent lists and every
 * folder list opened), by title. It stands where the service's search will answer; its outcome
 * has the same shape, so the palette does not change when that arrives.
 */
import { get } from 'svelte/store';
import { promptsStore } from '$lib/core/cloud/notes/promptsStore';
import { recentNotesStore, recentTeamNotesStore } from '$lib/core/cloud/stores';
import { PALETTE_LIMITS } from './commandRegistry';

export interface PaletteNote {
	prompt_id: string;
	title: string;
	folder_name?: string;
	org_name?: string | null;
	space_name?: string | null;
	is_approximate?: boolean;
}

export type PaletteNoteOutcome =
	| { kind: 'results'; results: PaletteNote[]; offline: boolean }
	| { kind: 'error'; message: string }
	| { kind: 'superseded' }
	| { kind: 'cancelled' };

export async function searchLoadedNotes(text: string): Promise<PaletteNoteOutcome> {
	const query = text.trim().toLowerCase();
	const seen = new Set<string>();
	const results: PaletteNote[] = [];
	const consider = (note: {
		id: string;
		title: string;
		folder_name?: unknown;
		org_name?: unknown;
	}) => {
		if (seen.has(note.id) || !note.title.toLowerCase().includes(query)) return;
		seen.add(note.id);
		results.push({
			prompt_id: note.id,
			title: note.title,
			folder_name: typeof note.folder_name === 'string' ? note.folder_name : undefined,
			org_name: typeof note.org_name === 'string' ? note.org_name : null
		});
	};
	get(recentNotesStore).notes.forEach(consider);
	get(recentTeamNotesStore).notes.forEach(consider);
	Object.values(get(promptsStore).promptsByFolder).flat().forEach(consider);
	return { kind: 'results', results: results.slice(0, PALETTE_LIMITS.notes), offline: false };
}
