/**
 * The palette's note search: the cloud search under the surface "palette", its first results.
 */
import { searchNotes } from '$lib/core/cloud/search/cloudSearch';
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

export async function searchPaletteNotes(
	text: string,
	signal: AbortSignal
): Promise<PaletteNoteOutcome> {
	const outcome = await searchNotes(text, null, false, { signal, surface: 'palette' });
	if (outcome.kind !== 'success') return outcome;
	return {
		kind: 'results',
		results: outcome.results.slice(0, PALETTE_LIMITS.notes),
		offline: outcome.source === 'offline'
	};
}
