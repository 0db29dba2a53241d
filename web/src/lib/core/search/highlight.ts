/**
 * Marking matches in names, locations and snippets. Text is escaped first and only then wrapped
 * in marks, so a user's text never reaches the page as HTML; overlapping or touching marks merge.
 */
import { fold, isWordStart } from './nameMatch';

export type Range = [start: number, end: number];

const ESCAPES: Record<string, string> = {
	'&': '&amp;',
	'<': '&lt;',
	'>': '&gt;',
	'"': '&quot;',
	"'": '&#39;'
};

export function escapeHtml(text: string): string {
	return text.replace(/[&<>"']/g, (c) => ESCAPES[c] as string);
}

/** Sorted ranges with overlapping and adjacent ones joined. */
export function mergeRanges(ranges: readonly Range[]): Range[] {
	const sorted = ranges
		.filter(([s, e]) => e > s)
		.map(([s, e]): Range => [s, e])
		.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
	const out: Range[] = [];
	for (const range of sorted) {
		const last = out[out.length - 1];
		if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
		else out.push(range);
	}
	return out;
}

/** Every case-insensitive occurrence of `needle` in `text`, as ranges of the text as written. */
export function occurrenceRanges(text: string, needle: string, wordStartsOnly = false): Range[] {
	const folded = fold(text);
	const target = fold(needle).text;
	const ranges: Range[] = [];
	if (!target) return ranges;
	for (let at = folded.text.indexOf(target); at !== -1; at = folded.text.indexOf(target, at + 1)) {
		const start = folded.origin[at] as number;
		const lastUnit = at + target.length - 1;
		const lastStart = folded.origin[lastUnit] as number;
		const end = lastStart + ((text.codePointAt(lastStart) ?? 0) > 0xffff ? 2 : 1);
		if (wordStartsOnly && !isWordStart(text, start)) continue;
		ranges.push([start, Math.min(end, text.length)]);
	}
	return ranges;
}

/**
 * The ranges to mark: the scan's ranges when given; else with the term rule and several terms,
 * each distinct term (one-character terms only at word starts); else the whole text anywhere.
 */
export function matchRanges(
	text: string,
	query: string,
	rule: 'term' | 'plain',
	given?: readonly Range[]
): Range[] {
	if (given && given.length) return mergeRanges(given);
	const trimmed = query.trim();
	if (!trimmed) return [];
	const terms = [...new Set(trimmed.split(/\s+/u).map((t) => t.toLowerCase()))];
	if (rule === 'term' && terms.length > 1)
		return mergeRanges(terms.flatMap((t) => occurrenceRanges(text, t, [...t].length === 1)));
	return mergeRanges(occurrenceRanges(text, trimmed));
}

/** The text as HTML: escaped, with each range wrapped in a mark. */
export function highlightHtml(text: string, ranges: readonly Range[]): string {
	let html = '';
	let at = 0;
	for (const [start, end] of mergeRanges(ranges)) {
		const s = Math.max(start, at);
		const e = Math.min(end, text.length);
		if (e <= s) continue;
		html += `${escapeHtml(text.slice(at, s))}<mark>${escapeHtml(text.slice(s, e))}</mark>`;
		at = e;
	}
	return html + escapeHtml(text.slice(at));
}
