/**
 * The query rule shared by the editor's highlights, the count and the reading view: a trimmed
 * query of 2 to 10,000 characters whose words may be separated by any run of blanks (a line
 * break inside a paragraph included), matched case-insensitively.
 */

export const FIND_QUERY_MIN = 2;
export const FIND_QUERY_MAX = 10_000;

/** The chars standing for a chip or other non-text leaf, so a match never runs across one. */
export const LEAF_PLACEHOLDER = '\uFFFC';

/** The query as searched, or '' when it is too short or too long to search. */
export function normaliseFindQuery(query: string | null | undefined): string {
	const trimmed = (query ?? '').trim();
	return trimmed.length >= FIND_QUERY_MIN && trimmed.length <= FIND_QUERY_MAX ? trimmed : '';
}

function escapeRegExp(word: string): string {
	return word.replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&');
}

/** The pattern for a normalised query, or null when the engine cannot build it. */
export function findPattern(query: string): RegExp | null {
	const words = query.split(/\s+/).filter(Boolean);
	if (words.length === 0) return null;
	try {
		return new RegExp(words.map(escapeRegExp).join('\\s+'), 'giu');
	} catch {
		return null;
	}
}

export interface MatchRange {
	from: number;
	to: number;
}

/**
 * Calls `onMatch` for every match of a normalised query in the text, in order, never
 * overlapping; without ranges kept, as the editor's pass over a long note runs it per block.
 */
export function forEachMatch(
	text: string,
	query: string,
	pattern: RegExp | null,
	onMatch: (from: number, to: number) => void
): void {
	if (!query) return;
	if (pattern) {
		pattern.lastIndex = 0;
		for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
			if (match[0].length === 0) {
				pattern.lastIndex++;
				continue;
			}
			onMatch(match.index, match.index + match[0].length);
		}
		return;
	}
	const haystack = text.toLowerCase();
	const needle = query.toLowerCase();
	for (
		let at = haystack.indexOf(needle);
		at >= 0;
		at = haystack.indexOf(needle, at + needle.length)
	)
		onMatch(at, at + needle.length);
}

/** Every match of a normalised query in the text, in order, never overlapping. */
export function findMatchRanges(
	text: string,
	query: string,
	pattern = findPattern(query)
): MatchRange[] {
	const ranges: MatchRange[] = [];
	forEachMatch(text, query, pattern, (from, to) => ranges.push({ from, to }));
	return ranges;
}

/** The find bar's count: nothing until the count is for this query, then "No results", "2/7" or "7 matches". */
export function findCountLabel(
	query: string,
	countQuery: string,
	matchCount: number,
	currentMatchIndex: number
): string {
	const normalised = normaliseFindQuery(query);
	if (!normalised || normalised !== countQuery) return '';
	if (matchCount === 0) return 'No results';
	if (currentMatchIndex >= 0) return `${currentMatchIndex + 1}/${matchCount}`;
	return `${matchCount} ${matchCount === 1 ? 'match' : 'matches'}`;
}

/** Key events the find bar already acted on, so the window's find keys leave them alone. */
export const findBarKeyEvents = new WeakSet<Event>();
