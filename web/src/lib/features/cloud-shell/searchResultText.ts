/**
 * How the sidebar writes a search result: title matches first, and the query's words in bold
 * where a word of the text starts with them.
 */
import { stripSearchFilters } from '$lib/core/cloud/search/filters';
import type { SearchResult } from '$lib/core/cloud/search/searchNotes';

export interface TextPart {
	text: string;
	bold: boolean;
}

/** Title matches first; the others keep the service's order. */
export function titleMatchesFirst(results: readonly SearchResult[]): SearchResult[] {
	return [
		...results.filter((r) => r.match_type === 'title'),
		...results.filter((r) => r.match_type !== 'title')
	];
}

const escape = (term: string) => term.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The text cut into plain and bold parts; a bold part is a query word at a word's start. */
export function highlightParts(text: string, query: string): TextPart[] {
	const terms = [...new Set(stripSearchFilters(query).toLowerCase().split(/\s+/).filter(Boolean))]
		.sort((a, b) => b.length - a.length)
		.map(escape);
	if (terms.length === 0 || text === '') return text ? [{ text, bold: false }] : [];
	const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(?:${terms.join('|')})`, 'giu');
	const parts: TextPart[] = [];
	let at = 0;
	for (const match of text.matchAll(pattern)) {
		if (match[0] === '') continue;
		if (match.index > at) parts.push({ text: text.slice(at, match.index), bold: false });
		parts.push({ text: match[0], bold: true });
		at = match.index + match[0].length;
	}
	if (at < text.length) parts.push({ text: text.slice(at), bold: false });
	return parts;
}
