/**
 * What a cloud note's URL asks of the page: the search to show (q, else highlight) and whether to
 * jump to its first match, and a past version by number. A version that is not a whole number is
 * ignored, so "version=abc" opens the note as it is.
 */
export interface NoteRouteParams {
	query: string;
	jump: boolean;
	version: number | null;
}

export function noteRouteParams(params: URLSearchParams): NoteRouteParams {
	const query = params.get('q') ?? params.get('highlight') ?? '';
	const raw = params.get('version');
	const version = raw !== null && /^\d+$/.test(raw.trim()) ? Number(raw.trim()) : null;
	return { query, jump: params.get('jump') === 'true', version };
}
