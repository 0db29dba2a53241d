/**
 * The sidebar query carried into an opened note: the edit route sets it from "q", and the
 * editor's find bar reads it to highlight the text and jump to the first match (when `jump` is
 * true, or when it is opened with Ctrl+F / Ctrl+K and seeded with the text).
 */
import { writable } from 'svelte/store';
import { queryFreeText } from '$lib/core/search/query';

export interface FindHandoff {
	/** The free text of the sidebar query (filters removed); empty for none. */
	text: string;
	jump: boolean;
}

export const findHandoff = writable<FindHandoff>({ text: '', jump: false });

/** Hands the query of a route's "q" and "jump" parameters to the find bar. */
export function handOverQuery(q: string | null, jump: string | null): void {
	findHandoff.set({ text: q ? queryFreeText(q) : '', jump: jump === 'true' });
}
